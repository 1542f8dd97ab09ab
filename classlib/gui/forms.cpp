/*
 * Implements top-level forms on TWinControl. A form registers with Screen when it is built;
 * AfterConstruction reads its resource, fires OnCreate and shows it if visible. CreateParams turns
 * the border style and owner rules into window styles. Show places the form once, and ShowModal
 * runs its own message loop until modalResult_ is set and CloseModal accepts it. Close and
 * CloseModal pass through CloseQuery and OnClose; Release defers deletion to a posted CM_RELEASE
 * that Dispatch handles. Dispatch also routes menu, activation, Tab navigation, size-limit and
 * action messages to the form's handlers.
 */
#include "forms.h"

#include <algorithm>
#include <climits>

#include "actions.h"
#include "menus.h"

namespace classlib {

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  // Forms start hidden and do not take their font or color from a parent; they accept child
  // controls and default to 320 by 240.
  visible_ = false;
  parentFont_ = false;
  parentColor_ = false;
  controlStyle_ |= csAcceptsControls;
  width_ = 320;
  height_ = 240;
  brush_.SetColor(color_);
  if (Screen) Screen->AddForm(this);
}

TCustomForm::~TCustomForm() {
  // OnDestroy fires only if AfterConstruction got as far as OnCreate; its exceptions go to the
  // application handler because a destructor must not throw.
  if (createCalled_ && OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
      if (Application) Application->HandleException(this);
    }
  }
  if (Screen) Screen->RemoveForm(this);
  if (Application && Application->MainForm() == this) Application->SetMainForm(nullptr);
  // The menu is detached from the window before DestroyHandle, so it does not keep a stale handle.
  if (menu_) menu_->SetWindowHandle(nullptr);
  DestroyHandle();
}

bool TCustomForm::ReadFormResource() {
  // Objects of the base classes TForm and TCustomForm have no form resource, so nothing is read
  // for them.
  if (IsClass(TForm::ClassInfo()) || IsClass(TCustomForm::ClassInfo())) return false;
  return InitInheritedComponent(this, &TForm::ClassInfo());
}

void TCustomForm::GetChildren(const TGetChildProc& proc, TComponent* root) {
  TWinControl::GetChildren(proc, root);
  // When this form is the streaming root, components that have no parent control are also
  // reported, so that they are written too.
  if (root != this) return;
  for (TComponent* component : ComponentList())
    if (!component->HasParent()) proc(component);
}

void TCustomForm::AfterConstruction() {
  TWinControl::AfterConstruction();
  // The resource is read before OnCreate, so handlers see streamed properties; a streamed Visible
  // makes the form show at the end.
  ReadFormResource();
  createCalled_ = true;
  if (OnCreate) OnCreate(this);
  if (visible_) Show();
}

void TCustomForm::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  // Forms are top-level windows that are shown through Show, never child or tab-stop windows.
  params.Style &= ~(WS_CHILD | WS_VISIBLE | WS_TABSTOP);
  params.Style |= WS_CLIPCHILDREN;
  switch (borderStyle_) {
    case bsNone: params.Style |= WS_POPUP; break;
    case bsSingle: params.Style |= WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_BORDER; break;
    case bsSizeable: params.Style |= WS_OVERLAPPEDWINDOW; break;
    case bsDialog:
      params.Style |= WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
      params.ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
      break;
    case bsToolWindow: params.Style |= WS_CAPTION | WS_SYSMENU; params.ExStyle |= WS_EX_TOOLWINDOW; break;
    case bsSizeToolWin: params.Style |= WS_OVERLAPPEDWINDOW; params.ExStyle |= WS_EX_TOOLWINDOW; break;
  }
  if (!parent_) {
    // The owner is the main form's window when another form is main and has a handle; otherwise it
    // is the application window, or parentWindow_ when there is none.
    params.WndParent = Application && Application->Handle() ? Application->Handle() : parentWindow_;
    if (Application && Application->MainForm() && Application->MainForm() != this &&
        Application->MainForm()->HandleAllocated())
      params.WndParent = Application->MainForm()->WindowHandle();
  }
  // With no class background brush, the default erase does not paint over the client area.
  params.WindowClass.hbrBackground = nullptr;
}

