// The list view on a form: wide cells, the empty-list message, row colours,
// header-click sorting with its marks, and the in-place editor. The test
// program carries the common-controls manifest, as the program does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "classlib/base/filer.h"
#include "classlib/base/formtext.h"
#include "classlib/base/streams.h"
#include "classlib/gui/forms.h"
#include "classlib/gui/messages.h"
#include "gui_fixture.h"
#include "kmListView.h"
#include "WcSystem.h"
#include "test_support.h"

using namespace classlib;

namespace {

// The predicate turns true on its rounds-th call, so the loop runs about that many times.
// PumpUntil gets rounds + 1 as its second argument, one more than the predicate needs.
void Pump(int rounds = 30) {
  int left = rounds;
  guitest::PumpUntil([&] { return --left <= 0; }, rounds + 1);
}

// Saves a picture of the screen when TONWICK_SCREENSHOT names a Unix file.
void ScreenshotIfAsked(const char* suffix) {
  // The function returns at once when the variable is unset or empty, so normal runs take no
  // picture.
  const char* path = std::getenv("TONWICK_SCREENSHOT");
  if (!path || !*path) return;
  // The shell command runs in the background after a one-second wait, and Pump(150) keeps the
  // windows painting while it captures. The suffix goes into the file name before .png.
  testsupport::RunHost({"/bin/sh", "-c",
                        std::string("(sleep 1; xwd -root | convert xwd:- '") + path + suffix + ".png') >/dev/null 2>&1 &"});
  Pump(150);
}

// This reads the text the list window itself holds, not the item object's, up to 511 characters.
// On failure the zeroed buffer gives an empty string.
std::wstring WindowCell(HWND list, int row, int column) {
  wchar_t buffer[512] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = 512;
  SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
  return buffer;
}

// A click as the mouse makes it: button down and up at a point of a window.
void Click(HWND window, int x, int y) {
  // Both messages are posted, so they reach the window through the queue in order. Pump(10) lets
  // them be handled before Click returns.
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  Pump(10);
}

// Counts pixels of the window that are not the background in a rectangle.
int InkIn(HWND window, const RECT& area, COLORREF background) {
  // GetPixel is called once per pixel, so only small rectangles are practical.
  HDC dc = GetDC(window);
  int ink = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x)
      if (GetPixel(dc, x, y) != background) ++ink;
  ReleaseDC(window, dc);
  return ink;
}

class ListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp gives every test two 150-pixel columns, grid lines, header-click sorting and the
    // empty-list message on. Pump lets the shown form paint before the test starts.
    form_ = guitest::MakeShownForm(520, 300);
    list_ = new TkmListView(form_);
    list_->SetParent(form_);
    list_->SetAlign(alClient);
    for (const char* caption : {"Name", "Size"}) {
      TListColumn* column = list_->Columns()->Add();
      column->SetCaption(caption);
      column->SetWidth(150);
    }
    list_->SetGridLines(true);
    list_->SetSortColumns(true);
    list_->SetShowEmptyMsg(true);
    Pump();
  }
  void TearDown() override { delete form_; }
  HWND Header() { return reinterpret_cast<HWND>(SendMessageW(list_->Handle(), LVM_GETHEADER, 0, 0)); }
  // The click lands in the middle of the header item's rectangle, in header coordinates.
  void ClickHeader(int column) {
    RECT r{};
    SendMessageW(Header(), HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&r));
    Click(Header(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  std::vector<std::wstring> Column(int column) {
    std::vector<std::wstring> texts;
    for (int row = 0; row < list_->Items()->Count(); ++row) {
      // Each row's CellText must match the window's own text. The returned texts are the window's.
      EXPECT_EQ(list_->CellText(list_->Items()->Item(row), column), WindowCell(list_->Handle(), row, column));
      texts.push_back(WindowCell(list_->Handle(), row, column));
    }
    return texts;
  }
  // A notification from the header about a column, as the header sends it.
  LRESULT HeaderNotify(UINT code, int column) {
    NMHEADERW notify{};
    notify.hdr.hwndFrom = Header();
    notify.hdr.idFrom = GetDlgCtrlID(Header());
    notify.hdr.code = code;
    notify.iItem = column;
    // The list's reply is returned. For HDN_BEGINTRACKW a non-zero reply refuses the drag, which
    // the resizing tests rely on.
    return SendMessageW(list_->Handle(), WM_NOTIFY, notify.hdr.idFrom, reinterpret_cast<LPARAM>(&notify));
  }
  int HeaderFormat(int column) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    SendMessageW(Header(), HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item));
    return item.fmt;
  }
  TForm* form_ = nullptr;
  TkmListView* list_ = nullptr;
};

