// Forms, the application object, the screen and the hint window.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "classlib/base/sysutils.h"
#include "controls.h"
#include "gui_collections.h"

namespace classlib {

class TMainMenu;
class TMenuItem;
class THintWindow;
class TCustomActionList;

// Modal results.
constexpr int mrNone = 0, mrOk = IDOK, mrCancel = IDCANCEL, mrAbort = IDABORT, mrRetry = IDRETRY,
              mrIgnore = IDIGNORE, mrYes = IDYES, mrNo = IDNO;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
                 poMainFormCenter, poOwnerFormCenter };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

using TCloseEvent = TMethodEvent<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = TMethodEvent<void(TObject* sender, bool& canClose)>;
using TShortCutEvent = TMethodEvent<void(MSG& msg, bool& handled)>;

// Minimum and maximum size of a form (0 = no limit).
class TSizeConstraints : public TPersistent {
 public:
  int MinWidth() const { return minWidth_; }
  void SetMinWidth(int v) { minWidth_ = v; }
  int MinHeight() const { return minHeight_; }
  void SetMinHeight(int v) { minHeight_ = v; }
  int MaxWidth() const { return maxWidth_; }
  void SetMaxWidth(int v) { maxWidth_ = v; }
  int MaxHeight() const { return maxHeight_; }
  void SetMaxHeight(int v) { maxHeight_ = v; }

 private:
  int minWidth_ = 0, minHeight_ = 0, maxWidth_ = 0, maxHeight_ = 0;
  DECLARE_CLASS(TSizeConstraints, TPersistent)
 public:
  static void Publish(TPublisher<TSizeConstraints>& p);
};

class TCustomForm : public TWinControl {
 public:
  // A form of a derived class reads its layout from the RCDATA resource
  // named after its class, upper-cased, when it is constructed through
  // CreateForm or MakeForm (after its own constructor has run).
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  // Reads the form's stream resource; false when the class has none.
  bool ReadFormResource();
  // Called once construction (and reading) is complete: OnCreate.
  void AfterConstruction() override;
  // Streams the child controls, then (as the root) the owned components
  // without a parent: menus, action lists, timers, dialogs.
  void GetChildren(const TGetChildProc& proc, TComponent* root) override;

  void Show();
  void Hide() { SetVisible(false); }
  virtual int ShowModal();
  void Close();
  virtual bool CloseQuery();
  void Release();

  int ModalResult() const { return modalResult_; }
  void SetModalResult(int v) { modalResult_ = v; }
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle v);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition v) { position_ = v; }
  TWindowState WindowState() const;
  void SetWindowState(TWindowState v);
  TSizeConstraints* Constraints() { return &constraints_; }
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool v) { keyPreview_ = v; }
  TMainMenu* Menu() const { return menu_; }
  void SetMenu(TMainMenu* menu);
  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* control);
  void FocusControl(TWinControl* control);
  // Focuses the next (or previous) focusable control with a tab stop.
  void SelectNext(TWinControl* current, bool forward);
  void FocusChanged(TWinControl* control) { activeControl_ = control; }
  bool Active() const { return handle_ && GetActiveWindow() == handle_; }

  // Keys: a key that is a shortcut of the form's menu or actions runs it.
  virtual bool IsShortCut(MSG& msg);
  bool DoKeyDown(TMessage& m) { return TWinControl::DoKeyDown(m); }
  bool DoKeyUp(TMessage& m) { return TWinControl::DoKeyUp(m); }
  bool DoKeyPress(TMessage& m) { return TWinControl::DoKeyPress(m); }
  bool DispatchMenuCommand(UINT command);
  // Runs the action updates of every client of the form (idle time).
  void UpdateActions();

  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void Dispatch(TMessage& message) override;
  // Before the window exists: the bounds less the frame, caption and menu.
  RECT ClientRect() override;
  bool Showing() const override { return handle_ && IsWindowVisible(handle_); }

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TShortCutEvent OnShortCut;

 protected:
  virtual void DoClose(TCloseAction& action);
  virtual void DoShow();
  virtual void DoHide();
  void Resize() override;
  void CloseModal();
  void PlaceOnScreen();
  void Notification(TComponent* component, TOperation operation) override;

  void WMClose(TMessage& m);
  void WMGetMinMaxInfo(TMessage& m);
  void WMActivate(TMessage& m);
  void WMShowWindow(TMessage& m);
  void WMInitMenuPopup(TMessage& m);
  void WMMenuSelect(TMessage& m);
  void CMActionExecute(TMessage& m);
  void CMDialogKey(TMessage& m);

  int modalResult_ = mrNone;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TPosition position_ = poDesigned;
  TWindowState windowState_ = wsNormal;
  TSizeConstraints constraints_;
  bool keyPreview_ = false;
  bool modal_ = false;
  bool placed_ = false;
  TMainMenu* menu_ = nullptr;
  TWinControl* activeControl_ = nullptr;
  bool createCalled_ = false;
  // Stream properties kept for compatibility only.
  bool oldCreateOrder_ = false;
  int pixelsPerInch_ = 96;
  int textHeight_ = 13;

  DECLARE_CLASS(TCustomForm, TWinControl)
 public:
  static void Publish(TPublisher<TCustomForm>& p);
};