void TCustomForm::CreateWnd() {
  TWinControl::CreateWnd();
  if (menu_) {
    menu_->SetWindowHandle(handle_);
    ::SetMenu(handle_, menu_->Handle());
  }
  // The icon is taken from the executable's MAINICON resource and set on the window class.
  SetClassLongPtrA(handle_, GCLP_HICON,
                   reinterpret_cast<LONG_PTR>(LoadIconA(GetModuleHandleA(nullptr), "MAINICON")));
}

// Without a window, the client size is estimated from the frame that AdjustWindowRectEx adds to an
// empty rectangle. For example, a frame 16 wide on a width_ of 320 gives 304; results below zero
// clamp to 0.
RECT TCustomForm::ClientRect() {
  if (handle_) return TWinControl::ClientRect();
  TCreateParams params;
  CreateParams(params);
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, params.Style, menu_ != nullptr, params.ExStyle);
  return RECT{0, 0, std::max(0L, width_ - (frame.right - frame.left)), std::max(0L, height_ - (frame.bottom - frame.top))};
}

void TCustomForm::SetBorderStyle(TFormBorderStyle v) {
  // Border styles are window styles, so a change needs a new window; setting the same value does
  // nothing.
  if (borderStyle_ == v) return;
  borderStyle_ = v;
  RecreateWnd();
}

TWindowState TCustomForm::WindowState() const {
  if (handle_) {
    if (IsZoomed(handle_)) return wsMaximized;
    if (IsIconic(handle_)) return wsMinimized;
    return wsNormal;
  }
  return windowState_;
}

// A hidden form only records the state; Show applies windowState_ later.
void TCustomForm::SetWindowState(TWindowState v) {
  windowState_ = v;
  if (handle_ && IsWindowVisible(handle_))
    ShowWindow(handle_, v == wsMaximized ? SW_SHOWMAXIMIZED : v == wsMinimized ? SW_MINIMIZE : SW_RESTORE);
}

void TCustomForm::SetMenu(TMainMenu* menu) {
  if (menu_ == menu) return;
  if (menu_) menu_->SetWindowHandle(nullptr);
  menu_ = menu;
  // FreeNotification makes the menu's destruction reach Notification, which detaches it.
  if (menu) menu->FreeNotification(this);
  if (handle_) {
    ::SetMenu(handle_, menu ? menu->Handle() : nullptr);
    if (menu) menu->SetWindowHandle(handle_);
  }
}

void TCustomForm::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation == opRemove) {
    if (component == menu_) SetMenu(nullptr);
    if (component == activeControl_) activeControl_ = nullptr;
  }
}

// The control is always recorded, but focus moves only when the form is visible; Show and
// WM_ACTIVATE apply it later.
void TCustomForm::SetActiveControl(TWinControl* control) {
  activeControl_ = control;
  if (control && handle_ && control->HandleAllocated() && IsWindowVisible(handle_)) ::SetFocus(control->WindowHandle());
}

void TCustomForm::FocusControl(TWinControl* control) { SetActiveControl(control); }

