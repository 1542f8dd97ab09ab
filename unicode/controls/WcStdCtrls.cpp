#include "WcStdCtrls.h"

#include <algorithm>

#include "WcComboBox.h"
#include "WcErrors.h"
#include "WcForms.h"
#include "WcSysUtils.h"
#include "WcSystem.h"
#include "WcWindows.h"
#include "classlib/base/exceptions.h"
#include "classlib/gui/messages.h"

using namespace classlib;

namespace {

bool WideWindowOf(TWinControl* control) {
  return control->HandleAllocated() && IsWindowUnicode(control->WindowHandle());
}

// Number of wide characters in the first `bytes` bytes of the ANSI form of `text`.
int WideCountOfAnsiBytes(const std::wstring& text, int bytes) {
  std::string ansi = WideToString(text);
  bytes = std::clamp(bytes, 0, static_cast<int>(ansi.size()));
  return static_cast<int>(StringToWide(ansi.substr(0, bytes)).size());
}

int AnsiBytesOfWideCount(const std::wstring& text, int count) {
  count = std::clamp(count, 0, static_cast<int>(text.size()));
  return static_cast<int>(WideToString(text.substr(0, count)).size());
}

char AnsiFormOf(wchar_t c) { return c < 256 ? static_cast<char>(c) : '*'; }

// Selection of an edit window in wide characters: the window counts them on
// the Unicode platform; elsewhere its byte positions are converted through
// the ANSI text.
int WideSelStartOf(TCustomEdit* edit) {
  if (UnicodePlatform()) return edit->SelStart();
  return WideCountOfAnsiBytes(FetchControlWideText(edit), edit->SelStart());
}

void PutWideSelStartOf(TCustomEdit* edit, int value) {
  if (UnicodePlatform()) edit->SetSelStart(value);
  else edit->SetSelStart(AnsiBytesOfWideCount(FetchControlWideText(edit), value));
}

int WideSelLengthOf(TCustomEdit* edit) {
  if (UnicodePlatform()) return edit->SelLength();
  return WideCountOfAnsiBytes(FetchControlWideText(edit), edit->SelStart() + edit->SelLength()) - WideSelStartOf(edit);
}

void PutWideSelLengthOf(TCustomEdit* edit, int value) {
  if (UnicodePlatform()) {
    edit->SetSelLength(value);
    return;
  }
  const std::wstring text = FetchControlWideText(edit);
  const int start = WideSelStartOf(edit);
  edit->SetSelLength(AnsiBytesOfWideCount(text, start + value) - AnsiBytesOfWideCount(text, start));
}

// The edit's and the memo's window: on a Far-East system without the Unicode
// platform a read-only edit is made writable and then set read-only.
void CreateEditHandle(TWinControl* control, const TCreateParams& params) {
  if (!UnicodePlatform() && GetSystemMetrics(SM_DBCSENABLED) && (params.Style & ES_READONLY)) {
    TCreateParams writable = params;
    writable.Style &= ~ES_READONLY;
    CreateUnicodeHandle(control, writable, L"EDIT");
    SendMessageA(control->WindowHandle(), EM_SETREADONLY, 1, 0);
    return;
  }
  CreateUnicodeHandle(control, params, L"EDIT");
}

template <class C>
void PublishWideTextAndHint(TPublisher<C>& p, const char* textName) {
  p.WStr(textName, &C::WideText, &C::SetWideText).Stored(&C::WideTextStored);
  p.WStr("Hint", &C::WideHint, &C::SetWideHint).Stored(&C::WideHintStored);
}

}  // namespace

// ---------------------------------------------------------------- edit

void TWcCustomEdit::CreateWindowHandle(const TCreateParams& params) { CreateEditHandle(this, params); }

void TWcCustomEdit::CreateWnd() {
  TCustomEdit::CreateWnd();
  if (UnicodePlatform() && widePasswordChar_ != 0) SendWidePasswordChar();
}

void TWcCustomEdit::SendWidePasswordChar() {
  WcAssert(UnicodePlatform(), "WcStdCtrls", 1297);
  WcAssert(HandleAllocated(), "WcStdCtrls", 1298);
  SendMessageW(WindowHandle(), EM_SETPASSWORDCHAR, widePasswordChar_, 0);
}

int TWcCustomEdit::WideSelStart() { return WideSelStartOf(this); }
void TWcCustomEdit::PutWideSelStart(int value) { PutWideSelStartOf(this, value); }
int TWcCustomEdit::WideSelLength() { return WideSelLengthOf(this); }
void TWcCustomEdit::PutWideSelLength(int value) { PutWideSelLengthOf(this, value); }

