/*
 * Keeps menu items in a tree and mirrors that tree into system menus. An item with sub-items gets
 * a menu handle on first use, and each property change calls MenuChanged, which empties and
 * refills the handle holding the item's entry and then tells the owning TMenu. Merging appends a
 * second root's entries after the first root's. Commands, pop-up initialisation, owner-draw and
 * measuring are routed back by searching the tree for a command id, handle or shortcut. Pop-up
 * menus report through one shared hidden window kept by TPopupList, and TMenuActionLink pushes
 * action properties onto items.
 */
#include "menus.h"

#include <algorithm>

#include "forms.h"
#include "menu_layout.h"
#include "object_instance.h"

namespace classlib {

namespace {
UINT nextCommand = 1;

// Hands out 1 through 0x7FFF in turn, then starts again at 1, so zero is never returned and every
// id fits the low word of WM_COMMAND.
UINT AllocateCommand() {
  UINT command = nextCommand++;
  if (nextCommand > 0x7FFF) nextCommand = 1;
  return command;
}
}  // namespace

// ---------------------------------------------------------------- TMenuItem

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), command_(AllocateCommand()) {}

// Detaches from the parent first and clears both merge back-links, so no other item keeps a
// pointer to this one. Children are owned and freed here. Removing each child before deleting it
// sets its parent_ to null, so the child's own destructor does not try to remove itself again.
TMenuItem::~TMenuItem() {
  if (parent_) parent_->Remove(this);
  if (mergedWith_) mergedWith_->merged_ = nullptr;
  if (merged_) merged_->mergedWith_ = nullptr;
  while (!items_.empty()) {
    TMenuItem* child = items_.back();
    Remove(child);
    delete child;
  }
  delete actionLink_;
  if (handle_) DestroyMenu(handle_);
}

void TMenuItem::SetCaption(const std::string& v) {
  if (caption_ == v) return;
  caption_ = v;
  // MenuChanged refills the system menu whatever the flag is; the flag is only passed on to the
  // TMenu.
  MenuChanged(true);
}

void TMenuItem::SetShortCut(TShortCut v) {
  if (shortCut_ == v) return;
  shortCut_ = v;
  MenuChanged(true);
}

void TMenuItem::SetVisible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  MenuChanged(true);
}

void TMenuItem::SetEnabled(bool v) {
  if (enabled_ == v) return;
  enabled_ = v;
  MenuChanged(false);
}

// A radio group is every sibling with radioItem_ set and the same groupIndex_. Siblings are
// cleared directly instead of through SetChecked, which keeps them from starting another round of
// TurnSiblingsOff.
void TMenuItem::TurnSiblingsOff() {
  if (!parent_) return;
  for (TMenuItem* sibling : parent_->items_)
    if (sibling != this && sibling->radioItem_ && sibling->groupIndex_ == groupIndex_ && sibling->checked_) {
      sibling->checked_ = false;
      sibling->MenuChanged(false);
    }
}

void TMenuItem::SetChecked(bool v) {
  if (checked_ == v) return;
  checked_ = v;
  // Only checking a radio item turns its group off; unchecking leaves the siblings unchanged.
  if (v && radioItem_) TurnSiblingsOff();
  MenuChanged(false);
}

void TMenuItem::SetRadioItem(bool v) {
  if (radioItem_ == v) return;
  radioItem_ = v;
  if (checked_ && v) TurnSiblingsOff();
  MenuChanged(true);
}

void TMenuItem::SetDefault(bool v) {
  if (default_ == v) return;
  // All siblings, this item included, lose the default flag before this one gets it. The rebuild
  // of the parent's menu that MenuChanged triggers also refreshes them.
  if (v && parent_)
    for (TMenuItem* sibling : parent_->items_) sibling->default_ = false;
  default_ = v;
  MenuChanged(true);
}