TEST_F(ListViewTest, RunsOnVersion6OfTheCommonControls) { EXPECT_TRUE(CommonControls6()); }

TEST_F(ListViewTest, EmptyListShowsItsMessageCentredBelowTheHeader) {
  // The default text, shown because SetUp turned the flag on.
  EXPECT_EQ(list_->EmptyMsg(), L"There are no items to display.");
  // Grid lines are turned off so their pixels are not counted as text below.
  list_->SetGridLines(false);
  UpdateWindow(list_->Handle());
  RECT client{};
  GetClientRect(list_->Handle(), &client);
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  // The text sits 30 pixels from the top and is centred: the band holds ink,
  // equally far from both sides; nothing is drawn below it.
  const RECT band{0, 30, client.right, 45};
  // The band covers rows 30 to 44. More than 40 non-background pixels there mean the message was
  // drawn.
  EXPECT_GT(InkIn(list_->Handle(), band, window), 40);
  int left = -1, right = -1;
  HDC dc = GetDC(list_->Handle());
  // The scan goes column by column, so left is the first inked x and right the last.
  for (int x = 0; x < client.right; ++x)
    for (int y = band.top; y < band.bottom; ++y)
      if (GetPixel(dc, x, y) != window) {
        if (left < 0) left = x;
        right = x;
      }
  ReleaseDC(list_->Handle(), dc);
  // For centred text, left + right is twice the centre. That sum must lie within 12 of Width - 2;
  // with a Width of 500, text from x 200 to 296 gives 496 and passes.
  EXPECT_NEAR(left + right, list_->Width() - 2, 12);
  // Nothing may be drawn from row 60 down to the bottom of the client area.
  EXPECT_EQ(InkIn(list_->Handle(), RECT{0, 60, client.right, client.bottom}, window), 0);
  ScreenshotIfAsked("-empty-list");

  // A row hides it; without the flag an empty list is blank.
  list_->AddRow({L"a", L"1"});
  UpdateWindow(list_->Handle());
  // With one row the message is gone even though the flag is still set.
  EXPECT_EQ(InkIn(list_->Handle(), band, window), 0);
  list_->Items()->Clear();
  list_->SetShowEmptyMsg(false);
  UpdateWindow(list_->Handle());
  // With the rows cleared and the flag off, the band is blank.
  EXPECT_EQ(InkIn(list_->Handle(), band, window), 0);
}

TEST_F(ListViewTest, CellsKeepWideTexts) {
  const std::wstring japanese = L"\u65E5\u672C\u8A9E\u306E\u6B4C.m4b";
  const std::wstring cyrillic = L"\u041F\u0435\u0441\u043D\u044F.m4a";
  TListItem* first = list_->AddRow({japanese, L"\u00BD"});
  list_->AddRow({cyrillic, L"2"});
  EXPECT_EQ(Column(0), (std::vector<std::wstring>{japanese, cyrillic}));
  // An 8-bit write to another cell keeps the wide ones.
  first->SubItems()->Put(0, "3");
  // Put(0, "3") on SubItems writes the second window column, since sub-item 0 is column 1. The
  // caption in column 0 keeps its wide text.
  EXPECT_EQ(WindowCell(list_->Handle(), 0, 0), japanese);
  EXPECT_EQ(WindowCell(list_->Handle(), 0, 1), L"3");
  list_->SetCellText(first, 1, L"\u2460");
  EXPECT_EQ(WindowCell(list_->Handle(), 0, 1), L"\u2460");
  // A direct 8-bit change of the caption wins over the older wide text.
  first->SetCaption("plain");
  // The 8-bit SetCaption comes after the wide text and replaces it.
  EXPECT_EQ(WindowCell(list_->Handle(), 0, 0), L"plain");
}

