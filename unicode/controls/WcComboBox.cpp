/*
 * Unicode combo box whose items are held as wide strings. With a Unicode window they live in the
 * system control and are reached through W messages. Without a window they sit in a saved wide
 * list that is kept in step with the class library's 8-bit saved list. The patched 8-bit strings
 * class and the wide strings class both send their changes to both lists. CreateWnd and DestroyWnd
 * move the items, their objects and the selected index between the window and the saved lists.
 * Dispatch and ComboWndProc route text, key and IME messages of the combo box and its edit and
 * list children in wide form, and drive a wide auto-completion in place of the class library's
 * 8-bit one.
 */
#include "WcComboBox.h"

#include <algorithm>

#include "WcCanvasText.h"
#include "WcSystem.h"
#include "classlib/base/exceptions.h"
#include "classlib/gui/forms.h"
#include "classlib/gui/messages.h"

using namespace classlib;

// Interface identifier of an optional wide prefix search, queried in FindPrefix.
const TGUID IID_WideComboFind{0x63BEBEF4, 0xB1A2, 0x495A, {0xB5, 0x58, 0x74, 0x87, 0xB6, 0x6F, 0x68, 0x27}};

namespace {

// Keys typed within this many milliseconds of the previous one extend the auto-completion prefix.
// A longer pause starts a new prefix.
constexpr DWORD kAutoCompleteWindowMs = 1250;

// Raised when the system control refuses a new item (a negative result from the add or insert
// message).
[[noreturn]] void RaiseInsertError() { throw EOutOfResources("Unable to insert a line"); }

}  // namespace

// ---------------------------------------------------------------- 8-bit items

TWcCustomComboBox* TD7PatchedComboBoxStrings::Combo() const { return static_cast<TWcCustomComboBox*>(combo_); }

std::string TD7PatchedComboBoxStrings::Get(int index) const {
  // Without a window the 8-bit text comes from the saved 8-bit list.
  if (!combo_->HandleAllocated()) return Combo()->SavedAnsiItems()->Strings(index);
  LRESULT length = Send(CB_GETLBTEXTLEN, index, 0);
  // CB_ERR (-1) for a bad index, and an empty item, both give an empty string.
  if (length <= 0) return {};
  // CB_GETLBTEXT writes the item and its terminator.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  LRESULT got = Send(CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  // The copy is cut to the count the control reports, kept between 0 and the asked length, which
  // drops the terminator.
  text.resize(std::clamp<LRESULT>(got, 0, length));
  return text;
}

// Without a window an 8-bit change reaches the wide list at the same place,
// so the wide items beside it keep their own text.

int TD7PatchedComboBoxStrings::Add(const std::string& text) {
  if (!combo_->HandleAllocated()) {
    Combo()->SavedWideItems()->AppendLine(StringToWide(text));
    // Both lists are appended at their ends, so their indices stay equal. With a window the
    // control may place the item elsewhere, and its reported index is returned.
    return Combo()->SavedAnsiItems()->Add(text);
  }
  LRESULT index = Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (index < 0) RaiseInsertError();
  return static_cast<int>(index);
}

void TD7PatchedComboBoxStrings::Insert(int index, const std::string& text) {
  if (!combo_->HandleAllocated()) {
    Combo()->SavedWideItems()->InsertLineAt(index, StringToWide(text));
    Combo()->SavedAnsiItems()->Insert(index, text);
    return;
  }
  if (Send(CB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text.c_str())) < 0) RaiseInsertError();
}

void TD7PatchedComboBoxStrings::PutObject(int index, TObject* object) {
  // The wide list is updated first. The inherited call then handles the 8-bit side, with or
  // without a window.
  if (!combo_->HandleAllocated()) Combo()->SavedWideItems()->AttachObject(index, object);
  TCustomComboBoxStrings::PutObject(index, object);
}

void TD7PatchedComboBoxStrings::Delete(int index) {
  // The wide line is removed before the 8-bit one, so the same index names the same item in both
  // lists.
  if (!combo_->HandleAllocated()) Combo()->SavedWideItems()->RemoveLine(index);
  TCustomComboBoxStrings::Delete(index);
}

