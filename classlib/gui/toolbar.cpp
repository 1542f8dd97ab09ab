/*
 * Maps a list of windowless tool buttons onto the system tool bar control and keeps the two in
 * step. TToolBar holds buttons_ in display order; each entry it inserts into the control gets
 * command ID index + 1 and the button pointer as its data, so WM_COMMAND and TBN_DROPDOWN lead
 * back to the button. A button that changes calls UpdateButton for its own entry or
 * RecreateButtons to rebuild all of them, and every rebuild ends in ResizeButtons, which copies
 * the control's item rectangles back into the buttons' bounds. TImageList makes its system image
 * list on first use and reports every change through OnChange.
 */
#include <algorithm>

#include "comctrls.h"
#include "forms.h"
#include "menus.h"

namespace classlib {

// ---------------------------------------------------------------- TImageList

TImageList::TImageList(TComponent* owner) : TComponent(owner) {}

TImageList::~TImageList() {
  if (handle_) ImageList_Destroy(handle_);
}

// Made on first use at the current size, 32-bit with a mask, growing by 4 images at a time.
HIMAGELIST TImageList::Handle() {
  if (!handle_) handle_ = ImageList_Create(width_, height_, ILC_COLOR32 | ILC_MASK, 4, 4);
  return handle_;
}

void TImageList::Change() {
  if (OnChange) OnChange(this);
}

void TImageList::SetWidth(int v) {
  if (width_ == v) return;
  width_ = v;
  if (handle_) ImageList_SetIconSize(handle_, width_, height_);
  Change();
}

void TImageList::SetHeight(int v) {
  if (height_ == v) return;
  height_ = v;
  if (handle_) ImageList_SetIconSize(handle_, width_, height_);
  Change();
}

int TImageList::Add(HBITMAP image, HBITMAP mask) {
  int index = ImageList_Add(Handle(), image, mask);
  Change();
  return index;
}

int TImageList::AddMasked(HBITMAP image, TColor maskColor) {
  int index = ImageList_AddMasked(Handle(), image, ColorToRGB(maskColor));
  Change();
  return index;
}

int TImageList::AddIcon(HICON icon) {
  int index = ImageList_AddIcon(Handle(), icon);
  Change();
  return index;
}

// OnChange fires even when no image list has been made yet.
void TImageList::Clear() {
  if (handle_) ImageList_RemoveAll(handle_);
  Change();
}

void TImageList::Draw(TCanvas* canvas, int x, int y, int index, bool enabled) {
  // Disabled images are drawn blended at half strength.
  ImageList_Draw(Handle(), index, canvas->Handle(), x, y, enabled ? ILD_NORMAL : ILD_BLEND50);
}

// ---------------------------------------------------------------- TToolButton

TToolButton::TToolButton(TComponent* owner) : TGraphicControl(owner) {
  // A new button starts 23 by 22 pixels until the tool bar lays it out.
  width_ = 23;
  height_ = 22;
}

TToolButton::~TToolButton() {
  // Leaves the tool bar's list before the button goes, so buttons_ never holds a deleted button.
  if (toolBar_) toolBar_->RemoveButton(this);
}

// The button's position in its tool bar's list, found by a linear search; -1 when it is on no tool
// bar.
int TToolButton::Index() const {
  if (!toolBar_) return -1;
  auto it = std::find(toolBar_->buttons_.begin(), toolBar_->buttons_.end(), this);
  return it == toolBar_->buttons_.end() ? -1 : static_cast<int>(it - toolBar_->buttons_.begin());
}

void TToolButton::SetParent(TWinControl* parent) {
  // Leave the old tool bar before the parent changes, then join the new one only if it is a tool
  // bar and not the current one.
  if (toolBar_ && toolBar_ != parent) toolBar_->RemoveButton(this);
  TGraphicControl::SetParent(parent);
  if (auto* bar = dynamic_cast<TToolBar*>(parent); bar && bar != toolBar_) bar->InsertButton(this);
}

void TToolButton::RefreshControl() {
  // UpdateButton ignores the -1 index of a button on no tool bar.
  if (toolBar_) toolBar_->UpdateButton(Index());
}

void TToolButton::SetStyle(TToolButtonStyle v) {
  if (style_ == v) return;
  style_ = v;
  // Style decides the entry's button style and whether iBitmap holds a width, so every entry is
  // rebuilt.
  if (toolBar_) toolBar_->RecreateButtons();
}

void TToolButton::SetImageIndex(int v) {
  if (imageIndex_ == v) return;
  imageIndex_ = v;
  RefreshControl();
}

void TToolButton::SetGrouped(bool v) {
  if (grouped_ == v) return;
  grouped_ = v;
  RefreshControl();
}

void TToolButton::SetAutoSize(bool v) {
  if (autoSize_ == v) return;
  autoSize_ = v;
  RefreshControl();
}

void TToolButton::SetWrap(bool v) {
  if (wrap_ == v) return;
  wrap_ = v;
  RefreshControl();
}

void TToolButton::SetDown(bool v) {
  if (down_ == v) return;
  down_ = v;
  RefreshControl();
}

// The menu item's caption, hint, image, enabled and visible states are copied once; setting null
// keeps them, and FreeNotification lets Notification clear the pointer when the item goes.
void TToolButton::SetMenuItem(TMenuItem* item) {
  menuItem_ = item;
  if (item) {
    item->FreeNotification(this);
    SetText(item->Caption());
    SetHint(item->Hint());
    SetImageIndex(item->ImageIndex());
    SetEnabled(item->Enabled());
    SetVisible(item->Visible());
  }
}

void TToolButton::Notification(TComponent* component, TOperation operation) {
  TGraphicControl::Notification(component, operation);
  if (operation == opRemove) {
    if (component == menuItem_) menuItem_ = nullptr;
    if (component == dropdownMenu_) dropdownMenu_ = nullptr;
  }
}

void TToolButton::Click() {
  // The menu item is clicked only when the button has neither its own OnClick nor an action.
  if (menuItem_ && !OnClick && !actionLink_) {
    menuItem_->Click();
    return;
  }
  TGraphicControl::Click();
}

void TToolButton::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CM_TEXTCHANGED:
    case CM_ENABLEDCHANGED:
    case CM_VISIBLECHANGED:
      RefreshControl();
      // A visibility change also rebuilds every entry, after the single-entry update.
      if (m.Msg == CM_VISIBLECHANGED && toolBar_) toolBar_->RecreateButtons();
      return;
    case WM_PAINT: return;  // the tool bar window draws its buttons
  }
  TGraphicControl::Dispatch(m);
}

