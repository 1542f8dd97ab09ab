/*
 * Implements edit, memo, label, push button, bitmap button and check box controls on the system
 * EDIT and BUTTON window classes. Properties live in fields: CreateParams turns them into window
 * styles and CreateWnd sends the rest, so setters tied to a style recreate the window.
 * TMemoStrings presents a memo's text as lines in two ways. Before the handle exists it splits and
 * rejoins the whole text; afterwards it uses the edit control's line messages. Labels, buttons and
 * check boxes share AccelChar and IsAccel for accelerator characters.
 */
#include "stdctrls.h"

#include <algorithm>
#include <vector>

#include "forms.h"
#include "object_instance.h"

namespace classlib {

namespace {
// Splits on CR, LF or CRLF, treating CRLF as one break, and a trailing break adds no empty line.
// Examples: "a\r\nb\n" gives {"a", "b"}, and "a\n\nb" gives {"a", "", "b"}.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  // Every line, the last one included, ends in CRLF.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The character after a single "&" of a caption, or 0.
char AccelChar(const std::string& caption) {
  // A doubled "&&" stands for a literal ampersand and is skipped, and a lone "&" at the end has no
  // character after it. Example: "Save && &Quit" gives 'Q'.
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return caption[i + 1];
  }
  return 0;
}
}  // namespace

bool IsAccel(char key, const std::string& caption) {
  char accel = AccelChar(caption);
  // Passing CharUpperA a character in the low word of the pointer converts that character instead
  // of a string, so the comparison ignores case. A caption with no accelerator (0) never matches.
  return accel && CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(accel)))) ==
                      CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(key))));
}

// ---------------------------------------------------------------- TCustomEdit

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
  width_ = 121;
  height_ = 21;
  tabStop_ = true;
  parentColor_ = false;
  color_ = clWindow;
  brush_.SetColor(clWindow);
}

void TCustomEdit::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  CreateSubClass(params, "EDIT");
  params.Style |= ES_AUTOHSCROLL | ES_AUTOVSCROLL;
  // ES_PASSWORD is a creation style, which is why SetPasswordChar recreates the window. The mask
  // character itself is sent in CreateWnd.
  if (passwordChar_) params.Style |= ES_PASSWORD;
  if (readOnly_) params.Style |= ES_READONLY;
  if (border_) params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomEdit::CreateWnd() {
  TWinControl::CreateWnd();
  // Sending the limit here keeps it across every recreation of the window.
  SendMessageA(handle_, EM_LIMITTEXT, maxLength_, 0);
  if (passwordChar_) SendMessageA(handle_, EM_SETPASSWORDCHAR, static_cast<unsigned char>(passwordChar_), 0);
}

void TCustomEdit::SetPasswordChar(char v) {
  if (passwordChar_ == v) return;
  passwordChar_ = v;
  RecreateWnd();
}

void TCustomEdit::SetReadOnly(bool v) {
  if (readOnly_ == v) return;
  readOnly_ = v;
  if (handle_) SendMessageA(handle_, EM_SETREADONLY, v, 0);
}

void TCustomEdit::SetMaxLength(int v) {
  maxLength_ = v;
  if (handle_) SendMessageA(handle_, EM_LIMITTEXT, v, 0);
}

int TCustomEdit::SelStart() {
  DWORD start = 0, end = 0;
  SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return static_cast<int>(start);
}

void TCustomEdit::SetSelStart(int v) { SendMessageA(Handle(), EM_SETSEL, v, v); }

int TCustomEdit::SelLength() {
  DWORD start = 0, end = 0;
  SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return static_cast<int>(end - start);
}

void TCustomEdit::SetSelLength(int v) {
  DWORD start = 0, end = 0;
  SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // Keeps the current start and extends the selection to start + v, then scrolls the caret into
  // view. Example: start 4 and v 3 select 4 to 7.
  SendMessageA(handle_, EM_SETSEL, start, start + v);
  SendMessageA(handle_, EM_SCROLLCARET, 0, 0);
}