TEST_F(ListViewTest, HeaderClicksSortNaturallyBothWays) {
  // The huge run exceeds what 64 bits can hold, and huger is one digit longer. Natural order must
  // still put huge before huger, and 007 (7) before both.
  const std::wstring huge = L"rec 20261212175800123456";  // a 20-digit run
  const std::wstring huger = L"rec 120261212175800123456";
  for (const std::wstring& name : {std::wstring(L"track10"), std::wstring(L"Track2"), huger, std::wstring(L"track1"),
                                   huge, std::wstring(L"rec 007")})
    list_->AddRow({name, std::to_wstring(name.size())});
  int sorted = 0;
  // The handler counts calls for column 0 with flag 1. All three clicks on column 0 count, so the
  // flag is 1 for both directions.
  list_->OnSortColumn = [&](TObject*, int column, int flag) { sorted += column == 0 && flag == 1; };

  ClickHeader(0);
  // Letters compare without case and digit runs by value, so track1 < Track2 < track10.
  const std::vector<std::wstring> ascending{L"rec 007", huge, huger, L"track1", L"Track2", L"track10"};
  EXPECT_EQ(Column(0), ascending);
  EXPECT_EQ(list_->SortColumn(), 0);
  EXPECT_TRUE(HeaderFormat(0) & HDF_SORTUP);
  EXPECT_TRUE(HeaderFormat(0) & HDF_BITMAP_ON_RIGHT);
  // The sorted column is also the list's selected column.
  EXPECT_EQ(SendMessageW(list_->Handle(), LVM_GETSELECTEDCOLUMN, 0, 0), 0);
  ScreenshotIfAsked("-sorted");

  ClickHeader(0);
  EXPECT_EQ(Column(0), std::vector<std::wstring>(ascending.rbegin(), ascending.rend()));
  EXPECT_TRUE(HeaderFormat(0) & HDF_SORTDOWN);
  EXPECT_FALSE(HeaderFormat(0) & HDF_SORTUP);

  ClickHeader(0);
  EXPECT_EQ(Column(0), ascending);
  EXPECT_EQ(sorted, 3);

  // Another column takes the mark and sorts ascending; the data follow.
  TObject* data = reinterpret_cast<TObject*>(list_->Items()->Item(0)->Data());
  ClickHeader(1);
  // The second column holds each name's length, compared as numbers: "24" after "7" shows numeric
  // order; "track10" has 7 characters.
  EXPECT_EQ(Column(1), (std::vector<std::wstring>{L"6", L"6", L"7", L"7", L"24", L"25"}));
  EXPECT_EQ(HeaderFormat(0) & (HDF_SORTUP | HDF_SORTDOWN | HDF_BITMAP_ON_RIGHT), 0);
  EXPECT_TRUE(HeaderFormat(1) & HDF_SORTUP);
  EXPECT_EQ(list_->Items()->Item(0)->Data(), data);
  // Items and window rows agree after sorting.
  for (int row = 0; row < list_->Items()->Count(); ++row)
    EXPECT_EQ(list_->Items()->Item(row)->Index(), row);
}

// Rows find their place again after rows before them went or came: a
// change goes to the item's own window row.
TEST_F(ListViewTest, ChangesReachTheirRowAfterRowsBeforeThemMove) {
  std::vector<TListItem*> items;
  for (const wchar_t* name : {L"a", L"b", L"c", L"d", L"e"}) items.push_back(list_->AddRow({name, L"-"}));
  items[1]->Delete();
  // After b is deleted, d sits at window row 2, not at its original row 3.
  list_->SetCellText(items[3], 1, L"d changed");
  list_->SetCellText(items[4], 0, L"e2");
  // Inserting at 0 moves every row down one, so c (row 1 after the delete) is now at row 2.
  TListItem* first = list_->Items()->Insert(0);
  list_->SetCellText(first, 0, L"new");
  list_->SetCellText(items[2], 1, L"c changed");
  const std::vector<std::pair<std::wstring, std::wstring>> rows{
      {L"new", L""}, {L"a", L"-"}, {L"c", L"c changed"}, {L"d", L"d changed"}, {L"e2", L"-"}};
  ASSERT_EQ(list_->Items()->Count(), 5);
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(WindowCell(list_->Handle(), row, 0), rows[row].first) << row;
    EXPECT_EQ(WindowCell(list_->Handle(), row, 1), rows[row].second) << row;
    EXPECT_EQ(list_->Items()->Item(row)->Index(), row);
  }
}

