// Tonwick.exe's player buttons as a user sees them: the pictures they show
// on the screen, and the hints they give under the mouse.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screen_pixels.h"
#include "test_support.h"
#include "tonwick_driver.h"

namespace {

using namespace tonwickdriver;

// Dark pixels inside the button, away from its frame: what its picture draws.
int DarkPixels(HWND button, const std::string& pixels) {
  RECT r{};
  GetWindowRect(button, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (pixels.size() != size_t(width) * height * 4) return 0;
  int dark = 0;
  for (int y = 4; y < height - 4; ++y)
    for (int x = 4; x < width - 4; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(pixels.data()) + (size_t(y) * width + x) * 4;
      dark += p[0] + p[1] + p[2] < 3 * 0x80;
    }
  return dark;
}

// The text of the process's shown hint window, empty while none shows.
std::wstring ShownHint(const Tonwick& tonwick) {
  for (HWND window : TopWindows(tonwick.Id()))
    if (IsWindowVisible(window) && ClassOf(window).find(L"Hint") != std::wstring::npos) return TextOf(window);
  return {};
}

// The text of the process's hint window once the mouse rests on `control`.
// The mouse first leaves for a corner until no hint shows, so the hint read
// is the control's own, not the one before it.
std::wstring HintOver(const Tonwick& tonwick, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  SetCursorPos(0, 0);
  WaitFor([&] { return ShownHint(tonwick).empty(); }, 10000);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  std::wstring hint;
  WaitFor(
      [&] {
        hint = ShownHint(tonwick);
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

  const std::string play = testsupport::ScreenPixels(buttons[0]), stop = testsupport::ScreenPixels(buttons[1]);
  const int playDark = DarkPixels(buttons[0], play), stopDark = DarkPixels(buttons[1], stop);
  // A blank button has no dark pixel inside its frame.
  EXPECT_GT(playDark, 30) << "Play shows no picture";
  EXPECT_GT(stopDark, 30) << "Stop shows no picture";
  EXPECT_TRUE(play != stop) << "Play and Stop show the same picture";
  // A 12 x 12 square covers more than the triangle of the same height.
  EXPECT_GT(stopDark, playDark);

  // The hint names the action, with its key as the class library adds it.
  EXPECT_EQ(HintOver(tonwick, buttons[0]), L"Play (F9)");
  EXPECT_EQ(HintOver(tonwick, buttons[1]), L"Stop (F10)");
}

}  // namespace