// Collects tab stops depth first, with siblings sorted by TabOrder. Negative orders sort last, and
// stable_sort keeps control order for ties. Hidden or disabled controls are skipped along with
// their children.
void TCustomForm::SelectNext(TWinControl* current, bool forward) {
  std::vector<TWinControl*> order;
  std::function<void(TWinControl*)> collect = [&](TWinControl* parent) {
    std::vector<TWinControl*> children;
    for (int i = 0; i < parent->ControlCount(); ++i)
      if (auto* wc = dynamic_cast<TWinControl*>(parent->Controls(i))) children.push_back(wc);
    std::stable_sort(children.begin(), children.end(), [](TWinControl* a, TWinControl* b) {
      return (a->TabOrder() < 0 ? INT_MAX : a->TabOrder()) < (b->TabOrder() < 0 ? INT_MAX : b->TabOrder());
    });
    for (TWinControl* child : children) {
      if (!child->Visible() || !child->Enabled()) continue;
      if (child->TabStop()) order.push_back(child);
      collect(child);
    }
  };
  collect(this);
  if (order.empty()) return;
  auto it = std::find(order.begin(), order.end(), current);
  // An unknown current control wraps to the first entry going forward or the last going back. For
  // example, with 3 entries, forward from index 2 gives 0.
  size_t index = it == order.end() ? (forward ? order.size() - 1 : 0) : static_cast<size_t>(it - order.begin());
  index = forward ? (index + 1) % order.size() : (index + order.size() - 1) % order.size();
  order[index]->SetFocus();
}

void TCustomForm::PlaceOnScreen() {
  // Placement happens only on the first Show, so later moves by the user are kept.
  if (placed_) return;
  placed_ = true;
  int w = width_, h = height_;
  RECT work = Screen ? Screen->WorkAreaRect() : RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  TCustomForm* center = nullptr;
  if (position_ == poMainFormCenter && Application) center = Application->MainForm();
  if (position_ == poOwnerFormCenter) center = dynamic_cast<TCustomForm*>(Owner());
  if (position_ == poOwnerFormCenter && !center && Application) center = Application->MainForm();
  if (center == this) center = nullptr;
  // Centres on the main or owner form only when that form has a window; otherwise it falls back to
  // the work area. Example: a work area 1920 wide and w 320 give a left of 800.
  if (center && center->HandleAllocated()) {
    SetBounds(center->Left() + (center->Width() - w) / 2, center->Top() + (center->Height() - h) / 2, w, h);
  } else if (position_ == poScreenCenter || position_ == poDesktopCenter || position_ == poMainFormCenter ||
             position_ == poOwnerFormCenter) {
    SetBounds(work.left + (work.right - work.left - w) / 2, work.top + (work.bottom - work.top - h) / 2, w, h);
  }
}