void TMenuItem::SetImageIndex(int v) {
  if (imageIndex_ == v) return;
  imageIndex_ = v;
  MenuChanged(true);
}

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item) return;
  // An item can have only one parent. An out-of-range index is clamped, so Insert(99, x) on three
  // items appends x at index 3.
  if (item->parent_) throw EMenuError("Menu inserted twice");
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  MenuChanged(true);
}

// Only detaches the item. The caller now owns it, unlike Clear, which deletes the children.
void TMenuItem::Delete(int index) {
  if (index < 0 || index >= Count()) throw EMenuError("Sub-menu is not in menu");
  TMenuItem* item = items_[index];
  items_.erase(items_.begin() + index);
  item->parent_ = nullptr;
  MenuChanged(true);
}

void TMenuItem::Remove(TMenuItem* item) {
  int index = IndexOf(item);
  if (index < 0) throw EMenuError("Sub-menu is not in menu");
  Delete(index);
}

void TMenuItem::Clear() {
  while (!items_.empty()) {
    TMenuItem* child = items_.back();
    Remove(child);
    delete child;
  }
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// Compares direct children only, ignoring case and single '&' accelerator markers, so Find("file")
// matches "&File". A "&&" pair and a trailing '&' are kept as written.
TMenuItem* TMenuItem::Find(const std::string& caption) const {
  auto strip = [](const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '&' && i + 1 < s.size() && s[i + 1] != '&') continue;
      r += s[i];
    }
    return r;
  };
  for (TMenuItem* item : items_)
    if (_stricmp(strip(item->caption_).c_str(), strip(caption).c_str()) == 0) return item;
  return nullptr;
}

// Climbs to the root. If that root is merged into another item, the menu is found through the host
// instead.
TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* item = this;
  while (item->parent_) item = item->parent_;
  if (item->mergedWith_) return item->mergedWith_->GetParentMenu();
  return item->menu_;
}

// Only the old partner's back-link is cleared; this item's own mergedWith_ is left unchanged.
void TMenuItem::SetMerged(TMenuItem* item) {
  if (merged_) merged_->mergedWith_ = nullptr;
  merged_ = item;
  if (item) item->mergedWith_ = this;
  MenuChanged(true);
}

std::string TMenuItem::MenuText(bool topLevelOfMain) const {
  std::string text = caption_;
  // The shortcut name follows a tab only on leaf items that are not on the main menu bar.
  if (shortCut_ != 0 && items_.empty() && !topLevelOfMain) text += "\t" + ShortCutToText(shortCut_);
  return text;
}

// dwItemData carries this item's pointer, which DispatchDrawItem and DispatchMeasureItem read
// back. The text buffer stays alive until InsertMenuItemA has copied it.
void TMenuItem::AppendTo(HMENU menu, bool topLevelOfMain) {
  TMenu* owner = GetParentMenu();
  std::string text = MenuText(topLevelOfMain);
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID | MIIM_TYPE | MIIM_STATE | MIIM_DATA;
  info.wID = command_;
  info.dwItemData = reinterpret_cast<ULONG_PTR>(this);
  if (IsLine()) {
    info.fType = MFT_SEPARATOR;
  } else {
    info.fType = MFT_STRING;
    if (radioItem_) info.fType |= MFT_RADIOCHECK;
    // Entries on the main menu bar are never owner-drawn.
    if (owner && owner->OwnerDraw() && !topLevelOfMain) info.fType |= MFT_OWNERDRAW;
    info.dwTypeData = text.data();
    info.cch = static_cast<UINT>(text.size());
  }
  if (checked_) info.fState |= MFS_CHECKED;
  if (!enabled_) info.fState |= MFS_GRAYED;
  if (default_) info.fState |= MFS_DEFAULT;
  // Handle() creates the sub-menu on demand, which builds the whole subtree of entries
  // recursively.
  if (!items_.empty() || handle_) {
    info.fMask |= MIIM_SUBMENU;
    info.hSubMenu = Handle();
  }
  InsertMenuItemA(menu, GetMenuItemCount(menu), TRUE, &info);
}

