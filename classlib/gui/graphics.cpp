/*
 * Converts colours to GDI values and builds the GDI font, brush and pen objects that a canvas
 * draws with. TFont, TBrush and TPen each create their handle on the first Handle() call and
 * delete it when a property that shapes it changes, so the next call rebuilds it from the current
 * fields. TCanvas::RequiredState selects all three into the device context and records the objects
 * it first displaced, so DeselectObjects can put them back before the context is swapped or the
 * canvas is destroyed. Every drawing method calls RequiredState first.
 */
#include "graphics.h"

namespace classlib {

// A value with the clSystemColor bit set carries a GetSysColor index in its low byte, so clBtnFace
// becomes GetSysColor(COLOR_BTNFACE); any other value is already a COLORREF and passes through
// unchanged.
COLORREF ColorToRGB(TColor color) {
  if (color & clSystemColor) return GetSysColor(color & 0xFF);
  return static_cast<COLORREF>(color);
}

// ---------------------------------------------------------------- TFont

TFont::TFont() {}

TFont::~TFont() { FreeHandle(); }

void TFont::FreeHandle() {
  if (handle_) DeleteObject(handle_);
  handle_ = nullptr;
}

// Dropping the cached HFONT makes the next Handle() call rebuild it from the new fields.
void TFont::Changed() {
  FreeHandle();
  if (OnChange) OnChange(this);
}

void TFont::Assign(TPersistent* source) {
  if (auto* font = dynamic_cast<TFont*>(source)) {
    // Assigning a font to itself returns before Changed, so no OnChange fires.
    if (font == this) return;
    name_ = font->name_;
    height_ = font->height_;
    style_ = font->style_;
    color_ = font->color_;
    charset_ = font->charset_;
    // All five fields are copied before the single Changed call, so listeners are told once and
    // see a consistent font.
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

// lstrcpynA copies at most LF_FACESIZE - 1 characters plus the terminator, so a longer name is cut
// off. Bold picks FW_BOLD and every other style FW_NORMAL.
HFONT TFont::Handle() {
  if (!handle_) {
    LOGFONTA lf{};
    lf.lfHeight = height_;
    lf.lfWeight = (style_ & FontStyleBit(fsBold)) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (style_ & FontStyleBit(fsItalic)) != 0;
    lf.lfUnderline = (style_ & FontStyleBit(fsUnderline)) != 0;
    lf.lfStrikeOut = (style_ & FontStyleBit(fsStrikeOut)) != 0;
    lf.lfCharSet = static_cast<BYTE>(charset_);
    lf.lfQuality = DEFAULT_QUALITY;
    lstrcpynA(lf.lfFaceName, name_.c_str(), LF_FACESIZE);
    handle_ = CreateFontIndirectA(&lf);
  }
  return handle_;
}

void TFont::SetName(const std::string& name) {
  if (name_ == name) return;
  name_ = name;
  Changed();
}

void TFont::SetHeight(int height) {
  if (height_ == height) return;
  height_ = height;
  Changed();
}

namespace {
int ScreenPixelsPerInch() {
  HDC dc = GetDC(nullptr);
  int ppi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  // A device that reports 0 or less falls back to 96 pixels per inch.
  return ppi > 0 ? ppi : 96;
}
}  // namespace

// The height is the negative character height in pixels, so the sign is flipped. At 96 ppi a
// height of -11 gives -MulDiv(-11, 72, 96) = -(-8) = 8 points.
int TFont::Size() const { return -MulDiv(height_, 72, ScreenPixelsPerInch()); }

// This reverses Size. 8 points at 96 ppi gives -MulDiv(8, 96, 72) = -11, because MulDiv rounds
// 10.67 up to 11.
void TFont::SetSize(int points) { SetHeight(-MulDiv(points, ScreenPixelsPerInch(), 72)); }

void TFont::SetStyle(TFontStyles style) {
  if (style_ == style) return;
  style_ = style;
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  // Colour is not part of LOGFONT, so the handle is kept and only OnChange fires. The canvas
  // applies the colour with SetTextColor.
  if (OnChange) OnChange(this);
}

void TFont::SetCharset(int charset) {
  if (charset_ == charset) return;
  charset_ = charset;
  Changed();
}

// ---------------------------------------------------------------- TBrush, TPen

TBrush::~TBrush() { FreeHandle(); }

void TBrush::FreeHandle() {
  if (handle_) DeleteObject(handle_);
  handle_ = nullptr;
}

void TBrush::Assign(TPersistent* source) {
  if (auto* brush = dynamic_cast<TBrush*>(source)) {
    // SetColor forces bsSolid, so the source's style is applied after it. The reverse order would
    // copy a clear brush as solid.
    SetColor(brush->color_);
    SetStyle(brush->style_);
    return;
  }
  TPersistent::Assign(source);
}

HBRUSH TBrush::Handle() {
  if (!handle_) {
    // A clear brush uses the stock NULL_BRUSH, which fills nothing.
    handle_ = style_ == bsClear ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)) : CreateSolidBrush(ColorToRGB(color_));
  }
  return handle_;
}

void TBrush::SetColor(TColor color) {
  // A new colour always makes the brush solid. The same colour on an already solid brush changes
  // nothing and fires no event.
  if (color_ == color && style_ == bsSolid) return;
  color_ = color;
  style_ = bsSolid;
  FreeHandle();
  if (OnChange) OnChange(this);
}

void TBrush::SetStyle(TBrushStyle style) {
  if (style_ == style) return;
  style_ = style;
  FreeHandle();
  if (OnChange) OnChange(this);
}

TPen::~TPen() {
  if (handle_) DeleteObject(handle_);
}

HPEN TPen::Handle() {
  // Every pen is solid and one pixel wide; only its colour varies.
  if (!handle_) handle_ = CreatePen(PS_SOLID, 1, ColorToRGB(color_));
  return handle_;
}

void TPen::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  if (handle_) DeleteObject(handle_);
  handle_ = nullptr;
}

