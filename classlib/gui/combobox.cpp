/*
 * Wraps the system combo box, keeping its items in a string list while no window exists and moving
 * them in and out as the window is created and destroyed. The strings classes route each item
 * operation either to savedItems_ or to CB_ messages, depending on HandleAllocated. CreateWnd
 * subclasses the edit and list children through object instances so their keys reach the control's
 * key events. DestroyWnd saves items and selection, then restores the old procedures.
 * Notifications return as CN_COMMAND, CN_DRAWITEM and CN_MEASUREITEM, and end in OnChange,
 * OnSelect, owner drawing and type-ahead search for list styles.
 */
#include <algorithm>

#include "forms.h"
#include "object_instance.h"
#include "stdctrls.h"

namespace classlib {

// ---------------------------------------------------------------- items

LRESULT TCustomComboBoxStrings::Send(UINT msg, WPARAM wParam, LPARAM lParam) const {
  return SendMessageA(combo_->WindowHandle(), msg, wParam, lParam);
}

int TCustomComboBoxStrings::GetCount() const {
  // Without a window, savedItems_ is the item store. CreateWnd moves its items into the window and
  // empties it.
  if (!combo_->HandleAllocated()) return combo_->savedItems_->Count();
  return static_cast<int>(Send(CB_GETCOUNT, 0, 0));
}

TObject* TCustomComboBoxStrings::GetObject(int index) const {
  if (!combo_->HandleAllocated()) return combo_->savedItems_->Objects(index);
  LRESULT data = Send(CB_GETITEMDATA, index, 0);
  // CB_ERR marks an index out of range and is reported as a list error.
  if (data == CB_ERR) throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return reinterpret_cast<TObject*>(data);
}

void TCustomComboBoxStrings::PutObject(int index, TObject* object) {
  if (!combo_->HandleAllocated()) {
    combo_->savedItems_->PutObject(index, object);
    return;
  }
  Send(CB_SETITEMDATA, index, reinterpret_cast<LPARAM>(object));
}

void TCustomComboBoxStrings::Clear() {
  if (!combo_->HandleAllocated()) {
    combo_->savedItems_->Clear();
    return;
  }
  // The edit text is saved and put back, so what was typed survives the reset of the list.
  std::string text = combo_->GetText();
  Send(CB_RESETCONTENT, 0, 0);
  combo_->SetText(text);
  combo_->Update();
}

void TCustomComboBoxStrings::Delete(int index) {
  if (!combo_->HandleAllocated()) {
    combo_->savedItems_->Delete(index);
    return;
  }
  Send(CB_DELETESTRING, index, 0);
}

int TCustomComboBoxStrings::IndexOf(const std::string& text) const {
  if (!combo_->HandleAllocated()) return combo_->savedItems_->IndexOf(text);
  // A start index of -1 searches the whole list from the beginning. No match is returned as -1.
  LRESULT index = Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

void TCustomComboBoxStrings::SetUpdateState(bool updating) {
  if (!combo_->HandleAllocated()) return;
  // Redraw is off while updating. Turning it back on is followed by a full repaint.
  Send(WM_SETREDRAW, !updating, 0);
  if (!updating) combo_->Repaint();
}

std::string TComboBoxStrings::Get(int index) const {
  if (!combo_->HandleAllocated()) return combo_->savedItems_->Strings(index);
  // The length is asked for first. The buffer holds one more character for the terminator and is
  // cut to the count actually copied.
  LRESULT length = Send(CB_GETLBTEXTLEN, index, 0);
  if (length == CB_ERR) throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  if (length <= 0) return {};
  std::string text(length + 1, '\0');
  LRESULT got = Send(CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  text.resize(got > 0 ? got : 0);
  return text;
}

int TComboBoxStrings::Add(const std::string& text) {
  if (!combo_->HandleAllocated()) return combo_->savedItems_->Add(text);
  LRESULT index = Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // A negative result means the window refused the string.
  if (index < 0) throw EOutOfResources("Unable to insert a line");
  return static_cast<int>(index);
}

void TComboBoxStrings::Insert(int index, const std::string& text) {
  if (!combo_->HandleAllocated()) {
    combo_->savedItems_->Insert(index, text);
    return;
  }
  if (Send(CB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text.c_str())) < 0)
    throw EOutOfResources("Unable to insert a line");
}

// ---------------------------------------------------------------- TCustomComboBox

TCustomComboBox::TCustomComboBox(TComponent* owner) : TCustomListControl(owner), canvas_(new TCanvas) {
  // Default size is 145 by 21 with a window-colored background.
  width_ = 145;
  height_ = 21;
  tabStop_ = true;
  parentColor_ = false;
  color_ = clWindow;
  brush_.SetColor(clWindow);
  savedItems_ = new TStringList;
  // Both instances are made once and reused across window re-creations. The destructor frees them.
  editInstance_ = MakeObjectInstance(TWndMethod::Of<TCustomComboBox, &TCustomComboBox::EditWndProc>(this));
  listInstance_ = MakeObjectInstance(TWndMethod::Of<TCustomComboBox, &TCustomComboBox::ListWndProc>(this));
}

TCustomComboBox::~TCustomComboBox() {
  // The window is destroyed first, so DestroyWnd can still read items_ and fill savedItems_ before
  // they are deleted.
  DestroyHandle();
  FreeObjectInstance(editInstance_);
  FreeObjectInstance(listInstance_);
  delete items_;
  delete savedItems_;
  delete canvas_;
}

TStrings* TCustomComboBox::Items() {
  if (!items_) {
    // Created lazily through the virtual CreateItems, and bound back to this combo box.
    items_ = CreateItems();
    items_->SetComboBox(this);
  }
  return items_;
}

void TCustomComboBox::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  CreateSubClass(params, "COMBOBOX");
  // Indexed by style_, so the order must follow TComboBoxStyle.
  static const DWORD kStyle[] = {CBS_DROPDOWN, CBS_SIMPLE, CBS_DROPDOWNLIST, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED,
                                 CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE};
  params.Style |= WS_VSCROLL | CBS_HASSTRINGS | CBS_AUTOHSCROLL | kStyle[style_];
  if (sorted_) params.Style |= CBS_SORT;
  // The drop-down list's height comes from the window's height at creation.
  if (style_ != csSimple) params.Height = height_ + dropDownCount_ * (itemHeight_ + 2);
}

void TCustomComboBox::CreateWnd() {
  // The text is taken before the window exists and written back at the end for editable styles,
  // after the items are added.
  std::string text = text_;
  TWinControl::CreateWnd();
  // Makes sure items_ exists; DestroyWnd and the selection step below use it.
  Items();
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  editHandle_ = nullptr;
  listHandle_ = nullptr;
  if (GetComboBoxInfo(handle_, &info)) {
    // Only the editable styles get their edit child subclassed.
    if (style_ == csDropDown || style_ == csSimple) editHandle_ = info.hwndItem;
    listHandle_ = info.hwndList;
  }
  if (editHandle_) {
    // The old procedures are kept for ComboWndProc to call and for DestroyWnd to restore.
    defEditProc_ = reinterpret_cast<WNDPROC>(GetWindowLongA(editHandle_, GWL_WNDPROC));
    SetWindowLongA(editHandle_, GWL_WNDPROC, reinterpret_cast<LONG>(editInstance_));
  }
  if (listHandle_) {
    defListProc_ = reinterpret_cast<WNDPROC>(GetWindowLongA(listHandle_, GWL_WNDPROC));
    SetWindowLongA(listHandle_, GWL_WNDPROC, reinterpret_cast<LONG>(listInstance_));
  }
  SendMessageA(handle_, CB_SETEXTENDEDUI, 0, 0);
  // Items kept while there was no window.
  for (int i = 0; i < savedItems_->Count(); ++i) {
    // Items are added, not inserted, so a sorted box re-sorts them. Each object goes to the index
    // the add returned.
    LRESULT index = SendMessageA(handle_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(savedItems_->Strings(i).c_str()));
    if (index >= 0) SendMessageA(handle_, CB_SETITEMDATA, index, reinterpret_cast<LPARAM>(savedItems_->Objects(i)));
  }
  savedItems_->Clear();
  if (savedIndex_ >= 0) {
    // The saved selection is clamped to the last item. With no items, the clamp gives -1, which
    // leaves nothing selected.
    SendMessageA(handle_, CB_SETCURSEL, std::min(savedIndex_, items_->Count() - 1), 0);
    savedIndex_ = -1;
  } else if (style_ == csDropDown || style_ == csSimple) {
    SetWindowTextA(handle_, text.c_str());
  }
}

void TCustomComboBox::DestroyWnd() {
  if (handle_) {
    savedItems_->Clear();
    // Items and selection are copied out of the window so CreateWnd can restore them. A selection
    // of -1 means there was none.
    for (int i = 0; i < items_->Count(); ++i) savedItems_->AddObject(items_->Strings(i), items_->Objects(i));
    savedIndex_ = static_cast<int>(SendMessageA(handle_, CB_GETCURSEL, 0, 0));
  }
  // A child that is already gone is left alone.
  if (editHandle_ && IsWindow(editHandle_)) SetWindowLongA(editHandle_, GWL_WNDPROC, reinterpret_cast<LONG>(defEditProc_));
  if (listHandle_ && IsWindow(listHandle_)) SetWindowLongA(listHandle_, GWL_WNDPROC, reinterpret_cast<LONG>(defListProc_));
  editHandle_ = listHandle_ = nullptr;
  TWinControl::DestroyWnd();
}

void TCustomComboBox::Loaded() {
  TWinControl::Loaded();
  if (savedIndex_ >= 0 && handle_) SetItemIndex(savedIndex_);
}

void TCustomComboBox::SetStyle(TComboBoxStyle v) {
  if (style_ == v) return;
  style_ = v;
  // Style and sorting are creation styles, so the window is rebuilt. Items survive through
  // DestroyWnd and CreateWnd.
  RecreateWnd();
}

void TCustomComboBox::SetSorted(bool v) {
  if (sorted_ == v) return;
  sorted_ = v;
  RecreateWnd();
}

void TCustomComboBox::SetItemHeight(int v) {
  // Also read by CreateParams and CNMeasureItem, so it takes effect without a window too.
  itemHeight_ = v;
  if (handle_) SendMessageA(handle_, CB_SETITEMHEIGHT, 0, v);
}

int TCustomComboBox::ItemIndex() {
  if (!handle_) return savedIndex_;
  // -1 when nothing is selected.
  return static_cast<int>(SendMessageA(handle_, CB_GETCURSEL, 0, 0));
}

void TCustomComboBox::SetItemIndex(int v) {
  if (!handle_) {
    // Without a window, the index is stored, and the matching saved string becomes the text. An
    // out-of-range index keeps the text.
    savedIndex_ = v;
    if (v >= 0 && v < savedItems_->Count()) text_ = savedItems_->Strings(v);
    return;
  }
  if (ItemIndex() == v) return;
  SendMessageA(handle_, CB_SETCURSEL, v, 0);
}

int TCustomComboBox::SelStart() {
  DWORD start = 0, end = 0;
  // The length is end minus start. For example, a selection from 3 to 7 has length 4.
  SendMessageA(Handle(), CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return static_cast<int>(start);
}

void TCustomComboBox::SetSelStart(int v) { SendMessageA(Handle(), CB_SETEDITSEL, 0, MAKELPARAM(v, v)); }

int TCustomComboBox::SelLength() {
  DWORD start = 0, end = 0;
  SendMessageA(Handle(), CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return static_cast<int>(end - start);
}

void TCustomComboBox::SetSelLength(int v) {
  int start = SelStart();
  // Keeps the current start and moves the end. Each position has to fit in 16 bits.
  SendMessageA(handle_, CB_SETEDITSEL, 0, MAKELPARAM(start, start + v));
}

std::string TCustomComboBox::SelText() {
  if (style_ != csDropDown && style_ != csSimple) return {};
  std::string text = GetText();
  int start = SelStart(), length = SelLength();
  // A start beyond the text gives an empty result. substr clamps a length that runs past the end.
  if (start < 0 || start > static_cast<int>(text.size())) return {};
  return text.substr(start, length);
}

void TCustomComboBox::SetSelText(const std::string& v) {
  // Only the editable styles have an edit child to replace text in.
  if (editHandle_) SendMessageA(editHandle_, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(v.c_str()));
}

bool TCustomComboBox::DroppedDown() { return handle_ && SendMessageA(handle_, CB_GETDROPPEDSTATE, 0, 0) != 0; }

void TCustomComboBox::SetDroppedDown(bool v) {
  SendMessageA(Handle(), CB_SHOWDROPDOWN, v, 0);
  if (editHandle_) InvalidateRect(editHandle_, nullptr, TRUE);
}

void TCustomComboBox::Change() {
  if (OnChange) OnChange(this);
}

void TCustomComboBox::Select() {
  // When OnSelect is set, it runs instead of Change.
  if (OnSelect) OnSelect(this);
  else Change();
}

void TCustomComboBox::DropDown() {
  if (OnDropDown) OnDropDown(this);
}

void TCustomComboBox::CloseUp() {
  if (OnCloseUp) OnCloseUp(this);
}

void TCustomComboBox::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CN_COMMAND: CNCommand(m); return;
    case CN_DRAWITEM: CNDrawItem(m); return;
    case CN_MEASUREITEM: CNMeasureItem(m); return;
    case WM_CHAR:
      // For list styles with type-ahead, the key events run first, and DoKeyPress returning true
      // consumes the char. A key zeroed by AutoCompleteChar is consumed too. Any other key goes on
      // to default handling.
      if (style_ != csDropDown && style_ != csSimple && autoComplete_) {
        if (DoKeyPress(m)) return;
        char key = static_cast<char>(m.WParam);
        AutoCompleteChar(key);
        if (key == 0) return;
        m.WParam = static_cast<unsigned char>(key);
        DefaultHandler(m);
        return;
      }
      break;
  }
  TWinControl::Dispatch(m);
}

void TCustomComboBox::CNCommand(TMessage& m) {
  // The notification code is in the high word of WParam.
  switch (HIWORD(m.WParam)) {
    case CBN_DBLCLK: DblClick(); break;
    case CBN_EDITCHANGE: Change(); break;
    case CBN_DROPDOWN: DropDown(); break;
    case CBN_CLOSEUP: CloseUp(); break;
    case CBN_SELCHANGE: {
      int index = ItemIndex();
      // Editable styles get the selected item's text copied into the window before Click and
      // Select run.
      if (index >= 0 && (style_ == csDropDown || style_ == csSimple)) {
        std::string text = items_->Strings(index);
        SetWindowTextA(handle_, text.c_str());
      }
      Click();
      Select();
      break;
    }
  }
}

void TCustomComboBox::DrawItem(int index, RECT rect, unsigned state) {
  if (OnDrawItem) {
    OnDrawItem(this, index, rect, state);
    return;
  }
  canvas_->FillRect(rect);
  // Default drawing fills the rectangle and writes the text 2 pixels in. A negative index only
  // fills.
  if (index >= 0) canvas_->TextOut(rect.left + 2, rect.top, items_->Strings(index));
}

void TCustomComboBox::CNDrawItem(TMessage& m) {
  auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam);
  // The canvas borrows the item's DC for this one draw and is detached afterwards. Selected items
  // use the highlight colors.
  canvas_->SetHandle(draw->hDC);
  canvas_->Font()->Assign(font_);
  canvas_->Brush()->Assign(&brush_);
  if (draw->itemState & ODS_SELECTED) {
    canvas_->Brush()->SetColor(clHighlight);
    canvas_->Font()->SetColor(clHighlightText);
  }
  canvas_->RequiredState();
  SetBkMode(draw->hDC, TRANSPARENT);
  DrawItem(static_cast<int>(draw->itemID), draw->rcItem, draw->itemState);
  if (draw->itemState & ODS_FOCUS) DrawFocusRect(draw->hDC, &draw->rcItem);
  canvas_->SetHandle(nullptr);
  m.Result = TRUE;
}