std::string TCustomEdit::SelText() {
  std::string text = GetText();
  int start = SelStart(), length = SelLength();
  // substr stops at the end of the text when the length runs past it.
  if (start < 0 || start > static_cast<int>(text.size())) return {};
  return text.substr(start, length);
}

void TCustomEdit::SetSelText(const std::string& v) {
  SendMessageA(Handle(), EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(v.c_str()));
}

void TCustomEdit::SelectAll() {
  // The range 0 to -1 selects the whole text.
  if (handle_) SendMessageA(handle_, EM_SETSEL, 0, -1);
}

// Reports false when there is no handle.
bool TCustomEdit::Modified() { return handle_ && SendMessageA(handle_, EM_GETMODIFY, 0, 0) != 0; }

void TCustomEdit::SetModified(bool v) {
  if (handle_) SendMessageA(handle_, EM_SETMODIFY, v, 0);
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

void TCustomEdit::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CN_COMMAND: CNCommand(m); return;
    case CM_TEXTCHANGED:
      // With a handle, the edit control's own EN_CHANGE reaches CNCommand instead, so Change is
      // called here only when there is no handle.
      if (!handle_) Change();
      break;
  }
  TWinControl::Dispatch(m);
}

void TCustomEdit::CNCommand(TMessage& m) {
  if (HIWORD(m.WParam) == EN_CHANGE) Change();
}

// ---------------------------------------------------------------- TCustomMemo

TCustomMemo::TCustomMemo(TComponent* owner) : TCustomEdit(owner), lines_(new TMemoStrings(this)) {
  width_ = 185;
  height_ = 89;
  autoSelect_ = false;
}

TCustomMemo::~TCustomMemo() { delete lines_; }

void TCustomMemo::CreateParams(TCreateParams& params) {
  TCustomEdit::CreateParams(params);
  static const DWORD kScroll[] = {0, WS_HSCROLL, WS_VSCROLL, WS_HSCROLL | WS_VSCROLL};
  static const DWORD kAlign[] = {ES_LEFT, ES_RIGHT, ES_CENTER};
  // The single-line scroll flags are cleared first so that word wrap alone decides ES_AUTOHSCROLL.
  // The arrays are indexed by scrollBars_ and alignment_.
  params.Style &= ~(ES_AUTOHSCROLL | ES_AUTOVSCROLL);
  params.Style |= ES_MULTILINE | ES_AUTOVSCROLL | kScroll[scrollBars_] | kAlign[alignment_];
  if (wantReturns_) params.Style |= ES_WANTRETURN;
  if (!wordWrap_) params.Style |= ES_AUTOHSCROLL;
}

void TCustomMemo::SetWordWrap(bool v) {
  if (wordWrap_ == v) return;
  wordWrap_ = v;
  RecreateWnd();
}

void TCustomMemo::SetScrollBars(TScrollStyle v) {
  if (scrollBars_ == v) return;
  scrollBars_ = v;
  RecreateWnd();
}

void TCustomMemo::SetAlignment(TAlignment v) {
  if (alignment_ == v) return;
  alignment_ = v;
  RecreateWnd();
}

int TMemoStrings::GetCount() const {
  // Without a window, counts the SplitLines result, which already leaves out a trailing empty
  // line.
  if (!memo_->HandleAllocated()) return static_cast<int>(SplitLines(memo_->GetText()).size());
  // An empty text is one empty row, which the check below leaves out (the
  // text's length is not asked: for a wide window the 8-bit length means
  // converting the whole text).
  HWND window = memo_->WindowHandle();
  int count = static_cast<int>(SendMessageA(window, EM_GETLINECOUNT, 0, 0));
  // Example: "a\r\nb\r\n" shows three rows and the last one is empty, so the count is 2.
  int lastStart = static_cast<int>(SendMessageA(window, EM_LINEINDEX, count - 1, 0));
  if (SendMessageA(window, EM_LINELENGTH, lastStart, 0) == 0) --count;
  return count;
}

