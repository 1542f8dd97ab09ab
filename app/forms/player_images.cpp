/*
 * Loads the PLAYERIMAGES bitmap strip from the program's resources and cuts its first two 20-pixel
 * squares into separate 32-bit pictures for the play and stop buttons, with the mask colour
 * replaced by the button face colour. CutPicture makes one picture; LoadPlayerImages owns the
 * strip and its device contexts and frees them before it hands over the pictures.
 */
#include "forms/player_images.h"

#include <windows.h>

#include <vector>

namespace {

constexpr int kImageSize = 20;
constexpr COLORREF kMaskColour = RGB(0xFF, 0x00, 0xFF);  // where no drawing is

// Picture `index` of the strip, the mask colour turned into the button
// face's. The buttons keep their pictures for the program's life.
HBITMAP CutPicture(HDC screen, HDC strip, int index) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kImageSize;
  info.bmiHeader.biHeight = -kImageSize;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!picture) return nullptr;
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, picture);
  BitBlt(dc, 0, 0, kImageSize, kImageSize, strip, index * kImageSize, 0, SRCCOPY);
  // The pixels are next read straight from the DIB's memory, so GDI's batched BitBlt must have
  // finished first.
  GdiFlush();
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // Pixels of a 32-bit DIB sit in memory as 0x00RRGGBB, so both colours are packed that way; the
  // test masks off the top byte.
  const DWORD faceBits = DWORD(GetRValue(face)) << 16 | DWORD(GetGValue(face)) << 8 | GetBValue(face);
  const DWORD maskBits = DWORD(GetRValue(kMaskColour)) << 16 | DWORD(GetGValue(kMaskColour)) << 8 | GetBValue(kMaskColour);
  auto* pixel = static_cast<DWORD*>(bits);
  for (int i = 0; i < kImageSize * kImageSize; ++i)
    if ((pixel[i] & 0xFFFFFF) == maskBits) pixel[i] = faceBits;
  SelectObject(dc, old);
  DeleteDC(dc);
  return picture;
}

}  // namespace

bool LoadPlayerImages(classlib::TBitBtn& play, classlib::TBitBtn& stop) {
  HBITMAP strip = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), L"PLAYERIMAGES", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!strip) return false;
  HDC screen = GetDC(nullptr);
  HDC stripDc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(stripDc, strip);
  HBITMAP playPicture = CutPicture(screen, stripDc, 0);
  HBITMAP stopPicture = CutPicture(screen, stripDc, 1);
  SelectObject(stripDc, old);
  DeleteDC(stripDc);
  ReleaseDC(nullptr, screen);
  DeleteObject(strip);
  // If either cut failed, neither button is given a picture, and the one that was made is freed.
  if (!playPicture || !stopPicture) {
    if (playPicture) DeleteObject(playPicture);
    if (stopPicture) DeleteObject(stopPicture);
    return false;
  }
  play.SetGlyph(playPicture);
  stop.SetGlyph(stopPicture);
  return true;
}