std::wstring TWcCustomEdit::WideSelText() {
  if (!UnicodePlatform()) return StringToWide(SelText());
  std::wstring text = WideText();
  int start = std::clamp(WideSelStart(), 0, static_cast<int>(text.size()));
  return text.substr(start, std::max(0, WideSelLength()));
}

wchar_t TWcCustomEdit::WidePasswordChar() {
  // Someone set the class library's character directly: it wins.
  if (PasswordChar() != AnsiFormOf(widePasswordChar_)) widePasswordChar_ = static_cast<unsigned char>(PasswordChar());
  return widePasswordChar_;
}

void TWcCustomEdit::SetWidePasswordChar(wchar_t value) {
  if (value == WidePasswordChar()) return;
  widePasswordChar_ = value;
  // The class library would recreate the window for its own character.
  HWND saved = WindowHandle();
  SetWindowHandle(nullptr);
  SetPasswordChar(AnsiFormOf(value));
  SetWindowHandle(saved);
  if (UnicodePlatform() && HandleAllocated()) {
    SendWidePasswordChar();
    Invalidate();
  }
}

void TWcEdit::Publish(TPublisher<TWcEdit>& p) {
  PublishWideTextAndHint(p, "Text");
  p.WChar("PasswordChar", &TWcEdit::WidePasswordChar, &TWcEdit::SetWidePasswordChar).Default(0);
}

// ---------------------------------------------------------------- memo

TWcMemoStrings::TWcMemoStrings(TWcCustomMemo* memo) : memo_(memo), ansiLines_(memo->Lines()) {}

bool TWcMemoStrings::WideWindow() const { return WideWindowOf(memo_); }

