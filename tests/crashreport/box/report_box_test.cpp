// The report tabs' tables, made from the sections of a real bug report of
// this process, the odd texts the formatters must survive, and the HTML
// page of web-server programs.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "box/vedExceptionBox.h"
#include "settings/vedSettings.h"

namespace crashreport {
namespace {

// An exception type of this test's own, thrown once in the suite set-up, so the report describes a
// real C++ exception object; it takes over all constructors of std::runtime_error.
struct ETabsTestError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// True only when the text has exactly the given number of characters and each is a hex digit of
// either case: "0040abcd" with 8 passes, while "40abcd" or "0040abcdX" fail. With digits 0 only
// the empty text passes.
bool IsHex(const std::string& text, size_t digits) {
  return text.size() == digits && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// One complete report of an exception raised and caught here, with a
// context (registers and stack dump) and the modules and processes sections.
class RealReport : public ::testing::Test {
 protected:
  // Runs once before the first test of the fixture, so all tests read the sections of one and the
  // same report instead of each building its own.
  static void SetUpTestSuite() {
    try {
      // Throwing and catching gives the exception a live catch block, and the report is made there
      // while the exception is still being handled.
      throw ETabsTestError("tabs test");
    } catch (std::exception& error) {
      // Static, so the context the parameters point to stays valid after the catch block and the
      // set-up have returned.
      static CONTEXT context{};
      context.ContextFlags = CONTEXT_FULL;
      RtlCaptureContext(&context);
      TExceptionParams params;
      params.object = &error;
      // Eip exists only in the x86 CONTEXT, so this fixture builds for 32-bit targets only,
      // matching the nine 32-bit registers checked below. The address is the point in this catch
      // block where the context was captured, not the throw.
      params.address = context.Eip;
      params.context = &context;
      params.settings = MakeModuleSettings(GetModuleHandleA(nullptr));
      // The reference is kept on the heap so it outlives this block and every test of the suite;
      // TearDownTestSuite deletes it. exception_ is the plain pointer the tests use.
      held_ = new NVRef<IMEException>(CreateExceptionObject(params));
      exception_ = held_->get();
      // Makes the report here, once, so the tests below only read its sections.
      exception_->ReportText(true);
    }
  }
  static void TearDownTestSuite() {
    // Deleting the holder drops the reference taken in set-up. The plain pointer is cleared too,
    // so nothing reaches the released object through it.
    delete held_;
    exception_ = nullptr;
  }
  static std::string Section(const std::string& name) {
    // The text starts empty, so whatever ContentOf leaves in it, empty included, is what the
    // caller gets.
    std::string text;
    exception_->ReportSections()->ContentOf(name, text);
    return text;
  }
  static TReportTable Table(const std::string& name) {
    // Always passes tab index 2 together with the section's name. The formatter gets the section's
    // own text, not the tab's.
    TReportTable table;
    FormatTabText(table, 2, name, Section(name));
    return table;
  }
  static NVRef<IMEException>* held_;
  static IMEException* exception_;
};
// Static data members need a definition outside the class. Both stay null until SetUpTestSuite
// fills them.
NVRef<IMEException>* RealReport::held_ = nullptr;
IMEException* RealReport::exception_ = nullptr;

std::vector<std::string> Headings(const TReportTable& table) {
  // Gives the headings in column order, so tests can compare them with a vector or search them for
  // a name.
  std::vector<std::string> headings;
  for (const TReportColumn& column : table.columns) headings.push_back(column.heading);
  return headings;
}

TEST_F(RealReport, TabsFollowTheSections) {
  // Six tabs, one per section, in report order. A tab's label can differ from its section's name:
  // "cpu regs" against "cpu registers".
  EXPECT_EQ(ReportTabNames(exception_->ReportSections().get()),
            (std::vector<std::string>{"general", "call stack", "modules", "processes", "cpu regs", "stack dump"}));
  std::string name;
  // Index 4 is the fifth tab. Its text is the whole section, and the section's full name comes
  // back through the pointer.
  EXPECT_EQ(ReportTabText(exception_, 4, &name), Section("cpu registers"));
  EXPECT_EQ(name, "cpu registers");
  // With six tabs the valid indexes run from 0 to 5, so 6 and -1 both give an empty text.
  EXPECT_EQ(ReportTabText(exception_, 6, &name), "");  // no such tab
  EXPECT_EQ(ReportTabText(exception_, -1, &name), "");
}

TEST_F(RealReport, HeaderIsNameAndValue) {
  TReportTable table;
  // The general tab, index 0, formatted with no section name and read through ReportTabText
  // instead of Section.
  FormatTabText(table, 0, "", ReportTabText(exception_, 0, nullptr));
  ASSERT_TRUE(table.IsTable());
  EXPECT_EQ(Headings(table), (std::vector<std::string>{"description", "value"}));
  const std::vector<std::string> first = ItemCells(table, table.items[0]);
  EXPECT_EQ(first[0], "date/time");
  // The value must be a four-digit year with two-digit month and day, a comma, hours, minutes and
  // seconds, a comma, and a millisecond count ending in "ms".
  EXPECT_TRUE(std::regex_match(first[1], std::regex(R"(\d{4}-\d\d-\d\d, \d\d:\d\d:\d\d, \d+ms)"))) << first[1];
}

TEST_F(RealReport, RegistersSplitIntoNameAndContent) {
  // Nine rows in the fixed x86 order. Each row is a register name and its value as eight hex
  // digits, one 32-bit register each. The table asks for a fixed font so the values line up.
  const TReportTable table = Table("cpu registers");
  ASSERT_TRUE(table.IsTable());
  EXPECT_TRUE(table.fixedFont);
  ASSERT_EQ(table.items.size(), 9u);
  const char* names[] = {"eax", "ebx", "ecx", "edx", "esi", "edi", "eip", "esp", "ebp"};
  for (size_t i = 0; i < 9; ++i) {
    const std::vector<std::string> cells = ItemCells(table, table.items[i]);
    EXPECT_EQ(cells[0], names[i]);
    EXPECT_TRUE(IsHex(cells[1], 8)) << cells[1];
  }
}

TEST_F(RealReport, StackDumpSplitsAddressBytesAndCharacters) {
  // Each row splits into three cells: an 8-digit address; sixteen bytes as two groups of eight
  // lowercase hex pairs joined by " - "; and the sixteen characters of those bytes.
  const TReportTable table = Table("stack dump");
  ASSERT_TRUE(table.IsTable());
  ASSERT_FALSE(table.items.empty());
  for (const TReportItem& item : table.items) {
    const std::vector<std::string> cells = ItemCells(table, item);
    EXPECT_TRUE(IsHex(cells[0], 8)) << item.text;
    EXPECT_TRUE(std::regex_match(cells[1], std::regex(R"(([0-9a-f]{2} ){7}[0-9a-f]{2} - ([0-9a-f]{2} ){7}[0-9a-f]{2})")))
        << cells[1];
    EXPECT_EQ(cells[2].size(), 16u) << item.text;
  }
}

TEST_F(RealReport, ModulesGetHandleNameVersionAndPath) {
  // The first column is marked upper-case, so no a to f may show in a handle. The version column
  // is right-aligned. The path cell ends in a backslash, so it holds the folder without the file
  // name.
  const TReportTable table = Table("modules");
  ASSERT_TRUE(table.IsTable());
  EXPECT_EQ(Headings(table), (std::vector<std::string>{"handle", "file name", "version", "path"}));
  EXPECT_TRUE(table.columns[0].upperCase);
  EXPECT_TRUE(table.columns[2].rightAligned);
  bool sawSelf = false;
  for (const TReportItem& item : table.items) {
    const std::vector<std::string> cells = ItemCells(table, item);
    EXPECT_TRUE(IsHex(cells[0], 8) && cells[0].find_first_of("abcdef") == std::string::npos) << item.text;
    EXPECT_NE(cells[1].find('.'), std::string::npos) << item.text;
    EXPECT_EQ(cells[3].back(), '\\') << item.text;
    // The test executable itself must be among the modules, found by its file name.
    sawSelf = sawSelf || cells[1] == "crashreport_box_tests.exe";
  }
  EXPECT_TRUE(sawSelf);
}

TEST_F(RealReport, ProcessesGetHeadingsByTheirColumns) {
  // The number of middle columns can vary, so only the first two headings and the last are fixed
  // here. An id cell holds upper-case hex digits only.
  const TReportTable table = Table("processes");
  ASSERT_TRUE(table.IsTable());
  const std::vector<std::string> headings = Headings(table);
  ASSERT_GE(headings.size(), 4u);
  EXPECT_EQ(headings.front(), "id");
  EXPECT_EQ(headings[1], "file name");
  EXPECT_EQ(headings.back(), "path");
  bool sawSelf = false;
  for (const TReportItem& item : table.items) {
    const std::vector<std::string> cells = ItemCells(table, item);
    EXPECT_EQ(cells[0].find_first_not_of("0123456789ABCDEF"), std::string::npos) << item.text;
    sawSelf = sawSelf || cells[1] == "crashreport_box_tests.exe";
  }
  EXPECT_TRUE(sawSelf);
}

TEST_F(RealReport, CallStackRowsGetAddressModuleAndFunction) {
  // The call-stack tab, index 1, with no section name, as the box shows it.
  TReportTable table;
  const std::string text = ReportTabText(exception_, 1, nullptr);
  FormatTabText(table, 1, "", text);
  ASSERT_TRUE(table.IsTable()) << text;
  const std::vector<std::string> headings = Headings(table);
  ASSERT_GE(headings.size(), 3u) << text;
  EXPECT_EQ(headings[0], "address");
  EXPECT_NE(std::find(headings.begin(), headings.end(), "module"), headings.end());
  EXPECT_EQ(headings.back(), "function");
  ASSERT_FALSE(table.items.empty());
  // A title row comes before any frame.
  EXPECT_TRUE(table.items[0].title);  // the thread's name
  // Gives the index of a heading. A missing heading gives headings.size(), and the two asserts
  // below turn that into a failure before any cell is read with it.
  const auto column = [&](const char* heading) {
    return static_cast<size_t>(std::find(headings.begin(), headings.end(), heading) - headings.begin());
  };
  ASSERT_LT(column("line"), headings.size()) << text;
  ASSERT_LT(column("unit"), headings.size()) << text;
  int rows = 0;
  bool sawMain = false;
  for (const TReportItem& item : table.items) {
    // Empty rows and ">>" rows carry no frame, so they are skipped.
    if (item.text.empty() || item.text.compare(0, 2, ">>") == 0) continue;
    const std::vector<std::string> cells = ItemCells(table, item);
    if (!IsHex(cells[0], 8)) continue;  // the location line
    ++rows;
    EXPECT_FALSE(cells[column("module")].empty()) << item.text;
    EXPECT_FALSE(cells[column("function")].empty()) << item.text;
    // The frame of main must point at this executable and at gtest_main.cc, with a plain decimal
    // line number.
    if (cells[column("function")] == "main") {
      sawMain = true;
      EXPECT_EQ(cells[column("module")], "crashreport_box_tests.exe");
      EXPECT_EQ(cells[column("unit")], "gtest_main.cc");
      EXPECT_TRUE(std::regex_match(cells[column("line")], std::regex(R"(\d+)"))) << item.text;
    }
  }
  EXPECT_GT(rows, 0) << text;
  EXPECT_TRUE(sawMain) << text;
}

// --- formatters on chosen texts --------------------------------------------------------------

// Two frames of a thread's stack with module, unit, line and function.
const char kPlayerFrames[] =
    "00401234 +0034 Tonwick.exe player.cpp          120 + 3 TPlayer::Run()\r\n"
    "00401500 +0020 Tonwick.exe player.cpp           88 +12 TPlayer::Start()\r\n";

// The call-stack tab's table of the text.
TReportTable StackTable(const std::string& text) {
  // Always the call-stack tab, index 1, with no section name, so the formatter picks the columns
  // from the text alone.
  TReportTable table;
  FormatTabText(table, 1, "", text);
  return table;
}

// A thread's stack followed by the place where its creator started it: the
// ">> created by" line is a row of its own, and the creator's frame, laid out
// with other column widths, still gets its address, unit, line and function.
TEST(ReportTables, CallStackWithTheCreatorsBlock) {
  // Five rows come out: the two player frames, the system frame, the ">> created by" row, and the
  // creator's frame. That last frame has a wider unit, and its line number sits in another column.
  const TReportTable table = StackTable(std::string(kPlayerFrames) +
                                        "7bc5ca04 +0024 ntdll.dll                           + 0 RtlUserThreadStart\r\n"
                                        ">> created by main thread ($0e10) at:\r\n"
                                        "00412000 +01a8 Tonwick.exe mainwindow.cpp 4021 +12 TMainWindow::StartPlayback()");
  ASSERT_TRUE(table.IsTable());
  ASSERT_EQ(table.items.size(), 5u);
  const std::vector<std::string> headings = Headings(table);
  // Looks a cell up by its heading. A missing heading or a short row gives a "<no ...>" text, so
  // the expectation fails with a readable value instead of reading past the cells.
  const auto cell = [&](size_t row, const char* heading) {
    const size_t column = static_cast<size_t>(std::find(headings.begin(), headings.end(), heading) - headings.begin());
    const std::vector<std::string> cells = ItemCells(table, table.items[row]);
    return column < cells.size() ? cells[column] : "<no " + std::string(heading) + ">";
  };
  EXPECT_EQ(cell(0, "function"), "TPlayer::Run()");
  EXPECT_EQ(cell(0, "line"), "120");
  // The system's frame has no unit and no line: those cells are empty.
  const struct {
    const char* heading;
    const char* value;
  } system[] = {{"address", "7BC5CA04"}, {"module", "ntdll.dll"}, {"unit", ""}, {"line", ""},
                {"function", "RtlUserThreadStart"}};
  // The address comes back upper-cased: "7bc5ca04" in the text is "7BC5CA04" in the cell.
  for (const auto& c : system) EXPECT_EQ(cell(2, c.heading), c.value) << c.heading;
  EXPECT_EQ(table.items[3].text, ">> created by main thread ($0e10) at:");
  // The ">> created by" row keeps its text whole and gets its own colour.
  EXPECT_EQ(table.items[3].color, kWhite);
  const struct {
    const char* heading;
    const char* value;
  } creator[] = {{"address", "00412000"},   {"module", "Tonwick.exe"}, {"unit", "mainwindow.cpp"},
                 {"line", "4021"},          {"function", "TMainWindow::StartPlayback()"}};
  for (const auto& c : creator) EXPECT_EQ(cell(4, c.heading), c.value) << c.heading;
}

// A creator's frames that show only addresses still go into the address
// cells; the columns they lack stay empty.
TEST(ReportTables, FramesWithoutModuleOrFunctionStillFillTheirCells) {
  const TReportTable table =
      StackTable(std::string(kPlayerFrames) + ">> created by main thread ($0e10) at:\r\n00412000 +01a8\r\n00412100 +0010");
  ASSERT_TRUE(table.IsTable());
  ASSERT_EQ(table.items.size(), 5u);
  const std::vector<std::string> headings = Headings(table);
  const size_t columns = headings.size();
  for (size_t row : {3u, 4u}) {
    SCOPED_TRACE(table.items[row].text);
    const std::vector<std::string> cells = ItemCells(table, table.items[row]);
    ASSERT_EQ(cells.size(), columns);
    EXPECT_EQ(cells[0], row == 3 ? "00412000" : "00412100");
    // Every row has as many cells as there are headings, even with only two fields. The relative
    // address is upper-cased like the address.
    EXPECT_EQ(cells[1], row == 3 ? "+01A8" : "+0010");  // the relative address
    for (size_t c = 2; c < columns; ++c) EXPECT_EQ(cells[c], "") << headings[c];
  }
}

// Without line numbers the function is the first column of identifiers,
// looked for from the module's column on.
TEST(ReportTables, CallStackWithoutLinesFindsTheFunctionFromTheSecondColumn) {
  TReportTable table;
  // Two rows with an address and a name only, with no module, unit or line, so just two headings
  // come out.
  FormatTabText(table, 1, "", "00401234 RtlUserThreadStart\r\n7bc5ca04 BaseThreadInitThunk");
  ASSERT_TRUE(table.IsTable());
  EXPECT_EQ(Headings(table), (std::vector<std::string>{"address", "function"}));
  ASSERT_EQ(table.items.size(), 2u);
  EXPECT_EQ(ItemCells(table, table.items[0]), (std::vector<std::string>{"00401234", "RtlUserThreadStart"}));
}

TEST(ReportTables, AutoFormatChoosesTableOrText) {
  // 90 characters, longer than any line the auto formatter puts into a table.
  const std::string longLine(90, 'x');
  const struct {
    const char* name;
    std::string text;
    bool table;
    size_t columns;
  } cases[] = {
      {"all lines too long", longLine + "\r\n" + longLine + "\r\n" + longLine, false, 0},
      {"one line", "alpha  beta", false, 0},
      {"a column table", "alpha  one\r\nbeta   two\r\ngamma  three", true, 2},
      {"TAB-separated", "a\tb\tc\r\nd\te\r\nf", true, 3},
      {"headed", "^name\t value\r\nx\t1", true, 2},
      {"diff", "!first\r\n+added\r\n-removed\r\n+again", true, 1},
  };
  // TAB-separated rows with 3, 2 and 1 fields give three columns, as many as the widest row. A
  // first line starting with "^" holds the headings. Lines led by "!", "+" or "-" make a
  // one-column diff.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TReportTable table;
    FormatAuto(table, c.text);
    EXPECT_EQ(table.IsTable(), c.table);
    EXPECT_EQ(table.columns.size(), c.columns);
  }
  TReportTable diff;
  // The diff's marks are stripped from the text and become colours: "!" a red tint, "+" a blue
  // tint, "-" none (0).
  FormatAuto(diff, "!first\r\n+added\r\n-removed\r\n+again");
  EXPECT_EQ(diff.items[0].text, "first");
  EXPECT_EQ(diff.items[0].color, kRedTint);
  EXPECT_EQ(diff.items[1].color, kBlueTint);
  EXPECT_EQ(diff.items[2].color, 0u);
  TReportTable headed;
  // With the "^" heading row, the table shows headings, upper-cases the first column and
  // right-aligns the second. The heading row is not an item, so one row remains, and its "x" shows
  // as "X".
  FormatAuto(headed, "^name\t value\r\nx\t1");
  EXPECT_TRUE(headed.headings);
  EXPECT_TRUE(headed.columns[0].upperCase);
  EXPECT_TRUE(headed.columns[1].rightAligned);
  ASSERT_EQ(headed.items.size(), 1u);
  EXPECT_EQ(ItemCells(headed, headed.items[0]), (std::vector<std::string>{"X", "1"}));
}

TEST(ReportTables, ColumnBreaksNeedTwoRowsWhenStrict) {
  std::string text = "ab cd\r\nef gh";
  // A break is the column where text starts again after a blank. In "ab cd" and "ef gh" both rows
  // start a word at 3, so strict mode finds it.
  EXPECT_EQ(FindColumnBreaks(text, nullptr, true), std::vector<int>{3});
  // Only one row starts a column after the blank: no column there.
  text = "ab cd\r\nef   ";
  EXPECT_TRUE(FindColumnBreaks(text, nullptr, true).empty());
  text = "ab cd\r\nef   ";
  // Without strict mode, one row starting text at 3 is enough.
  EXPECT_EQ(FindColumnBreaks(text, nullptr, false), std::vector<int>{3});
  // Neighbouring separators make one break, at the end of the run.
  text = "eax = 1\r\nebx = 2";
  // In "eax = 1" the blank, "=" and blank at 3, 4 and 5 form one run, so the only break is at 6,
  // where "1" starts. The text is rewritten in place, with the "=" turned into a blank.
  EXPECT_EQ(FindColumnBreaks(text, nullptr, true), std::vector<int>{6});
  EXPECT_EQ(text, "eax   1\r\nebx   2");
}

TEST(ReportTables, ProcessListHeadingsByBreakCount) {
  TReportTable five;
  // Five breaks between six fields per row give six columns, and for that count the headings run
  // from id to path.
  FormatProcesses(five, "0004 a.exe  10 20 normal C:\\x\\\r\n0108 bb.exe 30 40 high   C:\\y\\");
  EXPECT_EQ(Headings(five),
            (std::vector<std::string>{"id", "file name", "gdi objects", "user objects", "priority", "path"}));
}

TEST(ReportTables, OddTextsStayWithinTheirLines) {
  const std::string texts[] = {"", "\r\n", ">>", ">> will be calculated soon", "x", "\r", "a\r\nb\r\n\r\n",
                               std::string(300, ' '), "12345678  ab", "|||\r\n|", "0040ffff >", "; --"};
  // Twelve odd texts, three tab indexes and seven section names: every pairing must give rows free
  // of CR and LF.
  for (const std::string& text : texts)
    for (int tab = 0; tab <= 2; ++tab)
      for (const char* name : {"", "modules", "cpu registers", "stack dump", "processes", "disassembling", "other"}) {
        SCOPED_TRACE(text + " / " + name);
        TReportTable table;
        FormatTabText(table, tab, name, text);
        // No row takes a line break (or a lone CR) of the text into its cells.
        for (const TReportItem& item : table.items)
          EXPECT_EQ(item.text.find_first_of("\r\n"), std::string::npos) << item.text;
      }
  TReportTable table;
  SetColumnHeadings(table, "a|b");
  // Two headings allow one break. The first break, 2, cuts "x y z" into "x " and "y z", and the
  // first cell loses its trailing blank. The breaks 4, 40, -3 and 0 are not applied, so only one
  // tab appears.
  FillItems(table, "x y z", {2, 4, 40, -3, 0});  // more breaks than columns, and breaks out of range
  ASSERT_EQ(table.items.size(), 1u);
  EXPECT_EQ(table.items[0].text, "x\ty z");
}

TEST(ReportTables, DisassemblyMarksTheCurrentLine) {
  TReportTable table;
  // The ">" after the address marks the current instruction, and its row is the only one
  // highlighted.
  FormatDisassembly(table, "00401000   12  push ebp\r\n00401001 > 13  mov ebp, esp ; frame\r\n00401003   14  ret");
  ASSERT_EQ(table.items.size(), 3u);
  EXPECT_EQ(table.items[1].color, kRedHighlight);
  EXPECT_EQ(table.items[0].color, 0u);
  EXPECT_EQ(table.columns.back().heading, "comments");
  // The comment of the marked row starts a column of its own, after a tab.
  EXPECT_NE(table.items[1].text.find("\t;"), std::string::npos);
}

// A marker past column 10 adds the line column; a "; --" rule stays in the
// code column and is shortened by 28 characters.
TEST(ReportTables, DisassemblyLineColumnAndRules) {
  TReportTable table;
  const std::string rule28 = std::string(28, '-'), rule40 = std::string(40, '-');
  // Here the marker sits at index 12, after the line number, so the line number becomes a column
  // of its own.
  FormatDisassembly(table, "00401000 12   push ebp\r\n00401001 13 > mov ebp, esp ; frame\r\n00401003 14   ; " + rule28 +
                               "tail\r\n00401004 15   ; " + rule40);
  std::vector<std::string> headings;
  for (const auto& column : table.columns) headings.push_back(column.heading);
  EXPECT_EQ(headings, (std::vector<std::string>{"address", "line", "asm code", "comments"}));
  // Every code cell starts with a no-break space and a blank, whether the row is marked or not.
  const std::string nbsp(1, '\xA0');
  const std::pair<std::string, COLORREF> expected[] = {
      {"00401000\t12\t" + nbsp + " push ebp", 0},
      {"00401001\t13\t" + nbsp + " mov ebp, esp \t; frame", kRedHighlight},
      {"00401003\t14\t" + nbsp + " ; tail", 0},
      {"00401004\t15\t" + nbsp + " ; " + std::string(12, '-'), 0},
  };
  // The "; " rule followed by 28 dashes and "tail" loses its 28 dashes and shows "; tail". The
  // rule of 40 dashes keeps 40 - 28 = 12. Rule rows get no comment column: their ";" stays in the
  // code cell, with no tab before it.
  ASSERT_EQ(table.items.size(), std::size(expected));
  for (size_t i = 0; i < table.items.size(); ++i) {
    EXPECT_EQ(table.items[i].text, expected[i].first) << i;
    EXPECT_EQ(table.items[i].color, expected[i].second) << i;
  }
}

TEST(BoxMessage, SentencesBreakFromPositionTwentyToTenBeforeTheEnd) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"123456789012345678. next sentence here", "123456789012345678. next sentence here"},     // period at 19
      {"1234567890123456789. next sentence here", "1234567890123456789.\r\nnext sentence here"},  // at 20
      {"1234567890123456789. Two. ends now", "1234567890123456789.\r\nTwo. ends now"},  // 25 is after length - 10
      {"", ""},
  };
  // A period at position 19 stays in place. At position 20, the blank after it becomes "\r\n". The
  // third text is 34 long, so the period of "Two." at 25 lies past 34 - 10 = 24 and gets no break.
  // An empty text stays empty.
  for (const auto& c : cases) EXPECT_EQ(BreakMessageLines(c.text), c.shown) << c.text;
}