HMENU TMenuItem::Handle() {
  if (!handle_) {
    TMenu* owner = GetParentMenu();
    // Only the root of a main menu gets a menu bar; every other item gets a pop-up menu.
    handle_ = (!parent_ && owner && owner->IsMainMenu()) ? CreateMenu() : CreatePopupMenu();
    RebuildHandle();
  }
  return handle_;
}

void TMenuItem::RebuildHandle() {
  if (!handle_) return;
  // Detach sub-menus before deleting their entries, so they survive.
  while (GetMenuItemCount(handle_) > 0) RemoveMenu(handle_, 0, MF_BYPOSITION);
  TMenu* owner = GetParentMenu();
  // Entries of a main menu's root are bar entries. This decides both the shortcut text and
  // owner-draw for them.
  bool topLevelOfMain = !parent_ && owner && owner->IsMainMenu();
  for (TMenuItem* item : items_)
    if (item->visible_) item->AppendTo(handle_, topLevelOfMain);
  // A merged root's visible entries follow this item's own in the same system menu, with their own
  // command ids and item pointers.
  if (merged_) {
    for (TMenuItem* item : merged_->items_)
      if (item->visible_) item->AppendTo(handle_, topLevelOfMain);
  }
  if (TMenu* menu = GetParentMenu()) menu->ItemHandleRebuilt(this);
}

// Does nothing while the component is loading or being destroyed; Loaded calls it again
// afterwards. It refills the menu that holds this item's entry: the parent's menu, or the host's
// menu for a merged root. It then refills this item's own sub-menu and tells the owning menu.
void TMenuItem::MenuChanged(bool rebuild) {
  if (ComponentState() & (csLoading | csDestroying)) return;
  TMenuItem* source = parent_ ? parent_ : this;
  if (mergedWith_) source = mergedWith_;
  if (source->handle_) source->RebuildHandle();
  if (source != this && handle_) RebuildHandle();
  if (TMenu* menu = GetParentMenu()) menu->MenuChanged(this, this, rebuild);
}

void TMenuItem::Click() {
  if (!enabled_) return;
  // Auto-check flips the state unless the action controls the checked state.
  if (autoCheck_ && !(actionLink_ && actionLink_->IsCheckedLinked())) SetChecked(!checked_);
  // An OnClick handler that differs from the action's OnExecute takes precedence; when it is the
  // same handler, the action is executed through the link instead.
  if (OnClick && (!actionLink_ || !actionLink_->Action() || OnClick != actionLink_->Action()->OnExecute)) {
    OnClick(this);
  } else if (actionLink_ && actionLink_->Action()) {
    actionLink_->Execute(this);
  } else if (OnClick) {
    OnClick(this);
  }
}

void TMenuItem::InitiateAction() {
  if (actionLink_) actionLink_->Update();
}

void TMenuItem::InitiateActions() {
  // Walks a copy of the list, so an update handler that adds or removes items does not break the
  // loop.
  for (TMenuItem* item : std::vector<TMenuItem*>(items_)) {
    item->InitiateAction();
    item->InitiateActions();
  }
}

void TMenuItem::DrawItem(TCanvas* canvas, RECT rect, bool selected) {
  AdvancedDrawItem(canvas, rect, selected ? odSelected : 0, false);
}

