/*
 * Keeps a list view's columns and rows as objects and mirrors them into the system list-view
 * window. Row setters and sub-item edits call TListItem::Update, which writes the row when a
 * window exists. Column setters call Changed, and TListColumns::Update passes the column, or all
 * columns, on to UpdateColumn or UpdateColumns. Without a window nothing is sent; CreateWnd later
 * writes everything in, columns first and then each row at its index. Each window entry carries
 * its TListItem pointer as its lParam, which is how CustomSort reads back the new order.
 * Notifications reach the control as CN_NOTIFY and are turned into its events and custom-draw
 * calls.
 */
#include <algorithm>

#include "comctrls.h"
#include "forms.h"

namespace classlib {

namespace {

// A column caption as the header shows it: the 8-bit text is in the
// character set of the list's font (a translated form sets it), the ANSI
// code page for DEFAULT_CHARSET.
std::wstring CaptionInCharset(const std::string& caption, int charset) {
  // Falls back to the ANSI code page when the charset is DEFAULT_CHARSET or the system does not
  // recognise it.
  UINT codePage = CP_ACP;
  CHARSETINFO info{};
  // TranslateCharsetInfo with TCI_SRCCHARSET takes the charset value itself in the pointer
  // argument, not an address, hence the casts.
  if (charset != DEFAULT_CHARSET &&
      TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<uintptr_t>(charset)), &info, TCI_SRCCHARSET))
    codePage = info.ciACP;
  // An empty caption gives an empty string without calling the converter, whose length query fails
  // on zero input bytes.
  if (caption.empty()) return {};
  // The first call only measures: with no output buffer it returns the number of UTF-16 units
  // needed, and the second call fills a string of exactly that size. If measuring fails (0), the
  // result is empty.
  const int n = MultiByteToWideChar(codePage, 0, caption.data(), int(caption.size()), nullptr, 0);
  std::wstring text(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(codePage, 0, caption.data(), int(caption.size()), text.data(), n);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- columns

TListColumn::TListColumn(TCollection* collection) : TCollectionItem(collection) {}

void TListColumn::SetCaption(const std::string& v) {
  caption_ = v;
  Changed(false);
}

// With a window the width is read from it, so a column the user dragged reports its new width, and
// that value is stored in width_. Without a window the last stored width is returned.
int TListColumn::Width() {
  auto* columns = dynamic_cast<TListColumns*>(Collection());
  if (columns && columns->Owner() && columns->Owner()->HandleAllocated())
    width_ = static_cast<int>(SendMessageA(columns->Owner()->WindowHandle(), LVM_GETCOLUMNWIDTH, Index(), 0));
  return width_;
}

void TListColumn::SetWidth(int v) {
  width_ = v;
  Changed(false);
}

void TListColumn::SetAlignment(TAlignment v) {
  alignment_ = v;
  Changed(false);
}

// Copies the five fields directly and reports one change instead of one per setter; a source that
// is not a column goes to the base.
void TListColumn::Assign(TPersistent* source) {
  if (auto* column = dynamic_cast<TListColumn*>(source)) {
    caption_ = column->caption_;
    width_ = column->width_;
    alignment_ = column->alignment_;
    autoSize_ = column->autoSize_;
    imageIndex_ = column->imageIndex_;
    Changed(false);
    return;
  }
  TCollectionItem::Assign(source);
}

// Passes TListColumn's class info so that the collection creates columns when items are added.
TListColumns::TListColumns(TCustomListView* owner) : TCollection(&TListColumn::ClassInfo()), owner_(owner) {}

TPersistent* TListColumns::GetOwner() { return owner_; }

// A nil item means the whole collection changed and every column is rebuilt; otherwise only that
// column is rewritten.
void TListColumns::Update(TCollectionItem* item) {
  if (!owner_) return;
  if (item) owner_->UpdateColumn(item->Index());
  else owner_->UpdateColumns();
}

// Any notification other than an addition takes the column out of the window at its current index.
void TListColumns::Notify(TCollectionItem* item, TCollectionNotification action) {
  if (action != cnAdded && owner_ && owner_->HandleAllocated())
    SendMessageA(owner_->WindowHandle(), LVM_DELETECOLUMN, item->Index(), 0);
}

// ---------------------------------------------------------------- items

void TSubItems::Refresh() {
  // Every change to the sub-item texts rewrites the whole row through TListItem::Update, so a loop
  // of Add calls writes the row once per call.
  if (item_) item_->Update();
}
void TSubItems::Put(int index, const std::string& s) {
  TStringList::Put(index, s);
  Refresh();
}
void TSubItems::Insert(int index, const std::string& s) {
  TStringList::Insert(index, s);
  Refresh();
}
void TSubItems::Delete(int index) {
  TStringList::Delete(index);
  Refresh();
}
void TSubItems::Clear() {
  TStringList::Clear();
  Refresh();
}
int TSubItems::Add(const std::string& s) {
  int index = TStringList::Add(s);
  Refresh();
  return index;
}
int TSubItems::AddObject(const std::string& s, TObject* obj) {
  int index = TStringList::AddObject(s, obj);
  Refresh();
  return index;
}

// subItems_ gets this row as its back pointer, so sub-item edits can refresh it.
TListItem::TListItem(TListItems* owner) : owner_(owner), subItems_(this) {}

TListItem::~TListItem() {}

// A row with no owner list has no view.
TCustomListView* TListItem::ListView() const { return owner_ ? owner_->owner_ : nullptr; }

// -1 when the row belongs to no list or is not found in it.
int TListItem::Index() const { return owner_ ? owner_->IndexOf(this) : -1; }

void TListItem::SetCaption(const std::string& v) {
  caption_ = v;
  Update();
}

void TListItem::SetImageIndex(int v) {
  imageIndex_ = v;
  Update();
}

// Writes the row's texts and image into the window.
void TListItem::Update() {
  TCustomListView* view = ListView();
  int index = Index();
  // Without a window, or when the row is not in its list (index -1), nothing is written; CreateWnd
  // writes the row later through InsertIntoWindow.
  if (!view || !view->HandleAllocated() || index < 0) return;
  view->WriteItem(this, index);
}

void TCustomListView::WriteItem(TListItem* listItem, int index) {
  // LVITEMA.pszText is a non-const pointer, so the caption is copied into a local string to hand
  // over a writable buffer.
  std::string caption = listItem->caption_;
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = index;
  item.pszText = caption.data();
  item.iImage = listItem->imageIndex_;
  SendMessageA(handle_, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  // At least one column is assumed, so a view with no columns writes only the caption. Window
  // sub-item k gets string k-1 of subItems_. For example, three columns and one sub-item string
  // write that string into column 1 and an empty text into column 2, clearing whatever was shown
  // there.
  int columns = std::max(Columns()->Count(), 1);
  for (int sub = 1; sub < columns; ++sub) {
    std::string text = sub - 1 < listItem->subItems_.Count() ? listItem->subItems_.Strings(sub - 1) : std::string();
    LVITEMA subItem{};
    subItem.iSubItem = sub;
    subItem.pszText = text.data();
    SendMessageA(handle_, LVM_SETITEMTEXTA, index, reinterpret_cast<LPARAM>(&subItem));
  }
}

// LVM_GETITEMSTATE returns only the state bits named in the mask, so any nonzero result means
// selected. Without a window no row counts as selected.
bool TListItem::Selected() const {
  TCustomListView* view = ListView();
  if (!view || !view->HandleAllocated()) return false;
  return SendMessageA(view->WindowHandle(), LVM_GETITEMSTATE, Index(), LVIS_SELECTED) != 0;
}

// stateMask limits the change to the selected bit; the row's other state bits stay.
void TListItem::SetSelected(bool v) {
  TCustomListView* view = ListView();
  if (!view) return;
  LVITEMA item{};
  item.stateMask = LVIS_SELECTED;
  item.state = v ? LVIS_SELECTED : 0;
  SendMessageA(view->Handle(), LVM_SETITEMSTATE, Index(), reinterpret_cast<LPARAM>(&item));
}

bool TListItem::Focused() const {
  TCustomListView* view = ListView();
  if (!view || !view->HandleAllocated()) return false;
  return SendMessageA(view->WindowHandle(), LVM_GETITEMSTATE, Index(), LVIS_FOCUSED) != 0;
}

void TListItem::SetFocused(bool v) {
  TCustomListView* view = ListView();
  if (!view) return;
  LVITEMA item{};
  item.stateMask = LVIS_FOCUSED;
  item.state = v ? LVIS_FOCUSED : 0;
  SendMessageA(view->Handle(), LVM_SETITEMSTATE, Index(), reinterpret_cast<LPARAM>(&item));
}

// The state image index sits in bits 12 and up: 1 is the unchecked box, 2 the checked one. A
// result of 0x2000 shifts to 2, and minus 1 gives 1, so the row is checked. 0x1000 gives 0 and no
// state image gives -1; both read as unchecked.
bool TListItem::Checked() const {
  TCustomListView* view = ListView();
  if (!view || !view->HandleAllocated()) return false;
  return ((SendMessageA(view->WindowHandle(), LVM_GETITEMSTATE, Index(), LVIS_STATEIMAGEMASK) >> 12) - 1) == 1;
}

// INDEXTOSTATEIMAGEMASK(2) is 0x2000 (checked box) and INDEXTOSTATEIMAGEMASK(1) is 0x1000
// (unchecked box).
void TListItem::SetChecked(bool v) {
  TCustomListView* view = ListView();
  if (!view) return;
  LVITEMA item{};
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(v ? 2 : 1);
  SendMessageA(view->Handle(), LVM_SETITEMSTATE, Index(), reinterpret_cast<LPARAM>(&item));
}

// LVM_GETITEMRECT takes the wanted portion (an LVIR_* code) in the left field of the rectangle it
// then fills. Without a window the rectangle returns with the code in left and zeros elsewhere.
RECT TListItem::DisplayRect(int code) const {
  RECT r{};
  r.left = code;
  TCustomListView* view = ListView();
  if (view && view->HandleAllocated())
    SendMessageA(view->WindowHandle(), LVM_GETITEMRECT, Index(), reinterpret_cast<LPARAM>(&r));
  return r;
}

// partialOk goes as lParam: nonzero accepts a row that is only partly in view, without scrolling
// further.
void TListItem::MakeVisible(bool partialOk) {
  TCustomListView* view = ListView();
  if (view && view->HandleAllocated()) SendMessageA(view->WindowHandle(), LVM_ENSUREVISIBLE, Index(), partialOk);
}

// Removes and frees this row through its list; the object must not be used afterwards.
void TListItem::Delete() {
  if (owner_) owner_->Delete(Index());
}

// Frees the rows directly: no OnDeletion, ItemRemoving or window message is sent.
TListItems::~TListItems() {
  for (TListItem* item : items_) delete item;
  items_.clear();
}

// Rows are looked up by item at every change, so each remembers its place:
// only a row that moved (a row before it went) costs a search.
int TListItems::IndexOf(const TListItem* item) const {
  // The hint is trusted only when it is in range and its slot still holds this item. After row 0
  // of [A,B,C] is deleted, C's hint 2 is out of range, so a linear search finds C at 1 and stores
  // that.
  const int hint = item->indexHint_;
  if (hint >= 0 && hint < Count() && items_[hint] == item) return hint;
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return -1;
  item->indexHint_ = static_cast<int>(it - items_.begin());
  return item->indexHint_;
}

// The entry's lParam carries the item pointer, which CustomSort reads back. LVM_INSERTITEM sets
// only the caption and image, so Update follows to write the sub-item texts.
void TListItems::InsertIntoWindow(TListItem* item, int index) {
  if (!owner_->HandleAllocated()) return;
  LVITEMA record{};
  record.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
  record.iItem = index;
  record.pszText = item->caption_.data();
  record.lParam = reinterpret_cast<LPARAM>(item);
  record.iImage = item->imageIndex_;
  SendMessageA(owner_->WindowHandle(), LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&record));
  item->Update();
}

TListItem* TListItems::AddItem(TListItem* item, int index) {
  if (!item) item = new TListItem(this);
  item->owner_ = this;
  // Out-of-range indexes, -1 included, append: with three rows, index 7 becomes 3.
  if (index < 0 || index > Count()) index = Count();
  items_.insert(items_.begin() + index, item);
  // Rows after the insert point keep their old hints; IndexOf corrects them by searching.
  item->indexHint_ = index;
  InsertIntoWindow(item, index);
  return item;
}

TListItem* TListItems::Add() { return AddItem(nullptr, -1); }

TListItem* TListItems::Insert(int index) { return AddItem(nullptr, index); }

void TListItems::Delete(int index) {
  // Throws EListError for an index outside 0..Count()-1 before anything changes.
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  TListItem* item = items_[index];
  // OnDeletion and ItemRemoving run while the row is still in the list and in the window, so both
  // can still see its index; the object is freed last.
  if (owner_->OnDeletion) owner_->OnDeletion(owner_, item);
  owner_->ItemRemoving(item);
  items_.erase(items_.begin() + index);
  if (owner_->HandleAllocated()) SendMessageA(owner_->WindowHandle(), LVM_DELETEITEM, index, 0);
  delete item;
}

void TListItems::Clear() {
  // Deleting from the end keeps every remaining index valid and avoids shifting the vector;
  // redrawing stays off for the whole loop.
  BeginUpdate();
  while (!items_.empty()) Delete(Count() - 1);
  EndUpdate();
}

void TListItems::BeginUpdate() {
  // Only the outermost call turns redrawing off; nested calls just count.
  if (updateCount_++ == 0 && owner_->HandleAllocated()) SendMessageA(owner_->WindowHandle(), WM_SETREDRAW, FALSE, 0);
}

void TListItems::EndUpdate() {
  // Drawing comes back on, and the control is repainted, only when the count returns to zero, so
  // each call must pair with one BeginUpdate.
  if (--updateCount_ == 0 && owner_->HandleAllocated()) {
    SendMessageA(owner_->WindowHandle(), WM_SETREDRAW, TRUE, 0);
    owner_->Invalidate();
  }
}

// Replaces all rows with copies of the source's caption, data pointer, image and sub-item texts;
// the data pointer is copied, so both rows point at the same data. The BeginUpdate inside Clear
// only nests.
void TListItems::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TListItems*>(source)) {
    BeginUpdate();
    Clear();
    for (TListItem* from : other->items_) {
      TListItem* item = Add();
      item->caption_ = from->caption_;
      item->data_ = from->data_;
      item->imageIndex_ = from->imageIndex_;
      item->subItems_.Assign(&from->subItems_);
    }
    EndUpdate();
    return;
  }
  TPersistent::Assign(source);
}

