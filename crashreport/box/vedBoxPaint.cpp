// Drawing of the exception box: its owner-drawn buttons (flat or classic
// look, the countdown line, the press and focus fades), their small icons
// blended from the settings module's bitmaps, and the separator line.
#include <windows.h>

#include <algorithm>

#include "vedExceptionBox.h"

namespace crashreport {

namespace {

// Bitmap resource names. DrawIcon looks one up by the index each button keeps in GWLP_USERDATA, up
// to kBigIcon.
const char* const kIconNames[] = {"MEISEND",    "MEISAVE",  "MEIPRINT",          "MEISHOW", "MEICONTINUE",
                                  "MEIRESTART", "MEICLOSE", "MEICANTCONTINUE", "MEIBIG"};
// Hover lightening: 0x10 is added to each of red, green and blue.
constexpr uint32_t kColorShift = 0x101010;

// For each channel, k parts of b and of minus k parts of a, truncated. Mix(black, white, 1, 4)
// gives 63 in each channel.
COLORREF Mix(COLORREF a, COLORREF b, int k, int of) {
  const auto channel = [&](int shift) {
    const int x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    return static_cast<COLORREF>((x * (of - k) + y * k) / of) << shift;
  };
  return channel(0) | channel(8) | channel(16);
}

// Lightened by the shift, or darkened when two or more channels would
// overflow.
COLORREF Shifted(COLORREF color, uint32_t shift) {
  // Example: RGB(250, 250, 10) with 0x101010. Red and green would pass 255, so all three channels
  // drop by 16, giving 234, 234 and 0 (clamped).
  int overflow = 0;
  for (int s : {0, 8, 16})
    if (((color >> s) & 0xFF) + ((shift >> s) & 0xFF) > 255) ++overflow;
  COLORREF out = 0;
  for (int s : {0, 8, 16}) {
    const int c = (color >> s) & 0xFF, d = (shift >> s) & 0xFF;
    out |= static_cast<COLORREF>(overflow >= 2 ? std::max(c - d, 0) : std::min(c + d, 255)) << s;
  }
  return out;
}

int ScreenBits() {
  HDC screen = GetDC(nullptr);
  const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  return bits;
}

void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) {
  // The old pen is selected back before the new one is deleted, because a pen still selected into
  // a DC must not be deleted.
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
  DeleteObject(pen);
}

}  // namespace

// Blends a 16x16 (or 32x32) bitmap resource over the background: 40 bytes
// of header, then size x size pixels of blue, green, red, alpha.
void TExceptionBox::DrawIcon(HDC dc, int index, int x, int y, int size, COLORREF background) {
  if (index < 0 || index > kBigIcon) return;
  HMODULE module = exception_->ModuleHandle();
  // Resource type 2 is RT_BITMAP.
  HRSRC found = FindResourceA(module, kIconNames[index], MAKEINTRESOURCEA(2));
  if (!found) return;
  const DWORD expected = 40 + static_cast<DWORD>(size * size * 4);
  // Only a resource of exactly header plus size x size x 4 bytes is used, so the loop below never
  // reads past it. The header is skipped, not read, so the pixels must already be in the target's
  // bottom-up row order.
  if (SizeofResource(module, found) != expected) return;
  HGLOBAL loaded = LoadResource(module, found);
  const auto* data = static_cast<const uint8_t*>(loaded ? LockResource(loaded) : nullptr);
  if (!data) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return;
  const uint8_t* source = data + 40;
  auto* target = static_cast<uint8_t*>(bits);
  const int back[3] = {GetBValue(background), GetGValue(background), GetRValue(background)};
  for (int p = 0; p < size * size; ++p) {
    // Alpha 0..255 becomes 1..256, so 255 copies the icon pixel exactly and 127 (a = 128) gives
    // half icon, half background.
    const int a = source[p * 4 + 3] + 1;
    for (int c = 0; c < 3; ++c) target[p * 4 + c] = static_cast<uint8_t>((back[c] * (256 - a) + source[p * 4 + c] * a) / 256);
    // The blended pixel is opaque and copied with SRCCOPY, so its alpha byte is unused.
    target[p * 4 + 3] = 0;
  }
  HDC source_dc = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source_dc, bitmap);
  BitBlt(dc, x, y, size, size, source_dc, 0, 0, SRCCOPY);
  SelectObject(source_dc, old);
  DeleteDC(source_dc);
  DeleteObject(bitmap);
}