void TMenuItem::AdvancedDrawItem(TCanvas* canvas, RECT rect, TOwnerDrawState state, bool topLevel) {
  // The advanced handler wins over the simple one, and either replaces the default drawing
  // entirely.
  if (OnAdvancedDrawItem) {
    OnAdvancedDrawItem(this, canvas, rect, state);
    return;
  }
  if (OnDrawItem) {
    OnDrawItem(this, canvas, rect, (state & odSelected) != 0);
    return;
  }
  bool selected = state & odSelected;
  canvas->Brush()->SetColor(selected ? clHighlight : clBtnFace);
  canvas->FillRect(rect);
  if (IsLine()) {
    RECT line = rect;
    // A separator is an etched line across the vertical middle of the item.
    line.top += (rect.bottom - rect.top) / 2;
    DrawEdge(canvas->Handle(), &line, EDGE_ETCHED, BF_TOP);
    return;
  }
  canvas->Font()->SetColor(!enabled_ ? clGrayText : selected ? clHighlightText : clBtnText);
  if (default_) canvas->Font()->SetStyle(canvas->Font()->Style() | FontStyleBit(fsBold));
  SetBkMode(canvas->Handle(), TRANSPARENT);
  TMenu* menu = GetParentMenu();
  const bool rightToLeft = menu && menu->IsRightToLeft();
  const int glyph = MenuItemGlyphWidth(menu, topLevel);
  if (checked_) {
    RECT check = rect;
    if (rightToLeft) check.left = check.right - glyph;
    else check.right = check.left + glyph;
    // Radio items and other checked items use different characters, centred in the glyph column.
    canvas->DrawText(radioItem_ ? "\x95" : "\xD6", check, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  const RECT room = MenuItemTextRoom(rect, glyph, checked_, rightToLeft);
  UINT flags = DT_LEFT | DT_EXPANDTABS | DT_SINGLELINE;
  // DT_LEFT is zero, so adding DT_RIGHT gives right alignment for right-to-left menus.
  if (rightToLeft) flags |= DT_RIGHT | DT_RTLREADING;
  // Hides the '&' underlines when the system reports that keyboard cues are hidden.
  if (state & odNoAccel) flags |= DT_HIDEPREFIX;
  RECT measured = room;
  // The first pass only measures the caption. MenuItemCaptionRect then centres it vertically
  // before the real draw.
  canvas->DrawText(caption_, measured, flags | DT_CALCRECT | DT_NOCLIP);
  RECT caption = MenuItemCaptionRect(room, SIZE{measured.right - measured.left, measured.bottom - measured.top},
                                     rightToLeft);
  canvas->DrawText(caption_, caption, flags);
  if (shortCut_ && !topLevel) {
    const std::string name = ShortCutToText(shortCut_);
    RECT sc = MenuItemShortCutRect(room, caption, canvas->TextWidth(name), rightToLeft);
    canvas->DrawText(name, sc, DT_RIGHT | DT_SINGLELINE | (rightToLeft ? DT_RTLREADING : 0));
  }
}

void TMenuItem::MeasureItem(TCanvas* canvas, int& width, int& height) {
  if (IsLine()) {
    height = 5;
  } else {
    // An empty caption is measured as a space, so the item still gets a text height.
    SIZE size = canvas->TextExtent(caption_.empty() ? " " : caption_);
    // The caption's room: the glyph column and the gaps of the item layout.
    const RECT room = MenuItemTextRoom(RECT{0, 0, 0, 0}, MenuItemGlyphWidth(GetParentMenu(), false), false, false);
    // On a zero rectangle, room.left is the glyph offset and room.right is minus the end gap. With
    // a 16-pixel column and a 60-pixel caption: 60 + 22 + 1 = 83.
    width = size.cx + room.left - room.right;
    // Never lower than the system's menu height; separators get a fixed 5 and keep the width they
    // were given.
    height = std::max<int>(size.cy + 4, GetSystemMetrics(SM_CYMENU));
    if (shortCut_) width += canvas->TextWidth(ShortCutToText(shortCut_)) + 10;
  }
  if (OnMeasureItem) OnMeasureItem(this, canvas, width, height);
}

TBasicAction* TMenuItem::Action() const { return actionLink_ ? actionLink_->Action() : nullptr; }

const TActionLinkClass& TMenuItem::GetActionLinkClass() const { return TMenuActionLink::LinkClass(); }

// Passing null frees the link. Otherwise the link is made once and then reused, and the action's
// properties are copied at once; while loading, only properties still at their defaults are
// copied. FreeNotification makes Notification run when the action is freed.
void TMenuItem::SetAction(TBasicAction* action) {
  if (!action) {
    delete actionLink_;
    actionLink_ = nullptr;
    return;
  }
  if (!actionLink_) actionLink_ = dynamic_cast<TMenuActionLink*>(GetActionLinkClass().Make(this));
  actionLink_->SetAction(action);
  actionLink_->OnChange = TNotifyEvent::Of<&TMenuItem::DoActionChange>(this);
  ActionChange(action, (ComponentState() & csLoading) != 0);
  action->FreeNotification(this);
}

void TMenuItem::DoActionChange(TObject* sender) {
  // Changes reported by anything other than the linked action are ignored.
  if (actionLink_ && sender == actionLink_->Action()) ActionChange(sender, false);
}

// With checkDefaults, a property is taken from the action only while it keeps its default: empty
// caption or hint, unchecked, enabled, image -1, no shortcut, visible, no OnClick. The hint is set
// directly and so causes no rebuild.
void TMenuItem::ActionChange(TObject* sender, bool checkDefaults) {
  auto* action = dynamic_cast<TCustomAction*>(sender);
  if (!action) return;
  if (!checkDefaults || caption_.empty()) SetCaption(action->Caption());
  if (!checkDefaults || !checked_) SetChecked(action->Checked());
  if (!checkDefaults || enabled_) SetEnabled(action->Enabled());
  if (!checkDefaults || hint_.empty()) hint_ = action->Hint();
  if (!checkDefaults || imageIndex_ == -1) SetImageIndex(action->ImageIndex());
  if (!checkDefaults || shortCut_ == 0) SetShortCut(action->ShortCut());
  if (!checkDefaults || visible_) SetVisible(action->Visible());
  if (!checkDefaults || !OnClick) OnClick = action->OnExecute;
}

void TMenuItem::SetParentComponent(TComponent* parent) {
  // Used while streaming. The item leaves its old parent and goes under another item, or under a
  // menu's root.
  if (parent_) parent_->Remove(this);
  if (auto* item = dynamic_cast<TMenuItem*>(parent)) item->Add(this);
  else if (auto* menu = dynamic_cast<TMenu*>(parent)) menu->Items()->Add(this);
}

TComponent* TMenuItem::GetParentComponent() {
  // Children of a menu's root report the TMenu, not the hidden root item, as their parent.
  if (parent_ && parent_->menu_) return parent_->menu_;
  return parent_;
}

void TMenuItem::GetChildren(const TGetChildProc& proc, TComponent* root) {
  for (TMenuItem* item : items_) proc(item);
}

void TMenuItem::Loaded() {
  TComponent::Loaded();
  // Changes made while loading were suppressed, so the action is applied in full and the menu is
  // rebuilt once.
  if (actionLink_) ActionChange(actionLink_->Action(), false);
  MenuChanged(true);
}

void TMenuItem::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // A freed action has already let go of the link.
  if (operation == opRemove && actionLink_ && (component == actionLink_->Action() || !actionLink_->Action()))
    SetAction(nullptr);
}

// ---------------------------------------------------------------- TMenu

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(nullptr)) { items_->menu_ = this; }