void TCustomForm::Show() {
  // The window must exist before PlaceOnScreen moves it and ShowWindow shows it.
  HandleNeeded();
  PlaceOnScreen();
  visible_ = true;
  int cmd = windowState_ == wsMaximized ? SW_SHOWMAXIMIZED : windowState_ == wsMinimized ? SW_SHOWMINIMIZED : SW_SHOW;
  ShowWindow(handle_, cmd);
  BringWindowToTop(handle_);
  if (activeControl_ && activeControl_->HandleAllocated()) ::SetFocus(activeControl_->WindowHandle());
  UpdateWindow(handle_);
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::WMShowWindow(TMessage& m) {
  // The default handling runs before OnShow or OnHide, chosen by whether wParam is nonzero.
  DefaultHandler(m);
  if (m.WParam) DoShow();
  else DoHide();
}

int TCustomForm::ShowModal() {
  // An already visible window cannot be made modal; the check comes before any window is disabled.
  if (Visible() && handle_ && IsWindowVisible(handle_)) throw EInvalidOperation("Cannot make a visible window modal");
  if (Application) Application->CancelHint();
  HWND active = GetActiveWindow();
  HandleNeeded();
  // All other task windows are disabled, but this form stays enabled.
  void* disabled = DisableTaskWindows(handle_);
  modal_ = true;
  modalResult_ = mrNone;
  int result = mrNone;
  try {
    Show();
    SendMessageA(handle_, CM_ACTIVATE, 0, 0);
    // One message is handled per pass, and its exceptions are reported without ending the loop;
    // termination forces mrCancel, and a set result goes through CloseModal, which may reset it.
    do {
      try {
        Application->HandleMessage();
      } catch (...) {
        Application->HandleException(this);
      }
      if (Application->Terminated()) modalResult_ = mrCancel;
      else if (modalResult_ != mrNone) CloseModal();
    } while (modalResult_ == mrNone);
    result = modalResult_;
  } catch (...) {
    // Windows are re-enabled before rethrowing, so an error never leaves the application disabled.
    modal_ = false;
    EnableTaskWindows(disabled);
    throw;
  }
  modal_ = false;
  EnableTaskWindows(disabled);
  if (handle_) {
    // Hide without activating another window first, so focus returns to the caller.
    SetWindowPos(handle_, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  visible_ = false;
  // Activation returns to the window that was active before ShowModal, if it still exists.
  if (active && IsWindow(active)) SetActiveWindow(active);
  return result;
}

void TCustomForm::CloseModal() {
  TCloseAction action = caNone;
  if (CloseQuery()) {
    action = caHide;
    DoClose(action);
  }
  // A refusal by CloseQuery or an OnClose that sets caNone resets modalResult_ to mrNone, so the
  // modal loop keeps running.
  if (action == caNone) modalResult_ = mrNone;
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(this, action);
}

void TCustomForm::Close() {
  // For a modal form, Close only sets the result; the loop's CloseModal then asks CloseQuery and
  // OnClose.
  if (modal_) {
    modalResult_ = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  // Closing the main form defaults to caFree and ends the application; other forms default to
  // caHide.
  TCloseAction action = (Application && Application->MainForm() == this) ? caFree : caHide;
  DoClose(action);
  if (action == caNone) return;
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
    if (handle_) ShowWindow(handle_, SW_HIDE);
    visible_ = false;
    return;
  }
  switch (action) {
    case caHide: Hide(); break;
    case caMinimize: SetWindowState(wsMinimized); break;
    case caFree: Release(); break;
    default: break;
  }
}

void TCustomForm::Release() {
  // Deletion is deferred to CM_RELEASE, so the handlers now on the stack finish before the object
  // goes; a form without a window is not freed here.
  if (handle_) PostMessageA(handle_, CM_RELEASE, 0, 0);
}

void TCustomForm::Resize() { TWinControl::Resize(); }

bool TCustomForm::IsShortCut(MSG& msg) {
  // OnShortCut is tried first, then the menu, then each action list the form owns; the first one
  // to claim the key wins.
  bool handled = false;
  if (OnShortCut) OnShortCut(msg, handled);
  if (handled) return true;
  if (menu_ && menu_->IsShortCut(msg)) return true;
  for (int i = 0; i < ComponentCount(); ++i) {
    if (auto* list = dynamic_cast<TCustomActionList*>(Components(i)); list && list->IsShortCut(msg)) return true;
  }
  return false;
}

bool TCustomForm::DispatchMenuCommand(UINT command) {
  return menu_ && menu_->DispatchCommand(command);
}

void TCustomForm::UpdateActions() {
  if (menu_) menu_->Items()->InitiateActions();
  InitiateAction();
}

void TCustomForm::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_CLOSE: WMClose(m); return;
    case WM_GETMINMAXINFO: WMGetMinMaxInfo(m); return;
    case WM_ACTIVATE: WMActivate(m); return;
    case WM_SHOWWINDOW: WMShowWindow(m); return;
    case WM_INITMENUPOPUP: WMInitMenuPopup(m); return;
    case WM_MENUSELECT: WMMenuSelect(m); return;
    case CM_ACTIONEXECUTE: CMActionExecute(m); return;
    // The object is deleted here, so Dispatch returns at once without touching any member.
    case CM_RELEASE: delete this; return;
    case CM_DIALOGKEY: CMDialogKey(m); return;
    case WM_DRAWITEM:
      // Owner-drawn menu items are handled only when the menu claims them; anything else falls
      // through to TWinControl.
      if (reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam)->CtlType == ODT_MENU && menu_ &&
          menu_->DispatchDrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam)))
        return;
      break;
    case WM_MEASUREITEM:
      if (reinterpret_cast<MEASUREITEMSTRUCT*>(m.LParam)->CtlType == ODT_MENU && menu_ &&
          menu_->DispatchMeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(m.LParam)))
        return;
      break;
  }
  TWinControl::Dispatch(m);
}