TEST_F(ListViewTest, SortsByStoredIntegersWhenAsked) {
  // Integer sorting compares the stored values: Data for column 0 and the sub-item's object for
  // column 1.
  list_->SetSortAsInteger(true);
  for (intptr_t value : {30, -5, 200}) {
    TListItem* item = list_->AddRow({L"x"}, reinterpret_cast<void*>(value));
    // The sub-item object holds the negated value, so column 1 ascending reverses the order. -200
    // comes first, and its row's Data is 200.
    item->SubItems()->AddObject("", reinterpret_cast<TObject*>(-value));
  }
  list_->SortByColumn(0);
  EXPECT_EQ(reinterpret_cast<intptr_t>(list_->Items()->Item(0)->Data()), -5);
  EXPECT_EQ(reinterpret_cast<intptr_t>(list_->Items()->Item(2)->Data()), 200);
  list_->SortByColumn(1);
  EXPECT_EQ(reinterpret_cast<intptr_t>(list_->Items()->Item(0)->Data()), 200);
}

TEST_F(ListViewTest, RowsTakeTheirEvenAndOddColours) {
  // Rows count from zero, so row 1 is the only odd row and the only blue one.
  list_->SetRowColorEven(RGB(255, 255, 255));
  list_->SetRowColorOdd(RGB(0, 0, 255));
  for (const wchar_t* name : {L"a", L"b", L"c"}) list_->AddRow({name, L""});
  UpdateWindow(list_->Handle());
  auto blueIn = [&](int row) {
    RECT r{};
    // LVM_GETITEMRECT reads which part of the row to measure from left before filling the
    // rectangle.
    r.left = LVIR_BOUNDS;
    SendMessageW(list_->Handle(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    HDC dc = GetDC(list_->Handle());
    int blue = 0;
    // The samples run from x 200 to 289 on the row's middle line, inside the second column (150 to
    // 300), whose text is empty. More than 60 of the 90 must be blue on the odd row.
    for (int x = r.left + 200; x < r.left + 290; ++x)
      if (GetPixel(dc, x, (r.top + r.bottom) / 2) == RGB(0, 0, 255)) ++blue;
    ReleaseDC(list_->Handle(), dc);
    return blue;
  };
  EXPECT_EQ(blueIn(0), 0);
  EXPECT_GT(blueIn(1), 60);
  EXPECT_EQ(blueIn(2), 0);
  ScreenshotIfAsked("-row-colours");
}

TEST_F(ListViewTest, EditsCellsInPlace) {
  list_->Editor()->SetEnabled(true);
  list_->AddRow({L"\u00E9t\u00E9", L"12"});
  list_->AddRow({L"b", L"7"});
  std::vector<int> opened;
  // The handler records row * 10 + column, so 1 means row 0, column 1. Appending "!" shows that
  // the handler's change reaches the editor.
  list_->OnEditor = [&](TObject*, int row, std::wstring& text, int column) {
    opened.push_back(row * 10 + column);
    text += L"!";
  };
  RECT cell{};
  // For LVM_GETSUBITEMRECT, top carries the sub-item index (1 is the second column) and left
  // carries the part to measure.
  cell.top = 1;
  cell.left = LVIR_LABEL;
  SendMessageW(list_->Handle(), LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
  const int x = cell.left + 10, y = (cell.top + cell.bottom) / 2;

  // The first click only selects the row, so no editor may open yet.
  Click(list_->Handle(), x, y);  // selects the row
  EXPECT_EQ(list_->EditorWindow(), nullptr);
  // A second click on the already selected row opens the editor on the clicked cell.
  Click(list_->Handle(), x, y);  // the same row again: edits the cell
  HWND edit = list_->EditorWindow();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(opened, std::vector<int>{1});
  wchar_t shown[64] = {};
  GetWindowTextW(edit, shown, 64);
  EXPECT_STREQ(shown, L"12!");
  ScreenshotIfAsked("-editor");

  SetWindowTextW(edit, L"\u0416\u0416");
  // Return writes the editor's text into the cell and destroys the editor window.
  SendMessageW(edit, WM_CHAR, VK_RETURN, 0);
  EXPECT_EQ(list_->EditorWindow(), nullptr);
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(WindowCell(list_->Handle(), 0, 1), L"\u0416\u0416");

  // Esc leaves the cell as it was; a numeric editor lets no letters in.
  list_->Editor()->SetNumeric(true);
  list_->OpenEditor(1, 1);
  edit = list_->EditorWindow();
  ASSERT_NE(edit, nullptr);
  SetWindowTextW(edit, L"");
  // The numeric editor drops letters but keeps digits, '-' and '.', so "4a-b.5" becomes "4-.5".
  for (wchar_t c : std::wstring(L"4a-b.5")) SendMessageW(edit, WM_CHAR, c, 0);
  GetWindowTextW(edit, shown, 64);
  EXPECT_STREQ(shown, L"4-.5");
  // Escape closes the editor without writing, so the cell keeps "7".
  SendMessageW(edit, WM_CHAR, VK_ESCAPE, 0);
  EXPECT_EQ(list_->EditorWindow(), nullptr);
  EXPECT_EQ(WindowCell(list_->Handle(), 1, 1), L"7");

  // A removed row takes its open editor with it.
  list_->OpenEditor(1, 0);
  ASSERT_NE(list_->EditorWindow(), nullptr);
  // Deleting the row that is being edited closes its editor.
  list_->Items()->Delete(1);
  EXPECT_EQ(list_->EditorWindow(), nullptr);
}

TEST_F(ListViewTest, TheEditorCoversTheCellAndTwentyPixelsMore) {
  list_->Editor()->SetEnabled(true);
  list_->Editor()->SetMargin(3);
  list_->AddRow({L"a", L"1"});
  const struct {
    int column, offset;
  } cases[] = {{0, 2}, {1, 6}};
  // The editor's left edge is the cell's left plus a per-column offset (2 for column 0, 6 for
  // column 1) plus the 3-pixel margin: cell.left + 5 and cell.left + 9.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column);
    RECT cell{};
    cell.top = c.column;
    cell.left = LVIR_LABEL;
    SendMessageW(list_->Handle(), LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
    // For column 0, the right edge is taken as left plus the column's width rather than from the
    // rectangle the window returned.
    if (c.column == 0) cell.right = cell.left + list_->Columns()->Items(0)->Width();
    list_->OpenEditor(0, c.column);
    HWND edit = list_->EditorWindow();
    ASSERT_NE(edit, nullptr);
    RECT shown{};
    GetWindowRect(edit, &shown);
    // The window rectangle is in screen coordinates. Both corners are mapped into the list's
    // client area to compare with the cell.
    MapWindowPoints(nullptr, list_->Handle(), reinterpret_cast<POINT*>(&shown), 2);
    EXPECT_EQ(shown.left, cell.left + c.offset + 3);
    EXPECT_EQ(shown.right, cell.right + 20);
    EXPECT_EQ(shown.top, cell.top);
    // The editor stops one pixel above the cell's bottom, leaving the grid line visible.
    EXPECT_EQ(shown.bottom, cell.bottom - 1);  // grid lines
  }
}

namespace {

// Counts the rows the list reads by index (LVM_GETITEMW) while the system
// sorts it (inside LVM_SORTITEMS).
class SortWatch {
 public:
  // The watch replaces the list's window procedure and forwards to the previous one. The
  // destructor puts it back, so the watch must go before the list does; in the test it ends before
  // TearDown deletes the form.
  explicit SortWatch(TControl* list) : list_(list), previous_(list->WindowProc()) {
    list->SetWindowProc(TWndMethod::Of<SortWatch, &SortWatch::Watch>(this));
  }
  ~SortWatch() { list_->SetWindowProc(previous_); }
  int rowReadsWhileSorting = 0;

 private:
  void Watch(TMessage& m) {
    // The flag is up only while the nested sort call runs, so only messages sent during the sort
    // are counted.
    if (m.Msg == LVM_SORTITEMS) {
      sorting_ = true;
      previous_(m);
      sorting_ = false;
      return;
    }
    if (sorting_ && m.Msg == LVM_GETITEMW) ++rowReadsWhileSorting;
    previous_(m);
  }
  TControl* list_;
  TWndMethod previous_;
  bool sorting_ = false;
};

}  // namespace

TEST_F(ListViewTest, EqualTextsSortByTheirSubItemImages) {
  // The system moves rows while it sorts: no row is read by its old index
  // then; the images were taken before.
  ListView_SetExtendedListViewStyleEx(list_->Handle(), LVS_EX_SUBITEMIMAGES, LVS_EX_SUBITEMIMAGES);
  // Every second-column text is "same", so the order falls to these images. Each row's name
  // carries its image number, so ascending gives row 0 to row 7.
  const int images[] = {5, 3, 0, 4, 1, 2, 7, 6};
  for (int image : images) {
    list_->AddRow({L"row " + std::to_wstring(image), L"same"});
    LVITEMW sub{};
    sub.mask = LVIF_IMAGE;
    sub.iItem = list_->Items()->Count() - 1;
    sub.iSubItem = 1;
    sub.iImage = image;
    // The row and sub-item travel in the structure; wParam is unused.
    SendMessageW(list_->Handle(), LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&sub));
  }
  SortWatch watch(list_);
  list_->SortByColumn(1);
  // No row may be read by index while the system moves rows.
  EXPECT_EQ(watch.rowReadsWhileSorting, 0);
  EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"row 0", L"row 1", L"row 2", L"row 3", L"row 4", L"row 5",
                                                   L"row 6", L"row 7"}));
  // A second sort on the same column reverses the order.
  list_->SortByColumn(1);
  EXPECT_EQ(Column(0).front(), L"row 7");
  EXPECT_EQ(Column(0).back(), L"row 0");
}

