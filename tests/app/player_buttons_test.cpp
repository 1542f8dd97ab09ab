// Tonwick.exe's player buttons as a user sees them: the pictures they show
// on the screen, and the hints they give under the mouse.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "tonwick_driver.h"

namespace {

using namespace tonwickdriver;

// The visible pixels of a window, read from the screen (0x00RRGGBB).
std::vector<DWORD> ScreenPixels(HWND window, int& width, int& height) {
  RECT r{};
  GetWindowRect(window, &r);
  width = r.right - r.left;
  height = r.bottom - r.top;
  std::vector<DWORD> pixels(size_t(width) * height);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  GetDIBits(memory, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  for (DWORD& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// Dark pixels inside the button, away from its frame: what its picture draws.
int DarkPixels(const std::vector<DWORD>& pixels, int width, int height) {
  int dark = 0;
  for (int y = 4; y < height - 4; ++y)
    for (int x = 4; x < width - 4; ++x) {
      const DWORD p = pixels[size_t(y) * width + x];
      dark += (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF) < 3 * 0x80;
    }
  return dark;
}

// The text of the process's hint window once the mouse rests on `control`.
std::wstring HintOver(const Tonwick& tonwick, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  SetCursorPos(0, 0);
  Sleep(100);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  std::wstring hint;
  WaitFor(
      [&] {
        for (HWND window : TopWindows(tonwick.Id()))
          if (ClassOf(window).find(L"Hint") != std::wstring::npos) hint = TextOf(window);
        return !hint.empty();
      },
      10000);
  return hint;
}

TEST(PlayerButtons, PlayShowsATriangleAndStopASquareWithTheirHints) {
  Tonwick tonwick;
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  SetForegroundWindow(tonwick.main);
  ASSERT_TRUE(tonwick.ShowTab(1));
  std::vector<HWND> buttons;
  for (HWND child : Children(tonwick.main))
    if (ClassOf(child) == L"TBitBtn" && IsWindowVisible(child)) buttons.push_back(child);
  ASSERT_EQ(buttons.size(), 2u) << "the Media Player tab shows no two picture buttons";
  // Play stands left of Stop.
  RECT a{}, b{};
  GetWindowRect(buttons[0], &a);
  GetWindowRect(buttons[1], &b);
  if (a.left > b.left) std::swap(buttons[0], buttons[1]);
  Screenshot("-player-tab");

  int width = 0, height = 0;
  const std::vector<DWORD> play = ScreenPixels(buttons[0], width, height);
  const std::vector<DWORD> stop = ScreenPixels(buttons[1], width, height);
  const int playDark = DarkPixels(play, width, height), stopDark = DarkPixels(stop, width, height);
  // A blank button has no dark pixel inside its frame.
  EXPECT_GT(playDark, 30) << "Play shows no picture";
  EXPECT_GT(stopDark, 30) << "Stop shows no picture";
  EXPECT_NE(play, stop) << "Play and Stop show the same picture";
  // A 12 x 12 square covers more than the triangle of the same height.
  EXPECT_GT(stopDark, playDark);

  // The hint names the action, with its key as the class library adds it.
  EXPECT_EQ(HintOver(tonwick, buttons[0]), L"Play (F9)");
  EXPECT_EQ(HintOver(tonwick, buttons[1]), L"Stop (F10)");
}

}  // namespace