// Below 15 bits per pixel no hover shift is applied.
uint32_t HoverShift(int bitsPerPixel) { return bitsPerPixel >= 15 ? kColorShift : 0; }

TButtonColors FlatButtonLook(bool focused, int bitsPerPixel) {
  if (focused) return {RGB(255, 255, 255), GetSysColor(COLOR_3DDKSHADOW), 0};
  return {RGB(0, 0, 0), GetSysColor(COLOR_BTNFACE), HoverShift(bitsPerPixel)};
}

TButtonColors FadeFrameLook(bool toFocused, int bitsPerPixel, int frame) {
  // The fade runs from the opposite state's look to the wanted one. The text fades without a
  // shift; the background fades towards the end look's shifted colour, and only the unfocused look
  // has a shift.
  const TButtonColors start = FlatButtonLook(!toFocused, bitsPerPixel), end = FlatButtonLook(toFocused, bitsPerPixel);
  return {FadeFrameColor(start.text, end.text, 0, frame), FadeFrameColor(start.background, end.background, end.shift, frame),
          0};
}

void TExceptionBox::DrawBoxButton(HWND button, HDC target, COLORREF textColor, COLORREF background, uint32_t shift,
                                  bool pressed, bool focused) {
  RECT client{};
  GetClientRect(button, &client);
  // Drawing goes into the shared button-sized DIB and is copied to the button at the end, so the
  // button never shows a half-drawn frame. The area is cut to what the DIB holds.
  const int width = std::min<int>(client.right, dibWidth_), height = std::min<int>(client.bottom, buttonHeight_);
  if (!memoryDc_ || !dib_ || width <= 0 || height <= 0) return;
  const bool ugly = exception_->UglyBtns();
  const bool deep = ScreenBits() >= 15;
  const bool isTimer = button == timerButton_ && timer_;
  // A disabled timer button gets half the shift. The mask clears the bit each channel's halving
  // pulls in from the channel above, so 0x101010 becomes 0x080808.
  if (shift && deep) background = Shifted(background, !IsWindowEnabled(button) && isTimer ? shift / 2 & 0x7F7F7F : shift);
  RECT area{0, 0, width, height};
  int inset = 0;
  if (ugly) {
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(memoryDc_, &area, brush);
    DeleteObject(brush);
    DrawFrameControl(memoryDc_, &area, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
    inset = 2;
  } else {
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(memoryDc_, &area, brush);
    DeleteObject(brush);
  }
  // The countdown line is one pixel in the frame colour at timerPosition_. On deep screens four
  // pixels on each side fade into the background: d = 1 is three quarters frame, d = 4 plain
  // background.
  if (isTimer && timerPosition_ >= 0) {
    const COLORREF frame = GetSysColor(ugly ? COLOR_3DDKSHADOW : COLOR_BTNFACE);
    const int p = timerPosition_;
    Line(memoryDc_, p, inset, p, height - inset, frame);
    if (deep)
      for (int d = 1; d <= 4; ++d) {
        const COLORREF c = Mix(frame, background, d, 4);
        Line(memoryDc_, p - d, inset, p - d, height - inset, c);
        Line(memoryDc_, p + d, inset, p + d, height - inset, c);
      }
  }
  if (ugly && focused) {
    RECT focus = area;
    InflateRect(&focus, -3, -3);
    DrawFocusRect(memoryDc_, &focus);
  }
  // This is the index set at creation, or the cannot-continue icon's index for a disabled continue
  // button.
  const int index = static_cast<int>(GetWindowLongPtrA(button, GWLP_USERDATA));
  DrawIcon(memoryDc_, index, inset + 3, inset + 3, 16, background);
  // Captions are cut to 30 characters.
  char caption[31] = {};
  GetWindowTextA(button, caption, sizeof caption);
  const int length = lstrlenA(caption);
  SIZE size{};
  GetTextExtentPoint32A(memoryDc_, caption, length, &size);
  // The text is centred in the room right of the icon. A width of 100 and a 40-pixel caption give
  // x = (104 - 40 - 35) / 2 + 27 = 41.
  const int x = (width + 4 - size.cx - 35) / 2 + 27, y = inset + 4;
  // Disabled text is drawn twice, white one pixel lower right and then dark shadow on top, for an
  // engraved look.
  if (!IsWindowEnabled(button)) {
    SetTextColor(memoryDc_, RGB(255, 255, 255));
    TextOutA(memoryDc_, x + 1, y + 1, caption, length);
    SetTextColor(memoryDc_, GetSysColor(COLOR_3DDKSHADOW));
  } else {
    SetTextColor(memoryDc_, textColor);
  }
  TextOutA(memoryDc_, x, y, caption, length);
  BitBlt(target, 0, 0, width, height, memoryDc_, 0, 0, SRCCOPY);
}

// Frame k (1..8) of a fade: start and end mixed in eighths, the hover shift
// applied to the end colour only.
COLORREF FadeFrameColor(COLORREF start, COLORREF end, uint32_t endShift, int frame) {
  return Mix(start, endShift ? Shifted(end, endShift) : end, frame, 8);
}

void TExceptionBox::FadeBoxButton(HWND button, bool toFocused) {
  const int bits = ScreenBits();
  HDC dc = GetDC(button);
  for (int k = 1; k <= 8; ++k) {
    // Eight frames 10 ms apart are drawn straight into the button's DC, not through WM_DRAWITEM.
    if (k > 1) Sleep(10);
    const TButtonColors frame = FadeFrameLook(toFocused, bits, k);
    DrawBoxButton(button, dc, frame.text, frame.background, 0, false, toFocused);
  }
  ReleaseDC(button, dc);
  // PressButton compares against this time to skip a fade within 200 ms of the last one.
  lastAnimation_ = GetTickCount();
}

void TExceptionBox::OnDrawItem(const DRAWITEMSTRUCT* draw) {
  if (!draw) return;
  // The big icon is a disabled owner-drawn button.
  if (draw->hwndItem == bigIcon_) {
    HBRUSH brush = GetSysColorBrush(COLOR_BTNFACE);
    FillRect(draw->hDC, &draw->rcItem, brush);
    DrawIcon(draw->hDC, kBigIcon, 0, 0, 32, GetSysColor(COLOR_BTNFACE));
    return;
  }
  HWND button = draw->hwndItem;
  if (ButtonIndex(button) < 0) return;
  const int index = ButtonIndex(button);
  const bool focused = (draw->itemState & ODS_FOCUS) != 0;
  // A focus change is found by comparing with the state the button was last drawn in.
  const bool changed = focused != drawnFocus_[index];
  drawnFocus_[index] = focused;
  // Another button taking the focus is the user's doing: the countdown
  // stops (as it does when the box loses the focus to another window).
  if (focused && button != focused_) {
    StopCountdown();
    focused_ = button;
  }
  // The classic look shows the pressed state and never fades.
  if (exception_->UglyBtns()) {
    DrawBoxButton(button, draw->hDC, RGB(0, 0, 0), GetSysColor(COLOR_BTNFACE), kColorShift,
                  (draw->itemState & ODS_SELECTED) != 0, focused);
    return;
  }
  // A fade runs only for a focus change on a shown box. It draws every frame itself, so nothing
  // more is drawn here.
  if (changed && IsWindowVisible(window_)) {
    FadeBoxButton(button, focused);
    return;
  }
  const TButtonColors look = FlatButtonLook(focused, ScreenBits());
  DrawBoxButton(button, draw->hDC, look.text, look.background, look.shift, false, focused);
}

void TExceptionBox::Paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  if (separatorY_ >= 0) {
    RECT client{};
    GetClientRect(window_, &client);
    const COLORREF from = GetSysColor(COLOR_BTNFACE), to = GetSysColor(COLOR_3DDKSHADOW);
    const int end = client.right - 6;
    // A gradient from button face to dark shadow, ending 6 pixels before the right edge. With a
    // client width of 300, x runs 0..293 and 293 is full shadow; std::max keeps the divisor at 1
    // or more.
    for (int x = 0; x < end; ++x) SetPixel(dc, x, separatorY_, Mix(from, to, x, std::max(end - 1, 1)));
  }
  EndPaint(window_, &paint);
}

}  // namespace crashreport
