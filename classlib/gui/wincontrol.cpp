/*
 * Ties a control object to a system window and runs its messages. Each object gets one window
 * procedure bound to it, made in the constructor; CreateWnd registers a class whose procedure is
 * InitWndProc and names the object in CreationControl, and on the window's first message
 * InitWndProc stores the handle and switches the window to the object's procedure. Messages pass
 * through WndProc and Dispatch to their handlers and end in DefaultHandler, which calls the
 * class's own procedure saved in defWndProc_; notifications from child windows are sent back to
 * the child's object as CN_BASE plus the message. Handles are made parent first and on demand,
 * destroyed children first, and the text lives in text_ only while there is no window.
 * AlignControls lays out the aligned children in the client area.
 */
#include <windowsx.h>

#include <algorithm>

#include "actions.h"
#include "controls.h"
#include "forms.h"
#include "menus.h"
#include "object_instance.h"

namespace classlib {

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {
  windowed_ = true;
  // Made once per object and kept across window recreations; freed only in the destructor.
  objectInstance_ = MakeObjectInstance(TWndMethod::Of<TWinControl, &TWinControl::MainWndProc>(this));
  brush_.SetColor(color_);
}

TWinControl::~TWinControl() {
  // Leave the parent, destroy the windows children first, then delete the children, and free the
  // window procedure last since the window used it.
  if (parent_) parent_->RemoveControl(this);
  DestroyHandle();
  // Child controls go with their parent, whoever owns them.
  while (!controls_.empty()) {
    TControl* child = controls_.back();
    RemoveControl(child);
    delete child;
  }
  FreeObjectInstance(objectInstance_);
  objectInstance_ = nullptr;
}

HWND TWinControl::Handle() {
  HandleNeeded();
  return handle_;
}

void TWinControl::HandleNeeded() {
  if (handle_) return;
  // The parent's window must exist first, since CreateParams uses it as WndParent.
  if (parent_) parent_->HandleNeeded();
  CreateHandle();
}

void TWinControl::SetParentWindow(HWND window) {
  if (parentWindow_ == window) return;
  parentWindow_ = window;
  if (handle_ && !parent_) RecreateWnd();
}

void TWinControl::CreateHandle() {
  if (handle_) return;
  CreateWnd();
  SetPropA(handle_, AtomArg(ControlAtom), this);
  SetPropA(handle_, AtomArg(WindowAtom), this);
  // A new child window goes to the top of its siblings' z-order.
  if (parent_) SetWindowPos(handle_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  CreateChildHandles();
  Realign();
}

void TWinControl::CreateChildHandles() {
  // Iterates a copy, since creating a handle may change controls_.
  for (TControl* child : std::vector<TControl*>(controls_)) {
    if (auto* wc = dynamic_cast<TWinControl*>(child); wc && !wc->HandleAllocated()) wc->CreateHandle();
  }
}

void TWinControl::CreateParams(TCreateParams& params) {
  // Starts from empty parameters; subclasses add to what this sets.
  params = TCreateParams{};
  params.Caption = text_;
  params.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (controlStyle_ & csAcceptsControls) params.Style |= WS_CLIPCHILDREN;
  if (visible_) params.Style |= WS_VISIBLE;
  if (!enabled_) params.Style |= WS_DISABLED;
  if (tabStop_) params.Style |= WS_TABSTOP;
  params.X = left_;
  params.Y = top_;
  params.Width = width_;
  params.Height = height_;
  params.WndParent = parent_ ? parent_->WindowHandle() : parentWindow_;
  params.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  // DefWindowProcA stays the default procedure unless CreateSubClass puts in a system class's
  // procedure.
  params.WindowClass.lpfnWndProc = DefWindowProcA;
  params.WindowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  params.WindowClass.hInstance = GetModuleHandleA(nullptr);
  std::string name = ClassName();
  // The window class is named after the control's class name, cut to fit the buffer.
  lstrcpynA(params.WinClassName, name.c_str(), sizeof params.WinClassName);
}

void TWinControl::CreateSubClass(TCreateParams& params, const char* systemClass) {
  constexpr UINT kExcluded = CS_OWNDC | CS_CLASSDC | CS_PARENTDC | CS_GLOBALCLASS;
  HINSTANCE module = params.WindowClass.hInstance;
  // Looks in the module first, then among the system's classes; if neither has the class, the
  // module and style fix-up below is skipped.
  if (!GetClassInfoA(module, systemClass, &params.WindowClass) &&
      !GetClassInfoA(nullptr, systemClass, &params.WindowClass)) {
    return;
  }
  params.WindowClass.hInstance = module;
  params.WindowClass.style &= ~kExcluded;
}

void TWinControl::CreateWnd() {
  EnsureControlAtoms();
  TCreateParams params;
  CreateParams(params);
  // A child window with no parent window is an error, except while the control is being destroyed,
  // when nothing is made.
  if (!params.WndParent && (params.Style & WS_CHILD)) {
    if (ComponentState() & csDestroying) return;
    throw EInvalidOperation("Control '" + Name() + "' has no parent window");
  }
  // Saved before lpfnWndProc is replaced; DefaultHandler passes unhandled messages to it.
  defWndProc_ = params.WindowClass.lpfnWndProc;
  WNDCLASSA registered{};
  bool known = GetClassInfoA(params.WindowClass.hInstance, params.WinClassName, &registered);
  // A class of this name registered with another procedure is registered again with InitWndProc.
  if (!known || registered.lpfnWndProc != &InitWndProc) {
    if (known) UnregisterClassA(params.WinClassName, params.WindowClass.hInstance);
    params.WindowClass.lpfnWndProc = &InitWndProc;
    params.WindowClass.lpszClassName = params.WinClassName;
    if (!RegisterClassA(&params.WindowClass)) RaiseLastOSError();
  }
  // InitWndProc reads the object from CreationControl; it is cleared again even when creation
  // throws.
  CreationControl = this;
  try {
    CreateWindowHandle(params);
  } catch (...) {
    CreationControl = nullptr;
    throw;
  }
  CreationControl = nullptr;
  // handle_ is set only by InitWndProc, so null here means no window was made.
  if (!handle_) RaiseLastOSError();
  // From now on the window holds the text.
  text_.clear();
  UpdateBounds();
  // Every new window gets the control's font and is redrawn with it.
  Perform(WM_SETFONT, reinterpret_cast<WPARAM>(font_->Handle()), 1);
}

void TWinControl::CreateWindowHandle(const TCreateParams& params) {
  handle_ = CreateWindowExA(params.ExStyle, params.WinClassName, params.Caption.c_str(), params.Style, params.X,
                            params.Y, params.Width, params.Height, params.WndParent, nullptr,
                            params.WindowClass.hInstance, params.Param);
}

LRESULT CALLBACK TWinControl::InitWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  TWinControl* control = CreationControl;
  // A window of this class made with no CreationControl set runs with the default procedure.
  if (!control) return DefWindowProcA(window, msg, wParam, lParam);
  // Cleared at once so that a window made while handling this first message does not take this
  // object.
  CreationControl = nullptr;
  control->handle_ = window;
  SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(control->objectInstance_));
  // A child window with ID 0 gets its own handle as its ID, which is what lets WM_MEASUREITEM find
  // it with GetDlgItem.
  if ((GetWindowLongA(window, GWL_STYLE) & WS_CHILD) && GetWindowLongA(window, GWL_ID) == 0)
    SetWindowLongA(window, GWL_ID, reinterpret_cast<LONG>(window));
  SetPropA(window, AtomArg(ControlAtom), control);
  SetPropA(window, AtomArg(WindowAtom), control);
  // The first message itself also goes through the object's procedure.
  return CallWindowProcA(control->objectInstance_, window, msg, wParam, lParam);
}