void TD7PatchedComboBoxStrings::Clear() {
  if (!combo_->HandleAllocated()) Combo()->SavedWideItems()->RemoveAllLines();
  TCustomComboBoxStrings::Clear();
}

// ---------------------------------------------------------------- wide items
// With a Unicode window the items live in the system combo box (W messages);
// without a window in the saved wide list, with the 8-bit list beside it.

bool TWcComboBoxStrings::WideWindow() const {
  // A window counts as wide only if the system reports it as a Unicode window. An allocated 8-bit
  // window goes through the 8-bit item list.
  return combo_->HandleAllocated() && IsWindowUnicode(combo_->WindowHandle());
}

// The count always comes from the 8-bit strings, which read the saved list or the window.
int TWcComboBoxStrings::LineCount() const { return combo_->Items()->GetCount(); }

std::wstring TWcComboBoxStrings::LineAt(int index) const {
  if (!combo_->HandleAllocated()) return combo_->SavedWideItems()->LineAt(index);
  if (!WideWindow()) return StringToWide(combo_->Items()->Get(index));
  HWND window = combo_->WindowHandle();
  LRESULT length = SendMessageW(window, CB_GETLBTEXTLEN, index, 0);
  // Both the length query and the copy give an empty string on CB_ERR.
  if (length == CB_ERR) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  if (SendMessageW(window, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data())) == CB_ERR) return {};
  // The buffer is cut at the first terminator.
  text.resize(wcslen(text.c_str()));
  return text;
}

TObject* TWcComboBoxStrings::ObjectAt(int index) const { return combo_->Items()->GetObject(index); }

void TWcComboBoxStrings::AttachObject(int index, TObject* object) {
  // Without a window the 8-bit list keeps both lists in step.
  combo_->Items()->PutObject(index, object);
}

int TWcComboBoxStrings::AppendLineWithObject(const std::wstring& text, TObject* object) {
  if (!combo_->HandleAllocated()) {
    combo_->SavedWideItems()->AppendLineWithObject(text, object);
    // The wide and 8-bit lists get the same object, and the 8-bit list's index is returned.
    return combo_->SavedAnsiItems()->AddObject(WideToString(text), object);
  }
  if (!WideWindow()) return combo_->Items()->AddObject(WideToString(text), object);
  HWND window = combo_->WindowHandle();
  LRESULT index = SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (index < 0) RaiseInsertError();
  // A null object leaves the item data as the control set it.
  if (object) SendMessageW(window, CB_SETITEMDATA, index, reinterpret_cast<LPARAM>(object));
  return static_cast<int>(index);
}

void TWcComboBoxStrings::InsertLineAt(int index, const std::wstring& text) {
  if (!combo_->HandleAllocated()) {
    combo_->SavedWideItems()->InsertLineAt(index, text);
    combo_->SavedAnsiItems()->Insert(index, WideToString(text));
    return;
  }
  if (!WideWindow()) {
    combo_->Items()->Insert(index, WideToString(text));
    return;
  }
  if (SendMessageW(combo_->WindowHandle(), CB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text.c_str())) < 0)
    RaiseInsertError();
}

