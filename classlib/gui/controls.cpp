/*
 * Maps windows back to their controls through window properties under two global atoms, splits
 * hint text, reads shift state, and gives every control its base behaviour: text, bounds,
 * visibility, hints, fonts, action links and clicks. Messages sent with Perform go through
 * windowProc_ (WndProc by default), then to Dispatch, which picks a handler by message number or
 * falls back to the virtual DefaultHandler. A control without a window keeps its text in text_ and
 * paints on its parent's window. TGraphicControl and TCustomControl lend a device context to their
 * canvas for one Paint call.
 */
#include "controls.h"

#include <algorithm>
#include <cstdio>
#include <windowsx.h>

#include "actions.h"
#include "forms.h"
#include "menus.h"
#include "object_instance.h"
#include "shortcuts.h"

namespace classlib {

ATOM ControlAtom = 0;
ATOM WindowAtom = 0;
TWinControl* CreationControl = nullptr;

// The name differs per module handle and thread; each value prints as at least 8 hex digits, so
// the typical result of 26 characters fits the 64-byte buffer.
std::string ControlAtomName() {
  char name[64];
  std::snprintf(name, sizeof name, "ControlOfs%.8lX%.8lX",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr))),
                static_cast<unsigned long>(GetCurrentThreadId()));
  return name;
}

// At least 8 hex digits plus the terminating zero fill the 16-byte buffer.
std::string WindowAtomName() {
  char name[16];
  std::snprintf(name, sizeof name, "%.8lX", static_cast<unsigned long>(GetCurrentProcessId()));
  return name;
}

namespace {
// Both atoms are added once, before the first window is made.
struct AtomRegistration {
  AtomRegistration() {
    WindowAtom = GlobalAddAtomA(WindowAtomName().c_str());
    ControlAtom = GlobalAddAtomA(ControlAtomName().c_str());
  }
  ~AtomRegistration() {
    GlobalDeleteAtom(ControlAtom);
    GlobalDeleteAtom(WindowAtom);
  }
};
}  // namespace

// The function-local static is built on the first call only and destroyed at exit, so every caller
// after the first gets the atoms already added.
void EnsureControlAtoms() { static AtomRegistration registration; }

namespace {
// Made while the program starts, before any window.
struct AtomsAtStartUp {
  // Runs during static initialization, so the atoms exist before any window is made; FindControl
  // also calls EnsureControlAtoms in case it runs before this object is built.
  AtomsAtStartUp() { EnsureControlAtoms(); }
} atomsAtStartUp;
}  // namespace

// Windows of other processes give null, since their property values are not pointers into this
// process; a window of this process without the property also gives null.
TWinControl* FindControl(HWND window) {
  if (!window) return nullptr;
  EnsureControlAtoms();
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId()) return nullptr;
  return static_cast<TWinControl*>(GetPropA(window, AtomArg(ControlAtom)));
}

// Climbs from the window under the point through its parents to the first one that maps to a
// control, then looks for a child control at the point in that control's client coordinates.
TControl* FindDragTarget(POINT pos, bool allowDisabled) {
  HWND window = WindowFromPoint(pos);
  TWinControl* control = nullptr;
  while (window && !(control = FindControl(window))) window = GetParent(window);
  if (!control) return nullptr;
  TControl* child = control->ControlAtPos(control->ScreenToClient(pos), allowDisabled);
  return child ? child : control;
}

// Only the first bar splits: "a|b|c" gives "a" here and "b|c" from GetLongHint; a hint with no bar
// is returned whole by both.
std::string GetShortHint(const std::string& hint) {
  size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(0, bar);
}

std::string GetLongHint(const std::string& hint) {
  size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

// Alt is read from the message's key data, while Shift and Ctrl come from the key state; a
// negative GetKeyState result means the key is down.
TShiftState KeyDataToShiftState(LPARAM keyData) {
  TShiftState shift = 0;
  if (GetKeyState(VK_SHIFT) < 0) shift |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) shift |= ssCtrl;
  if (keyData & 0x20000000) shift |= ssAlt;
  return shift;
}

