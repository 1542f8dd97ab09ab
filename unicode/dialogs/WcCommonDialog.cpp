/*
 * Provides the base for wide common dialogs: a one-time set-up of the registered messages and a
 * per-module, per-thread atom, plus subclassing of the dialog window for the component.
 * TaskModalDialog disables the task's windows, hooks the application window and sets
 * startingDialog. WcDialogHook takes that component at WM_INITDIALOG and installs its object
 * instance as the window procedure. WndProc then raises OnShow and forwards other messages to the
 * previous procedure. At WM_NCDESTROY it restores that procedure and raises OnClose.
 * InitWcCommonDialogs must run first, or help requests are never recognised.
 */
#include "WcCommonDialog.h"

#include "classlib/base/sysutils.h"
#include "classlib/gui/forms.h"
#include "classlib/gui/object_instance.h"

using namespace classlib;

namespace {

UINT helpMessage = 0;
UINT findMessage = 0;
ATOM wndProcAtom = 0;
// The dialog whose window the hook is about to meet; one runs at a time.
TWcCommonDialog* startingDialog = nullptr;

}  // namespace

void InitWcCommonDialogs() {
  // The atom doubles as the "already set up" flag, so repeated calls do nothing until
  // DoneWcCommonDialogs clears it.
  if (wndProcAtom) return;
  helpMessage = RegisterWindowMessageA("commdlg_help");
  findMessage = RegisterWindowMessageA("commdlg_FindReplace");
  // The module handle and thread id go in as zero-padded hex fields, so each module and thread
  // gets its own atom name.
  const std::string name =
      Format("WndProcPtr%.8X%.8X", {static_cast<unsigned>(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr))),
                                    static_cast<unsigned>(GetCurrentThreadId())});
  wndProcAtom = GlobalAddAtomA(name.c_str());
  if (!wndProcAtom) RaiseLastOSError();
  RegisterClasses({&TWcCommonDialog::ClassInfo()});
}

void DoneWcCommonDialogs() {
  // Resetting to zero lets a later InitWcCommonDialogs run again.
  if (wndProcAtom) GlobalDeleteAtom(wndProcAtom);
  wndProcAtom = 0;
}

UINT CommonDialogHelpMessage() { return helpMessage; }
UINT CommonDialogFindMessage() { return findMessage; }

TWcCommonDialog::TWcCommonDialog(TComponent* owner)
    : TComponent(owner),
      objectInstance_(MakeObjectInstance(TWndMethod::Of<TWcCommonDialog, &TWcCommonDialog::MainWndProc>(this))) {}

TWcCommonDialog::~TWcCommonDialog() {
  // The window can outlive the component; putting its previous procedure back first keeps it from
  // calling the object instance freed next.
  if (handle_ && IsWindow(handle_) && previousProc_)
    SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc_));
  FreeObjectInstance(objectInstance_);
}

void TWcCommonDialog::DoShow() {
  if (OnShow) OnShow(this);
}

void TWcCommonDialog::DoClose() {
  if (OnClose) OnClose(this);
}

bool TWcCommonDialog::MessageHook(TMessage& m) {
  // Answers true, meaning handled, only for the registered help message with a nonzero help
  // context.
  if (m.Msg != helpMessage || helpMessage == 0 || helpContext_ == 0) return false;
  if (Application) Application->HelpContext(helpContext_);
  return true;
}

LRESULT TWcCommonDialog::CallPrevious(const TMessage& m) {
  return CallWindowProcW(previousProc_, handle_, m.Msg, m.WParam, m.LParam);
}

void TWcCommonDialog::MainWndProc(TMessage& m) {
  // Handler exceptions are not let out through the window procedure; the application reports them
  // instead.
  try {
    WndProc(m);
  } catch (...) {
    if (Application) Application->HandleException(this);
  }
}

void TWcCommonDialog::WndProc(TMessage& m) {
  switch (m.Msg) {
    // This message arrives through WcDialogHook's forward, so it only raises OnShow and is not
    // passed to the previous procedure again.
    case WM_INITDIALOG:
      DoShow();
      m.Result = 0;
      return;
    case WM_NCDESTROY: {
      // The previous procedure sees WM_NCDESTROY first; the handle is cleared before DoClose, so
      // OnClose handlers find Handle() null.
      m.Result = CallPrevious(m);
      HWND window = handle_;
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc_));
      handle_ = nullptr;
      previousProc_ = nullptr;
      DoClose();
      return;
    }
  }
  m.Result = CallPrevious(m);
}

bool TWcCommonDialog::TaskModalDialog(const std::function<BOOL()>& dialog) {
  HWND active = GetActiveWindow();
  HWND focus = GetFocus();
  void* disabled = DisableTaskWindows(nullptr);
  const TWindowHook hook = TWindowHook::Of<TWcCommonDialog, &TWcCommonDialog::MessageHook>(this);
  if (Application) Application->HookMainWindow(hook);
  // WcDialogHook reads this to find the component; Restore clears it in case WM_INITDIALOG never
  // came.
  startingDialog = this;
  // The destructor undoes each step in reverse order, also when dialog() throws.
  struct Restore {
    ~Restore() {
      startingDialog = nullptr;
      if (Application) Application->UnhookMainWindow(hook);
      EnableTaskWindows(disabled);
      if (active && IsWindow(active)) SetActiveWindow(active);
      if (focus && IsWindow(focus)) SetFocus(focus);
    }
    const TWindowHook& hook;
    void* disabled;
    HWND active, focus;
  } restore{hook, disabled, active, focus};
  return dialog() != FALSE;
}

UINT_PTR CALLBACK WcDialogHook(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Clearing startingDialog means only the first WM_INITDIALOG subclasses a window for this
  // component.
  if (msg != WM_INITDIALOG || !startingDialog) return 0;
  TWcCommonDialog* dialog = startingDialog;
  startingDialog = nullptr;
  dialog->handle_ = window;
  dialog->previousProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(dialog->ObjectInstance())));
  // The starting message is sent on to the new procedure so OnShow runs for it.
  return CallWindowProcW(dialog->ObjectInstance(), window, msg, wParam, lParam);
}

void TWcCommonDialog::Publish(TPublisher<TWcCommonDialog>& p) {
  p.Bool("Ctl3D", &TWcCommonDialog::Ctl3D, &TWcCommonDialog::SetCtl3D).Default(1);
  p.Int("HelpContext", &TWcCommonDialog::HelpContext, &TWcCommonDialog::SetHelpContext).Default(0);
  p.Event("OnClose", &TWcCommonDialog::OnClose);
  p.Event("OnShow", &TWcCommonDialog::OnShow);
}