const TActionLinkClass& TToolButton::GetActionLinkClass() const { return TToolButtonActionLink::LinkClass(); }

void TToolButton::ActionChange(TObject* sender, bool checkDefaults) {
  TGraphicControl::ActionChange(sender, checkDefaults);
  if (auto* action = dynamic_cast<TCustomAction*>(sender)) {
    // With checkDefaults set, Down and ImageIndex are taken from the action only while they still
    // hold their defaults (not down, image -1).
    if (!checkDefaults || !down_) SetDown(action->Checked());
    if (!checkDefaults || imageIndex_ == -1) SetImageIndex(action->ImageIndex());
  }
}

bool TToolButtonActionLink::IsCheckedLinked() {
  auto* button = dynamic_cast<TToolButton*>(client_);
  // Linked only while the client is a tool button whose Down state still matches the action's
  // Checked.
  return TControlActionLink::IsCheckedLinked() && button && button->Down() == CustomAction()->Checked();
}

bool TToolButtonActionLink::IsImageIndexLinked() {
  auto* button = dynamic_cast<TToolButton*>(client_);
  return TControlActionLink::IsImageIndexLinked() && button && button->ImageIndex() == CustomAction()->ImageIndex();
}

void TToolButtonActionLink::SetChecked(bool value) {
  if (IsCheckedLinked()) static_cast<TToolButton*>(client_)->SetDown(value);
}

void TToolButtonActionLink::SetImageIndex(int value) {
  if (IsImageIndexLinked()) static_cast<TToolButton*>(client_)->SetImageIndex(value);
}

