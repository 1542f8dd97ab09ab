/*
 * Creates a hidden application window, runs the message loop, and drives idle work, hint popups
 * and exception reporting for the GUI. The constructor registers a window class, creates the
 * window and subclasses it through an object instance, so its messages reach WndProc, where
 * registered hooks look first. Run pumps messages through ProcessMessage until terminated_ is set
 * by Terminate or by WM_QUIT. When the queue is empty, Idle tracks the control under the mouse,
 * runs OnIdle, updates the actions of visible forms and blocks in WaitMessage. Hints use two
 * timers on the application window: kHintTimer delays showing a hint and kHintHideTimer hides it.
 * Exceptions caught in the loop, in WndProc and in Idle end in HandleException, which
 * ApplicationExceptionSlots can redirect.
 */
#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "actions.h"
#include "forms.h"
#include "object_instance.h"

namespace classlib {

// The first TApplication constructed sets this. The destructor clears it only while it still
// points to that instance. HandleInstanceException and MessageDlg both read it.
TApplication* Application = nullptr;

namespace {
// Timer ids on handle_. WndProc's WM_TIMER case tells the two timers apart by WParam.
constexpr UINT_PTR kHintTimer = 1;
constexpr UINT_PTR kHintHideTimer = 2;
const char kAppWindowClass[] = "TApplication";

// Installed as InstanceExceptionHandler. It reports the current exception with the global
// Application as sender, and does nothing when there is no application.
void HandleInstanceException() {
  if (Application) Application->HandleException(Application);
}

// Only the class's initial window procedure. The constructor replaces it with the object instance
// right after the window is created.
LRESULT CALLBACK AppInitWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, msg, wParam, lParam);
}
}  // namespace

TApplication::TApplication(TComponent* owner) : TComponent(owner) {
  // A second instance leaves the global pointing at the first.
  if (!Application) Application = this;
  InstanceExceptionHandler = &HandleInstanceException;
  // Registers the common control classes used by tool bars, tabs, list views, progress bars and
  // the like before any such window is created.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES |
                                           ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_USEREX_CLASSES};
  InitCommonControlsEx(&icc);
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  // The default title is the executable's name without folder or extension. For example,
  // "C:\apps\Editor.exe" becomes "Editor.exe" and then "Editor". With no backslash, npos + 1 wraps
  // to 0 and the whole name is kept.
  std::string name = path;
  name = name.substr(name.find_last_of('\\') + 1);
  if (auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  title_ = name;

  HINSTANCE module = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  // The class is registered once per module. A later instance finds it and reuses it.
  if (!GetClassInfoA(module, kAppWindowClass, &wc)) {
    wc = WNDCLASSA{};
    wc.lpfnWndProc = AppInitWndProc;
    wc.hInstance = module;
    wc.hIcon = LoadIconA(module, "MAINICON");
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = kAppWindowClass;
    RegisterClassA(&wc);
  }
  int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  // The window has zero width and height at the screen centre and no WS_VISIBLE style, so it
  // exists for messages and timers without showing.
  handle_ = CreateWindowExA(0, kAppWindowClass, title_.c_str(),
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, cx / 2, cy / 2, 0,
                            0, nullptr, nullptr, module, nullptr);
  // From here on every message to handle_ arrives in WndProc as a TMessage.
  objectInstance_ = MakeObjectInstance(TWndMethod::Of<TApplication, &TApplication::WndProc>(this));
  SetWindowLongA(handle_, GWL_WNDPROC, reinterpret_cast<LONG>(objectInstance_));
}