TMenu::~TMenu() {
  // The window is detached from the menu bar before the root item and its handle are freed.
  if (windowHandle_ && IsWindow(windowHandle_) && ::GetMenu(windowHandle_) == items_->handle_) ::SetMenu(windowHandle_, nullptr);
  delete items_;
}

void TMenu::SetOwnerDraw(bool v) {
  if (ownerDraw_ == v) return;
  ownerDraw_ = v;
  // A rebuild from the root lets each entry pick up or drop MFT_OWNERDRAW.
  items_->MenuChanged(true);
}

TMenuItem* TMenu::FindItem(UINT_PTR value, TFindItemKind kind) {
  // Depth-first, in tree order. A node's children are searched before its merged root, and the
  // starting root itself is never matched. A null handle never matches in fkHandle mode.
  std::function<TMenuItem*(TMenuItem*)> search = [&](TMenuItem* item) -> TMenuItem* {
    for (TMenuItem* child : item->items_) {
      bool match = (kind == fkCommand && child->command_ == value) ||
                   (kind == fkHandle && child->handle_ && reinterpret_cast<UINT_PTR>(child->handle_) == value) ||
                   (kind == fkShortCut && child->shortCut_ == value);
      if (match) return child;
      if (TMenuItem* found = search(child)) return found;
    }
    if (item->merged_) return search(item->merged_);
    return nullptr;
  };
  return search(items_);
}