void TWinControl::DestroyHandle() {
  if (!handle_) return;
  // Children's windows go before the parent's.
  for (TControl* child : controls_) {
    if (auto* wc = dynamic_cast<TWinControl*>(child)) wc->DestroyHandle();
  }
  DestroyWnd();
}

void TWinControl::DestroyWnd() {
  // Keep the text for the next window.
  text_ = GetText();
  DestroyWindowHandle();
}

void TWinControl::DestroyWindowHandle() {
  // While set, WMNCDestroy leaves handle_ alone and WndProc drops key and mouse messages.
  controlState_ |= csDestroyingHandle;
  HWND window = handle_;
  if (window) {
    RemovePropA(window, AtomArg(ControlAtom));
    RemovePropA(window, AtomArg(WindowAtom));
    DestroyWindow(window);
  }
  controlState_ &= ~csDestroyingHandle;
  handle_ = nullptr;
}

void TWinControl::RecreateWnd() {
  // Goes through the message path, so a subclass's handler for CM_RECREATEWND runs; without a
  // window nothing happens.
  if (handle_) Perform(CM_RECREATEWND, 0, 0);
}

void TWinControl::CMRecreateWnd(TMessage&) {
  bool focused = Focused();
  DestroyHandle();
  // When the parent has no window, none is made now; HandleNeeded makes it later.
  if (!parent_ || parent_->HandleAllocated()) {
    CreateHandle();
    if (focused) ::SetFocus(handle_);
  }
}

void TWinControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_SETFOCUS:
      if (auto* form = ParentForm()) form->FocusChanged(this);
      break;
    // Key and mouse messages are dropped while the window is being destroyed.
    case WM_KEYFIRST ... WM_KEYLAST:
    case WM_MOUSEFIRST ... WM_MOUSELAST:
      if (controlState_ & csDestroyingHandle) return;
      break;
  }
  TControl::WndProc(m);
}

void TWinControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_PAINT: WMPaint(m); return;
    case WM_ERASEBKGND: WMEraseBkgnd(m); return;
    case WM_WINDOWPOSCHANGED: WMWindowPosChanged(m); return;
    case WM_SIZE: WMSize(m); return;
    case WM_COMMAND: WMCommand(m); return;
    case WM_NOTIFY: WMNotify(m); return;
    case WM_DRAWITEM:
      // Owner-drawn menus go to the default procedure; controls get the message reflected to
      // hwndItem.
      WMReflect(m, reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam)->CtlType == ODT_MENU
                       ? nullptr
                       : reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam)->hwndItem);
      return;
    case WM_MEASUREITEM: {
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(m.LParam);
      if (mi->CtlType != ODT_MENU) {
        HWND child = GetDlgItem(handle_, mi->CtlID);
        if (child) { WMReflect(m, child); return; }
      }
      DefaultHandler(m);
      return;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
      WMReflect(m, reinterpret_cast<HWND>(m.LParam));
      return;
    case WM_DESTROY: WMDestroy(m); return;
    case WM_NCDESTROY: WMNCDestroy(m); return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: WMKeyDown(m); return;
    case WM_KEYUP:
    case WM_SYSKEYUP: WMKeyUp(m); return;
    case WM_CHAR: WMChar(m); return;
    case WM_SYSCHAR: WMSysChar(m); return;
    case CM_DIALOGCHAR: CMDialogChar(m); return;
    case CM_DIALOGKEY: CMDialogKey(m); return;
    case CM_RECREATEWND: CMRecreateWnd(m); return;
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN: CNKeyDown(m); return;
    case CN_CTLCOLOREDIT:
    case CN_CTLCOLORSTATIC:
    case CN_CTLCOLORBTN:
    case CN_CTLCOLORLISTBOX: {
      // The system control draws with this control's colours.
      HDC dc = reinterpret_cast<HDC>(m.WParam);
      SetTextColor(dc, ColorToRGB(font_->Color()));
      SetBkColor(dc, ColorToRGB(brush_.Color()));
      m.Result = reinterpret_cast<LRESULT>(brush_.Handle());
      return;
    }
    case WM_CONTEXTMENU:
      if (popupMenu_ && popupMenu_->AutoPopup()) {
        POINT p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
        // -1,-1 means the menu key was used, so the menu opens at the control's client origin.
        if (p.x == -1 && p.y == -1) p = ClientToScreen(POINT{0, 0});
        popupMenu_->SetPopupComponent(this);
        popupMenu_->Popup(p.x, p.y);
        m.Result = 1;
        return;
      }
      break;
  }
  TControl::Dispatch(m);
}

void TWinControl::DefaultHandler(TMessage& m) {
  if (!handle_) {
    TControl::DefaultHandler(m);
    return;
  }
  m.Result = CallWindowProcA(defWndProc_ ? defWndProc_ : DefWindowProcA, handle_, m.Msg, m.WParam, m.LParam);
}

