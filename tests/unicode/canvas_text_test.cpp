// Wide text drawn and measured on a class-library canvas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WcCanvasText.h"
#include "WcSystem.h"
#include "WcWindows.h"

namespace {

// A white 200 x 40 bitmap in a memory context, held by a canvas.
class BitmapCanvas {
 public:
  // The bitmap is made compatible with the screen context rather than with the new memory context,
  // because a fresh memory context holds only a one-pixel monochrome bitmap and would give a
  // one-bit surface.
  BitmapCanvas() : dc_(CreateCompatibleDC(nullptr)) {
    HDC screen = GetDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(screen, 200, 40);
    ReleaseDC(nullptr, screen);
    // The context's original bitmap is kept so the destructor can select it back; a bitmap still
    // selected into a context cannot be deleted.
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, 200, 40};
    ::FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // From here on the canvas draws on this memory context, so every test can read the result back
    // pixel by pixel.
    canvas.SetHandle(dc_);
  }
  ~BitmapCanvas() {
    // Teardown runs in the reverse order of construction: detach the canvas, put the original
    // bitmap back, and only then delete the bitmap and the context.
    canvas.SetHandle(nullptr);
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  // Row by row gives 40 x 200 = 8000 values, so two canvases can be compared whole with one
  // equality.
  std::vector<COLORREF> Pixels() const {
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 200; ++x) pixels.push_back(GetPixel(dc_, x, y));
    return pixels;
  }
  // The mask drops the high byte of the COLORREF, and the break counts each column at most once,
  // however many of its pixels are inked.
  int InkedColumns() const {  // columns holding any non-white pixel
    int n = 0;
    for (int x = 0; x < 200; ++x)
      for (int y = 0; y < 40; ++y)
        if ((GetPixel(dc_, x, y) & 0xFFFFFF) != 0xFFFFFF) {
          ++n;
          break;
        }
    return n;
  }
  HDC dc() const { return dc_; }
  classlib::TCanvas canvas;

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

TEST(CanvasText, DrawsAndMovesThePenPastTheText) {
  const std::wstring text = L"\u0416\u0443\u043A abc";
  BitmapCanvas b;
  const SIZE size = WideTextExtent(b.canvas, text);
  SIZE expected{};
  // The expected size is measured straight from the memory context, so WideTextExtent must agree
  // with the system's own wide measurement.
  GetTextExtentPoint32W(b.dc(), text.c_str(), static_cast<int>(text.size()), &expected);
  EXPECT_EQ(size.cx, expected.cx);
  EXPECT_EQ(size.cy, expected.cy);
  EXPECT_GT(WideTextWidth(b.canvas, text), WideTextWidth(b.canvas, L"abc"));
  EXPECT_EQ(WideTextHeight(b.canvas, text), size.cy);

  WideTextOut(b.canvas, 5, 3, text);
  EXPECT_GT(b.InkedColumns(), 0);
  POINT pen{};
  GetCurrentPositionEx(b.dc(), &pen);
  // Drawn at (5, 3), the pen ends past the text: for a text 60 wide it sits at x = 65, with y
  // unchanged.
  EXPECT_EQ(pen.x, 5 + size.cx);
  EXPECT_EQ(pen.y, 3);
}

TEST(CanvasText, TellsTheCanvasAroundTheDrawing) {
  BitmapCanvas b;
  std::vector<std::string> told;
  b.canvas.OnChanging = [&](classlib::TObject*) { told.push_back("changing"); };
  // OnChange looks for ink, so this test shows the text was drawn after the changing notice and
  // before the change notice.
  b.canvas.OnChange = [&](classlib::TObject*) { told.push_back(b.InkedColumns() > 0 ? "changed, drawn" : "changed"); };
  WideTextOut(b.canvas, 5, 3, L"\u0416abc");
  EXPECT_EQ(told, (std::vector<std::string>{"changing", "changed, drawn"}));
}

TEST(CanvasText, DrawsWithTheCanvassTextFlags) {
  // Glyph indexes draw other shapes than the characters of the same codes.
  const std::wstring text = L"\u0024\u0025\u0026";
  // The flagged canvas is compared with a direct ExtTextOutW call that uses the same flag. The
  // plain canvas shows that the flag really changes the pixels.
  BitmapCanvas asFlagged, reference, plain;
  asFlagged.canvas.SetTextFlags(ETO_GLYPH_INDEX);
  WideTextOut(asFlagged.canvas, 5, 3, text);
  reference.canvas.RequiredState();
  ExtTextOutW(reference.dc(), 5, 3, ETO_GLYPH_INDEX, nullptr, text.c_str(), static_cast<UINT>(text.size()), nullptr);
  WideTextOut(plain.canvas, 5, 3, text);
  EXPECT_EQ(asFlagged.Pixels(), reference.Pixels());
  EXPECT_NE(asFlagged.Pixels(), plain.Pixels());
}

TEST(CanvasText, RightToLeftReadingStartsPastTheText) {
  const std::wstring text = L"\u0416\u0443\u043A";
  BitmapCanvas b;
  const int width = WideTextWidth(b.canvas, text);
  SetTextAlign(b.dc(), TA_RTLREADING);
  WideTextOut(b.canvas, 5, 3, text);
  POINT pen{};
  GetCurrentPositionEx(b.dc(), &pen);
  // With right-to-left reading the drawing starts at 5 + width + 1 and the pen moves a further
  // width; for width 30 that gives a start of 36 and a pen at 66.
  EXPECT_EQ(pen.x, 5 + width + 1 + width);
  // The text is drawn from the moved start.
  BitmapCanvas moved;
  SetTextAlign(moved.dc(), TA_RTLREADING);
  moved.canvas.RequiredState();
  ExtTextOutW(moved.dc(), 5 + width + 1, 3, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()), nullptr);
  EXPECT_EQ(b.Pixels(), moved.Pixels());
}