// ---------------------------------------------------------------- TToolBar

TToolBar::TToolBar(TComponent* owner) : TWinControl(owner) {
  // Accepting child controls makes TWinControl::CreateParams add WS_CLIPCHILDREN.
  controlStyle_ |= csAcceptsControls;
  align_ = alTop;
  height_ = 29;
  width_ = 150;
}

TToolBar::~TToolBar() {
  // The buttons are only unlinked; toolBar_ is cleared so that button destructors running
  // afterwards skip RemoveButton.
  for (TToolButton* button : buttons_) button->toolBar_ = nullptr;
  buttons_.clear();
}

void TToolBar::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  CreateSubClass(params, TOOLBARCLASSNAMEA);
  // The control neither aligns, moves nor resizes itself; its bounds come from this class's own
  // layout.
  params.Style |= CCS_NOPARENTALIGN | CCS_NOMOVEY | CCS_NORESIZE | CCS_NODIVIDER | TBSTYLE_TOOLTIPS;
  if (flat_) params.Style |= TBSTYLE_FLAT;
  if (list_) params.Style |= TBSTYLE_LIST;
  if (wrapable_) params.Style |= TBSTYLE_WRAPABLE;
  // The tool bar does not repaint all of itself on every size change.
  params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TToolBar::CreateWnd() {
  TWinControl::CreateWnd();
  // The control needs the record size before any button is added.
  SendMessageA(handle_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  if (images_) SendMessageA(handle_, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_->Handle()));
  if (disabledImages_)
    SendMessageA(handle_, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(disabledImages_->Handle()));
  // Without an image list the bitmap size is 16 by 16.
  int imageW = images_ ? images_->Width() : 16, imageH = images_ ? images_->Height() : 16;
  SendMessageA(handle_, TB_SETBITMAPSIZE, 0, MAKELONG(imageW, imageH));
  RecreateButtons();
}