void TWinControl::Broadcast(TMessage& m) {
  for (TControl* child : std::vector<TControl*>(controls_)) {
    child->WindowProc()(m);
    // Stops at the first child that returns a non-zero result.
    if (m.Result != 0) return;
  }
}

void TWinControl::WMReflect(TMessage& m, HWND child) {
  TWinControl* target = FindControl(child);
  if (target && target != this) {
    // The owning control of the child window answers, and its result is the parent's result; a
    // window with no object, or this control's own, goes to the default procedure.
    m.Result = target->Perform(CN_BASE + m.Msg, m.WParam, m.LParam);
    return;
  }
  DefaultHandler(m);
}

void TWinControl::WMCommand(TMessage& m) {
  HWND child = reinterpret_cast<HWND>(m.LParam);
  if (child) {
    WMReflect(m, child);
    return;
  }
  // Menu commands of the form's menus.
  if (HIWORD(m.WParam) == 0) {
    if (auto* form = dynamic_cast<TCustomForm*>(this); form && form->DispatchMenuCommand(LOWORD(m.WParam))) {
      m.Result = 0;
      return;
    }
  }
  DefaultHandler(m);
}

void TWinControl::WMNotify(TMessage& m) {
  auto* header = reinterpret_cast<NMHDR*>(m.LParam);
  // The sender's control gets the notification as CN_BASE + WM_NOTIFY.
  WMReflect(m, header->hwndFrom);
}

void TWinControl::WMDestroy(TMessage& m) { DefaultHandler(m); }

void TWinControl::WMNCDestroy(TMessage& m) {
  DefaultHandler(m);
  // The system destroyed the window (a parent window went first).
  if (!(controlState_ & csDestroyingHandle) && handle_) {
    text_.clear();
    handle_ = nullptr;
  }
}

void TWinControl::WMPaint(TMessage& m) {
  // Only controls with windowless children, or TCustomControl descendants, take the painting path;
  // others leave painting to the class.
  bool hasGraphic = std::any_of(controls_.begin(), controls_.end(), [](TControl* c) { return !c->IsWindowed(); });
  bool selfPainted = dynamic_cast<TCustomControl*>(this) != nullptr;
  if (!hasGraphic && !selfPainted) {
    DefaultHandler(m);
    return;
  }
  PaintHandler(m);
}

void TWinControl::PaintHandler(TMessage& m) {
  PAINTSTRUCT ps;
  HDC dc = reinterpret_cast<HDC>(m.WParam);
  // When a DC comes in WParam it is used and not ended here; BeginPaint and EndPaint are only used
  // for a DC got here.
  bool own = dc == nullptr;
  if (own) dc = BeginPaint(handle_, &ps);
  try {
    PaintWindow(dc);
    PaintControls(dc, nullptr);
  } catch (...) {
    if (own) EndPaint(handle_, &ps);
    throw;
  }
  if (own) EndPaint(handle_, &ps);
}

void TWinControl::PaintWindow(HDC dc) {
  // The class's default procedure paints into the given DC.
  TMessage paint{WM_PAINT, reinterpret_cast<WPARAM>(dc), 0, 0};
  DefaultHandler(paint);
}

void TWinControl::PaintControls(HDC dc, TControl*) {
  for (TControl* child : controls_) {
    if (child->IsWindowed() || !child->Visible()) continue;
    RECT r = child->BoundsRect();
    RECT clip;
    if (!RectVisible(dc, &r)) continue;
    int saved = SaveDC(dc);
    // The child paints in its own coordinates: one at (10, 20) sized 30 by 15 sees origin (0, 0)
    // and is clipped to (0, 0, 30, 15).
    SetViewportOrgEx(dc, r.left, r.top, nullptr);
    clip = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    child->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    RestoreDC(dc, saved);
  }
}

void TWinControl::WMEraseBkgnd(TMessage& m) {
  // A window over a system class erases itself; only own classes are filled with the control's
  // brush.
  if (defWndProc_ && defWndProc_ != DefWindowProcA) {
    DefaultHandler(m);
    return;
  }
  RECT r;
  GetClientRect(handle_, &r);
  FillRect(reinterpret_cast<HDC>(m.WParam), &r, brush_.Handle());
  m.Result = 1;
}

