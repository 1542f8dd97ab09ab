// Shared set-up of the window tests: one application object and screen for
// the test process, and a pump that runs the message loop for a while.
#pragma once
#include <windows.h>

#include <functional>

#include "classlib/gui/forms.h"

namespace guitest {

// The process's application and screen (made on first use, kept to the end).
void EnsureApplication();

// After a test's Application->Run(): clears the terminated flag and takes
// the quit message that Terminate left in the queue, so that a later modal
// loop (this test again when repeated, or another) does not end at once.
void ResetAfterRun();

// Handles messages until `done` holds or `maxMessages` rounds have passed;
// returns whether `done` held.
bool PumpUntil(const std::function<bool()>& done, int maxRounds = 2000);

// Records the message numbers a control's WindowProc sees, then hands each
// to the procedure that was there before.
class MessageRecorder {
 public:
  explicit MessageRecorder(classlib::TControl* control);
  ~MessageRecorder();
  const std::vector<classlib::TMessage>& Messages() const { return messages_; }
  bool Saw(UINT msg) const;
  int Count(UINT msg) const;
  void Clear() { messages_.clear(); }
  // Called with each message before it is passed on (its pointers are
  // valid only then).
  std::function<void(const classlib::TMessage&)> OnMessage;

 private:
  void Record(classlib::TMessage& message);
  classlib::TControl* control_;
  classlib::TWndMethod previous_;
  std::vector<classlib::TMessage> messages_;
};

// Puts the mouse pointer at a screen point and waits until the system reads
// it back from the display there: a move can be refused while another
// client holds the pointer, and a recent one is answered from memory.
// False when it never got there.
bool PlaceCursor(POINT point);

// A form made in code, shown on screen.
classlib::TForm* MakeShownForm(int width = 400, int height = 300);

}  // namespace guitest