void TCustomComboBox::CNMeasureItem(TMessage& m) {
  // Every item is given the same height, itemHeight_.
  reinterpret_cast<MEASUREITEMSTRUCT*>(m.LParam)->itemHeight = itemHeight_;
  m.Result = TRUE;
}

// List styles: typing selects the first item starting with what was typed
// in the last moments.
void TCustomComboBox::AutoCompleteChar(char& key) {
  switch (key) {
    // Backspace shortens the typed prefix, Tab closes an auto-dropped list, and Escape does
    // nothing. The key is left as it is in all three cases.
    case 8:
      if (!typed_.empty()) typed_.pop_back();
      return;
    case 9:
      if (autoDropDown_ && DroppedDown()) SetDroppedDown(false);
      return;
    case 27: return;
  }
  if (autoDropDown_ && !DroppedDown()) SetDroppedDown(true);
  DWORD now = GetTickCount();
  // After 1250 ms or more without a key, the search restarts. For example, "a" then "b" typed
  // quickly search for "ab", while "b" after a pause searches for "b" alone. Unsigned subtraction
  // still works when the tick count wraps.
  if (now - lastKeyTime_ >= 1250) typed_.clear();
  lastKeyTime_ = now;
  std::string candidate = typed_ + key;
  // Prefix search from the top of the list.
  LRESULT found = SendMessageA(handle_, CB_FINDSTRING, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(candidate.c_str()));
  // Without a match, the typed prefix is kept and the key goes on to default handling.
  if (found == CB_ERR) return;
  typed_ = candidate;
  key = 0;
  if (found != ItemIndex()) {
    SetItemIndex(static_cast<int>(found));
    Click();
    Select();
  }
  // The list closes once the typed text equals a whole item.
  if (autoCloseUp_ && items_->IndexOf(candidate) >= 0) SetDroppedDown(false);
}

void TCustomComboBox::EditWndProc(TMessage& m) { ComboWndProc(m, editHandle_, defEditProc_); }

void TCustomComboBox::ListWndProc(TMessage& m) { ComboWndProc(m, listHandle_, defListProc_); }

// Serves both subclassed children. Focus is reported to the form as this combo box. Return or
// Escape closes an open list and is swallowed. Everything else reaches the child's old procedure.
void TCustomComboBox::ComboWndProc(TMessage& m, HWND child, WNDPROC defProc) {
  try {
    switch (m.Msg) {
      case WM_SETFOCUS:
        if (auto* form = ParentForm()) form->FocusChanged(this);
        break;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        if (DoKeyDown(m)) return;
        break;
      case WM_CHAR:
        if (DoKeyPress(m)) return;
        if ((m.WParam == VK_RETURN || m.WParam == VK_ESCAPE) && DroppedDown()) {
          SetDroppedDown(false);
          return;
        }
        break;
      case WM_KEYUP:
        if (DoKeyUp(m)) return;
        break;
    }
    m.Result = CallWindowProcA(defProc, child, m.Msg, m.WParam, m.LParam);
  } catch (...) {
    if (Application) Application->HandleException(this);
  }
}

}  // namespace classlib
