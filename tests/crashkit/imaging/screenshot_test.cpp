// Screenshots of the desktop and of our own windows under Xvfb, the box a
// resampled copy fits into, and resampling at the edges of readable memory.
#include "imaging/bitmap.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace crashkit {
namespace {

constexpr COLORREF kPaint = RGB(10, 200, 30);
constexpr uint32_t kPaintPixel = 0x0AC81E;  // the same colour as a pixel
constexpr uint32_t kWhitePixel = 0xFFFFFF;

void Pump() {
  for (int i = 0; i < 20; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
}

// A borderless top-level window filled with one colour.
class PaintedWindow {
 public:
  PaintedWindow(int x, int y, int width, int height) {
    static ATOM atom = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hbrBackground = CreateSolidBrush(kPaint);
      wc.lpszClassName = L"TonwickPaintedWindow";
      return RegisterClassW(&wc);
    }();
    // Topmost: windows of tests running beside this one stay below it.
    window_ = CreateWindowExW(WS_EX_TOPMOST, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(atom)), L"painted",
                              WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    // The first window of a process may take its show state from the
    // process's start-up information; the second call is honoured.
    ShowWindow(window_, SW_SHOWNORMAL);
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    Pump();
    WaitUntilOnScreen(std::max(x, GetSystemMetrics(SM_XVIRTUALSCREEN)) + 1, y + 1);
  }
  // Repaints until the screen shows the window's colour at (x, y): other
  // programs' windows may have covered it a moment ago.
  void WaitUntilOnScreen(int x, int y) {
    HDC screen = GetDC(nullptr);
    for (int i = 0; i < 100 && GetPixel(screen, x, y) != kPaint; ++i) {
      RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
      Pump();
    }
    ReleaseDC(nullptr, screen);
  }
  ~PaintedWindow() { DestroyWindow(window_); }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

uint32_t PixelAt(INVBitmap* bitmap, int x, int y) {
  TINVBitmap* b = TINVBitmap::Of(bitmap);
  return b->Pixels()[(b->PixelHeight() - 1 - y) * b->PixelWidth() + x] & 0xFFFFFF;
}

// Our windows go to the lower right, away from where the windows of tests
// running beside this one open.
constexpr int kLeft = 1000, kTop = 820;

class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override { SetCursorPos(1275, 5); }  // out of the way of the windows
};

TEST_F(Screenshot, APaintedWindowAppearsAtItsPlace) {
  PaintedWindow window(kLeft, kTop, 160, 100);
  NVRef<INVBitmap> full = CaptureScreen(false);
  ASSERT_TRUE(full);
  const int x0 = GetSystemMetrics(SM_XVIRTUALSCREEN), y0 = GetSystemMetrics(SM_YVIRTUALSCREEN);
  EXPECT_EQ(full->PixelWidth(), GetSystemMetrics(SM_CXVIRTUALSCREEN));
  EXPECT_EQ(full->PixelHeight(), GetSystemMetrics(SM_CYVIRTUALSCREEN));
  EXPECT_EQ(PixelAt(full.get(), kLeft - x0, kTop - y0), kPaintPixel);
  EXPECT_EQ(PixelAt(full.get(), kLeft + 159 - x0, kTop + 99 - y0), kPaintPixel);

  NVRef<INVBitmap> own = CaptureScreen(true);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->PixelWidth(), 160);
  EXPECT_EQ(own->PixelHeight(), 100);
  for (int y = 0; y < 100; y += 33)
    for (int x = 0; x < 160; x += 53) EXPECT_EQ(PixelAt(own.get(), x, y), kPaintPixel) << x << "," << y;
}

TEST_F(Screenshot, AWindowPartlyOffTheLeftIsCutAtTheScreenEdge) {
  const int x0 = GetSystemMetrics(SM_XVIRTUALSCREEN);
  PaintedWindow window(x0 - 40, kTop, 160, 100);
  NVRef<INVBitmap> own = CaptureScreen(true);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->PixelWidth(), 120);
  EXPECT_EQ(own->PixelHeight(), 100);
  for (int x : {0, 60, 119}) EXPECT_EQ(PixelAt(own.get(), x, 50), kPaintPixel) << x;
}

