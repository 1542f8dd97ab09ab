// Controls and windowed controls: bounds, parents, text and hint, the window
// life cycle (CreateParams → CreateWnd → CreateWindowHandle, DestroyWnd,
// RecreateWnd) and the message chain
//   window → object-instance thunk → MainWndProc → WindowProc (WndProc by
//   default) → Dispatch by message number → DefaultHandler → DefWndProc.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "bidi_mode.h"
#include "graphics.h"
#include "gui_base.h"
#include "messages.h"

namespace classlib {

class TControl;
class TWinControl;
class TCustomForm;
class TPopupMenu;
class TBasicAction;
class TControlActionLink;
struct TActionLinkClass;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// ControlState bits.
constexpr unsigned csLButtonDown = 1u << 0;
constexpr unsigned csClicked = 1u << 1;
constexpr unsigned csReadingState = 1u << 4;
constexpr unsigned csAlignmentNeeded = 1u << 5;
constexpr unsigned csFocusing = 1u << 6;
constexpr unsigned csCreating = 1u << 7;
constexpr unsigned csCustomPaint = 1u << 9;
constexpr unsigned csDestroyingHandle = 1u << 10;

// ControlStyle bits.
constexpr unsigned csAcceptsControls = 1u << 0;
constexpr unsigned csCaptureMouse = 1u << 1;
constexpr unsigned csClickEvents = 1u << 3;
constexpr unsigned csSetCaption = 1u << 5;
constexpr unsigned csOpaque = 1u << 6;
constexpr unsigned csDoubleClicks = 1u << 7;

// Shift state of key and mouse events.
constexpr unsigned ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64;
using TShiftState = unsigned;
TShiftState KeyDataToShiftState(LPARAM keyData);
TShiftState KeyboardStateToShiftState();

using TKeyEvent = TMethodEvent<void(TObject* sender, WORD& key, TShiftState shift)>;
using TKeyPressEvent = TMethodEvent<void(TObject* sender, char& key)>;
using TMouseEvent = TMethodEvent<void(TObject* sender, int button, TShiftState shift, int x, int y)>;

// What CreateWnd hands to CreateWindowHandle.
struct TCreateParams {
  std::string Caption;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
  HWND WndParent = nullptr;
  void* Param = nullptr;
  WNDCLASSA WindowClass{};
  char WinClassName[64] = {};
};

// Window properties under these two global atoms map a window to its control.
extern ATOM ControlAtom;  // "ControlOfs" + module instance + thread id
extern ATOM WindowAtom;   // process id, 8 upper-case hexadecimal digits
// An atom as the 8-bit name argument of the property functions.
inline LPCSTR AtomArg(ATOM atom) { return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(atom)); }
std::string ControlAtomName();
// Adds both atoms (once); done before the first window is made.
void EnsureControlAtoms();
std::string WindowAtomName();
// The control of a window of this process, or nil.
TWinControl* FindControl(HWND window);
// The control of `window` whose graphic child is at `pos` (screen), or the
// windowed control itself.
TControl* FindDragTarget(POINT pos, bool allowDisabled);

// The control being created by CreateWnd until its first message arrives.
extern TWinControl* CreationControl;

