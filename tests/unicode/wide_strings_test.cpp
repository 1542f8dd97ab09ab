// Wide-string and wide-buffer helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MyWideStrings.h"
#include "WcErrors.h"
#include "WcSysUtils.h"
#include "WcSystem.h"
#include "WcWideStrUtils.h"
#include "WcWindows.h"

namespace {

// Scoped guard: construction calls OverrideUnicodePlatform(false) and destruction calls
// RestoreUnicodePlatform, so the override ends with the enclosing scope even when an ASSERT
// returns early.
struct AnsiRoad {
  AnsiRoad() { OverrideUnicodePlatform(false); }
  ~AnsiRoad() { RestoreUnicodePlatform(); }
};

TEST(WideBuffers, AllocatedBlockCarriesItsSize) {
  wchar_t* p = WideStrNew(L"\u0416ab");
  ASSERT_NE(p, nullptr);
  // The 32-bit word just before the characters holds 12 for "Жab": 4 units including the NUL, at 2
  // bytes each, plus 4.
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(p)[-1], 2u * 4 + 4);  // 4 characters with the NUL
  EXPECT_EQ(WideStrFromBuffer(p), L"\u0416ab");
  EXPECT_EQ(WideStrLen(p), 3u);
  EXPECT_EQ(WideStrEnd(p), p + 3);
  EXPECT_EQ(WideLastChar(p), p + 2);
  EXPECT_EQ(WideStrScan(p, L'a'), p + 1);
  // Scanning for NUL finds the terminator itself, not nullptr.
  EXPECT_EQ(WideStrScan(p, L'\0'), p + 3);
  EXPECT_EQ(WideStrScan(p, L'z'), nullptr);
  WideStrDispose(p);
  EXPECT_EQ(WideStrNew(nullptr), nullptr);
  // An empty string has no last character, so the result is nullptr rather than a pointer before
  // the text.
  EXPECT_EQ(WideLastChar(L""), nullptr);
}

TEST(WideBuffers, LCopyStopsAtLimitOrTerminator) {
  wchar_t buf[8];
  // At most the limit count of characters is copied and the result is always terminated, so buf
  // needs limit + 1 units. A limit of 0 yields an empty string.
  EXPECT_EQ(std::wstring(WideStrLCopy(buf, L"abcdef", 3)), L"abc");
  EXPECT_EQ(std::wstring(WideStrLCopy(buf, L"ab", 6)), L"ab");
  EXPECT_EQ(std::wstring(WideStrLCopy(buf, L"abc", 0)), L"");
}

TEST(WideBuffers, IntResourceAndFindText) {
  // A pointer value as small as 0xFFFF counts as an integer resource rather than text.
  EXPECT_TRUE(WideIsIntResource(reinterpret_cast<const wchar_t*>(0xFFFF)));
  EXPECT_FALSE(WideIsIntResource(L"text"));
  const wchar_t* text = L"one \u4E16\u754C two";
  // "one " takes indices 0 to 3, so 世 is at 4 and 界 at 5. An empty needle gives nullptr, not the
  // start of the text.
  EXPECT_EQ(WideFindText(text, L"\u754C t"), text + 5);
  EXPECT_EQ(WideFindText(text, L"three"), nullptr);
  EXPECT_EQ(WideFindText(text, L""), nullptr);
  EXPECT_EQ(WideFindText(nullptr, L"a"), nullptr);
  EXPECT_EQ(WideFindText(L"ab", L"abc"), nullptr);
}

TEST(WideBuffers, CharMoveHandlesOverlap) {
  wchar_t buf[] = L"abcdef";
  // Moving "abcd" two places right overlaps its own source, so a front-to-back copy would produce
  // "ababab". Moving it left again gives "abcdcd".
  WideCharMove(buf, buf + 2, 4);
  EXPECT_EQ(std::wstring(buf), L"ababcd");
  WideCharMove(buf + 2, buf, 4);
  EXPECT_EQ(std::wstring(buf), L"abcdcd");
}

TEST(WideText, DeleteIgnoresOutOfRangeArguments) {
  struct Case {
    int index, count;
    std::wstring result;
  };
  // The index is 1-based: {2,2} removes "bc". An index outside 1..5 ({0,1}, {6,1}) or a count of 0
  // leaves the text unchanged, and a count past the end stops at the end.
  const Case cases[] = {{2, 2, L"a\u0416e"}, {1, 100, L""}, {5, 1, L"abc\u0416"},
                        {0, 1, L"abc\u0416e"}, {2, 0, L"abc\u0416e"}, {6, 1, L"abc\u0416e"}};
  for (const auto& c : cases) {
    std::wstring s = L"abc\u0416e";
    WideDelete(s, c.index, c.count);
    EXPECT_EQ(s, c.result) << c.index << "," << c.count;
  }
}

