// TWcCommonDialog: a base for wide common dialogs. A dialog function runs
// modally through TaskModalDialog; the dialog's hook (WcDialogHook) puts the
// component's own window procedure on the dialog window, which shows OnShow
// and OnClose, passes every other message to the window's previous
// procedure and hands exceptions to the application. The application
// window shows the help context when the dialog asks for help.
#pragma once
#include <windows.h>

#include <functional>

#include "classlib/gui/gui_base.h"
#include "classlib/gui/messages.h"

class TWcCommonDialog : public classlib::TComponent {
  DECLARE_CLASS(TWcCommonDialog, classlib::TComponent)
 public:
  explicit TWcCommonDialog(classlib::TComponent* owner);
  ~TWcCommonDialog() override;

  HWND Handle() const { return handle_; }
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool v) { ctl3D_ = v; }
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int v) { helpContext_ = v; }
  classlib::TNotifyEvent OnShow;
  classlib::TNotifyEvent OnClose;

  // Runs `dialog` modally: the other windows of the task disabled, the
  // application window hooked, then the active window and the focus given
  // back (also when it throws). The dialog's hook is WcDialogHook.
  bool TaskModalDialog(const std::function<BOOL()>& dialog);
  // The procedure the dialog window gets.
  WNDPROC ObjectInstance() const { return objectInstance_; }

  static void Publish(classlib::TPublisher<TWcCommonDialog>& p);

 protected:
  virtual void DoShow();
  virtual void DoClose();
  // Messages of the application window while the dialog runs.
  virtual bool MessageHook(classlib::TMessage& message);
  virtual void WndProc(classlib::TMessage& message);

 private:
  friend UINT_PTR CALLBACK WcDialogHook(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  void MainWndProc(classlib::TMessage& message);
  LRESULT CallPrevious(const classlib::TMessage& message);

  bool ctl3D_ = true;
  int helpContext_ = 0;
  HWND handle_ = nullptr;
  WNDPROC objectInstance_ = nullptr;
  WNDPROC previousProc_ = nullptr;
};

// The hook of a dialog run by TWcCommonDialog::TaskModalDialog: at
// WM_INITDIALOG it subclasses the dialog window for the running component.
UINT_PTR CALLBACK WcDialogHook(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// The dialog unit's start-up and shut-down: the registered messages
// "commdlg_help" and "commdlg_FindReplace", the "WndProcPtr" atom of this
// module and thread, and the class registered for streaming.
void InitWcCommonDialogs();
void DoneWcCommonDialogs();
UINT CommonDialogHelpMessage();
UINT CommonDialogFindMessage();