// A fade's frames mix start and end in eighths; the hover shift lightens
// the end colour only, so the first frame starts from the plain start colour.
TEST(BoxButtonFade, ShiftGoesOnTheEndColourOnly) {
  // Each channel of frame k is (start × (8 − k) + (end + shift) × k) / 8. Frame 8 is the shifted
  // end itself: 0xC0 + 0x10 = 0xD0.
  const struct {
    COLORREF start, end;
    uint32_t shift;
    int frame;
    COLORREF expected;
  } cases[] = {
      {0xC0C0C0, 0x404040, 0, 1, 0xB0B0B0},         // (0xC0 x 7 + 0x40) / 8
      {0x404040, 0xC0C0C0, 0x101010, 1, 0x525252},  // (0x40 x 7 + 0xD0) / 8
      {0x404040, 0xC0C0C0, 0x101010, 8, 0xD0D0D0},
      {0x404040, 0xF8F8F8, 0x101010, 8, 0xE8E8E8},  // would overflow: darkened
  };
  // In the last case 0xF8 + 0x10 = 0x108, which is past 0xFF, so the shift is taken away instead:
  // 0xF8 − 0x10 = 0xE8.
  for (const auto& c : cases)
    EXPECT_EQ(FadeFrameColor(c.start, c.end, c.shift, c.frame), c.expected) << c.frame << " " << std::hex << c.end;
}

