// What every assistant item shares: properties, its child window, enabling,
// focus, the gap to the next item, and the colour helpers of the page.
#include <algorithm>
#include <cstdlib>

#include "assistant.h"
#include "text/string_routines.h"

namespace crashkit {

COLORREF ShadeColour(COLORREF colour, COLORREF difference, bool lighten) {
  // Shifts 0, 8 and 16 reach the three colour bytes in turn. Each byte moves by the matching byte
  // of difference and is clipped to 0..255, and every clip is counted.
  auto shade = [&](bool up, int& clipped) {
    COLORREF out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int c = (colour >> shift) & 0xFF, d = (difference >> shift) & 0xFF;
      int v = up ? c + d : c - d;
      if (v > 255 || v < 0) ++clipped, v = v > 255 ? 255 : 0;
      out |= static_cast<COLORREF>(v) << shift;
    }
    return out;
  };
  int clipped = 0;
  const COLORREF wanted = shade(lighten, clipped);
  // If two or more channels clip, the colour is shaded the other way instead. Example: lightening
  // 0xFFFFFF by 0x101010 clips all three channels, so 0xEFEFEF is returned.
  if (clipped < 2) return wanted;
  int unused = 0;
  return shade(!lighten, unused);
}

void DrawHaloText(HDC dc, int x, int y, const std::string& text, COLORREF colour) {
  const int mode = SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  // White copies at the eight neighbouring offsets form a halo, and the coloured text is drawn on
  // top. Only the background mode is restored afterwards.
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      if (dx || dy) TextOutA(dc, x + dx, y + dy, text.c_str(), static_cast<int>(text.size()));
  SetTextColor(dc, colour);
  TextOutA(dc, x, y, text.c_str(), static_cast<int>(text.size()));
  SetBkMode(dc, mode);
}

bool PropertyFlag(const std::string& value) {
  // Only "1", "yes" and "true" (in any case) count as set. Empty text, "0" and anything else count
  // as cleared.
  return value == "1" || TextEqualsIgnoreCase(value, "yes") || TextEqualsIgnoreCase(value, "true");
}

// atoi turns non-numeric text into 0.
int PropertyInt(const std::string& value) { return std::atoi(value.c_str()); }

NVRef<TNVItem> TNVItem::Create(const std::string& className, TNVForm* page, const std::string& name) {
  if (className == "TNVButton") return NVRef<TNVItem>(new TNVButton(page, name));
  if (className == "TNVLabel") return NVRef<TNVItem>(new TNVLabel(page, name));
  if (className == "TNVEdit") return NVRef<TNVItem>(new TNVEdit(page, name));
  if (className == "TNVCheckBox") return NVRef<TNVItem>(new TNVCheckBox(page, name));
  if (className == "TNVImage") return NVRef<TNVItem>(new TNVImage(page, name));
  // An unknown class name yields an empty reference.
  return {};
}

void* TNVItem::FindInterface(REFIID iid) {
  // IUnknown and INVItem return the same pointer. Derived items check their own interface first
  // and then fall back here.
  if (iid == IID_IUnknown || iid == IID_INVItem) return static_cast<INVItem*>(this);
  if (iid == IID_INVItemEx) return static_cast<INVItemEx*>(this);
  return nullptr;
}

bool TNVItem::ApplyProperty(const std::string& name, const std::string& value) {
  // Unknown names reach the final branch and return false, which ends every derived ApplyProperty
  // chain.
  if (name == "Spacing") spacing_ = PropertyInt(value);
  else if (name == "Enabled") enabled_ = PropertyFlag(value);
  else if (name == "OutputType") outputType_ = FindTextRange("ownSection", value, 1, static_cast<int>(value.size())) > 0 ? 1 : 0;
  else if (name == "OutputName") outputName_ = value;
  else return false;
  return true;
}

void TNVItem::ChangeEnabled(bool enabled) {
  enabled_ = enabled;
  // The item's own flag and the forced disabling are kept apart, so lifting the force restores the
  // item's own state.
  if (window_) EnableWindow(window_, enabled_ && !forceDisabled_);
}