void TWinControl::UpdateBounds() {
  if (!handle_) return;
  RECT r;
  GetWindowRect(handle_, &r);
  HWND parentWindow = GetParent(handle_);
  // A child's screen rectangle is mapped into its parent's client coordinates.
  if (GetWindowLongA(handle_, GWL_STYLE) & WS_CHILD) MapWindowPoints(nullptr, parentWindow, reinterpret_cast<POINT*>(&r), 2);
  bool sized = (r.right - r.left) != width_ || (r.bottom - r.top) != height_;
  left_ = r.left;
  top_ = r.top;
  width_ = r.right - r.left;
  height_ = r.bottom - r.top;
  // Only a size change realigns children and raises Resize.
  if (sized) {
    Realign();
    Resize();
  }
}

void TWinControl::WMWindowPosChanged(TMessage& m) {
  DefaultHandler(m);
  auto* pos = reinterpret_cast<WINDOWPOS*>(m.LParam);
  // Bounds are read again only when the window moved or was resized.
  if (!(pos->flags & SWP_NOSIZE) || !(pos->flags & SWP_NOMOVE)) UpdateBounds();
}

void TWinControl::WMSize(TMessage& m) {
  DefaultHandler(m);
  UpdateBounds();
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  if (handle_) {
    SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // Windows that ignore the request keep their bounds.
    UpdateBounds();
    if (parent_) parent_->Realign();
    return;
  }
  // Without a window, the new bounds are stored and alignment is requested.
  bool sized = width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  RequestAlign();
  if (sized) {
    Realign();
    Resize();
  }
}

RECT TWinControl::ClientRect() {
  RECT r{0, 0, width_, height_};
  // Without a window the client area is taken as the whole control.
  if (handle_) GetClientRect(handle_, &r);
  return r;
}

void TWinControl::InsertControl(TControl* control) {
  control->parent_ = this;
  controls_.push_back(control);
  if (control->parentFont_) control->SetParentFont(true);
  if (control->parentColor_) {
    control->color_ = color_;
    if (auto* wc = dynamic_cast<TWinControl*>(control)) wc->brush_.SetColor(color_);
  }
  if (auto* wc = dynamic_cast<TWinControl*>(control)) {
    // While the child is loading its window is not made; TWinControl::Loaded makes it.
    if (handle_ && !(control->ComponentState() & csLoading)) wc->HandleNeeded();
    if (wc->HandleAllocated() && handle_) ::SetParent(wc->WindowHandle(), handle_);
  }
  control->Invalidate();
  Realign();
}

void TWinControl::RemoveControl(TControl* control) {
  auto it = std::find(controls_.begin(), controls_.end(), control);
  if (it == controls_.end()) return;
  control->Invalidate();
  controls_.erase(it);
  control->parent_ = nullptr;
  if (auto* wc = dynamic_cast<TWinControl*>(control); wc && wc->HandleAllocated()) {
    // During destruction the child's window is only destroyed; otherwise it is first moved off
    // this window.
    if (ComponentState() & csDestroying) wc->DestroyHandle();
    else ::SetParent(wc->WindowHandle(), nullptr), wc->DestroyHandle();
  }
  Realign();
}

void TWinControl::GetChildren(const TGetChildProc& proc, TComponent* root) {
  // Only children owned by root are passed on.
  for (TControl* control : controls_)
    if (control->Owner() == root) proc(control);
}

bool TWinControl::ContainsControl(TControl* control) const {
  while (control && control != this) control = control->Parent();
  return control == this;
}

TControl* TWinControl::ControlAtPos(POINT pos, bool allowDisabled) {
  // From last to first, so the child added last wins where children overlap; windowed children are
  // skipped.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (c->IsWindowed() || !c->Visible() || (!c->Enabled() && !allowDisabled)) continue;
    RECT r = c->BoundsRect();
    if (PtInRect(&r, pos)) return c;
  }
  return nullptr;
}

void TWinControl::EnableAlign() {
  if (--alignLevel_ == 0) Realign();
}

void TWinControl::Realign() {
  // Skipped while alignment is held back, loading or destroying.
  if (alignLevel_ > 0 || (ComponentState() & (csLoading | csDestroying))) return;
  RECT r;
  AdjustClientRect(r);
  AlignControls(nullptr, r);
}