TEST_F(ListViewTest, HeaderTakesTheAskedHeight) {
  list_->AddRow({L"a", L"1"});
  auto rowTop = [&] {
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageW(list_->Handle(), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    return static_cast<int>(row.top);
  };
  // The gap between the header's bottom and the first row's top is measured once and must stay the
  // same for every height.
  const int gap = rowTop() - list_->HeaderHeight();
  for (int height : {30, 17}) {
    // Pump gives the list time to lay out again before the header and row are measured.
    list_->SetHeaderHeight(height);
    Pump();
    RECT header{};
    GetWindowRect(Header(), &header);
    EXPECT_EQ(header.bottom - header.top, height);
    EXPECT_EQ(rowTop(), height + gap);  // the rows start below it
    EXPECT_EQ(list_->HeaderHeight(), height);
  }
}

TEST_F(ListViewTest, EndOfResizingRedrawsTheSortMarksEvenWithoutHeaderSorting) {
  list_->AddRow({L"b", L"1"});
  list_->AddRow({L"a", L"2"});
  ClickHeader(0);
  // Header sorting is turned off after a sort. The next checks show that the marks come back
  // anyway.
  list_->SetSortColumns(false);
  for (UINT code : {HDN_ENDTRACKW, HDN_DIVIDERDBLCLICKW}) {
    SCOPED_TRACE(code);
    HDITEMW plain{};
    plain.mask = HDI_FORMAT;
    plain.fmt = HDF_LEFT | HDF_STRING;
    // Overwriting the format drops the sort mark, so a returned mark can only come from the
    // notification.
    SendMessageW(Header(), HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&plain));
    ASSERT_FALSE(HeaderFormat(0) & HDF_SORTUP);
    // Both the end of a drag and a divider double-click must put the sort mark back on column 0.
    HeaderNotify(code, 0);
    EXPECT_TRUE(HeaderFormat(0) & HDF_SORTUP);
  }
}

