/*
 * Checks the conversion and formatting helpers against fixed tables: integer and float parsing
 * with a default or an EConvertError, the Format mini-language, date serials counted in days, GUID
 * text, file name splitting with a directory search, and the platform and locale globals.
 * FormatSettings() hands out a shared record. Several tests write separators and patterns into it
 * before formatting, and their expected texts hold only with those values in place.
 */
#include <gtest/gtest.h>

#include "classlib/base/classes.h"

using namespace classlib;

namespace {

TEST(SysUtils, IntegerConversionsAcceptSignAndHex) {
  // The rows show the accepted grammar: an optional sign, leading but not trailing blanks, and $
  // for hex but not 0x. Values must fit 32 bits, so "$FFFFFFFF" wraps to -1 while a decimal
  // 2147483648 falls back to the default.
  struct Row {
    const char* text;
    int32_t value;  // 999 = not valid, the default comes back
  } const rows[] = {
      {"42", 42},     {"-42", -42},     {"+7", 7},           {"  12", 12},      {"12 ", 999},
      {"$FF", 255},   {"-$10", -16},    {"0x1f", 999},       {"$FFFFFFFF", -1}, {"2147483647", 2147483647},
      {"2147483648", 999}, {"", 999},   {"12a", 999},        {"$", 999},        {"- 1", 999},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(StrToIntDef(row.text, 999), row.value);
  }
  EXPECT_THROW(StrToInt("x"), EConvertError);
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(StrToInt64("-9000000000"), INT64_C(-9000000000));
}

TEST(SysUtils, FormatTable) {
  // Both separators are pinned because the %n row below expects "1,234,567.50" whatever the locale
  // would give.
  FormatSettings().DecimalSeparator = '.';
  FormatSettings().ThousandSeparator = ',';
  EXPECT_EQ(Format("%d items", {3}), "3 items");
  EXPECT_EQ(Format("[%5d|%-5d|%.3d]", {42, 42, 7}), "[   42|42   |007]");
  EXPECT_EQ(Format("%s and %s", {"a", std::string("b")}), "a and b");
  // The index before the colon picks the argument, so argument 1, "hello", prints first.
  EXPECT_EQ(Format("%1:s %0:s", {"world", "hello"}), "hello world");
  EXPECT_EQ(Format("%x %.4x", {255, 10}), "FF 000A");
  EXPECT_EQ(Format("%.2f %n", {3.14159, 1234567.5}), "3.14 1,234,567.50");
  // The star takes the width from the argument list: 4 is the width and 7 the value, which gives
  // three blanks and then 7.
  EXPECT_EQ(Format("%*d", {4, 7}), "   7");
  EXPECT_EQ(Format("100%%", {}), "100%");
  // %u reads -1 as its unsigned 32-bit pattern, 2^32 - 1.
  EXPECT_EQ(Format("%u", {-1}), "4294967295");
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  // Too few arguments raise rather than printing a partial text.
  EXPECT_THROW(Format("%d %d", {1}), EConvertError);
}

TEST(SysUtils, DatesEncodeDecodeAndFormat) {
  // A date serial counts days from 30 Dec 1899, which is 0, so 1 Jan 2000 is 36526 days later.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
  int y, m, d;
  // The .75 fraction is the time of day, and DecodeDate ignores it.
  DecodeDate(36526.75, y, m, d);
  EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{2000, 1, 1}));
  DecodeDate(EncodeDate(2024, 2, 29), y, m, d);
  EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{2024, 2, 29}));
  // Saturday giving 7 means DayOfWeek counts from Sunday as 1.
  EXPECT_EQ(DayOfWeek(EncodeDate(2000, 1, 1)), 7);  // a Saturday
  auto& fs = FormatSettings();
  fs.DateSeparator = '/';
  fs.TimeSeparator = ':';
  fs.ShortDateFormat = "dd/mm/yyyy";
  fs.LongTimeFormat = "hh:nn:ss";
  TDateTime when = EncodeDate(2007, 3, 4) + EncodeTime(13, 5, 9, 0);
  EXPECT_EQ(DateTimeToStr(when), "04/03/2007 13:05:09");
  // ampm switches hh to the 12-hour clock, so 13:05 prints as 01:05 followed by the PM string.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn ampm", when), "2007-03-04 01:05 " + fs.TimePMString);
  // LongMonthNames is zero-based, so index 2 is March, the month of this date.
  EXPECT_EQ(FormatDateTime("mmmm d", when), fs.LongMonthNames[2] + " 4");
  EXPECT_EQ(StrToDateTime("04/03/2007 13:05:09"), when);
  // Parsing is looser than printing: a one-digit day and month and a two-digit year are still read
  // in dd/mm/yyyy order.
  EXPECT_EQ(StrToDate("4/3/07"), EncodeDate(2007, 3, 4));
  EXPECT_THROW(StrToDate("31/02/2007"), EConvertError);
  EXPECT_EQ(StrToFloat("2.5"), 2.5);
  // Only the configured decimal separator is accepted, so "2,5" raises rather than reading 2 or
  // 2.5.
  EXPECT_THROW(StrToFloat("2,5"), EConvertError);
  EXPECT_EQ(FloatToStr(0.1), "0.1");
  EXPECT_EQ(FloatToStr(1e20), "1E20");
}