std::string TMemoStrings::Get(int index) const {
  if (!memo_->HandleAllocated()) {
    auto lines = SplitLines(memo_->GetText());
    if (index < 0 || index >= static_cast<int>(lines.size())) return {};
    return lines[index];
  }
  HWND window = memo_->WindowHandle();
  int start = static_cast<int>(SendMessageA(window, EM_LINEINDEX, index, 0));
  if (start < 0) return {};
  int length = static_cast<int>(SendMessageA(window, EM_LINELENGTH, start, 0));
  // EM_GETLINE reads the buffer's capacity from a WORD at its start, so a line longer than a WORD
  // can express is refused.
  if (length > 0xFFFF) throw EOutOfResources("Line too long");
  // At least three bytes, so the size WORD fits even for short lines. The WORD states the capacity
  // as the buffer size minus one.
  std::string text(std::max(length, 2) + 1, '\0');
  *reinterpret_cast<WORD*>(text.data()) = static_cast<WORD>(text.size() - 1);
  int got = static_cast<int>(SendMessageA(window, EM_GETLINE, index, reinterpret_cast<LPARAM>(text.data())));
  // The count of copied characters, clamped to 0 through length, trims the buffer. Example: an
  // empty line gives 0, so the size WORD left in the buffer is cut away.
  text.resize(std::clamp(got, 0, length));
  return text;
}

