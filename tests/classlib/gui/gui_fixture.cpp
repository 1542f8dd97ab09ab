/*
 * Helpers shared by the window tests. EnsureApplication makes the global application and screen
 * once, and MakeShownForm builds on it to give a visible form. PumpUntil drives the message loop,
 * and ResetAfterRun tidies up after Application->Run(). MessageRecorder splices itself into a
 * control's WindowProc chain and restores the previous procedure when it is destroyed. PlaceCursor
 * retries a pointer move until the position reads back.
 */
#include "gui_fixture.h"

#include <algorithm>

namespace guitest {

void EnsureApplication() {
  // The result of new is not kept, so the check on the next call only holds if construction itself
  // sets classlib::Application; neither object is deleted here.
  if (!classlib::Application) new classlib::TApplication(nullptr);
  if (!classlib::Screen) new classlib::TScreen(nullptr);
}

void ResetAfterRun() {
  classlib::Application->ResetTerminated();
  MSG quit;
  // Every WM_QUIT is drained, not just one, so none is left to end the next modal loop.
  while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

bool PumpUntil(const std::function<bool()>& done, int maxRounds) {
  for (int i = 0; i < maxRounds; ++i) {
    if (done()) return true;
    MSG msg;
    // Never block: a timer or a posted message may be what we wait for.
    if (!classlib::Application->ProcessMessage(msg)) {
      // When nothing was handled, this sleeps up to 20 ms or until any input or posted message
      // arrives. With the default 2000 rounds and an idle queue, that is a wait of about 40
      // seconds before giving up.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }
  // One last check, so a condition met during the final round still counts.
  return done();
}

MessageRecorder::MessageRecorder(classlib::TControl* control) : control_(control), previous_(control->WindowProc()) {
  // previous_ was read in the initializer list before this replacement, so Record can forward to
  // the old procedure.
  control->SetWindowProc(classlib::TWndMethod::Of<MessageRecorder, &MessageRecorder::Record>(this));
}

MessageRecorder::~MessageRecorder() { control_->SetWindowProc(previous_); }

void MessageRecorder::Record(classlib::TMessage& message) {
  messages_.push_back(message);
  if (OnMessage) OnMessage(message);
  // Forwarding comes after recording and OnMessage, so both see the message before the control
  // sets its Result.
  previous_(message);
}

bool MessageRecorder::Saw(UINT msg) const { return Count(msg) > 0; }

int MessageRecorder::Count(UINT msg) const {
  return static_cast<int>(
      std::count_if(messages_.begin(), messages_.end(), [msg](const classlib::TMessage& m) { return m.Msg == msg; }));
}

bool PlaceCursor(POINT point) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    SetCursorPos(point.x, point.y);
    // Past a tenth of a second the position is asked of the display itself.
    Sleep(150);
    POINT now{};
    if (GetCursorPos(&now) && now.x == point.x && now.y == point.y) return true;
  }
  return false;
}

classlib::TForm* MakeShownForm(int width, int height) {
  EnsureApplication();
  auto* form = new classlib::TForm(classlib::Application);
  form->AfterConstruction();
  form->SetBounds(40, 40, width, height);
  form->Show();
  return form;
}

}  // namespace guitest