void TWinControl::AlignControls(TControl*, RECT& rect) {
  // Raised during layout so that a child's SetBounds asking its parent to realign does not start
  // again.
  ++alignLevel_;
  auto place = [](TControl* c, int l, int t, int w, int h) {
    if (c->left_ != l || c->top_ != t || c->width_ != w || c->height_ != h) c->SetBounds(l, t, w, h);
  };
  auto ordered = [&](TAlign align) {
    std::vector<TControl*> list;
    for (TControl* c : controls_)
      if (c->align_ == align && c->visible_) list.push_back(c);
    // Controls nearest their edge come first: top by top, left by left, bottom and right by their
    // far edge, largest first.
    std::stable_sort(list.begin(), list.end(), [align](TControl* a, TControl* b) {
      switch (align) {
        case alTop: return a->top_ < b->top_;
        case alBottom: return a->top_ + a->height_ > b->top_ + b->height_;
        case alLeft: return a->left_ < b->left_;
        case alRight: return a->left_ + a->width_ > b->left_ + b->width_;
        default: return false;
      }
    });
    return list;
  };
  // With a client rect of (0, 0, 200, 100), a top control of height 20, a bottom one of height 10
  // and a left one of width 30 leave (30, 20, 200, 90) for alClient.
  for (TControl* c : ordered(alTop)) {
    place(c, rect.left, rect.top, rect.right - rect.left, c->height_);
    rect.top += c->height_;
  }
  for (TControl* c : ordered(alBottom)) {
    place(c, rect.left, rect.bottom - c->height_, rect.right - rect.left, c->height_);
    rect.bottom -= c->height_;
  }
  for (TControl* c : ordered(alLeft)) {
    place(c, rect.left, rect.top, c->width_, rect.bottom - rect.top);
    rect.left += c->width_;
  }
  for (TControl* c : ordered(alRight)) {
    place(c, rect.right - c->width_, rect.top, c->width_, rect.bottom - rect.top);
    rect.right -= c->width_;
  }
  for (TControl* c : ordered(alClient))
    place(c, rect.left, rect.top, std::max(0L, rect.right - rect.left), std::max(0L, rect.bottom - rect.top));
  --alignLevel_;
}

void TWinControl::Loaded() {
  TControl::Loaded();
  // A window skipped during loading is made now if the parent already has one.
  if (!handle_ && parent_ && parent_->HandleAllocated()) HandleNeeded();
}

void TWinControl::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  TControl::SetEnabled(enabled);
  if (handle_) EnableWindow(handle_, enabled);
}

bool TWinControl::Showing() const {
  if (!handle_) return false;
  return IsWindowVisible(handle_) != FALSE;
}

void TWinControl::InitiateAction() {
  TControl::InitiateAction();
  for (TControl* child : std::vector<TControl*>(controls_)) child->InitiateAction();
}

bool TWinControl::Focused() const { return handle_ && GetFocus() == handle_; }

bool TWinControl::CanFocus() const {
  const TControl* c = this;
  while (c) {
    // Visible and enabled must hold for the control and every parent.
    if (!c->Visible() || !c->Enabled()) return false;
    c = c->Parent();
  }
  return true;
}

void TWinControl::SetFocus() {
  // Inside a form focus goes through the form's FocusControl; a form or a parentless control
  // focuses its own window, when it has one.
  if (auto* form = ParentForm(); form && form != this) form->FocusControl(this);
  else if (HandleAllocated()) ::SetFocus(handle_);
}

void TWinControl::SetColor(TColor color) {
  TControl::SetColor(color);
  brush_.SetColor(color);
  for (TControl* c : controls_) {
    // Only direct children that follow the parent's colour get the new colour here.
    if (c->parentColor_) {
      c->color_ = color;
      if (auto* wc = dynamic_cast<TWinControl*>(c)) wc->brush_.SetColor(color);
    }
  }
}

void TWinControl::FontChanged() {
  if (handle_) Perform(WM_SETFONT, reinterpret_cast<WPARAM>(font_->Handle()), 1);
  for (TControl* c : controls_)
    if (c->parentFont_) c->SetParentFont(true);
  Invalidate();
}

void TWinControl::Update() {
  if (handle_) UpdateWindow(handle_);
}