// ---------------------------------------------------------------- TCustomListView

TCustomListView::TCustomListView(TComponent* owner)
    : TWinControl(owner), columns_(new TListColumns(this)), items_(new TListItems(this)), canvas_(new TCanvas) {
  // A new view is 250 by 150, a tab stop, and uses the window color for its own background.
  width_ = 250;
  height_ = 150;
  tabStop_ = true;
  parentColor_ = false;
  color_ = clWindow;
  brush_.SetColor(clWindow);
}

TCustomListView::~TCustomListView() {
  // The window goes first, while the rows that its entries' lParams point at still exist.
  DestroyHandle();
  delete items_;
  delete columns_;
  delete canvas_;
}

const TActionLinkClass& TCustomListView::GetActionLinkClass() const { return TListViewActionLink::LinkClass(); }

// These style bits are fixed when the window is created, which is why their setters recreate it.
void TCustomListView::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  CreateSubClass(params, WC_LISTVIEWA);
  // Indexed by TViewStyle, whose order vsIcon..vsReport matches this table. LVS_SHAREIMAGELISTS
  // keeps the control from destroying the image lists it is given.
  static const DWORD kView[] = {LVS_ICON, LVS_SMALLICON, LVS_LIST, LVS_REPORT};
  params.Style |= kView[viewStyle_] | LVS_SHAREIMAGELISTS;
  if (!multiSelect_) params.Style |= LVS_SINGLESEL;
  if (!readOnly_) params.Style |= LVS_EDITLABELS;
  if (!hideSelection_) params.Style |= LVS_SHOWSELALWAYS;
  if (!showColumnHeaders_) params.Style |= LVS_NOCOLUMNHEADER;
  params.ExStyle |= WS_EX_CLIENTEDGE;
  // Without CS_HREDRAW and CS_VREDRAW a resize does not repaint the whole control.
  params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TCustomListView::UpdateExtendedStyle() {
  if (!handle_) return;
  DWORD style = 0;
  if (gridLines_) style |= LVS_EX_GRIDLINES;
  if (rowSelect_) style |= LVS_EX_FULLROWSELECT;
  if (flatScrollBars_) style |= LVS_EX_FLATSB;
  if (checkboxes_) style |= LVS_EX_CHECKBOXES;
  // The wParam mask names all four styles, so each one is set when its flag is on and cleared when
  // it is off; other extended styles are left alone.
  SendMessageA(handle_, LVM_SETEXTENDEDLISTVIEWSTYLE,
               LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_FLATSB | LVS_EX_CHECKBOXES, style);
}