// Off the Unicode platform the text goes out as its 8-bit form: the same
// pixels as the 8-bit call draws, and not those of another text.
TEST(CanvasText, AnsiRoadDrawsConvertibleText) {
  // The 8-bit road is forced only for the drawing under test; the platform is restored before the
  // reference canvases draw.
  OverrideUnicodePlatform(false);
  BitmapCanvas b, same, other;
  WideTextOut(b.canvas, 0, 0, L"Tonwick");
  RestoreUnicodePlatform();
  // Both references are seven characters long, so the count 7 covers each of them; they differ in
  // one letter.
  for (auto [canvas, text] : {std::pair{&same, "Tonwick"}, std::pair{&other, "Tonwisk"}}) {
    canvas->canvas.RequiredState();
    TextOutA(canvas->dc(), 0, 0, text, 7);
  }
  EXPECT_GT(b.InkedColumns(), 0);
  EXPECT_EQ(b.Pixels(), same.Pixels());
  EXPECT_NE(b.Pixels(), other.Pixels());
}

// DT_CALCRECT only measures and draws nothing. A count of -1 measures up to the terminator, and 3
// measures the first three characters.
TEST(CanvasText, DrawTextMeasuresOnlyTheGivenCountOnBothRoads) {
  BitmapCanvas b;
  b.canvas.RequiredState();
  const UINT measure = DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX;
  RECT whole{0, 0, 0, 0}, three{0, 0, 0, 0};
  DrawTextW(b.dc(), L"abcdef", -1, &whole, measure);
  DrawTextW(b.dc(), L"abc", -1, &three, measure);
  // If six letters were not wider than three, the checks below could not tell the two counts
  // apart.
  ASSERT_GT(whole.right, three.right);
  for (bool unicode : {true, false}) {
    SCOPED_TRACE(unicode ? "W" : "A");
    OverrideUnicodePlatform(unicode);
    RECT r{0, 0, 0, 0};
    WinDrawText(b.dc(), L"abcdef", 3, &r, measure);
    EXPECT_EQ(r.right, three.right);
    r = RECT{0, 0, 0, 0};
    WinDrawText(b.dc(), L"abcdef", -1, &r, measure);
    EXPECT_EQ(r.right, whole.right);
  }
  RestoreUnicodePlatform();
}

}  // namespace