TEST_F(Screenshot, AForeignWindowOverOursIsWhite) {
  PaintedWindow window(kLeft, kTop, 160, 100);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  wchar_t command[] = L"notepad.exe";
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  WaitForInputIdle(pi.hProcess, 10000);
  struct Search {
    DWORD process;
    HWND found;
  } search{pi.dwProcessId, nullptr};
  for (int i = 0; i < 200 && !search.found; ++i) {
    struct Finder {
      static BOOL CALLBACK Visit(HWND w, LPARAM data) {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == s->process && IsWindowVisible(w)) s->found = w;
        return !s->found;
      }
    };
    EnumWindows(Finder::Visit, reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(50);
  }
  ASSERT_TRUE(search.found);
  // Over the right half of our window.
  SetWindowPos(search.found, HWND_TOPMOST, kLeft + 80, kTop - 50, 300, 200, SWP_SHOWWINDOW);
  Pump();
  window.WaitUntilOnScreen(kLeft + 20, kTop + 50);
  NVRef<INVBitmap> own = CaptureScreen(true);
  TerminateProcess(pi.hProcess, 0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_TRUE(own);
  ASSERT_EQ(own->PixelWidth(), 160);
  EXPECT_EQ(PixelAt(own.get(), 20, 50), kPaintPixel);
  EXPECT_EQ(PixelAt(own.get(), 79, 99), kPaintPixel);
  EXPECT_EQ(PixelAt(own.get(), 80, 50), kWhitePixel);
  EXPECT_EQ(PixelAt(own.get(), 159, 0), kWhitePixel);
}

TEST_F(Screenshot, NoOwnWindowToShowGivesNothing) {
  PaintedWindow window(kLeft, kTop, 160, 100);
  ShowWindow(window.get(), SW_MINIMIZE);
  Pump();
  EXPECT_FALSE(CaptureScreen(true));
  ShowWindow(window.get(), SW_HIDE);
  EXPECT_FALSE(CaptureScreen(true));
  // Wholly outside the screen.
  PaintedWindow away(-5000, -5000, 100, 100);
  EXPECT_FALSE(CaptureScreen(true));
  EXPECT_TRUE(CaptureScreen(false));
}

TEST(Resample, FitsTheBoxKeepingProportions) {
  const struct {
    int width, height, boxWidth, boxHeight, fitWidth, fitHeight;
  } cases[] = {
      {1600, 900, 400, 300, 400, 225},
      {900, 1600, 400, 300, 168, 300},
      {100, 50, 400, 300, 400, 200},      // larger than the source
      {20000, 40000, 400, 300, 150, 300}, // h * 65536 needs more than 32 bits
      {300, 300, 300, 300, 300, 300},
  };
  for (const auto& c : cases) {
    int w = c.boxWidth, h = c.boxHeight;
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ASSERT_TRUE(FitInBox(c.width, c.height, w, h));
    EXPECT_EQ(w, c.fitWidth);
    EXPECT_EQ(h, c.fitHeight);
  }
  const int empty[][4] = {{0, 10, 5, 5}, {10, 0, 5, 5}, {10, 10, 0, 5}, {10, 10, 5, 0}};
  for (const auto& e : empty) {
    int w = e[2], h = e[3];
    EXPECT_FALSE(FitInBox(e[0], e[1], w, h));
  }
  NVRef<TINVBitmap> source = TINVBitmap::Create(1600, 900);
  ASSERT_TRUE(source);
  NVRef<INVBitmap> copy = source->ResampledCopy(400, 300);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->PixelWidth(), 400);
  EXPECT_EQ(copy->PixelHeight(), 225);
  EXPECT_FALSE(source->ResampledCopy(0, 300));
}

// Pixels that touch an inaccessible page on one side: a read outside them
// faults.
class GuardedPixels {
 public:
  GuardedPixels(const std::vector<uint32_t>& pixels, bool guardAfter) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    page_ = si.dwPageSize;
    base_ = static_cast<char*>(VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    char* data = guardAfter ? base_ : base_ + page_;
    VirtualProtect(guardAfter ? base_ + page_ : base_, page_, PAGE_NOACCESS, &old);
    pixels_ = reinterpret_cast<uint32_t*>(guardAfter ? data + page_ - pixels.size() * 4 : data);
    std::copy(pixels.begin(), pixels.end(), pixels_);
  }
  ~GuardedPixels() { VirtualFree(base_, 0, MEM_RELEASE); }
  const uint32_t* get() const { return pixels_; }

 private:
  size_t page_;
  char* base_;
  uint32_t* pixels_;
};

// Each channel within 2 of the expected one: the rounded fixed-point weights
// add up to one give or take a little, and each pass truncates.
bool Near(uint32_t pixel, uint32_t expected) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = (pixel >> shift) & 0xFF, b = (expected >> shift) & 0xFF;
    if (a - b > 2 || b - a > 2) return false;
  }
  return (pixel >> 24) == 0;
}

TEST(Resample, ShrinkingPlacesEachPixelAtItsSourceStart) {
  // Sixteen columns, black then grey 180, shrunk to four: destination column
  // i stands at source column 4 * i. Column 2 sits on the edge: the grey half
  // of its weights (0.611 of the whole) gives 110; column 3 sees grey only,
  // with the black columns' negative lobe adding a little: 183.
  std::vector<uint32_t> source(16, 0);
  for (int x = 8; x < 16; ++x) source[x] = 0xB4B4B4;
  uint32_t out[4];
  ResamplePixels(source.data(), 16, 1, out, 4, 1);
  EXPECT_PRED2(Near, out[0], 0x000000u);
  EXPECT_PRED2(Near, out[1], 0x000000u);
  EXPECT_PRED2(Near, out[2], 0x6E6E6Eu);
  EXPECT_PRED2(Near, out[3], 0xB7B7B7u);
  // One colour stays that colour: the weights, scaled down, add up to one.
  std::vector<uint32_t> plain(16 * 16, 0x204080);
  uint32_t small[16];
  ResamplePixels(plain.data(), 16, 16, small, 4, 4);
  for (uint32_t p : small) EXPECT_PRED2(Near, p, 0x204080u);
}

TEST(Resample, EnlargingTinySourcesStaysInsideThem) {
  for (bool guardAfter : {true, false}) {
    SCOPED_TRACE(guardAfter ? "guard after" : "guard before");
    // One pixel: the weights of every destination pixel add up to one.
    GuardedPixels one({0x204080}, guardAfter);
    uint32_t out[9];
    ResamplePixels(one.get(), 1, 1, out, 3, 3);
    for (uint32_t p : out) EXPECT_PRED2(Near, p, 0x204080u);

    // Two columns, black and grey 180: the first destination column is
    // 8/9 black + 1/9 grey = 20 in every channel.
    GuardedPixels two({0, 0xB4B4B4, 0, 0xB4B4B4}, guardAfter);
    uint32_t big[25];
    ResamplePixels(two.get(), 2, 2, big, 5, 5);
    for (int y = 0; y < 5; ++y) {
      EXPECT_PRED2(Near, big[y * 5], 0x141414u);
      EXPECT_GT(big[y * 5 + 4] & 0xFF, 180u);  // the far edge overshoots a little
    }
  }
}

}  // namespace
}  // namespace crashkit