// ---------------------------------------------------------------- TCanvas

TCanvas::TCanvas() {}

// Deselecting first puts the context's original objects back before the members' destructors
// delete the handles that were selected.
TCanvas::~TCanvas() { SetHandle(nullptr); }

HDC TCanvas::Handle() {
  // The base CreateHandle does nothing, so the result stays null unless a derived canvas supplies
  // a context.
  if (!dc_) CreateHandle();
  return dc_;
}

void TCanvas::DeselectObjects() {
  if (!dc_) return;
  if (oldFont_) SelectObject(dc_, oldFont_);
  if (oldBrush_) SelectObject(dc_, oldBrush_);
  if (oldPen_) SelectObject(dc_, oldPen_);
  // Clearing the saved objects lets the next RequiredState record the originals of whatever
  // context comes next.
  oldFont_ = oldBrush_ = oldPen_ = nullptr;
}

void TCanvas::SetHandle(HDC dc) {
  if (dc_ == dc) return;
  // The old context gets its original objects back before the canvas moves to the new one. The
  // canvas never releases or deletes either context.
  DeselectObjects();
  dc_ = dc;
}

void TCanvas::RequiredState() {
  HDC dc = Handle();
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, font_.Handle());
  // Only the first displaced object is saved. On later calls the object being replaced is the
  // canvas's own, and restoring that would leave it selected.
  if (!oldFont_) oldFont_ = old;
  old = SelectObject(dc, brush_.Handle());
  if (!oldBrush_) oldBrush_ = old;
  old = SelectObject(dc, pen_.Handle());
  if (!oldPen_) oldPen_ = old;
  SetTextColor(dc, ColorToRGB(font_.Color()));
  // A clear brush makes text and hatch backgrounds transparent; otherwise the brush colour becomes
  // the background colour.
  if (brush_.Style() == bsClear) {
    SetBkMode(dc, TRANSPARENT);
  } else {
    SetBkColor(dc, ColorToRGB(brush_.Color()));
  }
}

void TCanvas::FillRect(const RECT& rect) {
  RequiredState();
  ::FillRect(Handle(), &rect, brush_.Handle());
}

void TCanvas::FrameRect(const RECT& rect) {
  RequiredState();
  ::FrameRect(Handle(), &rect, brush_.Handle());
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
  RequiredState();
  ::Rectangle(Handle(), left, top, right, bottom);
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  RequiredState();
  ::TextOutA(Handle(), x, y, text.c_str(), static_cast<int>(text.size()));
}

void TCanvas::TextRect(const RECT& rect, int x, int y, const std::string& text) {
  RequiredState();
  UINT options = ETO_CLIPPED;
  // ETO_CLIPPED always clips output to the rect, and ETO_OPAQUE also fills the rect with the
  // background colour unless the brush is clear.
  if (brush_.Style() != bsClear) options |= ETO_OPAQUE;
  ::ExtTextOutA(Handle(), x, y, options, &rect, text.c_str(), static_cast<UINT>(text.size()), nullptr);
}

SIZE TCanvas::TextExtent(const std::string& text) {
  // The canvas's font is selected first, so the size is measured with that font.
  RequiredState();
  SIZE size{};
  GetTextExtentPoint32A(Handle(), text.c_str(), static_cast<int>(text.size()), &size);
  return size;
}

int TCanvas::DrawText(const std::string& text, RECT& rect, UINT format) {
  RequiredState();
  // Returns DrawTextA's text height, or 0 when it fails. With DT_CALCRECT in the format, rect is
  // adjusted to fit the text and nothing is drawn.
  return ::DrawTextA(Handle(), text.c_str(), static_cast<int>(text.size()), &rect, format);
}

}  // namespace classlib
