/*
 * Keeps the application's hint and title as wide text beside the class library's 8-bit copies, and
 * lets wide characters reach Unicode windows past the 8-bit message loop. One TWcApplication,
 * registered in the global WcApplication, installs a thread message hook that takes WM_CHAR
 * messages with code units above 255 and dispatches them itself. It also hooks the main window to
 * restore a saved title on creation and to replace hint actions with wide ones. A control parented
 * to the main form runs an action whose events refresh the wide hint from the control under the
 * mouse. StartUnicodeLayer and StopUnicodeLayer build and free the layer in mirror order, and the
 * free functions fall back to 8-bit text when no TWcApplication exists.
 */
#include "WcForms.h"

#include <objbase.h>

#include "WcCommonDialog.h"
#include "WcControls.h"
#include "WcMenus.h"
#include "WcWideStrings.h"
#include "WcErrors.h"
#include "WcSystem.h"
#include "classlib/base/sysutils.h"

using namespace classlib;

TWcApplication* WcApplication = nullptr;

namespace {

// Looks only at messages being removed from the queue. Exceptions from taking a message are handed
// to the class library instead of leaving the hook, and the next hook is always called.
LRESULT CALLBACK WideMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code >= 0 && wParam == PM_REMOVE && WcApplication) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    try {
      // Taken over: the class library's loop sees an empty message.
      if (WcApplication->TakeWideCharMessage(*msg)) msg->message = 0;
    } catch (...) {
      if (Application) Application->HandleException(nullptr);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// With no Application, the control passed on is null.
std::wstring MouseControlLongHint() {
  TControl* control = Application ? Application->HintControl() : nullptr;
  return LongHintPart(FetchInheritedWideHint(control));
}

bool comStarted = false;

}  // namespace

// ---------------------------------------------------------------- idle-event control

TWcAppIdleEventControl::TWcAppIdleEventControl(TComponent* owner) : TControl(owner) {
  // The action is owned by this control. When WcApplication exists, both its execute and update
  // events call RefreshWideAppHint, so each update of the control's action refreshes the wide
  // application hint.
  auto* action = new TWcAction(this);
  if (WcApplication) {
    action->OnExecute = TNotifyEvent::Of<&TWcApplication::RefreshWideAppHint>(WcApplication);
    action->OnUpdate = action->OnExecute;
  }
  SetAction(action);
}

TWcAppIdleEventControl::~TWcAppIdleEventControl() {
  SetAction(nullptr);
  // Only the application's own idle control reports its end through IdleControlGone; the
  // application's destructor deletes idleControl_.
  if (WcApplication && WcApplication->idleControl_ == this) WcApplication->IdleControlGone();
}

// ---------------------------------------------------------------- TWcApplication

TWcApplication::TWcApplication(TComponent* owner) : TComponent(owner) {
  // Only the first instance becomes the global one. The main-window hook is added even on
  // platforms without Unicode, where the constructor returns before installing the message hook.
  if (!WcApplication) WcApplication = this;
  if (Application) Application->HookMainWindow(TWindowHook::Of<TWcApplication, &TWcApplication::AppMainWindowHook>(this));
  if (!UnicodePlatform()) return;
  try {
    // The wide hook is the NT family's (platform code 2).
    WcAssert(Win32Platform == VER_PLATFORM_WIN32_NT, "WcForms", 885);
    hook_ = SetWindowsHookExW(WH_GETMESSAGE, &WideMessageHook, nullptr, GetCurrentThreadId());
    if (!hook_) RaiseLastOSError();
  } catch (...) {
    if (WcApplication == this) WcApplication = nullptr;
    if (Application)
      Application->UnhookMainWindow(TWindowHook::Of<TWcApplication, &TWcApplication::AppMainWindowHook>(this));
    throw;
  }
}

// The message hook is removed before the idle control is deleted and before the global pointer is
// cleared.
TWcApplication::~TWcApplication() {
  if (hook_) UnhookWindowsHookEx(hook_);
  delete idleControl_;
  if (Application) Application->UnhookMainWindow(TWindowHook::Of<TWcApplication, &TWcApplication::AppMainWindowHook>(this));
  if (WcApplication == this) WcApplication = nullptr;
}

std::wstring TWcApplication::FetchAppWideHint() {
  std::wstring wide = MouseControlLongHint();
  // The mouse control's wide hint is remembered only when its 8-bit form matches the application's
  // current 8-bit hint, so a hint set elsewhere is not paired with an unrelated wide one.
  if (Application->Hint() == WideToString(wide)) wideHint_ = wide;
  return FetchMirroredWide(wideHint_, Application->Hint());
}

void TWcApplication::PutAppWideHint(const std::wstring& hint) {
  PutMirroredWide(hint, wideHint_, Application->Hint(), [](const std::string& a) { Application->SetHint(a); });
}

std::wstring TWcApplication::FetchAppWideTitle() {
  HWND window = Application->Handle();
  if (window && UnicodePlatform()) {
    // Reads the window text as wide text through the default procedure. The buffer has room for
    // the terminator, and the count copied is kept within 0..length, so a length of 5 with 5
    // copied keeps 5 characters.
    LRESULT length = DefWindowProcW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    LRESULT copied = DefWindowProcW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::max<LRESULT>(0, std::min(copied, length))));
    return text;
  }
  return FetchMirroredWide(savedTitle_, Application->Title());
}