void TMemoStrings::Put(int index, const std::string& text) {
  if (!memo_->HandleAllocated()) {
    auto lines = SplitLines(memo_->GetText());
    if (index < 0 || index >= static_cast<int>(lines.size())) return;
    lines[index] = text;
    memo_->SetText(JoinLines(lines));
    return;
  }
  HWND window = memo_->WindowHandle();
  int start = static_cast<int>(SendMessageA(window, EM_LINEINDEX, index, 0));
  // EM_LINEINDEX returns -1 for a line past the end, so such a call changes nothing.
  if (start < 0) return;
  int length = static_cast<int>(SendMessageA(window, EM_LINELENGTH, start, 0));
  // Only the line's characters are selected, not its break, so the replacement leaves the line
  // break and the other lines in place.
  SendMessageA(window, EM_SETSEL, start, start + length);
  SendMessageA(window, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void TMemoStrings::Insert(int index, const std::string& text) {
  if (index < 0) return;
  if (!memo_->HandleAllocated()) {
    auto lines = SplitLines(memo_->GetText());
    // Without a window, an index past the end appends the line.
    index = std::min<int>(index, static_cast<int>(lines.size()));
    lines.insert(lines.begin() + index, text);
    memo_->SetText(JoinLines(lines));
    return;
  }
  HWND window = memo_->WindowHandle();
  int position = static_cast<int>(SendMessageA(window, EM_LINEINDEX, index, 0));
  std::string inserted;
  if (position >= 0) {
    // Inserting before an existing line puts the text and a line break at that line's start.
    inserted = text + "\r\n";
  } else {
    // After the last line: append to the end of the previous one.
    int previous = static_cast<int>(SendMessageA(window, EM_LINEINDEX, index - 1, 0));
    if (previous < 0) return;
    int length = static_cast<int>(SendMessageA(window, EM_LINELENGTH, previous, 0));
    if (length == 0) return;
    position = previous + length;
    // Example: with text "a" and index 1, row 1 does not exist and row 0 starts at 0 with length
    // 1, so "\r\nx" goes in at offset 1 and gives "a\r\nx".
    inserted = "\r\n" + text;
  }
  SendMessageA(window, EM_SETSEL, position, position);
  SendMessageA(window, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(inserted.c_str()));
}

void TMemoStrings::Delete(int index) {
  if (!memo_->HandleAllocated()) {
    auto lines = SplitLines(memo_->GetText());
    if (index < 0 || index >= static_cast<int>(lines.size())) return;
    lines.erase(lines.begin() + index);
    memo_->SetText(JoinLines(lines));
    return;
  }
  HWND window = memo_->WindowHandle();
  int start = static_cast<int>(SendMessageA(window, EM_LINEINDEX, index, 0));
  if (start < 0) return;
  // The range runs to the start of the next line, so the line break is removed as well. The last
  // line has no next start, so only its characters are removed.
  int end = static_cast<int>(SendMessageA(window, EM_LINEINDEX, index + 1, 0));
  if (end < 0) end = start + static_cast<int>(SendMessageA(window, EM_LINELENGTH, start, 0));
  SendMessageA(window, EM_SETSEL, start, end);
  SendMessageA(window, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(""));
}

void TMemoStrings::Clear() { memo_->SetText(""); }

std::string TMemoStrings::GetText() const { return memo_->GetText(); }

void TMemoStrings::SetText(const std::string& text) {
  std::string adjusted = JoinLines(SplitLines(text));
  // JoinLines always ends in CRLF, so that final CRLF is dropped when the given text did not end
  // in a break. Examples: "a\nb" becomes "a\r\nb", and "a\n" becomes "a\r\n". The window is
  // written only when the text differs.
  if (!text.empty() && text.back() != '\n' && text.back() != '\r' && adjusted.size() >= 2) adjusted.resize(adjusted.size() - 2);
  if (adjusted != memo_->GetText()) memo_->SetText(adjusted);
}

void TMemoStrings::SetUpdateState(bool updating) {
  if (!memo_->HandleAllocated()) return;
  // Redraw is off while updating. When the update ends, the memo is invalidated so changes made in
  // the meantime show.
  SendMessageA(memo_->WindowHandle(), WM_SETREDRAW, !updating, 0);
  if (!updating) memo_->Invalidate();
}

// ---------------------------------------------------------------- TCustomLabel

TCustomLabel::TCustomLabel(TComponent* owner) : TGraphicControl(owner) {
  width_ = 65;
  height_ = 17;
  controlStyle_ |= csOpaque;
}

void TCustomLabel::SetShowAccelChar(bool v) {
  showAccelChar_ = v;
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::SetFocusControl(TWinControl* v) {
  focusControl_ = v;
  // FreeNotification makes the focus control report its removal, and Notification then clears
  // focusControl_.
  if (v) v->FreeNotification(this);
}

void TCustomLabel::Notification(TComponent* component, TOperation operation) {
  TGraphicControl::Notification(component, operation);
  if (operation == opRemove && component == focusControl_) focusControl_ = nullptr;
}

void TCustomLabel::SetAutoSize(bool v) {
  autoSize_ = v;
  AdjustBounds();
}

void TCustomLabel::SetAlignment(TAlignment v) {
  alignment_ = v;
  Invalidate();
}

void TCustomLabel::SetTransparent(bool v) {
  transparent_ = v;
  Invalidate();
}

void TCustomLabel::SetWordWrap(bool v) {
  wordWrap_ = v;
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout v) {
  layout_ = v;
  Invalidate();
}

void TCustomLabel::DoDrawText(RECT& rect, UINT flags) {
  std::string text = GetLabelText();
  // When measuring, an empty caption or a lone "&" (which draws nothing when accelerators are
  // shown) is measured as a space, so auto-size keeps one line of height.
  if ((flags & DT_CALCRECT) && (text.empty() || (showAccelChar_ && text == "&"))) text = " ";
  if (!showAccelChar_) flags |= DT_NOPREFIX;
  HDC dc = canvas_->Handle();
  canvas_->Font()->Assign(font_);
  canvas_->RequiredState();
  // Disabled text is drawn twice: first a highlight copy offset one pixel down and right, then the
  // final DrawTextA in the shadow colour at the original place.
  if (!enabled_) {
    OffsetRect(&rect, 1, 1);
    SetTextColor(dc, ColorToRGB(clBtnHighlight));
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect, flags);
    OffsetRect(&rect, -1, -1);
    SetTextColor(dc, ColorToRGB(clBtnShadow));
  }
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect, flags);
}

void TCustomLabel::Paint() {
  static const UINT kAlign[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
  RECT r = ClientRect();
  HDC dc = canvas_->Handle();
  if (!transparent_) {
    canvas_->Brush()->SetColor(color_);
    canvas_->FillRect(r);
  }
  SetBkMode(dc, TRANSPARENT);
  UINT flags = DT_EXPANDTABS | (wordWrap_ ? DT_WORDBREAK : 0) | kAlign[alignment_];
  // For any layout other than top, the text is measured with DT_CALCRECT and the top moves down by
  // all of the spare height or by half of it. Example: client height 40 and text height 16 give an
  // offset of 24, so centred text starts 12 below the top.
  if (layout_ != tlTop) {
    RECT calc = r;
    DoDrawText(calc, flags | DT_CALCRECT);
    int offset = (r.bottom - r.top) - (calc.bottom - calc.top);
    r.top += layout_ == tlBottom ? offset : offset / 2;
  }
  DoDrawText(r, flags);
}

void TCustomLabel::AdjustBounds() {
  // Skipped while loading; Loaded calls it once every property has been read in.
  if (!autoSize_ || (ComponentState() & csLoading)) return;
  // Measures on the screen DC, which the canvas borrows only for this measurement.
  HDC dc = GetDC(nullptr);
  canvas_->SetHandle(dc);
  RECT r{0, 0, width_, 0};
  DoDrawText(r, DT_EXPANDTABS | DT_CALCRECT | (wordWrap_ ? DT_WORDBREAK : 0));
  canvas_->SetHandle(nullptr);
  ReleaseDC(nullptr, dc);
  // A wrapped label keeps its width and changes only its height. An unwrapped label takes the
  // text's width, and a right-aligned one keeps its right edge. Example: left 10, width 100 and
  // text width 60 give x = 50.
  int w = wordWrap_ ? width_ : r.right;
  int x = left_;
  if (alignment_ == taRightJustify) x = left_ + width_ - w;
  SetBounds(x, top_, w, r.bottom);
}

void TCustomLabel::Loaded() {
  TGraphicControl::Loaded();
  AdjustBounds();
}

void TCustomLabel::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CM_TEXTCHANGED:
    case CM_FONTCHANGED:
      Invalidate();
      AdjustBounds();
      return;
    case CM_DIALOGCHAR: CMDialogChar(m); return;
    case CM_MOUSEENTER:
      if (OnMouseEnter) OnMouseEnter(this);
      return;
    case CM_MOUSELEAVE:
      if (OnMouseLeave) OnMouseLeave(this);
      return;
  }
  TGraphicControl::Dispatch(m);
}