TShiftState KeyboardStateToShiftState() {
  TShiftState shift = 0;
  if (GetKeyState(VK_SHIFT) < 0) shift |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) shift |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
  return shift;
}

// ---------------------------------------------------------------- TControl

TControl::TControl(TComponent* owner) : TComponent(owner), font_(new TFont) {
  // Perform always goes through windowProc_, so replacing it with SetWindowProc intercepts every
  // message sent to the control.
  windowProc_ = OwnWndProc();
  font_->OnChange = TNotifyEvent::Of<&TControl::FontChangedEvent>(this);
}

// Leaving the parent stops its child list from holding a pointer to a freed control.
TControl::~TControl() {
  if (Application && Application->HintControl() == this) Application->CancelHint();
  delete actionLink_;
  actionLink_ = nullptr;
  if (parent_) parent_->RemoveControl(this);
  delete font_;
}

// Any change to the control's own font ends parent-font following; SetParentFont unhooks this
// handler while it copies so the flag survives.
void TControl::FontChangedEvent(TObject*) {
  parentFont_ = false;
  FontChanged();
}

void TControl::FontChanged() { Invalidate(); }

// Runs the chain synchronously, with no window needed; the result starts at 0 when no handler sets
// one.
LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
  TMessage message{msg, wParam, lParam, 0};
  windowProc_(message);
  return message.Result;
}

// An exception from the chain goes to Application::HandleException; without an Application it is
// swallowed.
void TControl::MainWndProcOf(TMessage& message) {
  try {
    windowProc_(message);
  } catch (...) {
    if (Application) Application->HandleException(this);
  }
}

// The down bit set here is what lets WMLButtonUp fire a click; without csCaptureMouse no click
// follows. Mouse moves feed hint tracking before the normal dispatch.
void TControl::WndProc(TMessage& message) {
  switch (message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (controlStyle_ & csCaptureMouse) controlState_ |= csLButtonDown;
      break;
    case WM_MOUSEMOVE:
      if (Application) Application->HintMouseMessage(this, message);
      break;
  }
  Dispatch(message);
}

void TControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_GETTEXT: WMGetText(m); return;
    case WM_GETTEXTLENGTH: WMGetTextLength(m); return;
    case WM_SETTEXT: WMSetText(m); return;
    case WM_LBUTTONUP: WMLButtonUp(m); return;
    case WM_LBUTTONDBLCLK: WMLButtonDblClk(m); return;
    case CM_HINTSHOW: CMHintShow(m); return;
  }
  DefaultHandler(m);
}

// Adds the action's shortcut text in parentheses, only to a non-empty hint and only when the
// Application turns HintShortCuts on.
void TControl::CMHintShow(TMessage& m) {
  auto* info = reinterpret_cast<THintInfo*>(m.LParam);
  auto* action = dynamic_cast<TCustomAction*>(Action());
  if (info && !info->HintStr.empty() && Application && Application->HintShortCuts() && action &&
      action->ShortCut() != 0)
    info->HintStr += " (" + ShortCutToText(action->ShortCut()) + ")";
}

// Without a window the text lives in the control.
void TControl::DefaultHandler(TMessage& m) {
  // WM_GETTEXT copies at most size-1 characters and always ends them with a zero: text "Hello"
  // with size 4 gives "Hel" and Result 3. Other messages leave Result untouched.
  switch (m.Msg) {
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<char*>(m.LParam);
      int size = static_cast<int>(m.WParam);
      if (!buffer || size <= 0) { m.Result = 0; return; }
      int n = std::min<int>(size - 1, static_cast<int>(text_.size()));
      std::copy_n(text_.data(), n, buffer);
      buffer[n] = 0;
      m.Result = n;
      return;
    }
    case WM_GETTEXTLENGTH: m.Result = static_cast<LRESULT>(text_.size()); return;
    case WM_SETTEXT: {
      auto* text = reinterpret_cast<const char*>(m.LParam);
      // A null pointer clears the text.
      text_ = text ? text : "";
      m.Result = TRUE;
      return;
    }
  }
}