// Hint texts: before and after the first "|".
std::string GetShortHint(const std::string& hint);
std::string GetLongHint(const std::string& hint);

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  // Message entry points.
  LRESULT Perform(UINT msg, WPARAM wParam, LPARAM lParam);
  TWndMethod WindowProc() const { return windowProc_; }
  void SetWindowProc(TWndMethod proc) { windowProc_ = proc; }
  // The control's own message procedure, for comparison with WindowProc.
  TWndMethod OwnWndProc() { return TWndMethod::Of<TControl, &TControl::WndProc>(this); }
  virtual void WndProc(TMessage& message);
  // Calls the message handler for message.Msg, or DefaultHandler.
  virtual void Dispatch(TMessage& message);
  virtual void DefaultHandler(TMessage& message);

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  TCustomForm* ParentForm() const;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int left, int top, int width, int height);
  RECT BoundsRect() const { return RECT{left_, top_, left_ + width_, top_ + height_}; }
  virtual RECT ClientRect();
  int ClientWidth() { return ClientRect().right; }
  int ClientHeight() { return ClientRect().bottom; }
  virtual void SetClientSize(int width, int height);
  void SetClientWidth(int v) { SetClientSize(v, ClientHeight()); }
  void SetClientHeight(int v) { SetClientSize(ClientWidth(), v); }
  POINT ClientToScreen(POINT p);
  POINT ScreenToClient(POINT p);

  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);

  // Reading order of the control's text.
  TBiDiMode BiDiMode() const { return biDiMode_; }
  void SetBiDiMode(TBiDiMode mode) { biDiMode_ = mode; }
  bool UseRightToLeftReading() const { return ReadsRightToLeft(biDiMode_); }
  UINT DrawTextBiDiModeFlagsReadingOnly() const { return ReadingOrderDrawFlags(biDiMode_); }

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  virtual bool Showing() const;

  // Text goes through WM_GETTEXT / WM_SETTEXT sent to the control itself.
  std::string GetText();
  void SetText(const std::string& text);
  std::string Caption() { return GetText(); }
  void SetCaption(const std::string& text) { SetText(text); }
  std::string Text() { return GetText(); }
  int GetTextLen();
  int GetTextBuf(char* buffer, int size);
  void SetTextBuf(const char* text);

  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint);
  // The hint field itself, written without the setter's side effects.
  std::string& HintField() { return hint_; }
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool v) { showHint_ = v; parentShowHint_ = false; }
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool v) { parentShowHint_ = v; }
  bool EffectiveShowHint() const;

  TFont* Font() { return font_; }
  void SetFont(TFont* font) { font_->Assign(font); }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool v);
  TColor Color() const { return color_; }
  virtual void SetColor(TColor color);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool v) { parentColor_ = v; }

  unsigned ControlState() const { return controlState_; }
  void SetControlState(unsigned state) { controlState_ = state; }
  unsigned ControlStyle() const { return controlStyle_; }
  void SetControlStyle(unsigned style) { controlStyle_ = style; }

  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* menu);

  // Actions.
  TBasicAction* Action() const;
  void SetAction(TBasicAction* action);
  TControlActionLink* ActionLink() const { return actionLink_; }
  virtual const TActionLinkClass& GetActionLinkClass() const;
  virtual void ActionChange(TObject* sender, bool checkDefaults);
  virtual void InitiateAction();
  virtual bool ExecuteAction(TBasicAction* action) { return false; }
  virtual bool UpdateAction(TBasicAction* action) { return false; }

  virtual void Click();
  virtual void DblClick();
  void Invalidate();
  virtual void Update();
  virtual void Repaint();
  void BringToFront();

  bool IsWindowed() const { return windowed_; }

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnResize;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;

  void Notification(TComponent* component, TOperation operation) override;
  void Loaded() override;
  void SetParentComponent(TComponent* parent) override;
  TComponent* GetParentComponent() override;
  bool HasParent() override { return true; }

 protected:
  void MainWndProcOf(TMessage& message);
  virtual void Resize();
  virtual void Changed() {}
  void RequestAlign();
  virtual void FontChanged();
  void DoActionChange(TObject* sender);
  void FontChangedEvent(TObject* sender);

  // Message handlers of every control.
  void WMGetText(TMessage& m);
  void WMGetTextLength(TMessage& m);
  void WMSetText(TMessage& m);
  void WMLButtonUp(TMessage& m);
  void WMLButtonDblClk(TMessage& m);
  // With HintShortCuts the shortcut of the control's action follows the hint.
  void CMHintShow(TMessage& m);

  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = alNone;
  bool visible_ = true;
  TBiDiMode biDiMode_ = bdLeftToRight;
  bool enabled_ = true;
  std::string text_;
  std::string hint_;
  bool showHint_ = false;
  bool parentShowHint_ = true;
  TFont* font_;
  bool parentFont_ = true;
  TColor color_ = clBtnFace;
  bool parentColor_ = true;
  unsigned controlState_ = 0;
  unsigned controlStyle_ = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
  TWndMethod windowProc_;
  TControlActionLink* actionLink_ = nullptr;
  TPopupMenu* popupMenu_ = nullptr;
  bool windowed_ = false;

  friend class TWinControl;
  DECLARE_CLASS(TControl, TComponent)
 public:
  static void Publish(TPublisher<TControl>& p);
};