// A new window holds nothing, so all state kept in the objects is written in again. Columns come
// before rows, so the rows that InsertIntoWindow writes find their sub-item columns.
void TCustomListView::CreateWnd() {
  TWinControl::CreateWnd();
  UpdateExtendedStyle();
  if (smallImages_) SendMessageA(handle_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(smallImages_->Handle()));
  if (largeImages_) SendMessageA(handle_, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(largeImages_->Handle()));
  SendMessageA(handle_, LVM_SETBKCOLOR, 0, ColorToRGB(color_));
  SendMessageA(handle_, LVM_SETTEXTBKCOLOR, 0, ColorToRGB(color_));
  UpdateColumns();
  for (int i = 0; i < items_->Count(); ++i) items_->InsertIntoWindow(items_->Item(i), i);
}

void TCustomListView::DestroyWnd() {
  // The items stay in the list; only the window goes.
  TWinControl::DestroyWnd();
}

void TCustomListView::UpdateColumns() {
  if (!handle_) return;
  // Deletes column 0 until the control reports failure, which it does once no column is left.
  while (SendMessageA(handle_, LVM_DELETECOLUMN, 0, 0)) {
  }
  for (int i = 0; i < columns_->Count(); ++i) {
    // An item still being made is not a column yet.
    auto* column = As<TListColumn>(columns_->TCollection::Items(i));
    if (!column) continue;
    std::wstring caption = CaptionInCharset(column->Caption(), Font()->Charset());
    LVCOLUMNW record{};
    static const int kAlign[] = {LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_CENTER};
    record.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    // The first column is always written left-aligned; the others map their TAlignment value
    // through kAlign.
    record.fmt = i == 0 ? LVCFMT_LEFT : kAlign[column->Alignment()];
    record.cx = column->width_;
    record.pszText = caption.data();
    record.iSubItem = i;
    // Uses the wide message so the caption converted by CaptionInCharset shows in the font's
    // charset.
    SendMessageW(handle_, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&record));
  }
  // Freshly inserted columns are empty, so every row is rewritten to fill its sub-item texts.
  for (TListItem* item : items_->items_) item->Update();
}