// Below 15 bits per pixel the unfocused look has no hover shift: neither
// drawn still nor at the end of a fade to it. The focused look never has one.
TEST(BoxButtonFade, NoHoverShiftBelowFifteenBitsPerPixel) {
  // The frames below are stated for the colour scheme of the test prefix.
  const COLORREF face = GetSysColor(COLOR_BTNFACE), dark = GetSysColor(COLOR_3DDKSHADOW);
  // The expected colours below are worked out from these two system colours, so on another scheme
  // the test stops here.
  ASSERT_EQ(face, RGB(245, 245, 245)) << "a button face of another colour scheme";
  ASSERT_EQ(dark, RGB(106, 106, 106)) << "a dark shadow of another colour scheme";
  // 245 + $10 overflows all three channels: the shifted face is darkened.
  const COLORREF shiftedFace = RGB(229, 229, 229);
  const struct {
    int bits;
    uint32_t shift;
    COLORREF firstFrame;  // (7 x dark + the end colour) div 8
  } cases[] = {{1, 0, RGB(123, 123, 123)},         {4, 0, RGB(123, 123, 123)},
               {8, 0, RGB(123, 123, 123)},         {14, 0, RGB(123, 123, 123)},
               {15, 0x101010, RGB(121, 121, 121)}, {16, 0x101010, RGB(121, 121, 121)},
               {24, 0x101010, RGB(121, 121, 121)}, {32, 0x101010, RGB(121, 121, 121)}};
  // Without a shift the first frame is (7 × 106 + 245) / 8 = 987 / 8 = 123. With the shift, 245 +
  // 16 = 261 overflows, so the face is darkened to 229, and the first frame is (7 × 106 + 229) / 8
  // = 971 / 8 = 121.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    // The shift switches on at 15 bits: it is 0 for depths of 1 to 14 and 0x101010 from 15 to 32.
    EXPECT_EQ(HoverShift(c.bits), c.shift);
    const TButtonColors still = FlatButtonLook(false, c.bits);
    EXPECT_EQ(still.background, face);
    EXPECT_EQ(still.shift, c.shift);
    EXPECT_EQ(FlatButtonLook(true, c.bits).shift, 0u);
    // A fade to the unfocused look starts at the dark shadow and ends on the face, shifted where
    // the depth allows. A fade to the focused look ends on the dark shadow.
    EXPECT_EQ(FadeFrameLook(false, c.bits, 8).background, c.shift ? shiftedFace : face);
    EXPECT_EQ(FadeFrameLook(false, c.bits, 1).background, c.firstFrame);
    EXPECT_EQ(FadeFrameLook(true, c.bits, 8).background, dark);
  }
}

