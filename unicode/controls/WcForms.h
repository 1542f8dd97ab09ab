// The application side of the Unicode layer: a thread message hook that
// dispatches wide character messages for Unicode windows with
// DispatchMessageW (the class library's 8-bit loop would turn them into
// question marks), the wide application hint and title, and the wide hint
// broadcast.
#pragma once
#include <windows.h>

#include <string>

#include "WcActnList.h"
#include "classlib/gui/forms.h"

class TWcApplication;

// A control without content on the main form; its action's update event
// runs RefreshWideAppHint at every idle pass.
class TWcAppIdleEventControl : public classlib::TControl {
  DECLARE_CLASS(TWcAppIdleEventControl, classlib::TControl)
 public:
  explicit TWcAppIdleEventControl(classlib::TComponent* owner);
  ~TWcAppIdleEventControl() override;
};

class TWcApplication : public classlib::TComponent {
  DECLARE_CLASS(TWcApplication, classlib::TComponent)
 public:
  // Hooks the application's main window; on the Unicode platform installs
  // the thread's WH_GETMESSAGE hook (a failure raises the system error).
  explicit TWcApplication(classlib::TComponent* owner);
  ~TWcApplication() override;

  std::wstring FetchAppWideHint();
  void PutAppWideHint(const std::wstring& hint);
  std::wstring FetchAppWideTitle();
  void PutAppWideTitle(const std::wstring& title);
  void RefreshWideAppHint(classlib::TObject* sender);
  // A retrieved message: true when it was dispatched here.
  bool TakeWideCharMessage(MSG& msg);

 private:
  bool AppMainWindowHook(classlib::TMessage& message);
  void IdleControlGone() { idleControl_ = nullptr; }

  bool mainFormChecked_ = false;
  std::wstring wideHint_;
  TWcAppIdleEventControl* idleControl_ = nullptr;
  std::wstring savedTitle_;
  HHOOK hook_ = nullptr;
  friend class TWcAppIdleEventControl;
};

// The process's application object of the layer (nil outside its life).
extern TWcApplication* WcApplication;

std::wstring FetchAppWideHint();
void PutAppWideHint(const std::wstring& hint);
std::wstring FetchAppWideTitle();
void PutAppWideTitle(const std::wstring& title);

// Whether key character `c` (8-bit, as the class library passes it) is the
// accelerator of the wide caption, compared without case.
bool IsWideCharAccel(uint16_t c, const std::wstring& caption);

// Start-up after the class library's application object, and shutdown
// before it goes: windows layer, application object with its hook, pop-up
// list, COM; the wide title.
void StartUnicodeLayer(const std::wstring& title);
void StopUnicodeLayer();