void TWcApplication::PutAppWideTitle(const std::wstring& title) {
  HWND window = Application->Handle();
  if (window && UnicodePlatform()) {
    // Sends the text when it differs, or when a saved title is pending even if the text is equal.
    // It then drops the saved copy, since the window now holds the title.
    if (FetchAppWideTitle() != title || !savedTitle_.empty()) {
      DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(title.c_str()));
      savedTitle_.clear();
    }
    return;
  }
  // Without a window or a Unicode platform, the title goes through PutMirroredWide with
  // savedTitle_ and the 8-bit title; AppMainWindowHook applies savedTitle_ on WM_CREATE.
  PutMirroredWide(title, savedTitle_, Application->Title(), [](const std::string& a) { Application->SetTitle(a); });
}

void TWcApplication::RefreshWideAppHint(TObject*) {
  std::wstring wide = MouseControlLongHint();
  if (Application->Hint() == WideToString(wide)) PutAppWideHint(wide);
}

bool TWcApplication::TakeWideCharMessage(MSG& msg) {
  if (!Application) return false;
  // The idle control is made once, on the first message that arrives after the main form exists,
  // and is parented to that form.
  if (!mainFormChecked_ && Application->MainForm()) {
    mainFormChecked_ = true;
    idleControl_ = new TWcAppIdleEventControl(nullptr);
    idleControl_->SetParent(Application->MainForm());
  }
  // Only WM_CHAR with a code unit of 256 or more, sent to a Unicode window, is taken: wParam 300
  // qualifies, while 65 is left to the class library.
  if (msg.message != WM_CHAR || msg.wParam < 256 || !IsWindowUnicode(msg.hwnd)) return false;
  HWND dialog = Application->DialogHandle();
  // A dialog handle whose window is 8-bit leaves the character to the class library.
  if (dialog && !IsWindowUnicode(dialog)) return false;
  bool handled = false;
  if (Application->OnMessage) Application->OnMessage(msg, handled);
  // The hint is cancelled before the message is handled. Every path from here returns true, so the
  // hook blanks the message for the class library's loop.
  Application->CancelHint();
  if (handled) return true;
  if (dialog && (IsWindowUnicode(dialog) ? IsDialogMessageW(dialog, &msg) : IsDialogMessageA(dialog, &msg)))
    return true;
  DispatchMessageW(&msg);
  return true;
}

bool TWcApplication::AppMainWindowHook(TMessage& m) {
  if (m.Msg == WM_CREATE && !savedTitle_.empty()) {
    // Copied first so that the argument does not alias savedTitle_, which PutAppWideTitle clears.
    std::wstring title = savedTitle_;
    PutAppWideTitle(title);
    savedTitle_.clear();
    return false;
  }
  if (m.Msg == CM_ACTIONEXECUTE) {
    auto* action = reinterpret_cast<TBasicAction*>(m.LParam);
    // Matches THintAction exactly, not its descendants. When its 8-bit hint equals the 8-bit form
    // of the wide application hint, a temporary wide hint action is executed instead, and a result
    // of 1 marks the action as handled.
    if (action && &action->ClassType() == &THintAction::ClassInfo()) {
      auto* hintAction = static_cast<THintAction*>(action);
      std::wstring wide = FetchAppWideHint();
      if (hintAction->Hint() == WideToString(wide)) {
        TWcHintAction broadcast(nullptr);
        broadcast.SetWideHint(wide);
        broadcast.Execute();
        m.Result = 1;
        return true;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------- free functions

std::wstring FetchAppWideHint() { return WcApplication ? WcApplication->FetchAppWideHint() : std::wstring(); }
void PutAppWideHint(const std::wstring& hint) {
  if (WcApplication) WcApplication->PutAppWideHint(hint);
  else if (Application) Application->SetHint(WideToString(hint));
}
std::wstring FetchAppWideTitle() {
  return WcApplication ? WcApplication->FetchAppWideTitle() : StringToWide(Application ? Application->Title() : "");
}
void PutAppWideTitle(const std::wstring& title) {
  if (WcApplication) WcApplication->PutAppWideTitle(title);
  else if (Application) Application->SetTitle(WideToString(title));
}

// Compares the key's wide character with the caption's accelerator, ignoring case under the user
// locale; a caption without an accelerator never matches.
bool IsWideCharAccel(uint16_t c, const std::wstring& caption) {
  std::wstring accel = AccelChar(caption);
  if (accel.empty()) return false;
  wchar_t key = KeyToWide(c);
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, &key, 1, accel.c_str(),
                        static_cast<int>(accel.size())) == CSTR_EQUAL;
}

// Sets up the window layer and dialogs first, then the application object, which registers itself
// as WcApplication in its constructor, then the popup list and COM. The title is set last, when
// WcApplication can take it.
void StartUnicodeLayer(const std::wstring& title) {
  InitUnicodeWindows();
  InitWcCommonDialogs();
  new TWcApplication(nullptr);
  WcPopupList();
  comStarted = SUCCEEDED(CoInitialize(nullptr));
  PutAppWideTitle(title);
}

// Frees in the reverse order of StartUnicodeLayer. COM is released only when CoInitialize
// succeeded, which includes S_FALSE.
void StopUnicodeLayer() {
  if (comStarted) CoUninitialize();
  comStarted = false;
  DoneWcPopupList();
  delete WcApplication;
  DoneWcCommonDialogs();
  DoneUnicodeWindows();
}
