// The assistant's edits, check boxes and images.
#include <algorithm>

#include "assistant.h"
#include "text/string_routines.h"
#include "system/system_tools.h"

namespace crashkit {
namespace {

void FillColour(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

void FrameColour(HDC dc, const RECT& r, COLORREF colour, int thickness) {
  for (int i = 0; i < thickness; ++i) {
    RECT f = r;
    InflateRect(&f, -i, -i);
    HBRUSH brush = CreateSolidBrush(colour);
    FrameRect(dc, &f, brush);
    DeleteObject(brush);
  }
}

// The background of unfocused edits and the frame of clickable images.
COLORREF PaleFace() {
  // Returns each channel halfway between the button face and white, as 128 + c/2. For a face of
  // 0xC0C0C0: shifted 0x606060, masked 0x606060, XOR gives 0x1F1F1F, result 0xE0E0E0. The 0x7F7F7F
  // mask stops a bit shifted out of one channel from landing in the next.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  return 0xFFFFFF - (((face >> 1) & 0x7F7F7F) ^ 0x7F7F7F);
}

int TextHeight(HDC dc, const char* text) {
  SIZE size{};
  // With no device context, or if measuring fails, the height falls back to 13 pixels so layout
  // can still go on.
  if (!dc || !GetTextExtentPoint32A(dc, text, static_cast<int>(strlen(text)), &size)) return 13;
  return size.cy;
}

}  // namespace

// --- edit -----------------------------------------------------------------

void* TNVEdit::FindInterface(REFIID iid) {
  if (iid == IID_INVEdit) return static_cast<INVEdit*>(this);
  return TNVItem::FindInterface(iid);
}

bool TNVEdit::ApplyProperty(const std::string& name, const std::string& value) {
  if (name == "Text") {
    text_ = value;
    // Turns the %lf% marker in the property text into CR LF, so a property value can carry line
    // breaks into the edit.
    ReplaceIgnoreCase(text_, "%lf%", "\r\n", false);
  } else if (name == "Lines") {
    // A negative line count is clamped to 0. Measure and PlaceItem still treat anything below 2 as
    // a single-line edit.
    lines_ = std::max(0, PropertyInt(value));
  } else if (name == "Optional") {
    optional_ = PropertyFlag(value);
  } else if (name == "Colored") {
    notColored_ = !PropertyFlag(value);
  } else if (name == "Valid") {
    notValid_ = !PropertyFlag(value);
  } else {
    return TNVItem::ApplyProperty(name, value);
  }
  return true;
}

std::string TNVEdit::EditText() {
  // With no window yet, the stored text_ is the current text. Once the window exists, the live
  // window text wins.
  if (!window_) return text_;
  const int length = GetWindowTextLengthA(window_);
  // One extra byte is reserved for the terminator GetWindowTextA writes. The string is then cut to
  // the count it actually copied.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(window_, text.data(), length + 1)));
  return text;
}

void TNVEdit::ChangeEditText(const std::string& text) {
  // Setting the same text again returns early, so no item event fires and no continue check is
  // run.
  if (text == EditText()) return;
  text_ = text;
  if (window_) {
    // settingText_ is true only while the window text is being replaced, marking the change as
    // coming from this method.
    settingText_ = true;
    SetWindowTextA(window_, text_.c_str());
    settingText_ = false;
  }
  if (reporting_) return;  // a handler adjusting the text it was told about
  // An item event is fired first and the page's continue state is re-checked after it, so a
  // handler's changes are counted in the check.
  reporting_ = true;
  if (page_) {
    page_->FireAction(nvaItemEvent, static_cast<INVItem*>(static_cast<TNVItem*>(this)));
    page_->CheckContinue();
  }
  reporting_ = false;
}

void TNVEdit::ChangeColored(bool colored) {
  notColored_ = !colored;
  if (window_) InvalidateRect(window_, nullptr, TRUE);
}

void TNVEdit::ChangeInputValid(bool valid) {
  // Repaints the edit so the new validity shows, and re-checks the page because AllowsContinue
  // depends on notValid_.
  notValid_ = !valid;
  if (window_) InvalidateRect(window_, nullptr, TRUE);
  if (page_) page_->CheckContinue();
}

void TNVEdit::ChangeOutputKind(int kind) {
  // Kind 1 is accepted only for edits with more than one line. Any other value leaves outputType_
  // unchanged.
  if (kind == 0 || (kind == 1 && lines_ > 1)) outputType_ = kind;
}

bool TNVEdit::AllowsContinue() {
  // An optional edit never blocks continuing. Otherwise the text must be marked valid and be
  // non-empty.
  return optional_ || (!notValid_ && !EditText().empty());
}

void TNVEdit::StoreWindowText() {
  // Copies the typed text into text_, which EditText falls back on when there is no window.
  if (window_) text_ = EditText();
}

void TNVEdit::Measure(HDC dc, int pageWidth) {
  // Example: a "Gg" height of 13 and 3 lines give 41. rect_ adds 4 more, for 45, which leaves a
  // 2-pixel margin on each side.
  const int height = TextHeight(dc, "Gg") * std::max(lines_, 1) + 2;
  rect_ = {0, 0, std::max(pageWidth - 46, 0) + 4, height + 4};
}

void TNVEdit::PlaceItem(int x, int& y, HDC dc) {
  TNVItem::PlaceItem(x, y, dc);
  RECT at = rect_;
  // The control sits 2 pixels inside rect_. PaintBackground draws the frame and fill in that
  // margin.
  InflateRect(&at, -2, -2);
  DWORD style = ES_AUTOHSCROLL;
  // Two or more lines make a scrolling multi-line edit that accepts Enter. Otherwise it is a
  // single line that scrolls sideways.
  if (lines_ >= 2) style = ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL;
  settingText_ = true;
  MakeWindow("Edit", text_, style, at);
  settingText_ = false;
}

void TNVEdit::PaintBackground(HDC dc) {
  const bool focused = window_ && GetFocus() == window_;
  RECT outer = rect_;
  // When focused, a shadow frame is drawn one pixel outside rect_, with its right and bottom edges
  // repainted in window colour. Inside it come a face-coloured ring and a window-coloured fill.
  // Unfocused edits get a flat pale fill.
  if (focused) {
    InflateRect(&outer, 1, 1);
    FrameColour(dc, outer, GetSysColor(COLOR_BTNSHADOW), 1);
    FillColour(dc, RECT{outer.right - 1, outer.top, outer.right, outer.bottom}, GetSysColor(COLOR_WINDOW));
    FillColour(dc, RECT{outer.left, outer.bottom - 1, outer.right, outer.bottom}, GetSysColor(COLOR_WINDOW));
    FillColour(dc, rect_, GetSysColor(COLOR_BTNFACE));
    RECT inner = rect_;
    InflateRect(&inner, -1, -1);
    FillColour(dc, inner, GetSysColor(COLOR_WINDOW));
  } else {
    FillColour(dc, rect_, PaleFace());
  }
}

// --- check box --------------------------------------------------------------

void* TNVCheckBox::FindInterface(REFIID iid) {
  if (iid == IID_INVCheckBox) return static_cast<INVCheckBox*>(this);
  return TNVItem::FindInterface(iid);
}

bool TNVCheckBox::ApplyProperty(const std::string& name, const std::string& value) {
  // "Caption" and "Text" are both names for the same caption.
  if (name == "Caption" || name == "Text") caption_ = value;
  else if (name == "Checked") checked_ = PropertyFlag(value);
  else return TNVItem::ApplyProperty(name, value);
  return true;
}

void TNVCheckBox::ChangeCheckCaption(const std::string& caption) {
  caption_ = caption;
  if (window_) SetWindowTextA(window_, caption_.c_str());
}

void TNVCheckBox::ChangeChecked(bool checked) {
  checked_ = checked;
  if (window_) InvalidateRect(window_, nullptr, TRUE);
}

void TNVCheckBox::Measure(HDC dc, int) {
  SIZE size{};
  // If measuring fails, the text counts as 0 wide and 13 high.
  if (!dc || !GetTextExtentPoint32A(dc, caption_.c_str(), static_cast<int>(caption_.size()), &size)) size = {0, 13};
  // The width fits the check mark, the caption and 8 pixels of spacing. The height is the larger
  // of the text height and the check mark height.
  rect_ = {0, 0, size.cx + GetSystemMetrics(SM_CXMENUCHECK) + 8,
           std::max(static_cast<int>(size.cy), GetSystemMetrics(SM_CYMENUCHECK))};
}

void TNVCheckBox::PlaceItem(int x, int& y, HDC dc) {
  TNVItem::PlaceItem(x, y, dc);
  // Owner-drawn, so DrawOwnerItem paints the whole control, box, tick and caption included.
  MakeWindow("Button", caption_, BS_OWNERDRAW | BS_NOTIFY, rect_);
}

void TNVCheckBox::DrawOwnerItem(HDC dc, UINT state, const RECT& r) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const bool disabled = state & ODS_DISABLED, pushed = state & ODS_SELECTED;
  FillColour(dc, r, face);
  // The check box is a square as tall as the item, placed at its left edge.
  const int side = r.bottom - r.top;
  const RECT box{r.left, r.top, r.left + side, r.bottom};
  // A pushed or disabled box takes the face colour, and a normal one the window colour.
  FillColour(dc, box, pushed || disabled ? face : GetSysColor(COLOR_WINDOW));
  FrameColour(dc, box, ShadeColour(face, 0x404040, false), 1);
  SetBkMode(dc, TRANSPARENT);
  if (checked_) {
    const COLORREF ink = GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
    // The negative height asks for a character height of side - 2, so the glyph fits inside the
    // box frame.
    HFONT marlett = CreateFontA(-(side - 2), 0, 0, 0, FW_NORMAL, 0, 0, 0, SYMBOL_CHARSET, 0, 0, 0, 0, "Marlett");
    HGDIOBJ old = SelectObject(dc, marlett);
    char face[LF_FACESIZE] = {};
    // CreateFontA may substitute another face when Marlett is absent. The name actually selected
    // decides between the glyph and the drawn lines.
    GetTextFaceA(dc, LF_FACESIZE, face);
    if (TextEqualsIgnoreCase(face, "Marlett")) {
      SetTextColor(dc, ink);
      // On Windows XP or later the glyph is drawn one pixel higher.
      const int raise = GetOsInfo().WinNTProduct >= osWinXP ? 1 : 0;
      RECT glyph = box;
      OffsetRect(&glyph, 0, -raise);
      DrawTextA(dc, "a", 1, &glyph, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else {
      // Without the symbol font the tick is drawn as lines.
      HPEN pen = CreatePen(PS_SOLID, 2, ink);
      HGDIOBJ oldPen = SelectObject(dc, pen);
      // Example with side 16 and box at 0,0: the tick goes through (4,8), (6,11) and (12,4).
      const POINT tick[3] = {{box.left + side / 4, box.top + side / 2},
                             {box.left + side * 2 / 5, box.bottom - side / 4 - 1},
                             {box.right - side / 4, box.top + side / 4}};
      Polyline(dc, tick, 3);
      SelectObject(dc, oldPen);
      DeleteObject(pen);
    }
    // The Marlett font is deselected before it is deleted, so the DC never holds a deleted font.
    SelectObject(dc, old);
    DeleteObject(marlett);
  }
  // The caption always uses an 11-pixel Tahoma font, not the page font.
  HFONT tahoma = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
  HGDIOBJ old = SelectObject(dc, tahoma);
  RECT text{box.right + 4, r.top, r.right, r.bottom};
  // A disabled caption first gets a white copy one pixel down and right, under the grey text.
  if (disabled) {
    RECT shadow = text;
    OffsetRect(&shadow, 1, 1);
    SetTextColor(dc, RGB(255, 255, 255));
    DrawTextA(dc, caption_.c_str(), -1, &shadow, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
  DrawTextA(dc, caption_.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (state & ODS_FOCUS) {
    RECT focus = text;
    // DT_CALCRECT shrinks the rectangle to the caption's width. The focus frame then spans the
    // full item height and 1 pixel more on each side.
    DrawTextA(dc, caption_.c_str(), -1, &focus, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    focus.top = r.top;
    focus.bottom = r.bottom;
    InflateRect(&focus, 1, 0);
    DrawFocusRect(dc, &focus);
  }
  SelectObject(dc, old);
  DeleteObject(tahoma);
}

// --- image --------------------------------------------------------------------

void* TNVImage::FindInterface(REFIID iid) {
  if (iid == IID_INVImage) return static_cast<INVImage*>(this);
  return TNVItem::FindInterface(iid);
}

bool TNVImage::ApplyProperty(const std::string& name, const std::string& value) {
  // Negative sizes are clamped to 0, which Measure reads as "use the bitmap's own size".
  if (name == "Width") width_ = std::max(0, PropertyInt(value));
  else if (name == "Height") height_ = std::max(0, PropertyInt(value));
  else if (name == "File") file_ = value;
  else if (name == "Clickable") clickable_ = PropertyFlag(value);
  else if (name == "Border") border_ = PropertyFlag(value);
  else return TNVItem::ApplyProperty(name, value);
  return true;
}

void TNVImage::Measure(HDC, int pageWidth) {
  // The file is loaded once, on the first Measure that has no bitmap yet.
  if (!bitmap_ && !file_.empty()) bitmap_ = BitmapFromFile(file_);
  int width = width_, height = height_;
  // A zero size takes the bitmap's size, or 32 pixels when there is no bitmap.
  if (width == 0) width = bitmap_ ? bitmap_->PixelWidth() : 32;
  if (height == 0) height = bitmap_ ? bitmap_->PixelHeight() : 32;
  const int frame = 2 * FrameSide();
  // Example: a page width of 400 and a frame of 6 cap the width at 352. The height is capped at a
  // third of the screen, and neither size goes below 1.
  width = std::max(1, std::min(width, pageWidth - frame - 42));
  height = std::max(1, std::min(height, GetSystemMetrics(SM_CYSCREEN) / 3));
  // The bitmap is resampled to the final size. If resampling yields nothing, the old bitmap is
  // kept.
  if (bitmap_ && (bitmap_->PixelWidth() != width || bitmap_->PixelHeight() != height)) {
    NVRef<INVBitmap> zoomed = bitmap_->ResampledCopy(width, height);
    if (zoomed) bitmap_ = zoomed;
  }
  // The final size is written back, so later Measure calls start from it rather than from the
  // Width and Height properties.
  width_ = width;
  height_ = height;
  rect_ = {0, 0, width + frame, height + frame};
}

void TNVImage::PlaceItem(int x, int& y, HDC dc) { TNVItem::PlaceItem(x, y, dc); }

void TNVImage::ChangeImageBitmap(const NVRef<INVBitmap>& bitmap) {
  bitmap_ = bitmap;
  const int innerWidth = Width() - 2 * FrameSide(), innerHeight = Height() - 2 * FrameSide();
  // Only a bitmap larger than the inner area is shrunk. A smaller one is drawn as it is, and
  // PaintBackground fills the rest.
  if (bitmap_ && innerWidth > 0 && innerHeight > 0 &&
      (bitmap_->PixelWidth() > innerWidth || bitmap_->PixelHeight() > innerHeight)) {
    NVRef<INVBitmap> zoomed = bitmap_->ResampledCopy(innerWidth, innerHeight);
    if (zoomed) bitmap_ = zoomed;
  }
  Invalidate();
}

void TNVImage::PaintBackground(HDC dc) {
  RECT r = rect_;
  // A clickable image gets a 2-pixel pale frame. The 3-pixel inset leaves a 1-pixel gap inside it.
  if (clickable_) {
    FrameColour(dc, r, PaleFace(), 2);
    InflateRect(&r, -3, -3);
  }
  if (border_) {
    FrameColour(dc, r, GetSysColor(COLOR_WINDOWTEXT), 1);
    InflateRect(&r, -1, -1);
  }
  if (!bitmap_) {
    FillColour(dc, r, GetSysColor(COLOR_BTNFACE));
    return;
  }
  bitmap_->DrawTo(dc, r.left, r.top);
  const int right = r.left + bitmap_->PixelWidth(), bottom = r.top + bitmap_->PixelHeight();
  // The bitmap is drawn at the top left. The uncovered strip on the right and the one below are
  // filled with face colour. The bottom strip stops where the right strip starts, so no area is
  // painted twice.
  if (right < r.right) FillColour(dc, RECT{right, r.top, r.right, r.bottom}, GetSysColor(COLOR_BTNFACE));
  if (bottom < r.bottom) FillColour(dc, RECT{r.left, bottom, std::min<LONG>(right, r.right), r.bottom}, GetSysColor(COLOR_BTNFACE));
}

}  // namespace crashkit
