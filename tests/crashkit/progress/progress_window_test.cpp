/*
 * Drives the progress alert through its public calls and checks the real Win32 window it builds:
 * bar position, label text, styles, size, placement, owner disabling and the bitmap drawn on its
 * button. ProgressBarValue is checked first on its own with weighted-area cases, and the window
 * tests then expect the bar to show the same values. Helpers find the alert by window class and
 * caption, read its children by class, and pump the calling thread's queue so that posted work
 * reaches the window. Each test ends with Dismiss, so the next test's FindWindowA finds only its
 * own window.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <thread>

#include "progress/progress_alert.h"

using namespace crashkit;

namespace {

// Lets the window's own thread handle what was posted to it.
void Pump() {
  // PeekMessageA with a null window drains everything queued for this thread's windows without
  // blocking, so a test can process posted updates and then read the window back.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Pumps until the condition holds; false when it never does.
template <class Condition>
bool PumpUntil(Condition condition) {
  // At most 500 rounds of 10 ms, about five seconds; the condition is checked once more after the
  // loop, so a late success still counts.
  for (int i = 0; i < 500 && !condition(); ++i) {
    Pump();
    Sleep(10);
  }
  return condition();
}

// Finds the alert by its window class and caption; after ChangeTitle the lookup needs the new
// caption.
HWND AlertWindow(const char* title) { return FindWindowA("prgrAlertWndClass", title); }
HWND Child(HWND window, const char* cls) { return FindWindowExA(window, nullptr, cls, nullptr); }
// Reads the bar through PBM_GETPOS; the weighted cases below expect values on a 0 to 1000 scale.
int BarPosition(HWND alert) { return static_cast<int>(SendMessageA(Child(alert, PROGRESS_CLASSA), PBM_GETPOS, 0, 0)); }
std::string Text(HWND window) {
  // Captions longer than 255 characters come back cut; the tests use short ones.
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// Visible top-level window used as the alert's owner, so the tests can see that opening disables
// it and dismissing enables it again.
class ParentWindow {
 public:
  ParentWindow() {
    window_ = CreateWindowExA(0, "Static", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  ~ParentWindow() { DestroyWindow(window_); }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// The expected values fit bar = (start + weight × position / 1000) × 1000 / total, truncated, with
// position clamped to 0..1000 and a zero total giving 0: in the first case 600 + 100 × 500 / 1000
// = 650, and 650 × 1000 / 1100 = 590.
TEST(ProgressBarValue, MapsPositionsAcrossWeightedAreas) {
  struct Case {
    int64_t start, weight, total;
    int32_t position, bar;
  } cases[] = {
      {600, 100, 1100, 500, 590},   // third of the areas 500, 100, 100, 200, 200
      {0, 1000, 1000, 437, 437},    // a single area: bar = position
      {900, 200, 1100, 1000, 1000},
      {0, 0, 0, 500, 0},            // no weight at all
      {0, 1000, 1000, 5000, 1000},  // positions beyond the range are clamped
      {0, 1000, 1000, -20, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressBarValue(c.start, c.weight, c.total, c.position), c.bar)
        << c.start << " " << c.weight << " " << c.total << " " << c.position;
}

TEST(ProgressWindow, WeightedAreasDriveOneBar) {
  ParentWindow parent;
  ProgressAlertRef alert = NewProgressWindow("Tracing", nullptr, "");
  // The areas start at 0, 500, 600, 700, 900 and 1100 in a total weight of 1100; the trailing
  // empty area has no weight.
  for (int64_t weight : {500, 100, 100, 200, 200}) alert->AppendArea("area " + std::to_string(weight), weight);
  alert->AppendArea("", 0);
  ASSERT_TRUE(alert->Open(parent.get(), true));
  HWND window = AlertWindow("Tracing");
  ASSERT_NE(window, nullptr);
  // Opening with an owner disables the owner until Dismiss.
  EXPECT_FALSE(IsWindowEnabled(parent.get()));

  // Index 2 is the area that starts at 600, so position 500 gives the 590 of the first
  // ProgressBarValue case.
  alert->SelectArea(2);
  alert->MoveTo(500);
  EXPECT_EQ(BarPosition(window), 590);
  EXPECT_EQ(Text(Child(window, "Static")), "area 100");
  // An index equal to the area count lands on the last area, 5, which starts at 1100 of 1100, so
  // the bar is full even though that area has no weight.
  alert->SelectArea(6);
  EXPECT_EQ(alert->CurrentAreaIndex(), 5);
  EXPECT_EQ(BarPosition(window), 1000);
  EXPECT_EQ(Text(Child(window, "Static")), "area 200");  // the empty caption repeats the last one
  alert->SelectArea(7);                                  // beyond the areas: ignored
  EXPECT_EQ(alert->CurrentAreaIndex(), 5);

  // A second Open while the window exists returns false and builds no new window.
  EXPECT_FALSE(alert->Open(parent.get(), true));
  EXPECT_EQ(AlertWindow("Tracing"), window);

  alert->ChangeTitle("Sending");
  EXPECT_EQ(Text(window), "Sending");
  alert->Dismiss();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(IsWindowEnabled(parent.get()));
}

// With no areas the label shows a default text and the bar follows MoveTo directly; after
// ResetAreas, MoveTo still records the position but leaves the bar alone, and areas whose weights
// sum to zero leave it alone too.
TEST(ProgressWindow, NoAreasShowPleaseWaitAndZeroWeightsMoveNothing) {
  ProgressAlertRef alert = NewProgressWindow("Waiting", nullptr, "");
  // Opened without an owner and without activation.
  ASSERT_TRUE(alert->Open(nullptr, false));
  HWND window = AlertWindow("Waiting");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Text(Child(window, "Static")), "Please wait...");
  alert->MoveTo(437);
  EXPECT_EQ(BarPosition(window), 437);

  alert->ResetAreas();
  alert->MoveTo(800);  // no areas: the bar stays
  EXPECT_EQ(alert->CurrentPosition(), 800);
  EXPECT_EQ(BarPosition(window), 437);
  alert->AppendArea("nothing", 0);
  alert->AppendArea("", 0);
  alert->SelectArea(1);
  alert->MoveTo(900);  // no weight: the bar stays
  EXPECT_EQ(BarPosition(window), 437);
  alert->Dismiss();
}

// Runs once placed in the corner and once activated; each pass checks the extended styles, a
// caption with no system menu or sizing border, the exact class style, and the layout sums below.
TEST(ProgressWindow, SizePlacementAndStyles) {
  for (bool activate : {false, true}) {
    SCOPED_TRACE(activate ? "activated" : "in the corner");
    ProgressAlertRef alert = NewProgressWindow("Placed", nullptr, "");
    ASSERT_TRUE(alert->Open(nullptr, activate));
    HWND window = AlertWindow("Placed");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & (WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | WS_EX_TOOLWINDOW),
              WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME), WS_CAPTION);
    EXPECT_EQ(GetClassLongA(window, GCL_STYLE), static_cast<DWORD>(CS_PARENTDC));

    // A short caption: the box is its minimum width, as high as the label.
    RECT label{}, bar{}, outer{};
    GetWindowRect(Child(window, "Static"), &label);
    GetWindowRect(Child(window, PROGRESS_CLASSA), &bar);
    GetWindowRect(window, &outer);
    const int boxHeight = label.bottom - label.top;
    EXPECT_EQ(label.right - label.left, 220);
    EXPECT_EQ(bar.right - bar.left, 220);
    EXPECT_EQ(bar.bottom - bar.top, GetSystemMetrics(SM_CYVSCROLL));
    // The bar's top is boxHeight + 24 - 12 below the label's top, which is 12 pixels under the
    // label's bottom; with a 13-pixel label that is 25.
    EXPECT_EQ(bar.top - label.top, boxHeight + 24 - 12);
    // 220 pixels of content, 22 of margins, and both dialog frame edges.
    const int width = 220 + 22 + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    const int height = boxHeight + 24 + GetSystemMetrics(SM_CYVSCROLL) + GetSystemMetrics(SM_CYSMCAPTION) + 12 +
                       2 * GetSystemMetrics(SM_CYDLGFRAME);
    EXPECT_EQ(outer.right - outer.left, width);
    EXPECT_EQ(outer.bottom - outer.top, height);
    if (activate) {
      // Activated: centred on the screen, with integer halving.
      EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
      EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    } else {
      RECT work{};
      ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
      // Not activated: two pixels in from the bottom-right corner of the work area.
      EXPECT_EQ(outer.right, work.right - 2);
      EXPECT_EQ(outer.bottom, work.bottom - 2);
    }
    alert->Dismiss();
  }
}

// Closing from the caption is ignored, so only Dismiss ends the window; MoveTo and Dismiss called
// from another thread return before this thread pumps.
TEST(ProgressWindow, CaptionCloseIsIgnoredAndAnotherThreadDismisses) {
  ParentWindow parent;
  ProgressAlertRef alert = NewProgressWindow("Closing", nullptr, "");
  ASSERT_TRUE(alert->Open(parent.get(), true));
  HWND window = AlertWindow("Closing");
  ASSERT_NE(window, nullptr);
  // Both the system-menu close command and a direct WM_CLOSE are sent synchronously, so the window
  // has handled them before IsWindow is checked.
  SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  SendMessageA(window, WM_CLOSE, 0, 0);
  Pump();
  EXPECT_TRUE(IsWindow(window));

  // The window's thread stays blocked until the other thread has returned.
  std::thread other([&] {
    alert->MoveTo(300);
    alert->Dismiss();
  });
  other.join();
  // The window is destroyed only once this thread pumps, so the wait has to follow the join.
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
  EXPECT_TRUE(IsWindowEnabled(parent.get()));

  // A later Open builds a new window.
  ASSERT_TRUE(alert->Open(nullptr, false));
  // The position set from the other thread carries over into the new window and shows as 300.
  EXPECT_EQ(BarPosition(AlertWindow("Closing")), 300);
  alert->Dismiss();
}

// Forces the button child to repaint at once and reads one pixel of its drawing at (16, 16); gives
// CLR_INVALID when the alert has no button.
COLORREF ButtonPixel(HWND alert) {
  HWND button = Child(alert, "Button");
  if (!button) return CLR_INVALID;
  RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  Pump();
  HDC dc = GetDC(button);
  const COLORREF pixel = GetPixel(dc, 16, 16);
  ReleaseDC(button, dc);
  return pixel;
}

TEST(ProgressWindow, BitmapBlendsOverTheFaceAndAWrongSizeStaysBlank) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // Each expected channel is (back × 128 + 255 × 128) >> 8 for red and (back × 128) >> 8 for green
  // and blue: a face channel of 240 gives 247 blended and 120 halved.
  auto blend = [](int back) { return (back * 128 + 255 * 128) >> 8; };  // alpha 127: f = 128
  auto half = [](int back) { return (back * 128) >> 8; };
  struct Case {
    const char* name;
    COLORREF expected;
  } cases[] = {
      {"HALFRED", RGB(blend(GetRValue(face)), half(GetGValue(face)), half(GetBValue(face)))},
      {"RGB24", face},
  };
  for (const Case& c : cases) {
    // The case name serves as both the caption and the name of the resource looked up in this
    // executable.
    ProgressAlertRef alert = NewProgressWindow(c.name, GetModuleHandleA(nullptr), c.name);
    ASSERT_TRUE(alert->Open(nullptr, true));
    HWND window = AlertWindow(c.name);
    ASSERT_NE(window, nullptr);
    RECT label;
    GetWindowRect(Child(window, "Static"), &label);
    // Converts the label's screen rectangle into coordinates relative to the alert, so that its
    // left edge can be compared with a fixed 51 in both cases.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&label), 2);
    EXPECT_EQ(label.left, 51) << c.name;
    EXPECT_EQ(ButtonPixel(window), c.expected) << c.name;
    alert->Dismiss();
  }
}

}  // namespace