TEST(WideText, PositionsAreOneBasedInTheWholeText) {
  // The offset counts characters skipped, while the result still counts from the start of the
  // whole text. Offset 1 skips 'a' and finds "ab" at 4. Offset 4 leaves only "b", so the result is
  // 0.
  EXPECT_EQ(WidePosFrom(L"ab", L"abxab", 0), 1);
  EXPECT_EQ(WidePosFrom(L"ab", L"abxab", 1), 4);
  EXPECT_EQ(WidePosFrom(L"ab", L"abxab", 4), 0);
  EXPECT_EQ(WidePosFrom(L"", L"abxab", 0), 0);
  EXPECT_EQ(WidePosText(L"\u043F\u0440\u0438", L"xx\u041F\u0420\u0418"), 3);  // Cyrillic, either case
  // Skipping one character passes "mom", and "Mom" matches at 5 regardless of case.
  EXPECT_EQ(WidePosTextFrom(L"MOM", L"mom Mom", 1), 5);
  // ß has no single-character capital, so it stays; é and ж are upper-cased.
  EXPECT_EQ(WideUpperCase(L"stra\u00DFe \u00E9\u0436"), L"STRA\u00DFE \u00C9\u0416");
}

TEST(WideText, UpperCaseOnTheAnsiRoadKeepsWhatTheCodePageCannotHold) {
  AnsiRoad ansi;
  // Only characters that survive the 8-bit round trip are upper-cased.
  const bool cyrillicFits = WideCanConvert(L'\u0436');
  EXPECT_EQ(WideUpperCase(L"abc\u4E16"), L"ABC\u4E16");
  EXPECT_EQ(WideUpperCase(L"\u0436"), cyrillicFits ? L"\u0416" : L"\u0436");
  wchar_t text[] = L"ab1";
  EXPECT_EQ(WinCharUpper(text), text);
  EXPECT_EQ(std::wstring(text), L"AB1");
  // A pointer value small enough to hold one character is treated as that character, and the
  // upper-cased character comes back as the pointer value.
  const auto single = reinterpret_cast<uintptr_t>(WinCharUpper(reinterpret_cast<wchar_t*>(uintptr_t{L'q'})));
  EXPECT_EQ(single, uintptr_t{L'Q'});
}

TEST(WideText, AdjustLineBreaks) {
  const std::wstring text = L"a\r\nb\rc\nd\u2028e";
  EXPECT_EQ(WideAdjustLineBreaks(text, WideLineBreakStyle::LF), L"a\nb\nc\nd\ne");
  EXPECT_EQ(WideAdjustLineBreaks(text, WideLineBreakStyle::CRLF), L"a\r\nb\r\nc\r\nd\r\ne");
  EXPECT_EQ(WideAdjustLineBreaks(text, WideLineBreakStyle::CR), L"a\rb\rc\rd\re");
  // "\r\n\n" is two breaks and "\r\r" is two breaks; a CRLF stays one break.
  EXPECT_EQ(WideAdjustLineBreaks(L"a\r\n\nb\r\r", WideLineBreakStyle::CRLF), L"a\r\n\r\nb\r\n\r\n");
  EXPECT_EQ(WideAdjustLineBreaks(L"a\rb\nc\r", WideLineBreakStyle::LF), L"a\nb\nc\n");
}

TEST(WideText, Delimiters) {
  // Positions are 1-based: 2 is the comma. Positions 0 and 4 fall outside the text and give false.
  EXPECT_TRUE(WideIsDelimiter(L";,", L"a,b", 2));
  EXPECT_FALSE(WideIsDelimiter(L";,", L"a,b", 1));
  EXPECT_FALSE(WideIsDelimiter(L";,", L"a,b", 0));
  EXPECT_FALSE(WideIsDelimiter(L";,", L"a,b", 4));
  EXPECT_TRUE(WideIsPathDelimiter(L"C:\\x", 3));
  EXPECT_FALSE(WideIsPathDelimiter(L"C:/x", 3));
  // The backslash before "file" is at position 7. With no delimiter present the result is 0.
  EXPECT_EQ(WideLastDelimiter(L"\\:", L"C:\\dir\\file"), 7);
  EXPECT_EQ(WideLastDelimiter(L"\\:", L"file"), 0);
}

TEST(WideText, ExtractFileExtLooksOnlyAtTheNamePart) {
  // Only the part after the last backslash or drive colon is searched for a dot, so "dir.v2" and
  // "C:name" give no extension.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:\\m\\song.m4a", L".m4a"},   {L"C:\\m\\song.tar.gz", L".gz"}, {L"C:\\dir.v2\\file", L""},
      {L"C:\\m\\.hidden", L".hidden"}, {L"C:name", L""},                {L"trailing.", L"."},
      {L"\u0444\u0430\u0439\u043B.\u043C\u043F3", L".\u043C\u043F3"},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(WideExtractFileExt(path), ext) << testing::PrintToString(path);
}