// These go through the virtual DefaultHandler, so a windowed control serves text from its own
// override.
void TControl::WMGetText(TMessage& m) { DefaultHandler(m); }
void TControl::WMGetTextLength(TMessage& m) { DefaultHandler(m); }
void TControl::WMSetText(TMessage& m) { DefaultHandler(m); }

// A click happens only for a windowless control whose release lands in its client rectangle; the
// down bit is cleared either way.
void TControl::WMLButtonUp(TMessage& m) {
  DefaultHandler(m);
  if (controlState_ & csLButtonDown) {
    controlState_ &= ~csLButtonDown;
    if (!windowed_) {
      POINT p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
      RECT r = ClientRect();
      if (PtInRect(&r, p)) Click();
    }
  }
}

void TControl::WMLButtonDblClk(TMessage& m) {
  DefaultHandler(m);
  if (controlStyle_ & csDoubleClicks) DblClick();
}

int TControl::GetTextLen() { return static_cast<int>(Perform(WM_GETTEXTLENGTH, 0, 0)); }

int TControl::GetTextBuf(char* buffer, int size) {
  return static_cast<int>(Perform(WM_GETTEXT, size, reinterpret_cast<LPARAM>(buffer)));
}

// Asks for the length, then for len+1 bytes to leave room for the zero; the returned count is
// clamped to 0..len before trimming.
std::string TControl::GetText() {
  int len = GetTextLen();
  if (len <= 0) return {};
  std::string text(len + 1, '\0');
  int got = GetTextBuf(text.data(), len + 1);
  text.resize(std::clamp(got, 0, len));
  return text;
}

// CM_TEXTCHANGED follows every call, even for the same text; SetText avoids that by comparing
// first.
void TControl::SetTextBuf(const char* text) {
  Perform(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetText(const std::string& text) {
  if (GetText() != text) SetTextBuf(text.c_str());
}

void TControl::SetHint(const std::string& hint) { hint_ = hint; }

// Climbs while a control follows its parent's setting; the first control with its own setting, or
// the topmost one, decides.
bool TControl::EffectiveShowHint() const {
  const TControl* c = this;
  while (c && c->parentShowHint_ && c->parent_) c = c->parent_;
  return c && c->showHint_;
}

// OnChange is unhooked during Assign so FontChangedEvent does not set parentFont_ back to false;
// setting false only clears the flag.
void TControl::SetParentFont(bool v) {
  parentFont_ = v;
  if (v && parent_) {
    font_->OnChange = {};
    font_->Assign(parent_->Font());
    font_->OnChange = TNotifyEvent::Of<&TControl::FontChangedEvent>(this);
    FontChanged();
  }
}

void TControl::SetColor(TColor color) {
  color_ = color;
  parentColor_ = false;
  Invalidate();
}

// Returns null when the topmost parent is not a form.
TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_) c = c->parent_;
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

// Leaves the old parent before joining the new one; this method never writes parent_ itself.
void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
}

void TControl::SetParentComponent(TComponent* parent) {
  if (auto* wc = dynamic_cast<TWinControl*>(parent)) SetParent(wc);
}

TComponent* TControl::GetParentComponent() { return parent_; }

// Every call invalidates and realigns the parent, but Resize fires only when the size changed and
// only for windowless controls.
void TControl::SetBounds(int left, int top, int width, int height) {
  bool sized = width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Invalidate();
  RequestAlign();
  if (sized && !windowed_) Resize();
}

RECT TControl::ClientRect() { return RECT{0, 0, width_, height_}; }

// Adds the gap between the requested and current client size: width 100, client right 96 and a
// request of 200 give width 204.
void TControl::SetClientSize(int width, int height) {
  RECT r = ClientRect();
  SetBounds(left_, top_, width_ + width - r.right, height_ + height - r.bottom);
}