TEST(SysUtils, GuidTextBothWays) {
  TGUID g = StringToGUID("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  EXPECT_EQ(g.D1, 0x6B29FC40u);
  EXPECT_EQ(g.D4[7], 0xDA);
  EXPECT_EQ(GUIDToString(g), "{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  // A last group one hex digit short is enough to raise.
  EXPECT_THROW(StringToGUID("{6B29FC40-CA47-1067-B31D-00DD010662D}"), EConvertError);
  // Two calls must give distinct GUIDs.
  EXPECT_NE(GUIDToString(CreateGUID()), GUIDToString(CreateGUID()));
}

TEST(SysUtils, FileNamesAndSearch) {
  EXPECT_EQ(ExtractFilePath("C:\\a\\b.txt"), "C:\\a\\");
  EXPECT_EQ(ExtractFileName("C:\\a\\b.txt"), "b.txt");
  EXPECT_EQ(ExtractFileExt("C:\\a.d\\b"), "");
  EXPECT_EQ(ChangeFileExt("x.wav", ".mp3"), "x.mp3");
  // ".." removes the folder before it.
  EXPECT_EQ(ExpandFileName("C:\\a\\..\\b"), "C:\\b");
  char exe[MAX_PATH];
  // The test's own executable gives a file that exists and a folder to search in.
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  EXPECT_TRUE(FileExists(exe));
  EXPECT_FALSE(FileExists(ExtractFilePath(exe)));  // a folder is not a file
  TSearchRec rec;
  // FindFirst returns 0 on success and fills rec. FindNext is then called until it returns
  // nonzero, and FindClose ends the search.
  ASSERT_EQ(FindFirst(ExtractFilePath(exe) + "*", faAnyFile, rec), 0);
  bool sawExe = false, sawDir = false;
  do {
    sawExe |= SameText(rec.Name, ExtractFileName(exe));
    sawDir |= (rec.Attr & faDirectory) != 0;
  } while (FindNext(rec) == 0);
  FindClose(rec);
  EXPECT_TRUE(sawExe);
  EXPECT_TRUE(sawDir);  // "." at least
  // Without faDirectory no folder is listed.
  ASSERT_EQ(FindFirst(ExtractFilePath(exe) + "*", faArchive | faReadOnly, rec), 0);
  // With only faArchive | faReadOnly asked for, no listed entry may carry faDirectory.
  do EXPECT_FALSE(rec.Attr & faDirectory) << rec.Name;
  while (FindNext(rec) == 0);
  FindClose(rec);
}

TEST(SysUtils, PlatformAndLocaleGlobalsAreFilled) {
  EXPECT_EQ(Win32Platform, 2);
  EXPECT_GE(Win32MajorVersion, 5);
  EXPECT_NE(SysLocale.DefaultLCID, 0);
  // The names depend on the locale, so after GetFormatSettings only their being non-empty is
  // checked.
  GetFormatSettings();
  EXPECT_FALSE(FormatSettings().LongMonthNames[0].empty());
  EXPECT_FALSE(FormatSettings().ShortDayNames[0].empty());
  EXPECT_EQ(MsgDlgButtonCaption(mbYes), "&Yes");
}

}  // namespace
