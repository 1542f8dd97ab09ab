// The exception box's layout read from its real windows: button sizes from
// their captions, the rows and the right-hand column, the plain form's
// centred buttons, the outer size, the report tabs' place, and how the
// detailed form follows the user's sizing.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "box/vedExceptionBox.h"
#include "report/vedPlugins.h"
#include "settings/vedSettings.h"
#include "text/string_routines.h"
#include "box_window.h"
#include "box_layout.h"

namespace crashreport {
namespace {

TEST(BoxLayout, ButtonsRowsAndOuterSizeFollowTheCaptions) {
  // The first sentence is wider than the box: it wraps.
  const std::runtime_error error(
      "The file could not be read because the disk did not answer while the converter was reading the last block "
      "of its audio data. Check the disk, then try once more.");
  const Form forms[] = {
      {"all seven: two groups, three rows", false, false, false, {}},
      {"two on the right: two rows", false, false, false, {kRestart}},
      {"right group only: one row", false, false, false, {kSend, kSave, kPrint, kShow}},
      {"one on the right: one row", false, false, false, {kRestart, kClose}},
      {"plain OK", true, false, false, {}},
      {"plain OK and details", true, true, false, {}},
      {"detailed", false, false, true, {}},
      {"all seven, framed buttons: taller rows", false, false, false, {}, true},
      {"one on the right, framed buttons", false, false, false, {kRestart, kClose}, true},
  };
  for (const Form& form : forms) {
    NVRef<IMEException> exception = MakeException(form, error);
    TExceptionBox box(exception.get(), false, form.detailsButton, form.simple);
    ASSERT_NE(box.Window(), nullptr);
    CheckLayout(form, exception.get(), box.Window(), false);
    box.CloseBox();
  }
}

// The detailed form is sizable: growing it moves the right-hand buttons
// with the right edge (they stay above the tabs), the tabs and their view
// grow by the same amounts, and the form never gets smaller than it began.
TEST(BoxLayout, DetailedFormFollowsTheSizing) {
  const std::runtime_error error("The file could not be read.");
  const Form form{"detailed", false, false, true, {}};
  NVRef<IMEException> exception = MakeException(form, error);
  TExceptionBox box(exception.get(), false, false, false);
  HWND window = box.Window();
  ASSERT_NE(window, nullptr);
  HWND tabs = ChildOfClass(window, "SysTabControl32");
  ASSERT_NE(tabs, nullptr);
  ASSERT_NE(box.CurrentView(), nullptr);
  const SIZE start = OuterSize(window);
  MINMAXINFO limits{};
  SendMessageA(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, start.cx);
  EXPECT_EQ(limits.ptMinTrackSize.y, start.cy);

  std::vector<std::pair<HWND, RECT>> before;
  for (HWND child : {BoxButton(window, kSend), BoxButton(window, kContinue), BoxButton(window, kRestart),
                     BoxButton(window, kClose), tabs})
    before.push_back({child, Place(window, child)});
  const RECT viewBefore = Place(tabs, box.CurrentView());
  const int dx = 80, dy = 60;
  SetWindowPos(window, nullptr, 0, 0, start.cx + dx, start.cy + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(OuterSize(window).cx, start.cx + dx);
  const auto moved = [&](size_t i) {
    const RECT now = Place(window, before[i].first);
    const RECT was = before[i].second;
    return std::vector<long>{now.left - was.left, now.top - was.top, (now.right - now.left) - (was.right - was.left),
                             (now.bottom - now.top) - (was.bottom - was.top)};
  };
  EXPECT_EQ(moved(0), (std::vector<long>{0, 0, 0, 0}));  // send stays
  for (size_t i = 1; i <= 3; ++i) EXPECT_EQ(moved(i), (std::vector<long>{dx, 0, 0, 0})) << i;
  EXPECT_EQ(moved(4), (std::vector<long>{0, 0, dx, dy}));
  const RECT view = Place(tabs, box.CurrentView());
  EXPECT_EQ(view.right - view.left, viewBefore.right - viewBefore.left + dx);
  EXPECT_EQ(view.bottom - view.top, viewBefore.bottom - viewBefore.top + dy);
  const RECT close = Place(window, BoxButton(window, kClose));
  EXPECT_LT(close.bottom, Place(window, tabs).top);
  box.CloseBox();
}

// --- the report's list views as drawn ---------------------------------------------------

// A section laid out like a call stack (it begins with ">> internal"): a
// marker row first and one that ends the list.
void TraceSection(std::string& text) {
  text = ">> internal error\r\n"
         "00401234 +0034 a.exe unit.cpp 12 +1 Run\r\n"
         "00401300 +0010 a.exe unit.cpp 20 +2 Start\r\n"
         ">> created by main thread";
}

std::string CellText(HWND view, int row, int column) {
  char text[512] = {};
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessageA(view, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
  return text;
}

COLORREF ScreenPixel(HWND window, int x, int y) {
  POINT at{x, y};
  ClientToScreen(window, &at);
  HDC screen = GetDC(nullptr);
  const COLORREF color = GetPixel(screen, at.x, at.y);
  ReleaseDC(nullptr, screen);
  return color;
}

RECT RowRect(HWND view, int row) {
  RECT r{};
  r.left = LVIR_BOUNDS;
  SendMessageA(view, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
  return r;
}

// The first and last column in [from, to) of a row's pixels that differ
// from the background.
std::pair<int, int> Ink(HWND view, int from, int to, int y1, int y2, COLORREF background) {
  int first = -1, last = -1;
  for (int x = from; x < to; ++x)
    for (int y = y1; y < y2; ++y)
      if (ScreenPixel(view, x, y) != background) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

// Whether the colour is in the column x of the row, give or take two pixels
// above and below.
bool ColourNear(HWND view, int x, const RECT& row, COLORREF colour) {
  for (int y = row.top - 2; y < row.bottom + 2; ++y)
    if (ScreenPixel(view, x, y) == colour) return true;
  return false;
}

class ShownBox : public ::testing::Test {
 protected:
  void SetUp() override {
    AddReportPlugin("trace", "", TraceSection, true);
    TExceptionParams params;
    params.settings = MakeModuleSettings(GetModuleHandleA(nullptr));
    params.object = &error_;
    exception_ = CreateExceptionObject(params);
    exception_->SetPlWaitBox(false);
    exception_->SetAutoShowBugRep(true);
    exception_->ChangePluginEnabled("trace", true);
    exception_->ReportText(true);
    box_ = std::make_unique<TExceptionBox>(exception_.get(), false, false, false);
    tabs_ = ChildOfClass(box_->Window(), "SysTabControl32");
    ASSERT_NE(tabs_, nullptr);
  }
  void TearDown() override {
    if (box_) box_->CloseBox();
    box_.reset();
    RemoveReportPlugin("trace");
  }
  // Selects the tab of that caption; the list view it shows, painted.
  HWND ShowTab(const std::string& caption) {
    const std::vector<std::string> names = ReportTabNames(exception_->ReportSections().get());
    const auto found = std::find(names.begin(), names.end(), caption);
    if (found == names.end()) return nullptr;
    SendMessageA(tabs_, TCM_SETCURSEL, found - names.begin(), 0);
    box_->ShowCurrentTab();
    HWND view = box_->CurrentView();
    RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return view;
  }

  const std::runtime_error error_{"The file could not be read."};
  NVRef<IMEException> exception_;
  std::unique_ptr<TExceptionBox> box_;
  HWND tabs_ = nullptr;
};

// The header tab: tinted first column, white second, a line under the last
// row; columns as wide as their content; a centred column centres its text.
TEST_F(ShownBox, RowsAreTintedAndCellsAlignedAsTheColumnSays) {
  HWND view = ShowTab("general");
  ASSERT_NE(view, nullptr);
  char name[32] = {};
  GetClassNameA(view, name, sizeof name);
  ASSERT_STREQ(name, "SysListView32");
  const int rows = static_cast<int>(SendMessageA(view, LVM_GETITEMCOUNT, 0, 0));
  ASSERT_GT(rows, 2);
  // Every column sized to its content and nothing more.
  for (int c = 0; c < 2; ++c) {
    const LRESULT width = SendMessageA(view, LVM_GETCOLUMNWIDTH, c, 0);
    SendMessageA(view, LVM_SETCOLUMNWIDTH, c, LVSCW_AUTOSIZE);
    EXPECT_EQ(SendMessageA(view, LVM_GETCOLUMNWIDTH, c, 0), width) << c;
  }
  const int first = static_cast<int>(SendMessageA(view, LVM_GETCOLUMNWIDTH, 0, 0));
  const RECT top = RowRect(view, 0), last = RowRect(view, rows - 1);
  // The list view may draw its rows a few pixels in from the rectangles it
  // tells; the cells are looked at away from their edges.
  EXPECT_EQ(ScreenPixel(view, first / 2, top.top + 1), kBlueTint);
  EXPECT_EQ(ScreenPixel(view, first + 5, top.top + 1), kWhite);
  EXPECT_FALSE(ColourNear(view, first / 2, top, 0xE0E0E0));
  EXPECT_TRUE(ColourNear(view, first / 2, last, 0xE0E0E0));

  // The shortest value, centred once its column says so.
  int shortest = 0;
  size_t shortestLength = SIZE_MAX;
  for (int row = 0; row < rows; ++row) {
    const std::string text = CellText(view, row, 1);
    if (!text.empty() && text.size() < shortestLength) {
      shortestLength = text.size();
      shortest = row;
    }
  }
  LVCOLUMNA centred{};
  centred.mask = LVCF_FMT;
  centred.fmt = LVCFMT_CENTER;
  SendMessageA(view, LVM_SETCOLUMNA, 1, reinterpret_cast<LPARAM>(&centred));
  RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  const int second = static_cast<int>(SendMessageA(view, LVM_GETCOLUMNWIDTH, 1, 0));
  const RECT row = RowRect(view, shortest);
  // The value cell starts where the first column's tint ends.
  int cell = first - 4;
  while (cell < first + 4 && ScreenPixel(view, cell, row.top + 1) != kWhite) ++cell;
  const auto [left, right] = Ink(view, cell, cell + second, row.top + 2, row.bottom - 2, kWhite);
  ASSERT_GE(left, 0);
  const int before = left - cell, after = cell + second - 1 - right;
  EXPECT_GT(before, 10) << "shortest row " << shortest;
  EXPECT_LE(std::abs(before - after), 3) << before << " " << after;
}

// Marker rows (">>") follow the row rules too: a selected one is framed,
// one that ends the list gets the line under it.
TEST_F(ShownBox, MarkerRowsAreFramedAndUnderlined) {
  HWND view = ShowTab("trace");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(SendMessageA(view, LVM_GETITEMCOUNT, 0, 0), 4);
  const RECT last = RowRect(view, 3);
  const int middle = (last.left + last.right) / 2;
  EXPECT_TRUE(ColourNear(view, middle, last, 0xE0E0E0));
  LVITEMA state{};
  state.stateMask = LVIS_SELECTED;
  state.state = LVIS_SELECTED;
  SetFocus(view);
  SendMessageA(view, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
  RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  const RECT first = RowRect(view, 0);
  EXPECT_TRUE(ColourNear(view, middle, first, 0xB0B0B0));
  EXPECT_TRUE(ColourNear(view, middle, first, 0xEFEFEF));  // white, darkened when selected
}

// A development environment of this thread's own: the builder's window and
// the listener that takes the line to jump to.
std::vector<std::string> g_jumps;

LRESULT CALLBACK JumpListener(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  static const UINT jump = RegisterWindowMessageA("vedUdivezIdeJumpCommand");
  if (message == jump) {
    g_jumps.push_back(reinterpret_cast<const char*>(lParam));
    return 1;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class Environment {
 public:
  Environment() {
    listening_ = "rodIdozoMsgHandlerWindow" + crashkit::CardinalToHexPadded(GetCurrentThreadId(), 1, '0');
    const char* names[2] = {"TAppBuilder", listening_.c_str()};
    for (int i = 0; i < 2; ++i) {
      WNDCLASSA kind{};
      kind.lpfnWndProc = i == 0 ? DefWindowProcA : JumpListener;
      kind.hInstance = GetModuleHandleA(nullptr);
      kind.lpszClassName = names[i];
      RegisterClassA(&kind);
      windows_[i] = CreateWindowA(names[i], "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    }
    g_jumps.clear();
  }
  ~Environment() {
    for (HWND window : windows_) DestroyWindow(window);
    UnregisterClassA("TAppBuilder", GetModuleHandleA(nullptr));
    UnregisterClassA(listening_.c_str(), GetModuleHandleA(nullptr));
  }

 private:
  std::string listening_;
  HWND windows_[2] = {};
};

// Double-clicking a call-stack row hands the row (TABs as blanks) to the
// development environment, after the box stops being topmost; the first row
// (the thread's name) is never handed over.
TEST_F(ShownBox, DoubleClickOnAStackRowJumpsToItsSource) {
  const Environment environment;
  HWND view = ShowTab("call stack");
  ASSERT_NE(view, nullptr);
  ASSERT_GT(SendMessageA(view, LVM_GETITEMCOUNT, 0, 0), 2);
  ASSERT_NE(GetWindowLongA(box_->Window(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  const auto doubleClick = [&](int row) {
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(view, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
    NMITEMACTIVATE click{};
    click.hdr.hwndFrom = view;
    click.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(view));
    click.hdr.code = NM_DBLCLK;
    click.iItem = row;
    SendMessageA(tabs_, WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
  };
  doubleClick(0);
  EXPECT_TRUE(g_jumps.empty());
  doubleClick(1);
  ASSERT_EQ(g_jumps.size(), 1u);
  const std::string& line = g_jumps[0];
  EXPECT_EQ(line.find('\t'), std::string::npos) << line;
  std::string address = CellText(view, 1, 0);  // shown in capitals
  CharLowerA(address.data());
  EXPECT_EQ(line.rfind(address + " ", 0), 0u) << line;
  EXPECT_EQ(GetWindowLongA(box_->Window(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
}

}  // namespace
}  // namespace crashreport
