// The list view's natural order of cell texts.
#include <gtest/gtest.h>

#include <string>

#include "classlib/base/sysutils.h"
#include "kmListView.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, so only the order NaturalCompare gives is checked.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(NaturalOrder, ComparesRunsByValueCaseAndDate) {
  // The shared format settings are copied here and restored at the end, so later tests see them
  // unchanged.
  classlib::TFormatSettingsData saved = classlib::FormatSettings();
  classlib::FormatSettings().DateSeparator = '.';
  // Day-first, so "15.01.2010" is 15 January and sorts before "01.02.2010" (1 February), though it
  // would sort after as plain text.
  classlib::FormatSettings().ShortDateFormat = "dd.MM.yyyy";
  const struct {
    const wchar_t* a;
    const wchar_t* b;
    int sign;
  } cases[] = {
      {L"file2", L"file10", -1},
      {L"Track2", L"track10", -1},
      {L"track1", L"Track1", 0},
      {L"abc", L"abc1", 0},  // the shorter text runs out first
      {L"a007", L"a7", 0},
      {L"x99999999999999999999", L"x100000000000000000000", -1},
      {L"x20261212175800123457", L"x20261212175800123456", 1},
      {L"x000000000000000000000001", L"x2", -1},
      {L"b", L"a9", 1},
      {L"15.01.2010", L"01.02.2010", -1},  // by day, not by text
      {L"01.02.2010", L"15.01.2011", -1},
      {L"\u0431", L"\u0430", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(TkmListView::NaturalCompare(c.a, c.b)), c.sign) << testing::PrintToString(std::wstring(c.a))
                                                                   << " " << testing::PrintToString(std::wstring(c.b));
    // Each case is also checked swapped, expecting the opposite sign; equal cases must give 0 both
    // ways.
    EXPECT_EQ(Sign(TkmListView::NaturalCompare(c.b, c.a)), -c.sign);
  }
  classlib::FormatSettings() = saved;
}

}  // namespace