void TCustomListView::UpdateColumn(int index) {
  if (!handle_ || index < 0 || index >= columns_->Count()) return;
  // The header's item count is the number of columns the window has. A column not in it yet, such
  // as one just added, is inserted by rebuilding all columns.
  int existing = static_cast<int>(SendMessageA(
      reinterpret_cast<HWND>(SendMessageA(handle_, LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0));
  if (index >= existing) {
    UpdateColumns();
    return;
  }
  auto* column = As<TListColumn>(columns_->TCollection::Items(index));
  if (!column) return;
  std::wstring caption = CaptionInCharset(column->Caption(), Font()->Charset());
  LVCOLUMNW record{};
  // Only text and width are written here; alignment is written by UpdateColumns.
  record.mask = LVCF_TEXT | LVCF_WIDTH;
  record.cx = column->width_;
  record.pszText = caption.data();
  SendMessageW(handle_, LVM_SETCOLUMNW, index, reinterpret_cast<LPARAM>(&record));
}

// View style, multi-select, read-only, hide-selection and column headers are creation styles, so a
// change recreates the window. Setting the same value does nothing.
void TCustomListView::SetViewStyle(TViewStyle v) {
  if (viewStyle_ == v) return;
  viewStyle_ = v;
  RecreateWnd();
}

void TCustomListView::SetMultiSelect(bool v) {
  if (multiSelect_ == v) return;
  multiSelect_ = v;
  RecreateWnd();
}

void TCustomListView::SetReadOnly(bool v) {
  if (readOnly_ == v) return;
  readOnly_ = v;
  RecreateWnd();
}

void TCustomListView::SetHideSelection(bool v) {
  if (hideSelection_ == v) return;
  hideSelection_ = v;
  RecreateWnd();
}

void TCustomListView::SetShowColumnHeaders(bool v) {
  if (showColumnHeaders_ == v) return;
  showColumnHeaders_ = v;
  RecreateWnd();
}

// Extended styles change in place, without recreating the window.
void TCustomListView::SetGridLines(bool v) {
  gridLines_ = v;
  UpdateExtendedStyle();
}

void TCustomListView::SetRowSelect(bool v) {
  rowSelect_ = v;
  UpdateExtendedStyle();
}

void TCustomListView::SetFlatScrollBars(bool v) {
  flatScrollBars_ = v;
  UpdateExtendedStyle();
}

void TCustomListView::SetCheckboxes(bool v) {
  checkboxes_ = v;
  UpdateExtendedStyle();
}

// stNone only records the value; the current order stays.
void TCustomListView::SetSortType(TSortType v) {
  sortType_ = v;
  if (v != stNone) AlphaSort();
}

void TCustomListView::SetSmallImages(TImageList* v) {
  smallImages_ = v;
  // FreeNotification lets Notification clear the pointer when the image list is destroyed. Passing
  // nil removes the list from the window.
  if (v) v->FreeNotification(this);
  if (handle_) SendMessageA(handle_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(v ? v->Handle() : nullptr));
}

void TCustomListView::SetLargeImages(TImageList* v) {
  largeImages_ = v;
  if (v) v->FreeNotification(this);
  if (handle_) SendMessageA(handle_, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(v ? v->Handle() : nullptr));
}

void TCustomListView::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == smallImages_) smallImages_ = nullptr;
  if (component == largeImages_) largeImages_ = nullptr;
}