void TWinControl::Repaint() {
  if (handle_) RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// ---------------------------------------------------------------- keys

void TWinControl::KeyDown(WORD& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(WORD& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

bool TWinControl::DoKeyDown(TMessage& m) {
  TCustomForm* form = ParentForm();
  WORD key = static_cast<WORD>(m.WParam);
  TShiftState shift = KeyDataToShiftState(m.LParam);
  // With KeyPreview the form sees the key first, and a key it takes never reaches this control.
  if (form && form != this && form->KeyPreview() && form->DoKeyDown(m)) return true;
  KeyDown(key, shift);
  m.WParam = key;
  // A handler that sets the key to 0 takes the key; any other value is written back to the
  // message.
  return key == 0;
}

bool TWinControl::DoKeyUp(TMessage& m) {
  TCustomForm* form = ParentForm();
  WORD key = static_cast<WORD>(m.WParam);
  if (form && form != this && form->KeyPreview() && form->DoKeyUp(m)) return true;
  KeyUp(key, KeyDataToShiftState(m.LParam));
  m.WParam = key;
  return key == 0;
}

bool TWinControl::DoKeyPress(TMessage& m) {
  TCustomForm* form = ParentForm();
  if (form && form != this && form->KeyPreview() && form->DoKeyPress(m)) return true;
  // Only the low byte holds the character; the rest of WParam is kept when the result is written
  // back.
  char key = static_cast<char>(m.WParam & 0xFF);
  KeyPress(key);
  if (key == 0) return true;
  m.WParam = (m.WParam & ~WPARAM(0xFF)) | static_cast<unsigned char>(key);
  return false;
}

void TWinControl::WMKeyDown(TMessage& m) {
  if (!DoKeyDown(m)) DefaultHandler(m);
}

void TWinControl::WMKeyUp(TMessage& m) {
  if (!DoKeyUp(m)) DefaultHandler(m);
}

void TWinControl::WMChar(TMessage& m) {
  if (!DoKeyPress(m)) DefaultHandler(m);
}

void TWinControl::WMSysChar(TMessage& m) {
  // Alt + a character: the form's controls may take it as their accelerator.
  TCustomForm* form = ParentForm();
  // A control that takes it as its accelerator makes the result non-zero, and the key goes no
  // further.
  if (form && form->Perform(CM_DIALOGCHAR, m.WParam, m.LParam) != 0) {
    m.Result = 0;
    return;
  }
  DefaultHandler(m);
}

// Shortcuts reach the form's menu and actions before the control sees the key.
bool TWinControl::IsMenuKey(TMessage& m) {
  MSG msg{};
  // The reflected message is turned back into the key message the menus expect.
  msg.message = m.Msg - CN_BASE;
  msg.wParam = m.WParam;
  msg.lParam = m.LParam;
  // Popup menus of this control and of every parent are asked first, then the form.
  for (TControl* c = this; c; c = c->Parent()) {
    if (c->PopupMenu() && c->PopupMenu()->IsShortCut(msg)) return true;
  }
  TCustomForm* form = ParentForm();
  return form && form->IsShortCut(msg);
}

// Shortcuts first; then Tab, Enter, Esc and arrows go to the form as dialog
// keys unless the control wants them itself.
void TWinControl::CNKeyDown(TMessage& m) {
  // Result 1 when a shortcut took the key.
  m.Result = 1;
  if (IsMenuKey(m)) return;
  m.Result = 0;
  WORD key = static_cast<WORD>(m.WParam);
  // Only Tab, Enter and Esc on CN_KEYDOWN are passed on, and none with Ctrl or Alt held.
  if (m.Msg != CN_KEYDOWN || (key != VK_TAB && key != VK_RETURN && key != VK_ESCAPE)) return;
  if (KeyboardStateToShiftState() & (ssCtrl | ssAlt)) return;
  // A control that wants every key, or Tab, keeps it; otherwise a non-zero answer from the form
  // marks the key as handled.
  LRESULT code = Perform(WM_GETDLGCODE, 0, 0);
  if (code & DLGC_WANTALLKEYS) return;
  if (key == VK_TAB && (code & DLGC_WANTTAB)) return;
  TCustomForm* form = ParentForm();
  if (form && form->Perform(CM_DIALOGKEY, key, m.LParam) != 0) m.Result = 1;
}

// Dialog keys are offered to each child in turn until one takes them.
void TWinControl::CMDialogKey(TMessage& m) { Broadcast(m); }

}  // namespace classlib