void TNVItem::ChangeForceDisabled(bool disabled) {
  forceDisabled_ = disabled;
  // Re-applies the item's own enabled state, now combined with the new force flag.
  ChangeEnabled(enabled_);
}

void TNVItem::FocusItem() {
  if (!window_) return;
  SetFocus(window_);
  // An edit selects all of its text when it gets focus.
  if (Kind() == TNVItemKind::edit) SendMessageA(window_, EM_SETSEL, 0, -1);
}

bool TNVItem::Focusable() const {
  return window_ && tabStop_ && IsWindowVisible(window_) && IsWindowEnabled(window_);
}

void TNVItem::PlaceItem(int x, int& y, HDC) {
  // Moves rect_ so its top left lands on (x, y). Example: a 20-pixel-high item at y 10 with a gap
  // of 6 leaves y at 36.
  OffsetRect(&rect_, x - rect_.left, y - rect_.top);
  y = rect_.bottom + GapAfter(this);
}

void TNVItem::MakeWindow(const char* className, const std::string& text, DWORD style, const RECT& at) {
  HWND parent = page_ ? page_->FormWindowHandle() : nullptr;
  // The control ID is 100 + index_. There is no parent window when the item has no page.
  window_ = CreateWindowExA(0, className, text.c_str(), WS_CHILD | style | (tabStop_ ? WS_TABSTOP : 0), at.left,
                            at.top, at.right - at.left, at.bottom - at.top, parent,
                            reinterpret_cast<HMENU>(static_cast<uintptr_t>(100 + index_)), GetModuleHandleA(nullptr),
                            nullptr);
  // If creation fails, window_ stays null and the item simply has no control.
  if (!window_) return;
  // The control is created hidden, disabled if needed and given the page font, and only then
  // shown.
  if (!enabled_ || forceDisabled_) EnableWindow(window_, FALSE);
  if (page_ && page_->Font()) SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(page_->Font()), FALSE);
  ShowWindow(window_, SW_SHOW);
}

void TNVItem::Invalidate() {
  if (page_ && page_->FormWindowHandle()) {
    RECT r = rect_;
    // The 3-pixel margin also repaints frames drawn outside rect_, such as the focused edit's
    // outer line.
    InflateRect(&r, 3, 3);
    InvalidateRect(page_->FormWindowHandle(), &r, TRUE);
  }
}

int TNVItem::GapAfter(const TNVItem* item) {
  // An explicit Spacing value wins over every rule below.
  if (item->spacing_ != 0) return item->spacing_;
  const TNVItem* next = item->next_;
  // A following item with index 0 is treated like having no following item.
  if (!next || next->index_ == 0) return 0;  // the last item
  if (item->IsHeadLabel()) return 4;
  const TNVItemKind kind = item->Kind();
  if (next->Kind() == kind) {
    switch (kind) {
      case TNVItemKind::button: return 4;
      case TNVItemKind::edit: return 6;
      default: return 8;
    }
  }
  const TNVItem* afterNext = next->next_;
  // A head label between two items of the same kind, with a head label before the first of them,
  // gets a gap of 8 instead of 12.
  if (next->IsHeadLabel() && item->prev_ && item->prev_->IsHeadLabel() && afterNext && afterNext->index_ != 0 &&
      afterNext->Kind() == kind)
    return 8;
  return 12;
}

// --- button -----------------------------------------------------------------

namespace {

SIZE TextSize(HDC dc, const std::string& text) {
  SIZE size{};
  // Empty text is measured as one space to get a line height, and its width is then set to 0.
  if (!dc || !GetTextExtentPoint32A(dc, text.empty() ? " " : text.c_str(), text.empty() ? 1 : static_cast<int>(text.size()), &size))
    return SIZE{0, 13};
  if (text.empty()) size.cx = 0;
  return size;
}

}  // namespace

void* TNVButton::FindInterface(REFIID iid) {
  if (iid == IID_INVButton) return static_cast<INVButton*>(this);
  return TNVItem::FindInterface(iid);
}