bool TMenu::IsShortCut(const MSG& msg) {
  TShortCut shortCut = ShortCutFromMessage(msg);
  if (shortCut == scNone) return false;
  TMenuItem* item = FindItem(shortCut, fkShortCut);
  if (!item) return false;
  // Parents must be enabled too.
  for (TMenuItem* p = item; p; p = p->Parent()) {
    p->InitiateAction();
    if (!p->Enabled() || !p->Visible()) return false;
  }
  item->Click();
  return true;
}

bool TMenu::DispatchCommand(UINT command) {
  TMenuItem* item = FindItem(command, fkCommand);
  if (!item) return false;
  item->Click();
  return true;
}

bool TMenu::DispatchPopup(HMENU menu) {
  // The root's own handle is checked separately, because FindItem never matches the root.
  TMenuItem* item = (items_->handle_ == menu) ? items_ : FindItem(reinterpret_cast<UINT_PTR>(menu), fkHandle);
  if (!item) return false;
  item->InitiateActions();
  return true;
}

void TMenu::InitPopup(HMENU menu) { DispatchPopup(menu); }

bool TMenu::DispatchDrawItem(DRAWITEMSTRUCT* draw) {
  auto* item = reinterpret_cast<TMenuItem*>(draw->itemData);
  // The pointer from itemData is used only after the item is found in this menu under its own
  // command. This lets several menus share one window, each ignoring entries that are not its own.
  if (!item || FindItem(item->Command(), fkCommand) != item) return false;
  TCanvas canvas;
  canvas.SetHandle(draw->hDC);
  TOwnerDrawState state = 0;
  if (draw->itemState & ODS_SELECTED) state |= odSelected;
  if (draw->itemState & ODS_GRAYED) state |= odGrayed;
  if (draw->itemState & ODS_DISABLED) state |= odDisabled;
  if (draw->itemState & ODS_CHECKED) state |= odChecked;
  if (draw->itemState & ODS_DEFAULT) state |= odDefault;
  if (draw->itemState & ODS_NOACCEL) state |= odNoAccel;
  // Restores every DC setting that the drawing changed before handing the DC back to the system.
  int saved = SaveDC(draw->hDC);
  item->AdvancedDrawItem(&canvas, draw->rcItem, state, IsMainMenu() && item->Parent() == items_);
  RestoreDC(draw->hDC, saved);
  // Detaches the DC so the canvas does not keep a handle it does not own.
  canvas.SetHandle(nullptr);
  return true;
}

bool TMenu::DispatchMeasureItem(MEASUREITEMSTRUCT* measure) {
  auto* item = reinterpret_cast<TMenuItem*>(measure->itemData);
  if (!item || FindItem(item->Command(), fkCommand) != item) return false;
  // Measures on a screen DC using the system menu font. Width and height start from the values the
  // system passed in.
  HDC dc = GetDC(nullptr);
  TCanvas canvas;
  canvas.SetHandle(dc);
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  canvas.Font()->SetName(metrics.lfMenuFont.lfFaceName);
  canvas.Font()->SetHeight(metrics.lfMenuFont.lfHeight);
  int width = static_cast<int>(measure->itemWidth), height = static_cast<int>(measure->itemHeight);
  item->MeasureItem(&canvas, width, height);
  measure->itemWidth = width;
  measure->itemHeight = height;
  canvas.SetHandle(nullptr);
  ReleaseDC(nullptr, dc);
  return true;
}

void TMenu::MenuChanged(TObject*, TMenuItem*, bool) {
  if (OnChange) OnChange(this);
}

void TMenu::GetChildren(const TGetChildProc& proc, TComponent* root) {
  // Only items owned by `root` are reported, for streaming.
  for (TMenuItem* item : items_->items_)
    if (item->Owner() == root) proc(item);
}