TEST_F(ListViewTest, EmptyListMessageIsInNormalStyleWhateverTheListsFont) {
  RECT client{};
  GetClientRect(list_->Handle(), &client);
  const RECT band{0, 30, client.right, 50};
  // The band covers rows 30 to 49 across the width. The snapshot repaints first so each picture
  // shows the current font.
  auto picture = [&] {
    RedrawWindow(list_->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    std::vector<COLORREF> pixels;
    HDC dc = GetDC(list_->Handle());
    for (int y = band.top; y < band.bottom; ++y)
      for (int x = band.left; x < band.right; ++x) pixels.push_back(GetPixel(dc, x, y));
    ReleaseDC(list_->Handle(), dc);
    return pixels;
  };
  const auto normal = picture();
  // The rows turn bold and italic, but the empty-list message must stay pixel for pixel as before.
  list_->Font()->SetStyle(FontStyleBit(fsBold) | FontStyleBit(fsItalic));
  LOGFONTW face{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(list_->Handle(), WM_GETFONT, 0, 0)), sizeof face, &face);
  ASSERT_EQ(face.lfWeight, FW_BOLD);  // the rows are bold now
  EXPECT_EQ(picture(), normal);
}

TEST_F(ListViewTest, LastColumnFillsTheWidthTheOthersLeave) {
  list_->SetAutoSizeLastColumn(true);
  RECT client{};
  GetClientRect(list_->Handle(), &client);
  // With column 0 at 150 pixels, the last column takes the rest of the client width.
  EXPECT_EQ(ListView_GetColumnWidth(list_->Handle(), 1), client.right - 150);
  EXPECT_EQ(ListView_GetColumnWidth(list_->Handle(), 0), 150);
  // Its right edge is no divider to drag.
  POINT nearEdge{client.right - 5, 5};
  // A point 5 pixels from the right edge lies on the last column's right border. A non-zero reply
  // to the begin-track notification refuses the drag.
  ClientToScreen(list_->Handle(), &nearEdge);
  ASSERT_TRUE(guitest::PlaceCursor(nearEdge));
  EXPECT_NE(HeaderNotify(HDN_BEGINTRACKW, 1), 0);
}