bool TNVButton::ApplyProperty(const std::string& name, const std::string& value) {
  if (name == "MinWidth") minWidth_ = std::max(0, PropertyInt(value));
  else if (name == "Caption") caption_ = value;
  else if (name == "NoOwnerDraw") noOwnerDraw_ = PropertyFlag(value);
  else if (name == "Visible") invisible_ = !PropertyFlag(value);
  else return TNVItem::ApplyProperty(name, value);
  return true;
}

void TNVButton::ChangeButtonCaption(const std::string& caption) {
  caption_ = caption;
  if (window_) SetWindowTextA(window_, ButtonCaption().c_str());
}

void TNVButton::Measure(HDC dc, int) {
  const SIZE text = TextSize(dc, ButtonCaption());
  // Example: a caption 30 pixels wide gives max(62, 70, minWidth_), so at least 70 pixels.
  const int width = std::max({static_cast<int>(text.cx) + 32, 70, minWidth_});
  rect_ = {0, 0, width, text.cy + 10};
}

void TNVButton::PlaceItem(int x, int& y, HDC dc) {
  TNVItem::PlaceItem(x, y, dc);
  // An invisible button is still laid out but gets no window.
  if (!invisible_) MakeWindow("Button", ButtonCaption(), BS_PUSHBUTTON | BS_NOTIFY, rect_);
}

void TNVButton::MeasurePageButton(HDC ownerDrawnDc, HDC plainDc) {
  if (invisible_) {
    rect_ = {0, 0, 0, 0};
    return;
  }
  // Text is measured with the device context that matches how the button will be drawn.
  const SIZE text = TextSize(IsOwnerDrawn() ? ownerDrawnDc : plainDc, ButtonCaption());
  int width, height;
  if (IsOwnerDrawn()) {
    // Owner-drawn page buttons are 32 pixels high and at least 85 wide, plain ones 23 high and at
    // least 75 wide. MinWidth can widen either.
    width = std::max(static_cast<int>(text.cx) + 20, 85);
    height = 32;
  } else {
    width = std::max(static_cast<int>(text.cx) + 20, 75);
    height = 23;
  }
  rect_ = {0, 0, std::max(width, minWidth_), height};
}

void TNVButton::PlacePageButton(int x, int y) {
  // The rectangle is moved even for invisible buttons, which get no window.
  OffsetRect(&rect_, x - rect_.left, y - rect_.top);
  if (invisible_) return;
  MakeWindow("Button", ButtonCaption(), (IsOwnerDrawn() ? BS_OWNERDRAW : BS_PUSHBUTTON) | BS_NOTIFY, rect_);
}