// ---------------------------------------------------------------- TMainMenu

void TMainMenu::Merge(TMainMenu* menu) { items_->SetMerged(menu ? menu->Items() : nullptr); }

void TMainMenu::Unmerge(TMainMenu* menu) {
  // Merging ends only if `menu` is the one currently merged.
  if (menu && items_->Merged() == menu->Items()) items_->SetMerged(nullptr);
}

void TMainMenu::MenuChanged(TObject* sender, TMenuItem* source, bool rebuild) {
  if (windowHandle_ && IsWindow(windowHandle_)) {
    // Rebuilding can replace the bar's handle, so the window is given the current one again before
    // the bar is redrawn.
    if (::GetMenu(windowHandle_) != Handle()) ::SetMenu(windowHandle_, Handle());
    DrawMenuBar(windowHandle_);
  }
  TMenu::MenuChanged(sender, source, rebuild);
}

// ---------------------------------------------------------------- TPopupMenu

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {
  // The list may not exist yet while static objects are being constructed; such menus are then not
  // registered.
  if (PopupList) PopupList->Add(this);
}

TPopupMenu::~TPopupMenu() {
  if (PopupList) PopupList->Remove(this);
}

void TPopupMenu::DoPopup(TObject* sender) {
  if (OnPopup) OnPopup(sender);
}

// OnPopup runs first so it can change items, then actions are updated, then the handle is built.
// Commands go to the list's window. kAlign is indexed by alignment_ in paLeft, paRight, paCenter
// order.
void TPopupMenu::Popup(int x, int y) {
  static const UINT kAlign[] = {TPM_LEFTALIGN, TPM_RIGHTALIGN, TPM_CENTERALIGN};
  DoPopup(this);
  items_->InitiateActions();
  HMENU menu = Handle();
  TrackPopupMenu(menu, kAlign[alignment_] | TPM_RIGHTBUTTON, x, y, 0, PopupList->Window(), nullptr);
}

// ---------------------------------------------------------------- TPopupList

TPopupList* PopupList = nullptr;

namespace {
struct PopupListInstance {
  PopupListInstance() {
    // Creates the shared list at static initialisation unless it already exists.
    if (!PopupList) PopupList = new TPopupList;
  }
} popupListInstance;
}  // namespace

TPopupList::TPopupList() {}

TPopupList::~TPopupList() {
  if (window_) DeallocateHWnd(window_);
}

void TPopupList::Add(TPopupMenu* menu) {
  // The window is made by the first Add and kept until the list is destroyed.
  if (menus_.empty() && !window_) window_ = AllocateHWnd(TWndMethod::Of<TPopupList, &TPopupList::WndProc>(this));
  menus_.push_back(menu);
}

void TPopupList::Remove(TPopupMenu* menu) { menus_.erase(std::remove(menus_.begin(), menus_.end(), menu), menus_.end()); }