// A windowless control adds its offset and asks its parent; without a parent the point is returned
// as screen coordinates.
POINT TControl::ClientToScreen(POINT p) {
  if (windowed_) {
    ::ClientToScreen(static_cast<TWinControl*>(this)->Handle(), &p);
    return p;
  }
  p.x += left_;
  p.y += top_;
  return parent_ ? parent_->ClientToScreen(p) : p;
}

POINT TControl::ScreenToClient(POINT p) {
  if (windowed_) {
    ::ScreenToClient(static_cast<TWinControl*>(this)->Handle(), &p);
    return p;
  }
  if (parent_) p = parent_->ScreenToClient(p);
  p.x -= left_;
  p.y -= top_;
  return p;
}

void TControl::SetAlign(TAlign align) {
  if (align_ == align) return;
  align_ = align;
  RequestAlign();
}

// Skipped while loading; Loaded asks once at the end.
void TControl::RequestAlign() {
  if (parent_ && !(ComponentState() & csLoading)) parent_->Realign();
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

// Both paths send CM_VISIBLECHANGED with the new value and realign the parent.
void TControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  if (windowed_) {
    auto* self = static_cast<TWinControl*>(this);
    // A top-level window shows once it is made; a child once its parent is.
    bool makeWindow = parent_ ? parent_->HandleAllocated() : !(ComponentState() & csLoading);
    if (visible && !self->HandleAllocated() && makeWindow) self->HandleNeeded();
    // Child windows are shown with SW_SHOWNA so showing them does not activate them.
    if (self->HandleAllocated()) ShowWindow(self->WindowHandle(), !visible ? SW_HIDE : parent_ ? SW_SHOWNA : SW_SHOW);
  } else {
    if (parent_ && parent_->HandleAllocated()) {
      RECT r = BoundsRect();
      InvalidateRect(parent_->WindowHandle(), &r, TRUE);
    }
  }
  Perform(CM_VISIBLECHANGED, visible, 0);
  RequestAlign();
}

void TControl::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Perform(CM_ENABLEDCHANGED, 0, 0);
  Invalidate();
}

// A control without a parent never counts as showing here.
bool TControl::Showing() const { return visible_ && parent_ && parent_->Showing(); }

// FreeNotification lets Notification clear popupMenu_ when the menu is freed.
void TControl::SetPopupMenu(TPopupMenu* menu) {
  popupMenu_ = menu;
  if (menu) menu->FreeNotification(this);
}

TBasicAction* TControl::Action() const { return actionLink_ ? actionLink_->Action() : nullptr; }

const TActionLinkClass& TControl::GetActionLinkClass() const { return TControlActionLink::LinkClass(); }

// The link is made once, by the virtual GetActionLinkClass; while loading, ActionChange keeps
// values that were already set.
void TControl::SetAction(TBasicAction* action) {
  if (!action) {
    delete actionLink_;
    actionLink_ = nullptr;
    return;
  }
  if (!actionLink_) actionLink_ = GetActionLinkClass().Create(this);
  actionLink_->SetAction(action);
  actionLink_->OnChange = TNotifyEvent::Of<&TControl::DoActionChange>(this);
  ActionChange(action, (ComponentState() & csLoading) != 0);
  action->FreeNotification(this);
}

void TControl::DoActionChange(TObject* sender) {
  if (actionLink_ && sender == actionLink_->Action()) ActionChange(sender, false);
}

// With checkDefaults, values the control already has are kept: the caption is copied only when
// empty or equal to Name, and OnClick only when none is set. Actions that are not TCustomAction
// are ignored.
void TControl::ActionChange(TObject* sender, bool checkDefaults) {
  auto* action = dynamic_cast<TCustomAction*>(static_cast<TObject*>(sender));
  if (!action) return;
  if (!checkDefaults || GetText().empty() || GetText() == Name()) SetText(action->Caption());
  if (!checkDefaults || enabled_) SetEnabled(action->Enabled());
  if (!checkDefaults || hint_.empty()) SetHint(action->Hint());
  if (!checkDefaults || visible_) SetVisible(action->Visible());
  if (!checkDefaults || !OnClick) OnClick = action->OnExecute;
}