void TCustomForm::WMClose(TMessage&) { Close(); }

void TCustomForm::CMDialogKey(TMessage& m) {
  if (m.WParam == VK_TAB) {
    HWND focus = GetFocus();
    TWinControl* current = nullptr;
    while (focus && !(current = FindControl(focus))) focus = GetParent(focus);
    SelectNext(current, !(KeyboardStateToShiftState() & ssShift));
    // A nonzero result marks Tab as consumed; other keys go to the base Dispatch.
    m.Result = 1;
    return;
  }
  TWinControl::Dispatch(m);
}

void TCustomForm::WMGetMinMaxInfo(TMessage& m) {
  // The default handler fills in the limits first; a constraint of 0 leaves that limit unchanged.
  DefaultHandler(m);
  auto* info = reinterpret_cast<MINMAXINFO*>(m.LParam);
  if (constraints_.MinWidth() > 0) info->ptMinTrackSize.x = constraints_.MinWidth();
  if (constraints_.MinHeight() > 0) info->ptMinTrackSize.y = constraints_.MinHeight();
  if (constraints_.MaxWidth() > 0) info->ptMaxTrackSize.x = constraints_.MaxWidth();
  if (constraints_.MaxHeight() > 0) info->ptMaxTrackSize.y = constraints_.MaxHeight();
}

void TCustomForm::WMActivate(TMessage& m) {
  DefaultHandler(m);
  if (LOWORD(m.WParam) != WA_INACTIVE) {
    // Reactivation returns focus to the recorded active control.
    if (activeControl_ && activeControl_->HandleAllocated()) ::SetFocus(activeControl_->WindowHandle());
    if (OnActivate) OnActivate(this);
  } else if (OnDeactivate) {
    OnDeactivate(this);
  }
}

void TCustomForm::WMInitMenuPopup(TMessage& m) {
  if (menu_) menu_->InitPopup(reinterpret_cast<HMENU>(m.WParam));
  DefaultHandler(m);
}

void TCustomForm::WMMenuSelect(TMessage& m) {
  DefaultHandler(m);
  if (!menu_ || !Application) return;
  UINT flags = HIWORD(m.WParam);
  // High word 0xFFFF with a null menu handle means the menu has closed, so the hint is cleared.
  if (flags == 0xFFFF && m.LParam == 0) {
    Application->SetHint("");
    return;
  }
  // Popup items are found by their submenu handle and command items by their id; an unknown item
  // gives an empty hint.
  TMenuItem* item = (flags & MF_POPUP)
                        ? menu_->FindItem(reinterpret_cast<UINT_PTR>(GetSubMenu(reinterpret_cast<HMENU>(m.LParam),
                                                                                LOWORD(m.WParam))),
                                          fkHandle)
                        : menu_->FindItem(LOWORD(m.WParam), fkCommand);
  Application->SetHint(item ? GetLongHint(item->Hint()) : "");
}

// An action broadcast (the application hint) is offered to every control.
void TCustomForm::CMActionExecute(TMessage& m) {
  auto* action = reinterpret_cast<TBasicAction*>(m.LParam);
  std::function<bool(TControl*)> offer = [&](TControl* c) {
    if (c->ExecuteAction(action)) return true;
    if (auto* wc = dynamic_cast<TWinControl*>(c)) {
      for (int i = 0; i < wc->ControlCount(); ++i)
        if (offer(wc->Controls(i))) return true;
    }
    return false;
  };
  // The active control gets the first chance; then the form and its controls are tried depth first
  // until one executes the action, and Result is 1 when one did.
  if (activeControl_ && activeControl_->ExecuteAction(action)) {
    m.Result = 1;
    return;
  }
  m.Result = offer(this) ? 1 : 0;
}

}  // namespace classlib
