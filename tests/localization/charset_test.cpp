// Conversions by font character set.
#include <gtest/gtest.h>

#include "localization/CharsetText.h"

namespace {

// The listed character sets map to their Windows code pages, while 1 and 3 fall back to CP_ACP,
// the system ANSI code page.
TEST(CharsetText, CodePagesOfCharacterSets) {
  struct Case {
    uint8_t charset;
    UINT codePage;
  } cases[] = {{204, 1251}, {0, 1252}, {161, 1253}, {238, 1250}, {1, CP_ACP}, {3, CP_ACP}};
  for (const auto& c : cases) EXPECT_EQ(CharsetCodePage(c.charset), c.codePage) << int(c.charset);
}

TEST(CharsetText, RussianCharsetConvertsThroughCodePage1251) {
  const std::string ansi = "\xCF\xF0\xE8\xE2\xE5\xF2, Tonwick";
  const std::wstring wide = L"\u041F\u0440\u0438\u0432\u0435\u0442, Tonwick";
  EXPECT_EQ(AnsiToWideByCharset(ansi, 204), wide);
  EXPECT_EQ(WideToAnsiByCharset(wide, 204), ansi);
  EXPECT_EQ(AnsiToWideByCharset("\xE9", 0), L"\u00E9");  // the same byte in Windows-1252
  // Empty text converts to empty text in both directions.
  EXPECT_EQ(AnsiToWideByCharset("", 204), L"");
  EXPECT_EQ(WideToAnsiByCharset(L"", 204), "");
}

}  // namespace