TEST(WideText, ExpandFileNameOnBothRoads) {
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  std::wstring dir = cwd;
  // A root directory already ends in a backslash, so one is added only when it is missing.
  if (dir.back() != L'\\') dir += L'\\';
  EXPECT_EQ(WideExpandFileName(L"song.m4a"), dir + L"song.m4a");
  EXPECT_EQ(WideExpandFileName(L"C:\\a\\..\\b\\\u0444.m4a"), L"C:\\b\\\u0444.m4a");
  const std::wstring longName = L"C:\\" + std::wstring(300, L'x');
  EXPECT_EQ(WideExpandFileName(longName), longName);  // longer than the usual 260
  AnsiRoad ansi;
  EXPECT_EQ(WideExpandFileName(L"C:\\a\\..\\b\\c.m4a"), L"C:\\b\\c.m4a");
}

TEST(WideText, GetFullPathNameOnTheAnsiRoad) {
  AnsiRoad ansi;
  wchar_t buf[32];
  wchar_t* part = nullptr;
  // Success returns the length without the NUL (15), and part points just past the last backslash.
  EXPECT_EQ(WinGetFullPathName(L"C:\\dir\\name.txt", 32, buf, &part), 15u);
  EXPECT_EQ(std::wstring(buf), L"C:\\dir\\name.txt");
  EXPECT_EQ(part, buf + 7);
  // Too small: an empty buffer and the room needed.
  EXPECT_EQ(WinGetFullPathName(L"C:\\dir\\name.txt", 10, buf, &part), 16u);
  EXPECT_EQ(buf[0], L'\0');
}

TEST(WideText, SysErrorMessage) {
  EXPECT_FALSE(WideSysErrorMessage(ERROR_FILE_NOT_FOUND).empty());
  const std::wstring text = WideSysErrorMessage(ERROR_FILE_NOT_FOUND);
  EXPECT_NE(text.back(), L'\n');  // trimmed
  // Unknown codes are printed as signed 32-bit decimals: 0x2000ABCD is 536914893, and 0xE0000001
  // is -536870911. The third argument replaces "system".
  EXPECT_EQ(WideSysErrorMessage(0x2000ABCD), L"Unspecified error (536914893) from system.");
  EXPECT_EQ(WideSysErrorMessage(0xE0000001, nullptr, L"setup"), L"Unspecified error (-536870911) from setup.");
  AnsiRoad ansi;
  EXPECT_EQ(WideSysErrorMessage(ERROR_FILE_NOT_FOUND), text);
}

TEST(WideText, Win32CheckRaisesTheLastError) {
  EXPECT_EQ(WideWin32Check(7), 7);
  // Set immediately before the check, since WideWin32Check(FALSE) raises with the last-error code.
  SetLastError(ERROR_ACCESS_DENIED);
  try {
    WideWin32Check(FALSE);
    ADD_FAILURE() << "no error raised";
  } catch (const classlib::EOSError& e) {
    EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  }
}

TEST(WideText, Tokens) {
  const wchar_t* cursor = L"a;\u0416;;";
  EXPECT_EQ(WideNextToken(cursor, L';'), L"a");
  EXPECT_EQ(WideNextToken(cursor, L';'), L"\u0416");
  // The trailing ";;" yields one empty token, and the cursor then rests on the NUL.
  EXPECT_EQ(WideNextToken(cursor, L';'), L"");
  EXPECT_EQ(*cursor, L'\0');
  const std::vector<std::wstring> none;
  // Splitting stops at the first empty token, so ";a" yields nothing and a trailing delimiter adds
  // no entry.
  EXPECT_EQ(WideSplit(L"a;;b", L';'), std::vector<std::wstring>{L"a"});  // stops at the empty token
  EXPECT_EQ(WideSplit(L"a;b;c;", L';'), (std::vector<std::wstring>{L"a", L"b", L"c"}));
  EXPECT_EQ(WideSplit(L"", L';'), none);
  EXPECT_EQ(WideSplit(L";a", L';'), none);
  std::wstring many;
  // 600 tokens check that splitting has no small fixed limit.
  for (int i = 0; i < 600; ++i) many += L"x;";
  EXPECT_EQ(WideSplit(many, L';').size(), 600u);
}

TEST(WideText, CanConvertToTheDefaultCodePage) {
  EXPECT_TRUE(WideCanConvert(L'a'));
  EXPECT_FALSE(WideCanConvert(L'\xD83D'));  // half a surrogate pair fits no code page
  // é counts as convertible exactly when its 8-bit round trip does not give "?".
  EXPECT_EQ(WideCanConvert(L'\u00E9'), WideToString(L"\u00E9") != "?");
}

}  // namespace