TEST_F(ListViewTest, TrackLineDragsColumnsWithoutFullDrag) {
  // The header starts with full drag. The track line removes it, the change survives RecreateWnd,
  // and turning the line off restores full drag.
  EXPECT_TRUE(GetWindowLongW(Header(), GWL_STYLE) & HDS_FULLDRAG);
  list_->SetTrackLine(true);
  EXPECT_FALSE(GetWindowLongW(Header(), GWL_STYLE) & HDS_FULLDRAG);
  list_->RecreateWnd();
  EXPECT_FALSE(GetWindowLongW(Header(), GWL_STYLE) & HDS_FULLDRAG);
  list_->SetTrackLine(false);
  EXPECT_TRUE(GetWindowLongW(Header(), GWL_STYLE) & HDS_FULLDRAG);
}

TEST_F(ListViewTest, ScrollingTellsWhereTheRowsAre) {
  // Row 20 is selected, and the vertical handler must report the top of that row's bounds after
  // one line down.
  for (int i = 0; i < 60; ++i) list_->AddRow({L"row " + std::to_wstring(i), L"1"});
  list_->Items()->Item(20)->SetSelected(true);
  std::vector<int> vertical, horizontal;
  list_->OnVertScroll = [&](TObject*, int top) { vertical.push_back(top); };
  list_->OnHorzScroll = [&](TObject*, int left) { horizontal.push_back(left); };
  SendMessageW(list_->Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
  ASSERT_EQ(vertical.size(), 1u);
  EXPECT_EQ(vertical[0], list_->Items()->Item(20)->DisplayRect(LVIR_BOUNDS).top);
  // Column 0 is widened to 900 so the rows can scroll right. The handler reports row 0's left,
  // which becomes negative.
  list_->Columns()->Items(0)->SetWidth(900);
  SendMessageW(list_->Handle(), WM_HSCROLL, SB_LINERIGHT, 0);
  ASSERT_EQ(horizontal.size(), 1u);
  EXPECT_EQ(horizontal[0], list_->Items()->Item(0)->DisplayRect(LVIR_BOUNDS).left);
  EXPECT_LT(horizontal[0], 0);  // the rows moved left
}

TEST_F(ListViewTest, MouseEventsReachTheirHandlers) {
  std::vector<std::string> seen;
  list_->OnMouseEnter = [&](TObject*) { seen.push_back("enter"); };
  list_->OnMouseLeave = [&](TObject*) { seen.push_back("leave"); };
  list_->OnNCMouseMove = [&](TObject*, int hit, int x, int y) {
    seen.push_back("nc " + std::to_string(hit) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  list_->OnHeaderMouseMove = [&](TObject*, int x, int y) {
    seen.push_back("header " + std::to_string(x) + "," + std::to_string(y));
  };
  list_->Perform(CM_MOUSEENTER, 0, 0);
  POINT screen{7, 9};
  ClientToScreen(list_->Handle(), &screen);
  // The point is sent in screen coordinates, built from client point 7,9. The handler must get 7,9
  // back.
  SendMessageW(list_->Handle(), WM_NCMOUSEMOVE, HTVSCROLL, MAKELPARAM(screen.x, screen.y));
  POINT inHeader{12, 4};
  SendMessageW(Header(), WM_MOUSEMOVE, 0, MAKELPARAM(inHeader.x, inHeader.y));
  // The header point is mapped into list coordinates, which is what the header handler must
  // report.
  MapWindowPoints(Header(), list_->Handle(), &inHeader, 1);
  list_->Perform(CM_MOUSELEAVE, 0, 0);
  // Events must arrive in the order sent, with enter and leave around the two moves.
  EXPECT_EQ(seen, (std::vector<std::string>{"enter", "nc " + std::to_string(HTVSCROLL) + " 7,9",
                                            "header " + std::to_string(inHeader.x) + "," + std::to_string(inHeader.y),
                                            "leave"}));
}

TEST_F(ListViewTest, LockedAndFixedColumnsRefuseResizing) {
  auto beginTrack = [&](int column) { return HeaderNotify(HDN_BEGINTRACKW, column); };
  int began = 0;
  list_->OnBeginColumnResize = [&](TObject*, int, int) { ++began; };
  // A free column may be dragged, so the reply is 0.
  EXPECT_EQ(beginTrack(1), 0);
  list_->SetFixedColumns(1);
  // One fixed column blocks column 0 but leaves column 1 free.
  EXPECT_NE(beginTrack(0), 0);
  EXPECT_EQ(beginTrack(1), 0);
  list_->SetLockColumns(true);
  // Locking blocks every column.
  EXPECT_NE(beginTrack(1), 0);
  // Only the two allowed begins reach the handler; refused drags do not call it.
  EXPECT_EQ(began, 2);
}

}  // namespace

namespace {

// The list's background picture as its window holds it: the source kind and
// the address of a picture named by URL; false where the window does not
// tell (Wine's list view keeps no picture).
struct BackgroundImage {
  ULONG source = 0;
  std::wstring url;
};

bool WindowBackground(HWND list, BackgroundImage& found) {
  wchar_t url[MAX_PATH + 64] = {};
  LVBKIMAGEW image{};
  image.ulFlags = LVBKIF_SOURCE_MASK;
  image.pszImage = url;
  image.cchImageMax = static_cast<UINT>(std::size(url));
  // The function returns false when the window does not answer, and found is left unchanged.
  if (!SendMessageW(list, LVM_GETBKIMAGEW, 0, reinterpret_cast<LPARAM>(&image))) return false;
  // The flags are masked to the source kind. The URL buffer holds MAX_PATH + 64 characters.
  found = {image.ulFlags & LVBKIF_SOURCE_MASK, url};
  return true;
}

// CLR_NONE as the text background is what the wallpaper test takes as the sign that a picture was
// put in.
COLORREF TextBackground(HWND list) { return static_cast<COLORREF>(SendMessageW(list, LVM_GETTEXTBKCOLOR, 0, 0)); }

void ReadListText(const std::string& text, TkmListView* list) {
  TStringStream in(text);
  TMemoryStream binary;
  ObjectTextToBinary(&in, &binary);
  // The reader starts from the stream position, so the binary form is rewound after conversion.
  binary.SetPosition(0);
  ReadComponentFromStream(&binary, list);
}

}  // namespace

TEST_F(ListViewTest, WallpaperNamedBeforeTheWindowShowsWhenItIsMade) {
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  // The expected address is built from the running program's own path.
  const std::wstring url = std::wstring(L"res://") + program + L"/#2/BACK";
  // Named in code, read from a form with the window made before or after.
  enum Road { kCode, kStreamThenWindow, kWindowThenStream };
  for (Road road : {kCode, kStreamThenWindow, kWindowThenStream}) {
    SCOPED_TRACE(road);
    auto* list = new TkmListView(form_);
    // Only on this road does the window exist before the form is read. The later SetParent then
    // keeps the same parent.
    if (road == kWindowThenStream) list->SetParent(form_);
    if (road == kCode) {
      list->SetWallpaper("BACK");
      list->SetShowWallpaper(true);
    } else {
      ReadListText("object List2: TkmListView\n  ShowWallpaper = True\n  Wallpaper = 'BACK'\nend\n", list);
    }
    // For the first two roads the window is made here, after the wallpaper was named.
    list->SetParent(form_);
    // The text lets the picture show through: the sign that it was put in.
    EXPECT_EQ(TextBackground(list->Handle()), CLR_NONE);
    BackgroundImage image;
    // The source and URL are checked only when the window reports a picture.
    if (WindowBackground(list->Handle(), image)) {
      EXPECT_EQ(image.source, static_cast<ULONG>(LVBKIF_SOURCE_URL));
      EXPECT_EQ(image.url, url);
    }
    delete list;
  }
  // Without ShowWallpaper the window keeps no picture.
  auto* plain = new TkmListView(form_);
  // The wallpaper is named, but ShowWallpaper stays off, so the text background is not CLR_NONE.
  plain->SetWallpaper("BACK");
  plain->SetParent(form_);
  EXPECT_NE(TextBackground(plain->Handle()), CLR_NONE);
}