void TNVButton::DrawOwnerItem(HDC dc, UINT state, const RECT& r) {
  static const COLORREF kFrame[3] = {0x80A080, 0xA08080, 0x8080A0};
  static const COLORREF kStep[3] = {0x020102, 0x010202, 0x020201};
  // index_ is clamped to 0..2 to pick one of the three frame and step colours.
  const int k = std::min(std::max(index_, 0), 2);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  HFONT font = CreateFontA(-15, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  // If Arial cannot be created, the stock GUI font is selected instead, and only a created font is
  // deleted at the end.
  HGDIOBJ oldFont = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  auto fill = [&](const RECT& area, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &area, brush);
    DeleteObject(brush);
  };
  auto line = [&](int left, int right, int y, COLORREF colour) { fill(RECT{left, y, right, y + 1}, colour); };
  const std::string caption = ButtonCaption();
  const SIZE text = TextSize(dc, caption);
  const int tx = (r.left + r.right - text.cx) / 2, ty = (r.top + r.bottom - text.cy) / 2;
  RECT inner = r;
  InflateRect(&inner, -2, -2);
  SetBkMode(dc, TRANSPARENT);
  if (state & ODS_DISABLED) {
    fill(r, face);
    fill(inner, ShadeColour(face, 0x101010, true));
    SetTextColor(dc, ShadeColour(face, 0x141414, false));
    TextOutA(dc, tx, ty, caption.c_str(), static_cast<int>(caption.size()));
  } else if (state & ODS_SELECTED) {
    fill(r, GetSysColor(COLOR_WINDOWTEXT));
    COLORREF colour = 0;
    // Example for k = 0: 0x060606 - 0x060306 = 0x000300, so only green rises, by 3 per row, from
    // black at the bottom row upwards.
    const COLORREF grow = 0x060606 - 3 * kStep[k];
    for (int y = r.bottom - 3; y >= r.top + 2; --y) {
      line(r.left + 2, r.right - 2, y, colour);
      colour += grow;
    }
    HPEN pen = CreatePen(PS_DOT, 1, kFrame[k]);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, r.left + 3, r.top + 3, r.right - 3, r.bottom - 3);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    SetTextColor(dc, GetSysColor(COLOR_WINDOW));
    TextOutA(dc, tx, ty, caption.c_str(), static_cast<int>(caption.size()));
  } else {
    fill(r, GetSysColor(COLOR_BTNSHADOW));
    fill(inner, face);
    COLORREF colour = 0xFFFFFF;
    int n = 0;
    // The gradient starts at white and drops by kStep[k] every second row.
    for (int y = r.top + 3; y <= r.bottom - 4; ++y, ++n) {
      line(r.left + 3, r.right - 3, y, colour);
      if (n % 2 == 1) colour -= kStep[k];
    }
    DrawHaloText(dc, tx, ty, caption, GetSysColor(COLOR_WINDOWTEXT));
  }
  // Disabled buttons get no focus frame. Otherwise the frame sits 4 pixels inside the button.
  if ((state & ODS_FOCUS) && !(state & ODS_DISABLED)) {
    RECT focus = r;
    InflateRect(&focus, -4, -4);
    DrawFocusRect(dc, &focus);
  }
  SelectObject(dc, oldFont);
  if (font) DeleteObject(font);
}

// --- label --------------------------------------------------------------------

void* TNVLabel::FindInterface(REFIID iid) {
  if (iid == IID_INVLabel) return static_cast<INVLabel*>(this);
  return TNVItem::FindInterface(iid);
}

bool TNVLabel::ApplyProperty(const std::string& name, const std::string& value) {
  if (name == "Caption") caption_ = value;
  else return TNVItem::ApplyProperty(name, value);
  return true;
}

void TNVLabel::ChangeLabelCaption(const std::string& caption) {
  caption_ = caption;
  if (window_) SetWindowTextA(window_, LabelCaption().c_str());
}

void TNVLabel::Measure(HDC dc, int pageWidth) {
  const std::string caption = LabelCaption();
  // Text wraps at the page width less 46 pixels, and never at less than 1 pixel.
  RECT r{0, 0, std::max(pageWidth - 46, 1), 0};
  RECT one{0, 0, 0, 0};
  // If measuring fails or there is no device context, the label counts as 0 wide and 13 high.
  if (!dc || !DrawTextA(dc, caption.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX)) r = {0, 0, 0, 13};
  if (dc) DrawTextA(dc, "Gg", -1, &one, DT_CALCRECT | DT_SINGLELINE);
  // The label counts as one line when it is no taller than one "Gg" line. Without a context, one
  // stays 0 high, so oneLine_ is false.
  oneLine_ = r.bottom - r.top <= one.bottom - one.top;
  rect_ = r;
}

bool TNVLabel::IsHeadLabel() const {
  const std::string& c = caption_.empty() ? name_ : caption_;
  // A head label is a one-line label ending in ':' or '?'. When the caption is empty, name_ is
  // tested instead.
  return oneLine_ && !c.empty() && (c.back() == ':' || c.back() == '?');
}

void TNVLabel::PlaceItem(int x, int& y, HDC dc) {
  // Moves the label 2 pixels up. Since y is then derived from the label's bottom, the following
  // item also starts 2 pixels higher.
  y -= 2;
  TNVItem::PlaceItem(x, y, dc);
  // The window gets the whole line width: a control may measure a pixel
  // wider than the context did and would wrap the last word out of sight.
  RECT at = rect_;
  if (page_) at.right = std::max<LONG>(at.right, at.left + page_->Width() - 46);
  MakeWindow("Static", LabelCaption(), SS_LEFT | SS_NOPREFIX, at);
}

}  // namespace crashkit