int TToolBar::AddButtonString(TToolButton* button) {
  if (!showCaptions_) return -1;
  std::string text = button->GetText();
  // c_str() then ends in two zero bytes: the caption, then the empty string that closes the list.
  text.push_back('\0');  // the list of strings ends with an empty one
  return static_cast<int>(Perform(TB_ADDSTRINGA, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

void TToolBar::BuildButtonRecord(TToolButton* button, TBBUTTON& record, int stringIndex) {
  record = TBBUTTON{};
  // A negative image index means the entry shows no image.
  record.iBitmap = button->imageIndex_ >= 0 ? button->imageIndex_ : I_IMAGENONE;
  // For separators and dividers iBitmap carries the gap width instead of an image.
  if (button->style_ == tbsSeparator || button->style_ == tbsDivider) record.iBitmap = button->width_;
  // IDs start at 1 so that ID 0 is never used; WMCommand and CNNotify subtract 1 to get the index.
  record.idCommand = button->Index() + 1;
  record.fsState = 0;
  if (button->Enabled()) record.fsState |= TBSTATE_ENABLED;
  if (!button->Visible()) record.fsState |= TBSTATE_HIDDEN;
  if (button->down_) record.fsState |= TBSTATE_CHECKED;
  if (button->wrap_) record.fsState |= TBSTATE_WRAP;
  // Indexed by style_, so its order must follow TToolButtonStyle; separators and dividers both
  // become BTNS_SEP.
  static const BYTE kStyles[] = {BTNS_BUTTON, BTNS_CHECK, BTNS_DROPDOWN, BTNS_SEP, BTNS_SEP};
  record.fsStyle = kStyles[button->style_];
  if (button->grouped_) record.fsStyle |= BTNS_GROUP;
  if (button->autoSize_) record.fsStyle |= BTNS_AUTOSIZE;
  record.dwData = reinterpret_cast<DWORD_PTR>(button);
  record.iString = stringIndex;
}

void TToolBar::RecreateButtons() {
  // updating_ keeps calls made while entries are being rebuilt from starting another rebuild or an
  // UpdateButton.
  if (!handle_ || updating_) return;
  updating_ = true;
  while (SendMessageA(handle_, TB_BUTTONCOUNT, 0, 0) > 0) SendMessageA(handle_, TB_DELETEBUTTON, 0, 0);
  for (size_t i = 0; i < buttons_.size(); ++i) {
    TBBUTTON record;
    int stringIndex = AddButtonString(buttons_[i]);
    BuildButtonRecord(buttons_[i], record, stringIndex);
    Perform(TB_INSERTBUTTONA, i, reinterpret_cast<LPARAM>(&record));
  }
  ResizeButtons();
  updating_ = false;
}

void TToolBar::UpdateButton(int index) {
  if (!handle_ || updating_ || index < 0 || index >= ButtonCount()) return;
  TToolButton* button = buttons_[index];
  TBBUTTON record;
  if (showCaptions_) {
    // The text goes in with the entry: a new string, the entry inserted again.
    updating_ = true;
    // Entry at index is removed and a fresh record with a new string index inserted in its place.
    SendMessageA(handle_, TB_DELETEBUTTON, index, 0);
    BuildButtonRecord(button, record, AddButtonString(button));
    Perform(TB_INSERTBUTTONA, index, reinterpret_cast<LPARAM>(&record));
    updating_ = false;
  } else {
    // Without captions the entry keeps its place and only its image, state and style are changed.
    BuildButtonRecord(button, record, -1);
    TBBUTTONINFOA info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_IMAGE | TBIF_STATE | TBIF_STYLE | TBIF_BYINDEX;
    info.iImage = record.iBitmap;
    info.fsState = record.fsState;
    info.fsStyle = record.fsStyle;
    Perform(TB_SETBUTTONINFOA, index, reinterpret_cast<LPARAM>(&info));
  }
  ResizeButtons();
}

void TToolBar::ResizeButtons() {
  if (!handle_) return;
  // With captions only the width is fixed, leaving the height to the text.
  if (!showCaptions_) SendMessageA(handle_, TB_SETBUTTONSIZE, 0, MAKELONG(buttonWidth_, buttonHeight_));
  else SendMessageA(handle_, TB_SETBUTTONWIDTH, 0, MAKELONG(buttonWidth_, buttonWidth_));
  SendMessageA(handle_, TB_AUTOSIZE, 0, 0);
  // Keep the buttons' own bounds in step with the tool bar's layout.
  for (size_t i = 0; i < buttons_.size(); ++i) {
    RECT r{};
    if (SendMessageA(handle_, TB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r))) {
      TToolButton* b = buttons_[i];
      b->left_ = r.left;
      b->top_ = r.top;
      b->width_ = r.right - r.left;
      b->height_ = r.bottom - r.top;
    }
  }
}

// Children are not placed by alignment; ResizeButtons sets their bounds from the control.
void TToolBar::AlignControls(TControl*, RECT&) {}

void TToolBar::InsertButton(TToolButton* button) {
  // A button already in the list is ignored.
  if (std::find(buttons_.begin(), buttons_.end(), button) != buttons_.end()) return;
  // Order by position: a button placed left of others goes before them.
  auto it = std::find_if(buttons_.begin(), buttons_.end(), [&](TToolButton* b) {
    // While loading, no button counts as further right, so each one is appended and Loaded sorts
    // them later; otherwise a button at left 10 goes before one at left 23 and after one at left
    // 0.
    return (ComponentState() & csLoading) ? false : b->left_ > button->left_;
  });
  buttons_.insert(it, button);
  button->toolBar_ = this;
  RecreateButtons();
}

void TToolBar::RemoveButton(TToolButton* button) {
  auto it = std::find(buttons_.begin(), buttons_.end(), button);
  if (it == buttons_.end()) return;
  buttons_.erase(it);
  button->toolBar_ = nullptr;
  RecreateButtons();
}

// Button width and height have no equality check; each call resizes.
void TToolBar::SetButtonWidth(int v) {
  buttonWidth_ = v;
  ResizeButtons();
}

void TToolBar::SetButtonHeight(int v) {
  buttonHeight_ = v;
  ResizeButtons();
}

void TToolBar::SetShowCaptions(bool v) {
  if (showCaptions_ == v) return;
  showCaptions_ = v;
  // These styles are only read when the window is made, so the window is recreated.
  RecreateWnd();
}

void TToolBar::SetFlat(bool v) {
  if (flat_ == v) return;
  flat_ = v;
  RecreateWnd();
}

void TToolBar::SetList(bool v) {
  if (list_ == v) return;
  list_ = v;
  RecreateWnd();
}

void TToolBar::SetImages(TImageList* v) {
  images_ = v;
  // Lets Notification clear the pointer if the image list is destroyed first.
  if (v) v->FreeNotification(this);
  RecreateWnd();
}

void TToolBar::SetDisabledImages(TImageList* v) {
  disabledImages_ = v;
  if (v) v->FreeNotification(this);
  RecreateWnd();
}

void TToolBar::SetMenu(TMainMenu* menu) {
  if (menu_ == menu) return;
  menu_ = menu;
  if (!menu) return;
  menu->FreeNotification(this);
  while (!buttons_.empty()) delete buttons_.back();
  TMenuItem* items = menu->Items();
  // Menu items are added from last to first, each one placed by InsertButton's position rule.
  for (int i = items->Count() - 1; i >= 0; --i) {
    TToolButton* button = NewMenuButton();
    try {
      button->SetAutoSize(true);
      button->SetGrouped(true);
      button->SetParent(this);
      button->SetMenuItem(items->Items(i));
    } catch (...) {
      // A button that fails to set up is deleted before the exception goes on.
      delete button;
      throw;
    }
  }
}

void TToolBar::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == images_) images_ = nullptr;
  if (component == disabledImages_) disabledImages_ = nullptr;
  if (component == menu_) menu_ = nullptr;
}