TApplication::~TApplication() {
  // The hint window is deleted before the owned components are destroyed.
  if (hintWindow_) {
    delete hintWindow_;
    hintWindow_ = nullptr;
  }
  // Forms and other owned components go first, while the window still exists.
  DestroyComponents();
  mainForm_ = nullptr;
  if (handle_) {
    // A plain window procedure goes back first, so the messages sent while the window is destroyed
    // never reach the object instance freed two steps later.
    SetWindowLongA(handle_, GWL_WNDPROC, reinterpret_cast<LONG>(DefWindowProcA));
    DestroyWindow(handle_);
  }
  FreeObjectInstance(objectInstance_);
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {}

std::string TApplication::Title() {
  // With a window, the live caption is returned, so text set on the window directly is seen too.
  // The buffer has room for the terminator and is then trimmed to the length.
  if (!handle_) return title_;
  int len = GetWindowTextLengthA(handle_);
  std::string text(len + 1, '\0');
  GetWindowTextA(handle_, text.data(), len + 1);
  text.resize(len);
  return text;
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  if (handle_) SetWindowTextA(handle_, title.c_str());
}

void TApplication::HookMainWindow(TWindowHook hook) {
  // A hook already in the list is not added twice. UnhookMainWindow removes every equal entry.
  if (std::find(windowHooks_.begin(), windowHooks_.end(), hook) == windowHooks_.end()) windowHooks_.push_back(hook);
}

void TApplication::UnhookMainWindow(TWindowHook hook) {
  windowHooks_.erase(std::remove(windowHooks_.begin(), windowHooks_.end(), hook), windowHooks_.end());
}

void TApplication::WndProc(TMessage& m) {
  try {
    // The hooks are iterated over a copy, so a hook may hook or unhook during the loop. The first
    // hook that returns true consumes the message, and no default processing follows.
    for (const TWindowHook& hook : std::vector<TWindowHook>(windowHooks_)) {
      if (hook(m)) return;
    }
    switch (m.Msg) {
      case WM_CLOSE:
        // Closing the application window asks the main form to close instead of destroying
        // handle_.
        if (mainForm_) mainForm_->Close();
        return;
      case WM_TIMER:
        if (m.WParam == kHintTimer) HintTimerExpired();
        else if (m.WParam == kHintHideTimer) HideHint();
        return;
      case CM_ACTIONEXECUTE:
      case CM_ACTIONUPDATE:
        // Action messages sent to the application are passed to the main form, and its result is
        // returned.
        if (mainForm_) m.Result = mainForm_->Perform(m.Msg, m.WParam, m.LParam);
        return;
    }
    m.Result = DefWindowProcA(handle_, m.Msg, m.WParam, m.LParam);
  } catch (...) {
    // Exceptions are reported here and never propagate out of the window procedure.
    HandleException(this);
  }
}

void TApplication::Run() {
  // The main form is shown only when showMainForm_ is set. The loop ends only once terminated_ is
  // true.
  if (mainForm_ && showMainForm_) mainForm_->Show();
  while (!terminated_) {
    try {
      HandleMessage();
    } catch (...) {
      HandleException(this);
    }
  }
}

void TApplication::Terminate() {
  terminated_ = true;
  // Also posts WM_QUIT, which ProcessMessage turns into terminated_ as well, so a blocked
  // WaitMessage wakes up.
  PostQuitMessage(0);
}

// One message: false when the queue was empty.
bool TApplication::ProcessMessage(MSG& msg) {
  // Removes at most one message. False tells HandleMessage to go idle.
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  // A hook that took the message over leaves it numbered 0.
  if (msg.message == 0) return true;
  if (msg.message == WM_QUIT) {
    terminated_ = true;
    return true;
  }
  bool handled = false;
  if (OnMessage) OnMessage(msg, handled);
  // OnMessage may mark the message handled. Then the hint, key and dialog filters run in that
  // order, and the first one that returns true stops translation and dispatch. IsHintMsg always
  // returns false, so it never stops a message.
  if (!handled && !IsHintMsg(msg) && !IsKeyMsg(msg) && !IsDlgMsg(msg)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

void TApplication::ProcessMessages() {
  MSG msg;
  // Drains the queue and returns as soon as it is empty, without idling.
  while (ProcessMessage(msg)) {
  }
}

void TApplication::HandleMessage() {
  MSG msg;
  // Handles one message or, if none is waiting, idles, which blocks until input arrives.
  if (!ProcessMessage(msg)) Idle(msg);
}

void TApplication::Idle(const MSG&) {
  try {
    // Mouse tracking runs before OnIdle, so hint state is current when the handler runs. Actions
    // are updated only for forms that have a handle and are visible.
    DoMouseIdle();
    if (OnIdle) OnIdle(this);
    if (Screen) {
      for (int i = 0; i < Screen->FormCount(); ++i) {
        TCustomForm* form = Screen->Forms(i);
        if (form->HandleAllocated() && IsWindowVisible(form->WindowHandle())) form->UpdateActions();
      }
    }
  } catch (...) {
    HandleException(this);
  }
  // WaitMessage is skipped after termination, so Run's loop can exit without waiting for more
  // input.
  if (!terminated_) WaitMessage();
}

bool TApplication::IsDlgMsg(MSG& msg) {
  // Only applies when dialogHandle_ is set.
  return dialogHandle_ && IsDialogMessageA(dialogHandle_, &msg);
}

// Key messages visit the control first as CN_KEYDOWN..., where shortcuts of
// the form's menu and actions are found.
bool TApplication::IsKeyMsg(MSG& msg) {
  // Only messages in the WM_KEYFIRST..WM_KEYLAST range are considered.
  if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
  HWND window = msg.hwnd;
  TWinControl* control = nullptr;
  while (window && !(control = FindControl(window))) window = GetParent(window);
  if (!control) return false;
  // A nonzero result from the CN_ form of the message marks the key as consumed, and it is then
  // neither translated nor dispatched.
  return control->Perform(CN_BASE + msg.message, msg.wParam, msg.lParam) != 0;
}

bool TApplication::IsHintMsg(MSG& msg) {
  // Hides a visible hint when the hint window says the message should end it. The message still
  // continues through the filters.
  if (hintWindow_ && hintWindow_->HandleAllocated() && IsWindowVisible(hintWindow_->WindowHandle()) &&
      hintWindow_->IsHintMsg(msg))
    CancelHint();
  return false;
}

void TApplication::HintMouseMessage(TControl* control, TMessage& message) {
  POINT p;
  GetCursorPos(&p);
  // Only when a hint is shown and the cursor has moved from where the hint was opened. The hint is
  // cancelled once a different control is under the cursor.
  if (hintActive_ && (p.x != hintCursor_.x || p.y != hintCursor_.y)) {
    TControl* under = FindDragTarget(p, true);
    if (under != mouseControl_) CancelHint();
  }
}

void TApplication::DoMouseIdle() {
  POINT p;
  GetCursorPos(&p);
  TControl* control = FindDragTarget(p, true);
  // Nothing happens while the cursor stays over the same control.
  if (control == mouseControl_) return;
  TControl* previous = mouseControl_;
  mouseControl_ = control;
  // The old control gets leave before the new one gets enter.
  if (previous) previous->Perform(CM_MOUSELEAVE, 0, 0);
  if (control) control->Perform(CM_MOUSEENTER, 0, 0);
  HideHint();
  std::string hint;
  // The hint text comes from the control or its nearest ancestor with a nonempty Hint. Its long
  // part goes to SetHint, for status bars.
  for (TControl* c = control; c; c = c->Parent()) {
    if (!c->Hint().empty()) {
      hint = c->Hint();
      break;
    }
  }
  SetHint(GetLongHint(hint));
  // The show delay starts only for a control that shows hints while hints are enabled
  // application-wide.
  if (control && showHint_ && control->EffectiveShowHint()) StartHintTimer(hintPause_);
}

void TApplication::StartHintTimer(int delay) {
  // SetTimer with an id that is already running replaces that timer, so a restart begins the delay
  // again.
  SetTimer(handle_, kHintTimer, delay, nullptr);
  hintTimerRunning_ = true;
}

void TApplication::StopHintTimer() {
  // The flag avoids killing a timer that was never set.
  if (hintTimerRunning_) KillTimer(handle_, kHintTimer);
  hintTimerRunning_ = false;
}

void TApplication::HintTimerExpired() {
  // The timer is killed first, so the hint is shown once per delay and not on every tick.
  StopHintTimer();
  POINT p;
  GetCursorPos(&p);
  ActivateHint(p);
}

void TApplication::ActivateHint(POINT cursorPos) {
  TControl* control = FindDragTarget(cursorPos, true);
  if (!control || !control->EffectiveShowHint()) return;
  THintInfo info;
  info.HintControl = control;
  info.HintWindowClass = HintWindowClass;
  info.CursorPos = control->ScreenToClient(cursorPos);
  // The hint sits below the cursor by half the cursor height plus 4 pixels. For example, a
  // 32-pixel cursor at y = 100 puts the hint at y = 120.
  info.HintPos = POINT{cursorPos.x, cursorPos.y + GetSystemMetrics(SM_CYCURSOR) / 2 + 4};
  // Without Screen, the width limit is 640.
  info.HintMaxWidth = Screen ? Screen->Width() : 640;
  info.HintColor = hintColor_;
  info.CursorRect = control->ClientRect();
  info.HideTimeout = hintHidePause_;
  for (TControl* c = control; c; c = c->Parent()) {
    if (!c->Hint().empty()) {
      info.HintStr = GetShortHint(c->Hint());
      break;
    }
  }
  // The control has its say (its action's shortcut joins the text there).
  if (control->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)) != 0 || info.HintStr.empty()) return;
  // The hint window is replaced when the class the control asked for differs from the current
  // window's class.
  if (!hintWindow_ ||
      &hintWindow_->ClassType() != info.HintWindowClass) {
    delete hintWindow_;
    hintWindow_ = static_cast<THintWindow*>(info.HintWindowClass->Create(nullptr));
  }
  // The rectangle is computed at the origin and then moved to HintPos.
  RECT r = hintWindow_->CalcHintRect(info.HintMaxWidth, info.HintStr, info.HintData);
  OffsetRect(&r, info.HintPos.x, info.HintPos.y);
  hintWindow_->ActivateHintData(r, info.HintStr, info.HintData);
  hintActive_ = true;
  hintCursor_ = cursorPos;
  // A timeout of zero or less leaves the hint up until something else hides it.
  if (info.HideTimeout > 0) SetTimer(handle_, kHintHideTimer, info.HideTimeout, nullptr);
}

void TApplication::HideHint() {
  // Killing the hide timer is harmless when it was not set.
  KillTimer(handle_, kHintHideTimer);
  if (hintWindow_ && hintWindow_->HandleAllocated()) ShowWindow(hintWindow_->WindowHandle(), SW_HIDE);
  hintActive_ = false;
}

void TApplication::CancelHint() {
  StopHintTimer();
  HideHint();
  // Clearing mouseControl_ makes the next DoMouseIdle treat the control under the cursor as new.
  // It then sends enter again and restarts the hint delay.
  mouseControl_ = nullptr;
}

void TApplication::SetShowHint(bool v) {
  showHint_ = v;
  // Turning hints off also removes any pending or visible hint.
  if (!v) CancelHint();
}

void TApplication::SetHint(const std::string& hint) {
  // An unchanged hint is not reported again. When OnHint is set, it replaces the broadcast below.
  if (hint_ == hint) return;
  hint_ = hint;
  if (OnHint) {
    OnHint(this);
    return;
  }
  // Broadcast: the status bars with AutoHint show it.
  THintAction action(this);
  action.SetHint(hint);
  action.Execute();
}

bool TApplication::ExecuteAction(TBasicAction* action) {
  bool handled = false;
  // Returns false when no handler is set or the handler leaves handled false.
  if (OnActionExecute) OnActionExecute(action, handled);
  return handled;
}

bool TApplication::UpdateAction(TBasicAction* action) {
  bool handled = false;
  if (OnActionUpdate) OnActionUpdate(action, handled);
  return handled;
}

// All slots start null. handle replaces HandleException entirely, and show replaces only the
// message box.
TApplicationExceptionSlots ApplicationExceptionSlots = {nullptr, nullptr, nullptr};

void TApplication::HandleException(TObject* sender) {
  std::exception_ptr current = std::current_exception();
  // Outside a catch block there is no current exception, so nothing is done.
  if (!current) return;
  if (ApplicationExceptionSlots.handle) {
    ApplicationExceptionSlots.handle(sender);
    return;
  }
  try {
    std::rethrow_exception(current);
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    if (OnException) OnException(sender, e);
    else ShowException(e);
  } catch (...) {
    ShowException(std::runtime_error("Unknown exception"));
  }
}

void TApplication::ShowException(const std::exception& e) {
  if (ApplicationExceptionSlots.show) {
    ApplicationExceptionSlots.show(e);
    return;
  }
  std::string text = e.what();
  // A period is appended when the text lacks one, so "File not found" is shown as "File not
  // found."; empty text stays empty.
  if (!text.empty() && text.back() != '.') text += '.';
  MessageBoxA(GetActiveWindow(), text.c_str(), Title().c_str(), MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, UINT flags) {
  HWND owner = GetActiveWindow();
  // Falls back to the main form's window when no window is active.
  if (!owner && mainForm_ && mainForm_->HandleAllocated()) owner = mainForm_->WindowHandle();
  // A null active window exempts no window, so every visible enabled window of this thread is
  // disabled while the box is up, then enabled again.
  void* disabled = DisableTaskWindows(nullptr);
  // An empty caption means the application title.
  int result = MessageBoxA(owner, text.c_str(), caption.empty() ? Title().c_str() : caption.c_str(), flags);
  EnableTaskWindows(disabled);
  return result;
}

void TApplication::BringToFront() {
  if (mainForm_ && mainForm_->HandleAllocated()) SetForegroundWindow(mainForm_->WindowHandle());
}

// ---------------------------------------------------------------- task windows

namespace {
struct TaskWindowList {
  // active is exempt from disabling. disabled records exactly the windows switched off, so only
  // those are enabled again.
  HWND active;
  std::vector<HWND> disabled;
};

BOOL CALLBACK DisableTaskWindow(HWND window, LPARAM data) {
  auto* list = reinterpret_cast<TaskWindowList*>(data);
  if (window != list->active && IsWindowVisible(window) && IsWindowEnabled(window)) {
    list->disabled.push_back(window);
    EnableWindow(window, FALSE);
  }
  // TRUE keeps EnumThreadWindows going over every window of the thread.
  return TRUE;
}
}  // namespace

void* DisableTaskWindows(HWND activeWindow) {
  // The list is on the heap and belongs to the caller until it is passed to EnableTaskWindows,
  // which deletes it.
  auto* list = new TaskWindowList{activeWindow, {}};
  EnumThreadWindows(GetCurrentThreadId(), DisableTaskWindow, reinterpret_cast<LPARAM>(list));
  return list;
}

void EnableTaskWindows(void* data) {
  auto* list = static_cast<TaskWindowList*>(data);
  // Null is accepted. Windows destroyed in the meantime are skipped.
  if (!list) return;
  for (HWND window : list->disabled)
    if (IsWindow(window)) EnableWindow(window, TRUE);
  delete list;
}

int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons, int) {
  UINT flags = 0;
  switch (type) {
    case mtWarning: flags |= MB_ICONWARNING; break;
    case mtError: flags |= MB_ICONERROR; break;
    case mtInformation: flags |= MB_ICONINFORMATION; break;
    case mtConfirmation: flags |= MB_ICONQUESTION; break;
    case mtCustom: break;
  }
  auto bit = MsgDlgButtonBit;
  // Buttons are matched as exact sets. Any other combination shows a single OK button.
  if (buttons == mbYesNoCancel) flags |= MB_YESNOCANCEL;
  else if (buttons == mbYesNo) flags |= MB_YESNO;
  else if (buttons == mbOKCancel) flags |= MB_OKCANCEL;
  else if (buttons == (bit(mbAbort) | bit(mbRetry) | bit(mbIgnore))) flags |= MB_ABORTRETRYIGNORE;
  else if (buttons == (bit(mbRetry) | bit(mbCancel))) flags |= MB_RETRYCANCEL;
  else flags |= MB_OK;
  // Indexed by type, so the order must follow the values of TMsgDlgType.
  static const char* const kCaptions[] = {"Warning", "Error", "Information", "Confirm", ""};
  // mtCustom takes the application title, or the empty caption when there is no application.
  std::string caption = type == mtCustom && Application ? Application->Title() : kCaptions[type];
  if (Application) return Application->MessageBox(text, caption, flags);
  return MessageBoxA(nullptr, text.c_str(), caption.c_str(), flags);
}

// No icon, OK only, and the application title as caption.
void ShowMessage(const std::string& text) { MessageDlg(text, mtCustom, MsgDlgButtonBit(mbOK), 0); }

}  // namespace classlib