// --- the HTML page ----------------------------------------------------------------------

TEST(ReportPage, InsertedValuesAreEscapedAndThePagesMarkupStays) {
  // One settings object serves all cases, and each case overwrites its title and message template.
  NVRef<IMEModuleSettings> settings = MakeModuleSettings(GetModuleHandleA(nullptr));
  ASSERT_TRUE(settings);
  const struct {
    const char* what;
    std::string title, exceptClass, exceptMessage, reportLine;
    std::string expected;
  } cases[] = {
      {"title", "<b>\"A&B\"</b>", "E", "m", "", "<title>&lt;b&gt;&quot;A&amp;B&quot;&lt;/b&gt;</title>"},
      {"class", "t", "E<T>", "m", "", "class E&lt;T&gt;<br>"},
      {"message", "t", "E", "a < b && c > \"d\"", "", "message a &lt; b &amp;&amp; c &gt; &quot;d&quot;<"},
      {"report", "t", "E", "m", "</textarea><script>x()</script>",
       "&lt;/textarea&gt;&lt;script&gt;x()&lt;/script&gt;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings->SetTitleBar(c.title);
    settings->SetExceptMsg("class %exceptClass%%LF%message %exceptMsg%");
    // The page takes the class and the message from these report lines, as the expected texts
    // show.
    const std::string report = "date/time         : 2026-01-01\r\nexception class   : " + c.exceptClass +
                               "\r\nexception message : " + c.exceptMessage + "\r\n" + c.reportLine;
    const std::string page = BuildReportHtmlPage(report, settings.get());
    // "&", "<", ">" and '"' become entities. The message case ends at "<" because the page's own
    // markup follows the escaped message.
    EXPECT_NE(page.find(c.expected), std::string::npos) << page;
    EXPECT_NE(page.find("<br>\r\nmessage"), std::string::npos) << page;  // %LF% stays markup
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    // The page ends with the same 43 characters of closing tags after the report, whatever was put
    // in.
    EXPECT_EQ(page.compare(page.size() - 43, 43, "</textarea></td></tr></table></body></html>"), 0);
  }
}

// The whole page, piece by piece: with the report hidden behind its button,
// and shown at once without a continue caption of its own.
TEST(ReportPage, PiecesInTheirOrder) {
  NVRef<IMEModuleSettings> settings = MakeModuleSettings(GetModuleHandleA(nullptr));
  ASSERT_TRUE(settings);
  settings->SetTitleBar("Title");
  settings->SetExceptMsg("Error %exceptClass%:%LF%%exceptMsg%");
  settings->SetContinueBtnTxt("go on");
  settings->SetShowBtnTxt("show it");
  const std::string report = "date/time         : 2026-01-01\r\nexception class   : EFault\r\n"
                             "exception message : broken\r\nline";
  const std::string crlf = "\r\n";
  // Builds the expected page. Only the continue caption, the show cell and the textarea's hidden
  // style differ between the two checks.
  const auto page = [&](const std::string& continueCaption, const std::string& showCell, const std::string& hidden) {
    return "<html><head><title>Title</title></head><body>" + crlf +
           "<table border=\"0\" width=\"100%\" height=\"100%\">" + crlf +
           "<tr><td colspan=4 style=\"height:2pt;\"></td></tr>" + crlf + "<tr><td colspan=4 valign=\"top\">" +
           "<p style=\"font-family:Tahoma,'MS Sans Serif';font-size:13pt;margin-left:4px;\">" +
           "Error EFault:<br>" + crlf + "broken" + "</p></td></tr>" + crlf +
           "<tr><td colspan=4 style=\"height:8pt;\"></td></tr>" + crlf +
           "<tr><td><button onClick=\"history.back();\" style=\"height:19.5pt;\">&nbsp;" + continueCaption +
           "&nbsp;</button></td>" + crlf + "<td><p>&nbsp;&nbsp;</p></td>" + crlf + "<td>" + showCell + "</td>" +
           crlf + "<td width=\"100%\"></td></tr>" + crlf + "<tr><td colspan=4 style=\"height:8pt;\"></td></tr>" +
           crlf + "<tr><td colspan=4 height=\"100%\">" + crlf +
           "<textarea id=\"bugReport\" readonly cols=\"80\" rows=\"20\" style=\"width:100%;height:100%;" + hidden +
           "\">" + crlf + report + "</textarea></td></tr></table></body></html>";
  };
  // With the report hidden, the show cell holds a button that makes the textarea visible and hides
  // itself, and the textarea starts with visibility:hidden.
  settings->SetAutoShowBugRep(false);
  settings->SetShowBtnVis(true);
  settings->SetContinueBtnVis(true);
  EXPECT_EQ(BuildReportHtmlPage(report, settings.get()),
            page("go on",
                 "<button onClick=\"document.getElementById('bugReport').style.visibility='visible';"
                 "this.style.visibility='hidden';\" style=\"height:19.5pt;\">&nbsp;show it&nbsp;</button>",
                 "visibility:hidden;"));
  // With the report shown at once, the show cell is a no-break space and the hidden style is gone.
  // With continue's visibility off, the continue button still appears, but its caption is
  // "continue application" instead of "go on".
  settings->SetAutoShowBugRep(true);
  settings->SetContinueBtnVis(false);
  EXPECT_EQ(BuildReportHtmlPage(report, settings.get()), page("continue application", "&nbsp;", ""));
}

}  // namespace
}  // namespace crashreport