void TControl::InitiateAction() {
  if (actionLink_) actionLink_->Update();
}

void TControl::Click() {
  // An action whose handler is the click handler runs the action instead.
  TBasicAction* linked = actionLink_ ? actionLink_->Action() : nullptr;
  // A handler other than the action's own runs directly; at design time the action is not
  // executed, and only OnClick can run.
  if (OnClick && linked && OnClick != linked->OnExecute) {
    OnClick(this);
  } else if (linked && !(ComponentState() & csDesigning)) {
    actionLink_->Execute(this);
  } else if (OnClick) {
    OnClick(this);
  }
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

// A windowless control repaints only its bounds on its parent's window, and only while visible.
void TControl::Invalidate() {
  if (windowed_) {
    auto* self = static_cast<TWinControl*>(this);
    if (self->HandleAllocated()) InvalidateRect(self->WindowHandle(), nullptr, TRUE);
  } else if (parent_ && parent_->HandleAllocated() && visible_) {
    RECT r = BoundsRect();
    InvalidateRect(parent_->WindowHandle(), &r, TRUE);
  }
}

void TControl::Update() {
  if (parent_) parent_->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

// Only a windowed control with a window is moved to the top; others are left as they are.
void TControl::BringToFront() {
  if (windowed_) {
    auto* self = static_cast<TWinControl*>(this);
    if (self->HandleAllocated())
      SetWindowPos(self->WindowHandle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void TControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  // A removed popup menu is forgotten so the pointer is not used after it is freed.
  if (component == popupMenu_) popupMenu_ = nullptr;
  // A freed action has already let go of the link.
  if (actionLink_ && (component == actionLink_->Action() || !actionLink_->Action())) SetAction(nullptr);
}

// The action is applied again with checkDefaults, so values read from the stream win, and the
// alignment held back during loading runs now.
void TControl::Loaded() {
  TComponent::Loaded();
  if (actionLink_) ActionChange(actionLink_->Action(), true);
  RequestAlign();
}

// ---------------------------------------------------------------- TGraphicControl

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner), canvas_(new TCanvas) {}

TGraphicControl::~TGraphicControl() { delete canvas_; }

namespace {
// Lends a device context to a canvas for one paint, and takes it back
// however the paint ends.
class CanvasOnDc {
 public:
  // Because the destructor returns the canvas to no context even when Paint throws, the canvas
  // never keeps a context that is no longer valid. Copying is deleted so the handle cannot be
  // released twice.
  CanvasOnDc(TCanvas* canvas, HDC dc) : canvas_(canvas) { canvas_->SetHandle(dc); }
  ~CanvasOnDc() { canvas_->SetHandle(nullptr); }
  CanvasOnDc(const CanvasOnDc&) = delete;
  CanvasOnDc& operator=(const CanvasOnDc&) = delete;

 private:
  TCanvas* canvas_;
};
}  // namespace

// The font is copied on every paint so the canvas draws with the control's current font; all other
// messages go to TControl::Dispatch.
void TGraphicControl::Dispatch(TMessage& m) {
  if (m.Msg == WM_PAINT) {
    // The parent hands its context, already moved to this control's origin.
    HDC dc = reinterpret_cast<HDC>(m.WParam);
    CanvasOnDc scope(canvas_, dc);
    canvas_->Font()->Assign(font_);
    Paint();
    return;
  }
  TControl::Dispatch(m);
}

// ---------------------------------------------------------------- TCustomControl

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner), canvas_(new TCanvas) {}

TCustomControl::~TCustomControl() { delete canvas_; }

// Like the graphic control's paint, but the window's brush is copied too, before Paint runs.
void TCustomControl::PaintWindow(HDC dc) {
  CanvasOnDc scope(canvas_, dc);
  canvas_->Font()->Assign(font_);
  canvas_->Brush()->Assign(&brush_);
  Paint();
}

}  // namespace classlib