// Offers each message to the registered menus in turn until one handles it; anything unhandled
// goes to DefWindowProcA. Exceptions are passed to Application.
void TPopupList::WndProc(TMessage& m) {
  try {
    switch (m.Msg) {
      case WM_COMMAND:
        // Walks a copy, since a click handler may create or destroy pop-up menus.
        for (TPopupMenu* menu : std::vector<TPopupMenu*>(menus_))
          if (menu->DispatchCommand(LOWORD(m.WParam))) return;
        break;
      case WM_INITMENUPOPUP:
        for (TPopupMenu* menu : menus_)
          if (menu->DispatchPopup(reinterpret_cast<HMENU>(m.WParam))) return;
        break;
      case WM_MENUSELECT: {
        UINT flags = HIWORD(m.WParam);
        TMenuItem* found = nullptr;
        // A 0xFFFF flag word with a null menu means the menu closed, and the hint is cleared.
        if (!(flags == 0xFFFF && m.LParam == 0)) {
          for (TPopupMenu* menu : menus_) {
            if (flags & MF_POPUP) {
              // For a sub-menu entry, the low word is its position in the menu named by LParam;
              // otherwise it is the command id.
              HMENU sub = GetSubMenu(reinterpret_cast<HMENU>(m.LParam), LOWORD(m.WParam));
              found = sub ? menu->FindItem(reinterpret_cast<UINT_PTR>(sub), fkHandle) : nullptr;
            } else {
              found = menu->FindItem(LOWORD(m.WParam), fkCommand);
            }
            if (found) break;
          }
        }
        if (Application) Application->SetHint(found ? GetLongHint(found->Hint()) : "");
        return;
      }
      case WM_DRAWITEM:
        for (TPopupMenu* menu : menus_)
          if (menu->DispatchDrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam))) { m.Result = TRUE; return; }
        break;
      case WM_MEASUREITEM:
        for (TPopupMenu* menu : menus_)
          if (menu->DispatchMeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(m.LParam))) { m.Result = TRUE; return; }
        break;
      case WM_ENTERMENULOOP:
        break;
    }
  } catch (...) {
    if (Application) Application->HandleException(nullptr);
  }
  m.Result = DefWindowProcA(window_, m.Msg, m.WParam, m.LParam);
}

// ---------------------------------------------------------------- TMenuActionLink

TMenuActionLink::TMenuActionLink(TObject* client) : TActionLink(client), client_(dynamic_cast<TMenuItem*>(client)) {}

// Each Is...Linked test adds, to the base test, that the item's current value equals the action's.
bool TMenuActionLink::IsCaptionLinked() {
  return TActionLink::IsCaptionLinked() && client_->Caption() == CustomAction()->Caption();
}
bool TMenuActionLink::IsCheckedLinked() {
  return TActionLink::IsCheckedLinked() && client_->Checked() == CustomAction()->Checked();
}
bool TMenuActionLink::IsEnabledLinked() {
  return TActionLink::IsEnabledLinked() && client_->Enabled() == CustomAction()->Enabled();
}
bool TMenuActionLink::IsHintLinked() {
  return TActionLink::IsHintLinked() && client_->Hint() == CustomAction()->Hint();
}
bool TMenuActionLink::IsImageIndexLinked() {
  return TActionLink::IsImageIndexLinked() && client_->ImageIndex() == CustomAction()->ImageIndex();
}
bool TMenuActionLink::IsShortCutLinked() {
  return TActionLink::IsShortCutLinked() && client_->ShortCut() == CustomAction()->ShortCut();
}
bool TMenuActionLink::IsVisibleLinked() {
  return TActionLink::IsVisibleLinked() && client_->Visible() == CustomAction()->Visible();
}
bool TMenuActionLink::IsOnExecuteLinked() {
  return TActionLink::IsOnExecuteLinked() && client_->OnClick == action_->OnExecute;
}
// Every setter forwards the action's new value only while that property is linked.
void TMenuActionLink::SetCaption(const std::string& value) {
  if (IsCaptionLinked()) client_->SetCaption(value);
}
void TMenuActionLink::SetChecked(bool value) {
  if (IsCheckedLinked()) client_->SetChecked(value);
}
void TMenuActionLink::SetEnabled(bool value) {
  if (IsEnabledLinked()) client_->SetEnabled(value);
}
void TMenuActionLink::SetHint(const std::string& value) {
  if (IsHintLinked()) client_->SetHint(value);
}
void TMenuActionLink::SetImageIndex(int value) {
  if (IsImageIndexLinked()) client_->SetImageIndex(value);
}
void TMenuActionLink::SetShortCut(TShortCut value) {
  if (IsShortCutLinked()) client_->SetShortCut(value);
}
void TMenuActionLink::SetVisible(bool value) {
  if (IsVisibleLinked()) client_->SetVisible(value);
}
void TMenuActionLink::SetOnExecute(TNotifyEvent value) {
  if (IsOnExecuteLinked()) client_->OnClick = value;
}

}  // namespace classlib