TListItem* TCustomListView::ItemOfIndex(int index) const {
  return index >= 0 && index < items_->Count() ? items_->Item(index) : nullptr;
}

// A nil start passes -1, which makes the search start at the first entry. The index the control
// returns is mapped to its row, and -1 (no match) gives nil.
TListItem* TCustomListView::GetNextItem(TListItem* start, int flags) {
  if (!handle_) return nullptr;
  int from = start ? start->Index() : -1;
  return ItemOfIndex(static_cast<int>(SendMessageA(handle_, LVM_GETNEXTITEM, from, flags)));
}

TListItem* TCustomListView::Selected() { return GetNextItem(nullptr, LVNI_ALL | LVNI_SELECTED); }

// Clears every selection first, so only this item ends up selected; nil just clears.
void TCustomListView::SetSelected(TListItem* item) {
  ClearSelection();
  if (item) item->SetSelected(true);
}

int TCustomListView::SelCount() {
  return handle_ ? static_cast<int>(SendMessageA(handle_, LVM_GETSELECTEDCOUNT, 0, 0)) : 0;
}

TListItem* TCustomListView::ItemFocused() { return GetNextItem(nullptr, LVNI_ALL | LVNI_FOCUSED); }

// Nil does nothing; focus is not taken away from the current row.
void TCustomListView::SetItemFocused(TListItem* item) {
  if (item) item->SetFocused(true);
}