class TForm : public TCustomForm {
 public:
  explicit TForm(TComponent* owner) : TCustomForm(owner) {}
  DECLARE_CLASS(TForm, TCustomForm)
};

// Builds a form of class F and reads its resource, then OnCreate.
template <class F>
F* MakeForm(TComponent* owner) {
  F* form = new F(owner);
  try {
    form->AfterConstruction();
  } catch (...) {
    delete form;
    throw;
  }
  return form;
}

// Hint information handed with CM_HINTSHOW.
struct THintInfo {
  TControl* HintControl = nullptr;
  const TClassRef* HintWindowClass = nullptr;
  POINT HintPos{};
  int HintMaxWidth = 0;
  TColor HintColor = clInfoBk;
  RECT CursorRect{};
  POINT CursorPos{};
  int ReshowTimeout = 0;
  int HideTimeout = 0;
  std::string HintStr;
  void* HintData = nullptr;
};

class THintWindow : public TCustomControl {
 public:
  explicit THintWindow(TComponent* owner);
  virtual void ActivateHint(RECT rect, const std::string& hint);
  virtual void ActivateHintData(RECT rect, const std::string& hint, void* data);
  virtual RECT CalcHintRect(int maxWidth, const std::string& hint, void* data);
  virtual bool IsHintMsg(MSG& msg);
  void ReleaseHandle() { DestroyHandle(); }
  void Paint() override;
  void CreateParams(TCreateParams& params) override;
  void CreateWindowHandle(const TCreateParams& params) override;
  void Dispatch(TMessage& message) override;

 protected:
  void CMTextChanged(TMessage& m);
  DECLARE_CLASS(THintWindow, TCustomControl)
};

using TMessageEvent = TMethodEvent<void(MSG& msg, bool& handled)>;
using TExceptionEvent = TMethodEvent<void(TObject* sender, const std::exception& e)>;
using THintEvent = TNotifyEvent;
// A hook of the application window: true when it handled the message.
struct TWindowHook {
  void* Data = nullptr;
  bool (*Code)(void* self, TMessage& message) = nullptr;
  bool operator()(TMessage& m) const { return Code(Data, m); }
  bool operator==(const TWindowHook&) const = default;
  template <class C, bool (C::*Method)(TMessage&)>
  static TWindowHook Of(C* object) {
    return {object, [](void* self, TMessage& m) { return (static_cast<C*>(self)->*Method)(m); }};
  }
};