void TCustomLabel::CMDialogChar(TMessage& m) {
  // Moves focus only when the label is enabled, shows accelerators and the character matches its
  // caption's accelerator. Result 1 marks the character as handled.
  if (focusControl_ && enabled_ && showAccelChar_ && IsAccel(static_cast<char>(m.WParam), GetText()) &&
      focusControl_->CanFocus()) {
    focusControl_->SetFocus();
    m.Result = 1;
  }
}

// ---------------------------------------------------------------- buttons

const TActionLinkClass& TButtonControl::GetActionLinkClass() const { return TButtonActionLink::LinkClass(); }

bool TButtonActionLink::IsCheckedLinked() {
  auto* box = dynamic_cast<TCustomCheckBox*>(client_);
  // Counts as linked only when the client is a check box whose state already matches the action's
  // checked state.
  return TWinControlActionLink::IsCheckedLinked() && box && box->Checked() == CustomAction()->Checked();
}

void TButtonActionLink::SetChecked(bool value) {
  if (IsCheckedLinked()) {
    auto* box = dynamic_cast<TCustomCheckBox*>(client_);
    // OnClick is cleared around SetChecked, so a change that comes from the action does not fire
    // the box's click handler.
    TNotifyEvent saved = box->OnClick;
    box->OnClick = {};
    box->SetChecked(value);
    box->OnClick = saved;
  }
}

TButton::TButton(TComponent* owner) : TButtonControl(owner) {
  width_ = 75;
  height_ = 25;
}