// Without a window the memo's text waits in its wide text: the lines are
// worked on there, so nothing is narrowed to 8 bits.
std::vector<std::wstring> TWcMemoStrings::HeldLines() const {
  const std::wstring text = FetchControlWideText(memo_);
  std::vector<std::wstring> lines;
  std::wstring line;
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c == L'\r' || c == L'\n') {
      lines.push_back(line);
      line.clear();
      if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void TWcMemoStrings::HoldLines(const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (const std::wstring& line : lines) text += line + L"\r\n";
  PutControlWideText(memo_, text);
}

int TWcMemoStrings::LineCount() const {
  if (!memo_->HandleAllocated()) return static_cast<int>(HeldLines().size());
  return ansiLines_->GetCount();
}

std::wstring TWcMemoStrings::LineAt(int index) const {
  if (index < 0 || index >= LineCount()) RaiseListError(&SListIndexError, index);
  if (!memo_->HandleAllocated()) return HeldLines()[index];
  if (!WideWindow()) return StringToWide(ansiLines_->Get(index));
  WcAssert(UnicodePlatform(), "WcStdCtrls", 1413);
  HWND window = memo_->WindowHandle();
  LRESULT start = SendMessageW(window, EM_LINEINDEX, index, 0);
  LRESULT length = SendMessageW(window, EM_LINELENGTH, start, 0);
  if (length > 0xFFFF) throw EOutOfResources("Line too long");
  // EM_GETLINE reads the buffer's size from its first code unit.
  std::wstring text(std::max<LRESULT>(length, 1), L'\0');
  text[0] = static_cast<wchar_t>(length);
  LRESULT got = SendMessageW(window, EM_GETLINE, index, reinterpret_cast<LPARAM>(text.data()));
  text.resize(std::clamp<LRESULT>(got, 0, length));
  return text;
}

void TWcMemoStrings::ReplaceLine(int index, const std::wstring& text) {
  if (index < 0 || index >= LineCount()) RaiseListError(&SListIndexError, index);
  if (!memo_->HandleAllocated()) {
    auto lines = HeldLines();
    lines[index] = text;
    HoldLines(lines);
    return;
  }
  if (!WideWindow()) {
    ansiLines_->Put(index, WideToString(text));
    return;
  }
  WcAssert(UnicodePlatform(), "WcStdCtrls", 1419);
  HWND window = memo_->WindowHandle();
  LRESULT start = SendMessageW(window, EM_LINEINDEX, index, 0);
  LRESULT length = SendMessageW(window, EM_LINELENGTH, start, 0);
  SendMessageW(window, EM_SETSEL, start, start + length);
  SendMessageW(window, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void TWcMemoStrings::InsertLineAt(int index, const std::wstring& text) {
  // Past the end (or before the start) nothing could go: say so, as a list does.
  if (index < 0 || index > LineCount()) RaiseListError(&SListIndexError, index);
  if (!memo_->HandleAllocated()) {
    auto lines = HeldLines();
    lines.insert(lines.begin() + index, text);
    HoldLines(lines);
    return;
  }
  if (!WideWindow()) {
    ansiLines_->Insert(index, WideToString(text));
    return;
  }
  WcAssert(UnicodePlatform(), "WcStdCtrls", 1419);
  HWND window = memo_->WindowHandle();
  LRESULT position = SendMessageW(window, EM_LINEINDEX, index, 0);
  std::wstring inserted;
  if (position >= 0) {
    inserted = text + L"\r\n";
  } else {
    // After a last line that has no line break yet.
    LRESULT previous = SendMessageW(window, EM_LINEINDEX, index - 1, 0);
    LRESULT length = previous < 0 ? 0 : SendMessageW(window, EM_LINELENGTH, previous, 0);
    if (previous < 0 || length == 0) RaiseListError(&SListIndexError, index);
    position = previous + length;
    inserted = L"\r\n" + text;
  }
  SendMessageW(window, EM_SETSEL, position, position);
  SendMessageW(window, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(inserted.c_str()));
}

// A line added after the last one (a log's line) goes straight to the end
// of the text: neither the text nor its lines are read for it (the count
// would ask the text's 8-bit length, which converts the whole text of a
// wide window, and do so twice). The text it gives is the one InsertLineAt
// at the line count gives.
int TWcMemoStrings::AppendLine(const std::wstring& text) {
  if (!memo_->HandleAllocated()) return AppendHeldLines({text});
  if (!WideWindow()) return TWcStrings::AppendLine(text);
  return AppendAtEnd({text});
}

// Lines added after the last one at once: the text is written once (one
// replace of a wide window's selection, however many lines), and it is the
// text appending them one by one gives.
void TWcMemoStrings::AppendLines(const std::vector<std::wstring>& lines) {
  if (lines.empty()) return;
  if (!memo_->HandleAllocated()) {
    AppendHeldLines(lines);
  } else if (!WideWindow()) {
    for (const std::wstring& line : lines) TWcStrings::AppendLine(line);
  } else {
    AppendAtEnd(lines);
  }
}

// Returns the index the last of the lines gets.
int TWcMemoStrings::AppendAtEnd(const std::vector<std::wstring>& lines) {
  WcAssert(UnicodePlatform(), "WcStdCtrls", 1419);
  HWND window = memo_->WindowHandle();
  const LRESULT end = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  const LRESULT rows = SendMessageW(window, EM_GETLINECOUNT, 0, 0);
  // An empty last row (an empty text, or one that ends with a line break)
  // is not a line: the new line takes its place. Otherwise the last line
  // has no break yet and the new one comes after a break.
  bool lastRowEmpty = SendMessageW(window, EM_LINEINDEX, rows - 1, 0) == end;
  int index = static_cast<int>(lastRowEmpty ? rows - 1 : rows) - 1;
  std::wstring inserted;
  for (const std::wstring& line : lines) {
    if (lastRowEmpty) {
      inserted += line + L"\r\n";
    } else {
      inserted += L"\r\n" + line;
      lastRowEmpty = line.empty();
    }
    ++index;
  }
  SendMessageW(window, EM_SETSEL, end, end);
  SendMessageW(window, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(inserted.c_str()));
  return index;
}

// Without a window the held text is read and written once (not once more
// for the count and once for the index check).
int TWcMemoStrings::AppendHeldLines(const std::vector<std::wstring>& added) {
  auto lines = HeldLines();
  lines.insert(lines.end(), added.begin(), added.end());
  HoldLines(lines);
  return static_cast<int>(lines.size()) - 1;
}

void TWcMemoStrings::RemoveLine(int index) {
  if (index < 0 || index >= LineCount()) RaiseListError(&SListIndexError, index);
  if (!memo_->HandleAllocated()) {
    auto lines = HeldLines();
    lines.erase(lines.begin() + index);
    HoldLines(lines);
    return;
  }
  ansiLines_->Delete(index);
}

void TWcMemoStrings::RemoveAllLines() { PutControlWideText(memo_, std::wstring()); }

void TWcMemoStrings::UpdatingChanged(bool updating) {
  if (updating) ansiLines_->BeginUpdate();
  else ansiLines_->EndUpdate();
}

std::wstring TWcMemoStrings::JoinedText() const { return FetchControlWideText(memo_); }

void TWcMemoStrings::PutJoinedText(const std::wstring& text) {
  std::wstring adjusted = WideAdjustLineBreaks(text, WideLineBreakStyle::CRLF);
  if (adjusted == FetchControlWideText(memo_)) return;
  memo_->HandleNeeded();
  PutControlWideText(memo_, adjusted);
}

TWcCustomMemo::TWcCustomMemo(TComponent* owner) : TWcControlOf(owner), wideLines_(new TWcMemoStrings(this)) {}

TWcCustomMemo::~TWcCustomMemo() { delete wideLines_; }

void TWcCustomMemo::CreateWindowHandle(const TCreateParams& params) { CreateEditHandle(this, params); }

void TWcCustomMemo::PutWideLines(TWcStrings* lines) { wideLines_->CopyFromSource(lines); }

int TWcCustomMemo::WideSelStart() { return WideSelStartOf(this); }
void TWcCustomMemo::PutWideSelStart(int value) { PutWideSelStartOf(this, value); }
int TWcCustomMemo::WideSelLength() { return WideSelLengthOf(this); }
void TWcCustomMemo::PutWideSelLength(int value) { PutWideSelLengthOf(this, value); }

void TWcMemo::Publish(TPublisher<TWcMemo>& p) {
  p.Object("Lines", &TWcMemo::WideLines, &TWcMemo::PutWideLines);
  p.WStr("Hint", &TWcMemo::WideHint, &TWcMemo::SetWideHint).Stored(&TWcMemo::WideHintStored);
}

// ---------------------------------------------------------------- label

void TWcCustomLabel::DoDrawText(RECT& rect, UINT flags) {
  if (!UnicodePlatform()) {
    TCustomLabel::DoDrawText(rect, flags);
    return;
  }
  std::wstring text = WideLabelText();
  if ((flags & DT_CALCRECT) && (text.empty() || (showAccelChar_ && text == L"&"))) text = L" ";
  if (!showAccelChar_) flags |= DT_NOPREFIX;
  flags |= DrawTextBiDiModeFlagsReadingOnly();
  HDC dc = canvas_->Handle();
  canvas_->Font()->Assign(font_);
  canvas_->RequiredState();
  if (!enabled_) {
    OffsetRect(&rect, 1, 1);
    SetTextColor(dc, ColorToRGB(clBtnHighlight));
    WinDrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect, flags);
    OffsetRect(&rect, -1, -1);
    SetTextColor(dc, ColorToRGB(clBtnShadow));
  }
  WinDrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect, flags);
}

void TWcCustomLabel::Dispatch(TMessage& m) {
  if (m.Msg == CM_DIALOGCHAR) {
    if (focusControl_ && enabled_ && showAccelChar_ && focusControl_->CanFocus() &&
        IsWideCharAccel(WideCharOfMessage(m), WideText())) {
      focusControl_->SetFocus();
      m.Result = 1;
    }
    return;
  }
  if (m.Msg == CM_HINTSHOW) PrepareWideHint(reinterpret_cast<THintInfo*>(m.LParam));
  TCustomLabel::Dispatch(m);
}

void TWcLabel::Publish(TPublisher<TWcLabel>& p) { PublishWideTextAndHint(p, "Caption"); }

// ---------------------------------------------------------------- buttons

void TWcButton::CreateWindowHandle(const TCreateParams& params) { CreateUnicodeHandle(this, params, L"BUTTON"); }

void TWcButton::Dispatch(TMessage& m) {
  if (m.Msg == CM_DIALOGCHAR) {
    if (IsWideCharAccel(WideCharOfMessage(m), WideText()) && CanFocus()) {
      Click();
      m.Result = 1;
    } else {
      Broadcast(m);
    }
    return;
  }
  TButton::Dispatch(m);
}

void TWcButton::Publish(TPublisher<TWcButton>& p) { PublishWideTextAndHint(p, "Caption"); }

void TWcCustomCheckBox::CreateWindowHandle(const TCreateParams& params) {
  CreateUnicodeHandle(this, params, L"BUTTON");
}

void TWcCustomCheckBox::Dispatch(TMessage& m) {
  if (m.Msg == CM_DIALOGCHAR) {
    if (IsWideCharAccel(WideCharOfMessage(m), WideText()) && CanFocus()) {
      SetFocus();
      if (Focused()) Toggle();
      m.Result = 1;
    } else {
      Broadcast(m);
    }
    return;
  }
  TCustomCheckBox::Dispatch(m);
}

void TWcCheckBox::Publish(TPublisher<TWcCheckBox>& p) { PublishWideTextAndHint(p, "Caption"); }

void RegisterWcStdControls() {
  RegisterClasses({&TWcEdit::ClassInfo(), &TWcMemo::ClassInfo(), &TWcLabel::ClassInfo(), &TWcButton::ClassInfo(),
                   &TWcCheckBox::ClassInfo(), &TWcComboBox::ClassInfo()});
}