// x and y are client coordinates; a miss returns -1 and so nil.
TListItem* TCustomListView::GetItemAt(int x, int y) {
  if (!handle_) return nullptr;
  LVHITTESTINFO hit{};
  hit.pt = POINT{x, y};
  return ItemOfIndex(static_cast<int>(SendMessageA(handle_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))));
}

void TCustomListView::ClearSelection() {
  if (!handle_) return;
  LVITEMA item{};
  item.stateMask = LVIS_SELECTED;
  // Index -1 applies the change to every row; state 0 under the selected mask unselects them all.
  SendMessageA(handle_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
}

void TCustomListView::SelectAll() {
  if (!handle_) return;
  LVITEMA item{};
  item.stateMask = LVIS_SELECTED;
  item.state = LVIS_SELECTED;
  SendMessageA(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
}

// After the window sorted its entries, the item list takes the same order.
bool TCustomListView::CustomSort(TLVCompare compare, LPARAM data) {
  // Sorting needs the window, so it is created here if it is missing.
  HandleNeeded();
  // The control calls compare with the two entries' lParams (TListItem pointers) and data. A
  // failed sort leaves both orders unchanged.
  if (!SendMessageA(handle_, LVM_SORTITEMS, data, reinterpret_cast<LPARAM>(compare))) return false;
  std::vector<TListItem*> order;
  int count = static_cast<int>(SendMessageA(handle_, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = i;
    SendMessageA(handle_, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    order.push_back(reinterpret_cast<TListItem*>(item.lParam));
  }
  // The new order replaces the list only when the window has as many entries as the list. Hints
  // are then reset to each row's position, so IndexOf finds each row at once.
  if (order.size() == items_->items_.size()) items_->items_ = order;
  for (size_t i = 0; i < items_->items_.size(); ++i) items_->items_[i]->indexHint_ = static_cast<int>(i);
  return true;
}

namespace {
struct SortContext {
  TCustomListView* view;
  LPARAM data;
};

// The sign of the result orders the rows, and a negative value puts a first. When OnCompare is set
// it decides alone, and the value it leaves in result is returned.
int CALLBACK DefaultCompare(LPARAM a, LPARAM b, LPARAM context) {
  auto* ctx = reinterpret_cast<SortContext*>(context);
  auto* item1 = reinterpret_cast<TListItem*>(a);
  auto* item2 = reinterpret_cast<TListItem*>(b);
  if (ctx->view->OnCompare) {
    int result = 0;
    ctx->view->OnCompare(ctx->view, item1, item2, static_cast<int>(ctx->data), result);
    return result;
  }
  switch (ctx->view->SortType()) {
    // Compares data pointers by address: when a's is above b's this is 1 - 0 = 1, equal gives 0,
    // and below gives -1.
    case stData: return (item1->Data() > item2->Data()) - (item1->Data() < item2->Data());
    // stText and stBoth, and stNone when AlphaSort is called directly, compare captions without
    // regard to case.
    default: return lstrcmpiA(item1->Caption().c_str(), item2->Caption().c_str());
  }
}
}  // namespace

void TCustomListView::AlphaSort() {
  if (!handle_) return;
  // The context lives on this stack frame only. That works because LVM_SORTITEMS calls the
  // comparer before it returns. data stays 0.
  SortContext context{this, 0};
  CustomSort(&DefaultCompare, reinterpret_cast<LPARAM>(&context));
}

// Returns true unless the handler clears defaultDraw, which makes the control skip its own drawing
// of the item.
bool TCustomListView::CustomDrawItem(TListItem* item, TCustomDrawState state) {
  bool defaultDraw = true;
  if (OnCustomDrawItem) OnCustomDrawItem(this, item, state, defaultDraw);
  return defaultDraw;
}

bool TCustomListView::CustomDrawSubItem(TListItem* item, int subItem, TCustomDrawState state) {
  bool defaultDraw = true;
  if (OnCustomDrawSubItem) OnCustomDrawSubItem(this, item, subItem, state, defaultDraw);
  return defaultDraw;
}

void TCustomListView::ColClick(TListColumn* column) {
  if (OnColumnClick) OnColumnClick(this, column);
}

// Notifications reflected to the control as CN_NOTIFY are handled here; every other message goes
// the usual way.
void TCustomListView::Dispatch(TMessage& m) {
  if (m.Msg == CN_NOTIFY) {
    CNNotify(m);
    return;
  }
  TWinControl::Dispatch(m);
}

void TCustomListView::CNNotify(TMessage& m) {
  auto* header = reinterpret_cast<NMHDR*>(m.LParam);
  switch (header->code) {
    case NM_DBLCLK: DblClick(); return;
    case NM_CLICK: Click(); return;
    case LVN_COLUMNCLICK: {
      auto* nm = reinterpret_cast<NMLISTVIEW*>(m.LParam);
      // Clicks on a column index that is not in the collection are ignored.
      if (nm->iSubItem >= 0 && nm->iSubItem < columns_->Count()) ColClick(columns_->Items(nm->iSubItem));
      return;
    }
    case LVN_ITEMCHANGED: {
      auto* nm = reinterpret_cast<NMLISTVIEW*>(m.LParam);
      TListItem* item = ItemOfIndex(nm->iItem);
      if (!item) return;
      // OnSelectItem fires only when the selected bit actually flipped. OnChange fires for every
      // change, with ctState when state changed and ctText otherwise.
      if ((nm->uChanged & LVIF_STATE) && ((nm->uOldState ^ nm->uNewState) & LVIS_SELECTED)) {
        if (OnSelectItem) OnSelectItem(this, item, (nm->uNewState & LVIS_SELECTED) != 0);
      }
      if (OnChange) OnChange(this, item, (nm->uChanged & LVIF_STATE) ? ctState : ctText);
      return;
    }
    case NM_CUSTOMDRAW: {
      auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(m.LParam);
      bool wantsItems = OnCustomDrawItem || OnCustomDrawSubItem;
      switch (draw->nmcd.dwDrawStage) {
        // Per-item notifications are requested only when a draw handler exists; otherwise the
        // control draws on its own.
        case CDDS_PREPAINT: m.Result = wantsItems ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT; return;
        case CDDS_ITEMPREPAINT:
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
          TListItem* item = ItemOfIndex(static_cast<int>(draw->nmcd.dwItemSpec));
          TCustomDrawState state = 0;
          if (draw->nmcd.uItemState & CDIS_SELECTED) state |= cdsSelected;
          if (draw->nmcd.uItemState & CDIS_FOCUS) state |= cdsFocused;
          // The canvas borrows the control's device context for the handler's call only, and gets
          // the control's font and color first, so a handler that changes them changes this item's
          // colors.
          canvas_->SetHandle(draw->nmcd.hdc);
          canvas_->Font()->Assign(font_);
          canvas_->Brush()->SetColor(color_);
          bool defaultDraw = true;
          if (draw->nmcd.dwDrawStage & CDDS_SUBITEM) defaultDraw = CustomDrawSubItem(item, draw->iSubItem, state);
          else defaultDraw = CustomDrawItem(item, state);
          // With default drawing, the canvas's font color and brush color become the entry's text
          // and text-background colors.
          if (defaultDraw) {
            draw->clrText = ColorToRGB(canvas_->Font()->Color());
            draw->clrTextBk = ColorToRGB(canvas_->Brush()->Color());
            canvas_->RequiredState();
          }
          // The handle is released before returning, so the canvas never keeps the control's
          // device context.
          canvas_->SetHandle(nullptr);
          // CDRF_SKIPDEFAULT means the handler drew the item. Otherwise CDRF_NEWFONT makes the
          // control use what was selected into the DC, and at the item stage sub-item
          // notifications are requested when a sub-item handler exists.
          if (!defaultDraw) m.Result = CDRF_SKIPDEFAULT;
          else m.Result = CDRF_NEWFONT | (OnCustomDrawSubItem && !(draw->nmcd.dwDrawStage & CDDS_SUBITEM)
                                              ? CDRF_NOTIFYSUBITEMDRAW
                                              : 0);
          return;
        }
      }
      // Other draw stages get default drawing.
      m.Result = CDRF_DODEFAULT;
      return;
    }
  }
  // Notifications not handled above go to the default handling.
  DefaultHandler(m);
}

}  // namespace classlib