void TButton::CreateParams(TCreateParams& params) {
  TButtonControl::CreateParams(params);
  CreateSubClass(params, "BUTTON");
  params.Style |= default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

void TButton::SetDefault(bool v) {
  default_ = v;
  if (handle_) SendMessageA(handle_, BM_SETSTYLE, v ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::Click() {
  // A modal result other than mrNone is passed to the parent form before the regular click
  // handling runs.
  if (TCustomForm* form = ParentForm(); form && modalResult_ != mrNone) form->SetModalResult(modalResult_);
  TButtonControl::Click();
}

void TButton::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CN_COMMAND: CNCommand(m); return;
    case CM_DIALOGCHAR: CMDialogChar(m); return;
    case CM_DIALOGKEY:
      // Enter clicks the default button, Esc the cancel button.
      if (((m.WParam == VK_RETURN && default_) || (m.WParam == VK_ESCAPE && cancel_)) && CanFocus()) {
        Click();
        m.Result = 1;
        return;
      }
      break;
  }
  TButtonControl::Dispatch(m);
}

void TButton::CNCommand(TMessage& m) {
  if (HIWORD(m.WParam) == BN_CLICKED) Click();
}

void TButton::CMDialogChar(TMessage& m) {
  if (IsAccel(static_cast<char>(m.WParam), GetText()) && CanFocus()) {
    Click();
    m.Result = 1;
    return;
  }
  // A character that is not this button's accelerator goes on to the base dispatch.
  TButtonControl::Dispatch(m);
}

void TBitBtn::CreateParams(TCreateParams& params) {
  TButton::CreateParams(params);
  // Only a button without a caption gets the bitmap style; the image itself is attached in
  // CreateWnd.
  if (glyph_ && GetText().empty()) params.Style |= BS_BITMAP;
}

void TBitBtn::CreateWnd() {
  TButton::CreateWnd();
  if (glyph_) SendMessageA(handle_, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(glyph_));
}

void TBitBtn::SetGlyph(HBITMAP bitmap) {
  glyph_ = bitmap;
  // The window is recreated because both the style and the attached image depend on the glyph.
  RecreateWnd();
}

// ---------------------------------------------------------------- TCustomCheckBox

TCustomCheckBox::TCustomCheckBox(TComponent* owner) : TButtonControl(owner) {
  width_ = 97;
  height_ = 17;
}

void TCustomCheckBox::CreateParams(TCreateParams& params) {
  TButtonControl::CreateParams(params);
  CreateSubClass(params, "BUTTON");
  // BS_3STATE leaves the checking to this code: a click arrives as BN_CLICKED and Toggle picks the
  // next state, which makes the grayed state reachable.
  params.Style |= BS_3STATE;
  if (alignment_ == taLeftJustify) params.Style |= BS_LEFTTEXT;
}

void TCustomCheckBox::CreateWnd() {
  TButtonControl::CreateWnd();
  SendMessageA(handle_, BM_SETCHECK, state_, 0);
}

void TCustomCheckBox::SetState(TCheckBoxState v) {
  if (state_ == v) return;
  state_ = v;
  if (handle_) SendMessageA(handle_, BM_SETCHECK, v, 0);
  // Outside loading, Click fires on every state change, whether the user or code made it.
  if (!(ComponentState() & csLoading)) Click();
}

void TCustomCheckBox::SetAlignment(TAlignment v) {
  if (alignment_ == v) return;
  alignment_ = v;
  RecreateWnd();
}

void TCustomCheckBox::Toggle() {
  switch (state_) {
    // The cycle runs unchecked, grayed if allowed, checked, then unchecked again.
    case cbUnchecked: SetState(allowGrayed_ ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

void TCustomCheckBox::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CN_COMMAND: CNCommand(m); return;
    case CM_DIALOGCHAR: CMDialogChar(m); return;
  }
  TButtonControl::Dispatch(m);
}

void TCustomCheckBox::CNCommand(TMessage& m) {
  if (HIWORD(m.WParam) == BN_CLICKED) Toggle();
}

void TCustomCheckBox::CMDialogChar(TMessage& m) {
  if (IsAccel(static_cast<char>(m.WParam), GetText()) && CanFocus()) {
    SetFocus();
    // The box toggles only if focus actually arrived, but the character counts as handled either
    // way.
    if (Focused()) Toggle();
    m.Result = 1;
    return;
  }
  TButtonControl::Dispatch(m);
}

}  // namespace classlib