// Slots a crash reporter may fill to take over the exceptions that reach
// the application: handle gets every exception that HandleException would
// show (window procedures, timers, actions, the message loop; the sender is
// the object whose handler failed), show every exception ShowException would
// show. Exported from the program under the name "ApplicationExceptionSlots",
// so that a reporter finds them without depending on the class library.
// raiseSystem throws the reporter's own object for a system exception that
// a window procedure did not handle (see RaiseSystemException).
struct TApplicationExceptionSlots {
  void (*handle)(void* sender);
  void (*show)(const std::exception& error);
  void (*raiseSystem)(const EXCEPTION_POINTERS* pointers);
};
extern "C" __declspec(dllexport) TApplicationExceptionSlots ApplicationExceptionSlots;

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* owner);
  ~TApplication() override;

  void Initialize();
  HWND Handle() const { return handle_; }
  std::string Title();
  void SetTitle(const std::string& title);

  template <class F>
  void CreateForm(F*& reference) {
    reference = new F(this);
    try {
      reference->AfterConstruction();
    } catch (...) {
      delete reference;
      reference = nullptr;
      throw;
    }
    if (!mainForm_) mainForm_ = reference;
  }
  TCustomForm* MainForm() const { return mainForm_; }
  void SetMainForm(TCustomForm* form) { mainForm_ = form; }
  bool ShowMainForm() const { return showMainForm_; }
  void SetShowMainForm(bool v) { showMainForm_ = v; }

  void Run();
  void ProcessMessages();
  void HandleMessage();
  bool ProcessMessage(MSG& msg);
  void Terminate();
  bool Terminated() const { return terminated_; }
  void ResetTerminated() { terminated_ = false; }

  HWND DialogHandle() const { return dialogHandle_; }
  void SetDialogHandle(HWND window) { dialogHandle_ = window; }
  void HookMainWindow(TWindowHook hook);
  void UnhookMainWindow(TWindowHook hook);
  // Shows the help topic `context`: OnHelp takes it (the program has no
  // help files of its own); true when a handler showed it.
  bool HelpContext(int context);
  TMethodEvent<bool(WORD command, int data, bool& callHelp)> OnHelp;

  // The hint of the control under the mouse; setting it broadcasts a
  // THintAction through CM_ACTIONEXECUTE unless OnHint is set.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint);
  void CancelHint();
  void ActivateHint(POINT cursorPos);
  void HideHint();
  TControl* HintControl() const { return mouseControl_; }
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool v);
  bool HintShortCuts() const { return hintShortCuts_; }
  void SetHintShortCuts(bool v) { hintShortCuts_ = v; }
  int HintPause() const { return hintPause_; }
  void SetHintPause(int ms) { hintPause_ = ms; }
  int HintHidePause() const { return hintHidePause_; }
  TColor HintColor() const { return hintColor_; }
  THintWindow* HintWindow() const { return hintWindow_; }
  // Called for every mouse message of a control.
  void HintMouseMessage(TControl* control, TMessage& message);

  // Exceptions that reach the message loop.
  void HandleException(TObject* sender);
  void ShowException(const std::exception& e);
  bool ExecuteAction(TBasicAction* action);
  bool UpdateAction(TBasicAction* action);

  int MessageBox(const std::string& text, const std::string& caption, UINT flags);
  void BringToFront();
  void Minimize() { ShowWindow(handle_, SW_MINIMIZE); }
  void Restore() { ShowWindow(handle_, SW_RESTORE); }

  TMessageEvent OnMessage;
  TExceptionEvent OnException;
  TNotifyEvent OnIdle;
  THintEvent OnHint;
  // Offered every action before its own handler; set handled to take it.
  TMethodEvent<void(TBasicAction* action, bool& handled)> OnActionExecute;
  TMethodEvent<void(TBasicAction* action, bool& handled)> OnActionUpdate;

 protected:
  void WndProc(TMessage& message);
  void Idle(const MSG& msg);
  void DoMouseIdle();
  bool IsKeyMsg(MSG& msg);
  bool IsDlgMsg(MSG& msg);
  bool IsHintMsg(MSG& msg);
  void StartHintTimer(int delay);
  void StopHintTimer();
  void HintTimerExpired();

  HWND handle_ = nullptr;
  WNDPROC objectInstance_ = nullptr;
  TCustomForm* mainForm_ = nullptr;
  bool showMainForm_ = true;
  bool terminated_ = false;
  bool handleCreated_ = false;
  HWND dialogHandle_ = nullptr;
  std::vector<TWindowHook> windowHooks_;
  std::string hint_;
  std::string title_;
  bool showHint_ = true;
  bool hintShortCuts_ = true;
  bool hintActive_ = false;
  bool hintTimerRunning_ = false;
  int hintPause_ = 500;
  int hintHidePause_ = 2500;
  TColor hintColor_ = clInfoBk;
  THintWindow* hintWindow_ = nullptr;
  TControl* mouseControl_ = nullptr;
  POINT hintCursor_{};

  DECLARE_CLASS(TApplication, TComponent)
};

class TScreen : public TComponent {
 public:
  explicit TScreen(TComponent* owner);
  ~TScreen() override;

  int Cursor() const { return cursor_; }
  void SetCursor(int cursor);
  RECT WorkAreaRect() const;
  int WorkAreaWidth() const { RECT r = WorkAreaRect(); return r.right - r.left; }
  int WorkAreaHeight() const { RECT r = WorkAreaRect(); return r.bottom - r.top; }
  int Width() const { return GetSystemMetrics(SM_CXSCREEN); }
  int Height() const { return GetSystemMetrics(SM_CYSCREEN); }
  int PixelsPerInch() const;
  TFont* HintFont() { return &hintFont_; }
  int FormCount() const { return static_cast<int>(forms_.size()); }
  TCustomForm* Forms(int i) const { return forms_.at(i); }
  TCustomForm* ActiveForm() const;

  void AddForm(TCustomForm* form) { forms_.push_back(form); }
  void RemoveForm(TCustomForm* form);

 private:
  int cursor_ = 0;
  TFont hintFont_;
  std::vector<TCustomForm*> forms_;
  DECLARE_CLASS(TScreen, TComponent)
};

// Cursor values of TScreen::Cursor.
constexpr int crDefault = 0, crArrow = -2, crHourGlass = -11, crHandPoint = -21;

extern TApplication* Application;
extern TScreen* Screen;
// The class whose instances show hints (replaceable).
extern const TClassRef* HintWindowClass;

// Disables every enabled visible top-level window of the thread but the given
// one; EnableTaskWindows undoes it.
void* DisableTaskWindows(HWND activeWindow);
void EnableTaskWindows(void* list);

// Message dialogs built on the system message box. The dialog types and
// buttons are those of sysutils.h; a set of buttons has bit (1 << button)
// for each.
constexpr unsigned MsgDlgButtonBit(TMsgDlgBtn button) { return 1u << button; }
constexpr unsigned mbOKCancel = MsgDlgButtonBit(mbOK) | MsgDlgButtonBit(mbCancel);
constexpr unsigned mbYesNo = MsgDlgButtonBit(mbYes) | MsgDlgButtonBit(mbNo);
constexpr unsigned mbYesNoCancel = mbYesNo | MsgDlgButtonBit(mbCancel);
int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons, int helpContext);
void ShowMessage(const std::string& text);

}  // namespace classlib