void TToolBar::Loaded() {
  TWinControl::Loaded();
  // Rows top to bottom, then left to right; stable, so buttons with equal top and left keep their
  // load order.
  std::stable_sort(buttons_.begin(), buttons_.end(), [](TToolButton* a, TToolButton* b) {
    return a->top_ != b->top_ ? a->top_ < b->top_ : a->left_ < b->left_;
  });
  RecreateButtons();
}

void TToolBar::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CN_NOTIFY: CNNotify(m); return;
    case CN_COMMAND:
    case WM_COMMAND: WMCommand(m); return;
    case WM_PAINT:
      // The tool bar control paints its own buttons, so the windowless children are not painted
      // through PaintControls.
      DefaultHandler(m);
      return;
  }
  TWinControl::Dispatch(m);
}

void TToolBar::WMCommand(TMessage& m) {
  int index = static_cast<int>(LOWORD(m.WParam)) - 1;
  if (index >= 0 && index < ButtonCount()) {
    TToolButton* button = buttons_[index];
    // A check button's Down is read from the control before Click so the handler sees the new
    // state.
    if (button->style_ == tbsCheck) button->down_ = SendMessageA(handle_, TB_ISBUTTONCHECKED, index + 1, 0) != 0;
    button->Click();
    return;
  }
  DefaultHandler(m);
}

void TToolBar::CNNotify(TMessage& m) {
  auto* header = reinterpret_cast<NMHDR*>(m.LParam);
  if (header->code == TBN_DROPDOWN) {
    auto* nm = reinterpret_cast<NMTOOLBARA*>(m.LParam);
    int index = nm->iItem - 1;
    if (index >= 0 && index < ButtonCount() && buttons_[index]->dropdownMenu_) {
      RECT r{};
      // TB_GETRECT takes the command ID; the menu opens at the button's bottom-left corner in
      // screen coordinates.
      SendMessageA(handle_, TB_GETRECT, nm->iItem, reinterpret_cast<LPARAM>(&r));
      POINT p{r.left, r.bottom};
      ::ClientToScreen(handle_, &p);
      buttons_[index]->dropdownMenu_->Popup(p.x, p.y);
    }
    // Returned even when the button has no drop-down menu.
    m.Result = TBDDRET_DEFAULT;
    return;
  }
  DefaultHandler(m);
}

}  // namespace classlib
