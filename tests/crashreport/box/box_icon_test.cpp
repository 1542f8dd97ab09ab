// The exception box of a program whose settings module carries the big icon
// ("MEIBIG", 32 x 32 pixels of red at alpha 0): the layout leaves room for
// it, and its pixels are blended over the button face with a cover of
// alpha + 1 (of 256), so even alpha 0 leaves a trace.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "box_layout.h"

namespace crashreport {
namespace {

TEST(BoxIcon, TheBigIconTakesItsPlaceAndIsBlended) {
  const struct {
    Form form;
    const char* message;
  } cases[] = {
      // One line of text, lower than the icon: the text is centred beside it.
      {{"all seven, one line", false, false, false, {}}, "The file could not be read."},
      {{"plain OK, one line", true, false, false, {}}, "The file could not be read."},
      // The box's own two lines of text are as high as the icon.
      {{"all seven, two lines", false, false, false, {}}, "The file could not be read. Check the disk, then try."},
  };
  for (const auto& c : cases) {
    const std::runtime_error error(c.message);
    NVRef<IMEException> exception = MakeException(c.form, error);
    TExceptionBox box(exception.get(), false, c.form.detailsButton, c.form.simple);
    ASSERT_NE(box.Window(), nullptr);
    CheckLayout(c.form, exception.get(), box.Window(), true);
    HWND icon = BoxButton(box.Window(), 8);
    ASSERT_NE(icon, nullptr);
    RedrawWindow(icon, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    POINT middle{16, 16};
    ClientToScreen(icon, &middle);
    HDC screen = GetDC(nullptr);
    const COLORREF shown = GetPixel(screen, middle.x, middle.y);
    ReleaseDC(nullptr, screen);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const auto blend = [](int background, int pixel) { return (background * (256 - 1) + pixel * 1) / 256; };
    EXPECT_EQ(shown, RGB(blend(GetRValue(face), 255), blend(GetGValue(face), 0), blend(GetBValue(face), 0)))
        << c.form.name;
    box.CloseBox();
  }
}

}  // namespace
}  // namespace crashreport