// A control without a window of its own; it paints on its parent.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* owner);
  ~TGraphicControl() override;
  TCanvas* Canvas() { return canvas_; }
  virtual void Paint() {}
  void Dispatch(TMessage& message) override;

 protected:
  TCanvas* canvas_;
  DECLARE_CLASS(TGraphicControl, TControl)
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  // Window handle: created on demand. WindowHandle is the field itself.
  HWND Handle();
  HWND WindowHandle() const { return handle_; }
  void SetWindowHandle(HWND handle) { handle_ = handle; }
  bool HandleAllocated() const { return handle_ != nullptr; }
  void HandleNeeded();
  HWND ParentWindow() const { return parentWindow_; }
  void SetParentWindow(HWND window);

  void CreateHandle();
  void DestroyHandle();
  virtual void CreateParams(TCreateParams& params);
  virtual void CreateWnd();
  virtual void CreateWindowHandle(const TCreateParams& params);
  virtual void DestroyWnd();
  virtual void DestroyWindowHandle();
  void RecreateWnd();
  // Copies a system window class into the parameters: the control's window
  // class is registered under its own name with the system class's procedure
  // as the default procedure.
  void CreateSubClass(TCreateParams& params, const char* systemClass);

  // The thunk every window of this control uses, calling MainWndProc.
  WNDPROC ObjectInstance() const { return objectInstance_; }
  void MainWndProc(TMessage& message) { MainWndProcOf(message); }
  WNDPROC DefWndProc() const { return defWndProc_; }
  void SetDefWndProc(WNDPROC proc) { defWndProc_ = proc; }
  void WndProc(TMessage& message) override;
  void Dispatch(TMessage& message) override;
  void DefaultHandler(TMessage& message) override;
  // Sends a message to every child control until one answers non-zero.
  void Broadcast(TMessage& message);

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(index); }
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  bool ContainsControl(TControl* control) const;
  // Streams the child controls that root owns, in child order.
  void GetChildren(const TGetChildProc& proc, TComponent* root) override;
  TControl* ControlAtPos(POINT clientPos, bool allowDisabled);
  // Lays out the children by their Align.
  virtual void AlignControls(TControl* control, RECT& rect);
  virtual void AdjustClientRect(RECT& rect) { rect = ClientRect(); }
  void Realign();
  void DisableAlign() { ++alignLevel_; }
  void EnableAlign();

  void SetBounds(int left, int top, int width, int height) override;
  RECT ClientRect() override;
  void SetEnabled(bool enabled) override;
  // A control read into a parent that already has its window gets its own.
  void Loaded() override;
  bool Showing() const override;
  void InitiateAction() override;

  bool Focused() const;
  virtual bool CanFocus() const;
  void SetFocus();
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool v) { tabStop_ = v; }
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int v) { tabOrder_ = v; }
  TBrush* Brush() { return &brush_; }
  void SetColor(TColor color) override;
  void Update() override;
  void Repaint() override;

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

 protected:
  // First window procedure of every class-library window class.
  static LRESULT CALLBACK InitWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  virtual void CreateChildHandles();
  void UpdateBounds();
  virtual void PaintWindow(HDC dc);
  void PaintControls(HDC dc, TControl* first);
  void PaintHandler(TMessage& m);
  bool DoKeyDown(TMessage& m);
  bool DoKeyPress(TMessage& m);
  bool DoKeyUp(TMessage& m);
  virtual void KeyDown(WORD& key, TShiftState shift);
  virtual void KeyPress(char& key);
  virtual void KeyUp(WORD& key, TShiftState shift);
  bool IsMenuKey(TMessage& m);
  void FontChanged() override;

  // Message handlers of windowed controls.
  void WMPaint(TMessage& m);
  void WMEraseBkgnd(TMessage& m);
  void WMWindowPosChanged(TMessage& m);
  void WMSize(TMessage& m);
  void WMCommand(TMessage& m);
  void WMNotify(TMessage& m);
  void WMReflect(TMessage& m, HWND child);
  void WMDestroy(TMessage& m);
  void WMNCDestroy(TMessage& m);
  void WMKeyDown(TMessage& m);
  void WMChar(TMessage& m);
  void WMKeyUp(TMessage& m);
  void WMSysChar(TMessage& m);
  void CMDialogChar(TMessage& m) { Broadcast(m); }
  void CMDialogKey(TMessage& m);
  void CMRecreateWnd(TMessage& m);
  void CNKeyDown(TMessage& m);

  HWND handle_ = nullptr;
  HWND parentWindow_ = nullptr;
  WNDPROC objectInstance_ = nullptr;
  WNDPROC defWndProc_ = nullptr;
  std::vector<TControl*> controls_;
  TBrush brush_;
  bool tabStop_ = false;
  int tabOrder_ = -1;
  int alignLevel_ = 0;

  DECLARE_CLASS(TWinControl, TControl)
 public:
  static void Publish(TPublisher<TWinControl>& p);
};

// A windowed control that paints itself on a canvas.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* owner);
  ~TCustomControl() override;
  TCanvas* Canvas() { return canvas_; }
  virtual void Paint() {}

 protected:
  void PaintWindow(HDC dc) override;
  TCanvas* canvas_;
  DECLARE_CLASS(TCustomControl, TWinControl)
};

}  // namespace classlib