int TWcComboBoxStrings::FindLine(const std::wstring& text) const {
  if (!combo_->HandleAllocated()) return combo_->SavedWideItems()->FindLine(text);
  if (!WideWindow()) return combo_->Items()->IndexOf(WideToString(text));
  LRESULT index = SendMessageW(combo_->WindowHandle(), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(text.c_str()));
  // CB_FINDSTRINGEXACT with -1 searches from the first item. A miss gives -1, as in the other two
  // branches.
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

// The 8-bit Delete also removes the saved wide line when there is no window.
void TWcComboBoxStrings::RemoveLine(int index) { combo_->Items()->Delete(index); }

void TWcComboBoxStrings::RemoveAllLines() {
  if (!combo_->HandleAllocated()) {
    // The 8-bit Clear empties the saved wide list too.
    combo_->Items()->Clear();
    return;
  }
  // The edit part keeps what it shows.
  std::wstring text = combo_->WideText();
  SendMessageW(combo_->WindowHandle(), CB_RESETCONTENT, 0, 0);
  // CB_RESETCONTENT would leave the edit part without its text, so the wide text read before it is
  // put back.
  combo_->SetWideText(text);
  combo_->Update();
}

void TWcComboBoxStrings::UpdatingChanged(bool updating) {
  // Batched updates are counted on the 8-bit strings, whichever list is changed.
  if (updating) combo_->Items()->BeginUpdate();
  else combo_->Items()->EndUpdate();
}

// ---------------------------------------------------------------- combo box

TWcCustomComboBox::TWcCustomComboBox(TComponent* owner)
    : TWcControlOf(owner), wideItems_(new TWcComboBoxStrings(this)) {}

TWcCustomComboBox::~TWcCustomComboBox() {
  delete wideItems_;
  wideItems_ = nullptr;
  // The saved wide list exists only between a DestroyWnd, or a first windowless change, and the
  // next CreateWnd.
  delete savedWide_;
  savedWide_ = nullptr;
}

TWcStringList* TWcCustomComboBox::SavedWideItems() {
  // Made on first use while there is no window, from the 8-bit items held so
  // far; from then on every change reaches both lists.
  if (!savedWide_) {
    savedWide_ = new TWcStringList;
    // Objects are carried over with the texts, so the saved lists agree line for line from the
    // start.
    for (int i = 0; i < savedItems_->Count(); ++i)
      savedWide_->AppendLineWithObject(StringToWide(savedItems_->Strings(i)), savedItems_->Objects(i));
  }
  return savedWide_;
}

void TWcCustomComboBox::PutWideItems(TWcStrings* items) { wideItems_->CopyFromSource(items); }

void TWcCustomComboBox::AddWideItem(const std::wstring& text, TObject* object) {
  wideItems_->AppendLineWithObject(text, object);
}

bool TWcCustomComboBox::GetInterface(const TGUID& iid, void** obj) {
  if (iid == IID_WideListControl) {
    if (obj) *obj = static_cast<IWideListControl*>(this);
    return true;
  }
  return TCustomComboBox::GetInterface(iid, obj);
}

void TWcCustomComboBox::AddItem(const std::wstring& text, TObject* object) {
  wideItems_->AppendLineWithObject(text, object);
}

void TWcCustomComboBox::CopySelection(TCustomListControl* destination) {
  const int index = ItemIndex();
  if (index != -1) AddWideListItem(destination, wideItems_->LineAt(index), wideItems_->ObjectAt(index));
}

void TWcCustomComboBox::CreateWindowHandle(const TCreateParams& params) {
  CreateUnicodeHandle(this, params, L"COMBOBOX");
}

void TWcCustomComboBox::ResubclassChild(HWND child, WNDPROC instance, void (TCustomComboBox::*setDefault)(WNDPROC),
                                        WNDPROC ansiDefault) {
  // The class library subclassed the child with the 8-bit functions: put its
  // own procedure back, read the wide one and subclass again, wide.
  SetWindowLongA(child, GWL_WNDPROC, reinterpret_cast<LONG>(ansiDefault));
  (this->*setDefault)(reinterpret_cast<WNDPROC>(GetWindowLongW(child, GWL_WNDPROC)));
  // Installing the procedure through SetWindowLongW makes the child a Unicode window, and the
  // stored default becomes the wide procedure that ComboWndProc calls.
  SetWindowLongW(child, GWL_WNDPROC, reinterpret_cast<LONG>(instance));
}

void TWcCustomComboBox::SetWideText(const std::wstring& v) {
  PutControlWideText(this, v);
  // Text set without a window is recorded, so that CreateWnd can tell whether an item index was
  // chosen after it.
  if (!HandleAllocated()) NoteSettledText();
}

void TWcCustomComboBox::NoteSettledText() {
  textSettled_ = true;
  settledIndex_ = ItemIndex();
  // The record is the index and the 8-bit text at this moment. IndexSetSinceText compares against
  // both.
  settledText_ = GetText();
}

bool TWcCustomComboBox::IndexSetSinceText() {
  // It is true with no record at all, or once either value has changed since the record was made.
  return !textSettled_ || settledIndex_ != ItemIndex() || settledText_ != GetText();
}

void TWcCustomComboBox::CreateWnd() {
  std::string ansiText = GetText();
  std::wstring wideText = FetchControlWideText(this);
  // This is read before textSettled_ is cleared, so it describes the time without a window.
  const bool indexSetSinceText = IndexSetSinceText();
  textSettled_ = false;
  // Wide items kept while there was no window go in below, whole: the class
  // library's 8-bit copies of them stay out of the new window.
  const bool wideSaved = UnicodePlatform() && savedWide_;
  if (wideSaved) {
    // The item index set last, with or without a window, is the one kept.
    savedWideIndex_ = savedIndex_;
    // With the 8-bit list emptied and no index, the inherited CreateWnd adds no items and selects
    // nothing.
    savedItems_->Clear();
    savedIndex_ = -1;
  }
  TCustomComboBox::CreateWnd();
  if (!UnicodePlatform()) {
    // The class library filled the window from its own list.
    delete savedWide_;
    savedWide_ = nullptr;
    // Off Unicode the window is 8-bit, and the 8-bit text read before creation is set again.
    SetText(ansiText);
    return;
  }
  if (ListHandle()) ResubclassChild(ListHandle(), ListInstance(), &TCustomComboBox::SetDefListProc, DefListProc());
  if (EditHandle()) ResubclassChild(EditHandle(), EditInstance(), &TCustomComboBox::SetDefEditProc, DefEditProc());
  HWND window = WindowHandle();
  if (wideSaved) {
    for (int i = 0; i < savedWide_->LineCount(); ++i) {
      std::wstring line = savedWide_->LineAt(i);
      LRESULT at = SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
      if (at < 0) RaiseInsertError();
      // Each line's object is restored as item data, including a null one.
      SendMessageW(window, CB_SETITEMDATA, at, reinterpret_cast<LPARAM>(savedWide_->ObjectAt(i)));
    }
    const int count = savedWide_->LineCount();
    if (savedWideIndex_ != -1 && count > 0) {
      // An index past the restored items is clamped to the last one. Example: an index of 5 with 3
      // items selects item 2.
      const int selected = std::min(savedWideIndex_, count - 1);
      SendMessageW(window, CB_SETCURSEL, selected, 0);
      // An index set without a window gave the class library's text the
      // item's 8-bit form: the item itself is shown, whole. A text set
      // after it, or the text the last window showed, stays as it is.
      const std::wstring item = savedWide_->LineAt(selected);
      if (indexSetSinceText && ansiText == WideToString(item)) wideText = item;
    }
    delete savedWide_;
    savedWide_ = nullptr;
    savedWideIndex_ = -1;
  }
  // Edit-style combos always get the wide text. The others get it only when it differs from what
  // the window shows.
  if (EditStyle() || wideText != WideText()) PutControlWideText(this, wideText);
}

void TWcCustomComboBox::DestroyWnd() {
  // A destroy that starts while the handle is already being destroyed leaves the saved state
  // untouched.
  if (ControlState() & csDestroyingHandle) return;
  std::wstring text;
  if (UnicodePlatform() && HandleAllocated()) {
    text = WideText();
    HWND window = WindowHandle();
    const int count = static_cast<int>(SendMessageW(window, CB_GETCOUNT, 0, 0));
    if (count > 0) {
      auto* saved = new TWcStringList;
      // The items are read through the wide strings while the Unicode window still exists, so
      // characters that have no 8-bit form are kept.
      for (int i = 0; i < count; ++i) saved->AppendLineWithObject(wideItems_->LineAt(i), wideItems_->ObjectAt(i));
      delete savedWide_;
      savedWide_ = saved;
      // CB_GETCURSEL gives -1 when nothing is selected, and CreateWnd then selects nothing.
      savedWideIndex_ = static_cast<int>(SendMessageW(window, CB_GETCURSEL, 0, 0));
      // The class library would read the items back as 8-bit text.
      SendMessageW(window, CB_RESETCONTENT, 0, 0);
    }
  }
  TCustomComboBox::DestroyWnd();
  if (savedWide_) {
    // Without a window the class library answers from its own list: it
    // holds the 8-bit forms beside the wide items.
    savedItems_->Clear();
    for (int i = 0; i < savedWide_->LineCount(); ++i)
      savedItems_->AddObject(WideToString(savedWide_->LineAt(i)), savedWide_->ObjectAt(i));
    savedIndex_ = savedWideIndex_;
  }
  // The wide text read before destruction is set again without a window and recorded as settled,
  // so a later index change can be told apart from it.
  PutControlWideText(this, text);
  NoteSettledText();
}

void TWcCustomComboBox::DrawItem(int index, RECT rect, unsigned state) {
  if (OnDrawItem) {
    // A user drawing handler replaces the wide drawing entirely.
    TCustomComboBox::DrawItem(index, rect, state);
    return;
  }
  canvas_->FillRect(rect);
  // A negative index (the edit part with no item) gets only its background filled.
  if (index >= 0) WideTextOut(*canvas_, rect.left + 2, rect.top, wideItems_->LineAt(index));
}

// ---------------------------------------------------------------- selection

int TWcCustomComboBox::WideSelStart() {
  // On a Unicode platform the window's offsets are already counted in wide characters.
  if (UnicodePlatform()) return SelStart();
  std::string ansi = GetText();
  // Off Unicode, SelStart counts bytes of the 8-bit text. Widening that many leading bytes gives
  // the offset in characters, so a character stored in two bytes counts once.
  return static_cast<int>(StringToWide(ansi.substr(0, std::clamp(SelStart(), 0, static_cast<int>(ansi.size())))).size());
}

void TWcCustomComboBox::PutWideSelStart(int value) {
  if (UnicodePlatform()) {
    SetSelStart(value);
    return;
  }
  std::wstring text = WideText();
  // The reverse conversion: the wide prefix is narrowed, and its byte count becomes the 8-bit
  // start.
  SetSelStart(static_cast<int>(WideToString(text.substr(0, std::clamp(value, 0, static_cast<int>(text.size())))).size()));
}

int TWcCustomComboBox::WideSelLength() {
  if (UnicodePlatform()) return SelLength();
  std::string ansi = GetText();
  int end = std::clamp(SelStart() + SelLength(), 0, static_cast<int>(ansi.size()));
  // The wide length is the widened end offset minus the widened start.
  return static_cast<int>(StringToWide(ansi.substr(0, end)).size()) - WideSelStart();
}

void TWcCustomComboBox::PutWideSelLength(int value) {
  if (UnicodePlatform()) {
    SetSelLength(value);
    return;
  }
  std::wstring text = WideText();
  int start = WideSelStart();
  auto bytes = [&](int n) {
    return static_cast<int>(WideToString(text.substr(0, std::clamp(n, 0, static_cast<int>(text.size())))).size());
  };
  // The byte length is found at both ends of the wide range. Example: with start 1 and value 2, it
  // is bytes(3) minus bytes(1).
  SetSelLength(bytes(start + value) - bytes(start));
}

std::wstring TWcCustomComboBox::WideSelText() {
  // A combo without an edit part has no selected text.
  if (!EditStyle()) return {};
  if (!UnicodePlatform()) return StringToWide(SelText());
  std::wstring text = WideText();
  int start = std::clamp(WideSelStart(), 0, static_cast<int>(text.size()));
  // A negative length gives an empty result.
  return text.substr(start, std::max(0, WideSelLength()));
}

// ---------------------------------------------------------------- messages

void TWcCustomComboBox::Dispatch(TMessage& m) {
  if (m.Msg == CN_COMMAND && HIWORD(m.WParam) == CBN_SELCHANGE) {
    int index = ItemIndex();
    // The wide item text is put in the edit part before the Click and Select events run, and the
    // inherited handling is skipped.
    if (index >= 0) SetWideText(wideItems_->LineAt(index));
    Click();
    Select();
    return;
  }
  if (m.Msg == WM_CHAR && !EditStyle() && autoComplete_) {
    // The inherited handling below runs the key-press events, once.
    wchar_t key = WideCharOfMessage(m);
    // Auto-completion may set key to 0, meaning the key was used. The key-press events then do not
    // run for it.
    WideAutoCompleteChar(key);
    TMessage rewritten = InitCharMessage(key, m.LParam);
    if (key != 0) {
      // The class library's 8-bit completion stays out of it.
      autoComplete_ = false;
      try {
        TCustomComboBox::Dispatch(rewritten);
      } catch (...) {
        autoComplete_ = true;
        throw;
      }
      autoComplete_ = true;
    }
    // The caller gets the result of the rewritten message, or 0 from it when the key was used.
    m.Result = rewritten.Result;
    return;
  }
  TCustomComboBox::Dispatch(m);
  // Text set without a window through the inherited handling is recorded as settled as well.
  if (m.Msg == WM_SETTEXT && !HandleAllocated()) NoteSettledText();
}

void TWcCustomComboBox::ComboWndProc(TMessage& m, HWND child, WNDPROC defProc) {
  // Each child is called with the W or A procedure that matches its own window type.
  const bool wide = IsWindowUnicode(child);
  auto passOn = [&] {
    m.Result = wide ? CallWindowProcW(defProc, child, m.Msg, m.WParam, m.LParam)
                    : CallWindowProcA(defProc, child, m.Msg, m.WParam, m.LParam);
  };
  try {
    switch (m.Msg) {
      case WM_CHAR: {
        // The list child gets its characters from the combo box itself,
        // which has run the key-press events for them already.
        if (child == ListHandle()) break;
        bool consumed = false;
        // The wide character is stashed around the key-press handling and restored on both the
        // normal and the exception path.
        if (wide) StashWideChar(m);
        try {
          consumed = DoKeyPress(m);
          if (!consumed && autoComplete_ && EditStyle()) {
            wchar_t key = WideCharOfMessage(m);
            DoAutoCompleteKeyPress(key, true, false);
            // A key set to 0 by auto-completion counts as consumed.
            consumed = key == 0;
          }
        } catch (...) {
          if (wide) RestoreWideChar(m);
          throw;
        }
        if (wide) RestoreWideChar(m);
        if (consumed) return;
        // Return and Escape close an open drop-down and are not passed on.
        if ((m.WParam == VK_RETURN || m.WParam == VK_ESCAPE) && DroppedDown()) {
          SetDroppedDown(false);
          return;
        }
        passOn();
        return;
      }
      case WM_SETTEXT:
      case WM_GETTEXT:
      case WM_GETTEXTLENGTH:
      case EM_REPLACESEL:
      case WM_IME_COMPOSITION:
        // A wide child handles these text and IME messages itself, through its default procedure,
        // without the class library's handling.
        if (wide) {
          passOn();
          return;
        }
        break;
      case WM_IME_CHAR:
        if (wide) {
          // The IME character is sent back as WM_CHAR, so it takes the key-press and
          // auto-completion path above.
          m.Result = SendMessageW(child, WM_CHAR, m.WParam, m.LParam);
          return;
        }
        break;
      case WM_SETFOCUS:
        if (auto* form = ParentForm()) form->FocusChanged(this);
        break;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        if (DoKeyDown(m)) return;
        break;
      case WM_KEYUP:
        if (DoKeyUp(m)) return;
        break;
    }
    passOn();
  } catch (...) {
    // Exceptions end here and are handed to the application's handler, so none leaves the window
    // procedure.
    if (Application) Application->HandleException(this);
  }
}

// ---------------------------------------------------------------- auto-completion

int TWcCustomComboBox::FindPrefix(const std::wstring& prefix, int from) {
  IWideComboFind* finder = nullptr;
  // An object that answers the wide find interface does the search itself.
  if (Supports(this, IID_WideComboFind, &finder)) return finder->FindString(prefix, from);
  HWND window = Handle();
  // CB_FINDSTRING looks for a prefix, starting after index `from` and wrapping around. With -1 it
  // starts at the first item.
  LRESULT index = IsWindowUnicode(window)
                      ? SendMessageW(window, CB_FINDSTRING, static_cast<WPARAM>(from),
                                     reinterpret_cast<LPARAM>(prefix.c_str()))
                      : SendMessageA(window, CB_FINDSTRING, static_cast<WPARAM>(from),
                                     reinterpret_cast<LPARAM>(WideToString(prefix).c_str()));
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

bool TWcCustomComboBox::AutoCompleteSelect(const std::wstring& candidate, bool completeFromTyped, bool unique) {
  int index = FindPrefix(candidate, -1);
  // For a unique match, a second search that starts after the first hit must wrap back to that
  // same hit. Any other index means a second item has the prefix.
  if (index >= 0 && unique && FindPrefix(candidate, index) != index) index = -1;
  if (index < 0) return false;
  std::wstring item = wideItems_->LineAt(index);
  // changed is worked out before the index is set, against the edit text or against the current
  // index.
  bool changed = EditStyle() ? item != WideText() : index != ItemIndex();
  // The drop-down closes only when the typed text is a whole item.
  if (autoCloseUp_ && wideItems_->FindLine(candidate) >= 0) SetDroppedDown(false);
  SetItemIndex(index);
  if (EditStyle()) {
    // When completing from typed text, the typed characters are kept and only the rest comes from
    // the item. Example: candidate "ab" with item "ABCD" gives "abCD", and the selection from 2 to
    // 4 covers the completed "CD".
    std::wstring text = completeFromTyped ? candidate + item.substr(std::min(candidate.size(), item.size())) : item;
    SetWideText(text);
    SendMessageW(Handle(), CB_SETEDITSEL, 0, MAKELPARAM(candidate.size(), text.size()));
  }
  if (changed) {
    Click();
    Select();
  }
  return true;
}

void TWcCustomComboBox::DoAutoCompleteKeyPress(wchar_t& key, bool completeFromTyped, bool unique) {
  if (!EditStyle())
    throw EAssertionFailed(
        "Internal Error: WcCombo_AutoCompleteKeyPress is only for csSimple and csDropDown style combo boxes.",
        __FILE__, __LINE__);
  switch (key) {
    // Backspace (8) and Escape (27) never complete. Tab (9) only closes an open drop-down.
    case 8:
    case 27: return;
    case 9:
      if (autoDropDown_ && DroppedDown()) SetDroppedDown(false);
      return;
  }
  if (autoDropDown_ && !DroppedDown()) {
    std::wstring text = WideText();
    int start = WideSelStart(), length = WideSelLength();
    // Opening the drop-down can change the edit text and selection, so both are saved before it
    // and put back after it.
    SetDroppedDown(true);
    SetWideText(text);
    PutWideSelStart(start);
    PutWideSelLength(length);
  }
  std::wstring text = WideText();
  int start = WideSelStart();
  // Completion runs only when the selection reaches the end of the text. Example: "ap" with the
  // caret at 2 and key 'p' gives the candidate "app".
  if (start + WideSelLength() != static_cast<int>(text.size())) return;
  std::wstring candidate = text.substr(0, std::clamp(start, 0, static_cast<int>(text.size()))) + key;
  if (AutoCompleteSelect(candidate, completeFromTyped, unique)) key = 0;
}

void TWcCustomComboBox::WideAutoCompleteChar(wchar_t& key) {
  switch (key) {
    case 8:
      // Backspace shortens the typed prefix by one character, if there is one.
      if (!autoCompletePrefix_.empty()) autoCompletePrefix_.pop_back();
      return;
    case 9:
      if (autoDropDown_ && DroppedDown()) SetDroppedDown(false);
      return;
    case 27: return;
  }
  if (autoDropDown_ && !DroppedDown()) SetDroppedDown(true);
  DWORD now = GetTickCount();
  // The DWORD subtraction still gives the elapsed time when the tick count wraps around. Example:
  // "a" then "b" within 1250 ms looks for "ab", while a longer pause before "b" looks for "b".
  if (now - lastAutoCompleteKey_ >= kAutoCompleteWindowMs) autoCompletePrefix_.clear();
  lastAutoCompleteKey_ = now;
  if (AutoCompleteSelect(autoCompletePrefix_ + key, true, false)) {
    // The prefix grows only when an item matched, so a key that matches nothing leaves it
    // unchanged and is passed on.
    autoCompletePrefix_ += key;
    key = 0;
  }
}

void TWcComboBox::Publish(TPublisher<TWcComboBox>& p) {
  // Items are streamed as a wide string object, and Text and Hint as wide strings written only
  // when their Stored callbacks agree.
  p.Object("Items", &TWcComboBox::WideItems, &TWcComboBox::PutWideItems);
  p.WStr("Text", &TWcComboBox::WideText, &TWcComboBox::SetWideText).Stored(&TWcComboBox::WideTextStored);
  p.WStr("Hint", &TWcComboBox::WideHint, &TWcComboBox::SetWideHint).Stored(&TWcComboBox::WideHintStored);
}
