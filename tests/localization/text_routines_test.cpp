// Text routines: fields, search and replace, case flipping, stretching and
// the test-mode transforms.
#include <gtest/gtest.h>

#include <string>

#include "localization/TestMode.h"
#include "localization/TextRoutines.h"

namespace {

const std::string D(1, '\x01');

TEST(TextRoutines, FieldOfLine) {
  const std::string line = "id" + D + "a" + D + "b" + D;
  struct Case {
    std::string line;
    int n;
    std::string field;
  } cases[] = {
      {line, 0, "id"}, {line, 1, "a"},  {line, 2, "b"}, {line, 3, ""}, {line, 4, ""},
      {D + "x" + D + "y", 0, D + "x"},  // the first character is never a delimiter
      {D + "x" + D + "y", 1, "y"},      {"", 0, ""},    {"abc", 0, "abc"}, {"abc", 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldOfLine(c.line, '\x01', c.n), c.field) << c.line << " / " << c.n;
}

// FieldPosition gives the delimiter in front of field n (the count of
// characters before it); ExtractField the field itself.
TEST(TextRoutines, FieldPositionAndExtractField) {
  const std::string line = "id" + D + "a" + D + "b" + D + "c" + D;
  struct Case {
    std::string text;
    int n;
    size_t position;
    std::string field;
  } cases[] = {
      {"a##b", 1, 0, "a"},  {"a##b", 2, 2, ""},  {"a##b", 3, 3, "b"}, {"a##b", 4, 4, ""},
      {"a#b", 2, 2, "b"},   {"a#bc#", 2, 2, "bc"}, {"", 1, 0, ""},    {"a#b", 0, 0, ""},
      {line, 1, 0, "id"},   {line, 2, 3, "a"},   {line, 4, 7, "c"},   {line, 5, 9, ""},  {line, 6, 9, ""},
  };
  for (const auto& c : cases) {
    const std::string delimiters = c.text == line ? D : "#";
    EXPECT_EQ(FieldPosition(c.n, c.text, delimiters), c.position) << c.text << " / " << c.n;
    EXPECT_EQ(ExtractField(c.n, c.text, delimiters), c.field) << c.text << " / " << c.n;
  }
  // Cutting a line down to two languages keeps the identifier and two
  // columns with their delimiters; a shorter line stays whole.
  EXPECT_EQ(line.substr(0, FieldPosition(4, line, D)), "id" + D + "a" + D + "b" + D);
  const std::string shorter = "id" + D + "a" + D;
  EXPECT_EQ(shorter.substr(0, FieldPosition(4, shorter, D)), shorter);
  EXPECT_EQ(CountDelimiters("a##b", "#"), 2u);
  EXPECT_EQ(CountDelimiters("a,b;c", ",;"), 2u);
}

TEST(TextRoutines, FindTextAndReplaceAllText) {
  EXPECT_EQ(FindText("b", "abc"), 2u);
  EXPECT_EQ(FindText("B", "abc"), 0u);
  EXPECT_EQ(FindText("", "abc"), 1u);
  EXPECT_EQ(FindText("abcd", "abc"), 0u);
  struct Case {
    std::string text, from, to;
    bool every;
    std::string result;
  } cases[] = {
      {"a\r\nb\r\n", "\r", "\x19", true, "a\x19\nb\x19\n"},  // the LF stays
      {"aaa", "a", "b", false, "baa"},
      {"aaa", "aa", "a", true, "aa"},      // the rest after a replacement is scanned, not the result
      {"abab", "b", "bb", true, "abbabb"},
      {"abc", "z", "x", true, "abc"},
      {"abc", "", "x", true, "abc"},       // an empty old text replaces nothing
      {"abc", "", "x", false, "abc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceAllText(c.text, c.from, c.to, c.every), c.result) << c.text << " / " << c.from;
}

TEST(TextRoutines, SwapCase) {
  EXPECT_EQ(SwapCase("Hello World 1!"), "hELLO wORLD 1!");
  EXPECT_EQ(SwapCase("\xC4rger"), "\xE4RGER");  // Windows-1252 A and a with diaeresis
}

TEST(TextRoutines, StretchTextSpreadsRoundedPaddingOverTheLaterCharacters) {
  struct Case {
    std::string text;
    int percent;
    std::string result;
  } cases[] = {
      {"abc", 100, "a*b*c*"},
      {"abc", 50, "ab*c*"},       // 1.5 rounds to 2
      {"a", 50, "a"},             // 0.5 rounds to 0
      {"abcde", 50, "abcd*e*"},   // 2.5 rounds to 2
      {"abc", 150, "a*b*c**"},    // 4.5 rounds to 4
      {"abc", 0, "abc"},
      {"abc", -50, "abc"},
      {"", 100, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StretchText(c.text, '*', c.percent), c.result) << c.text << " " << c.percent;
}

TEST(TestMode, ExpandWidthPadsFromTheRightUntilWideEnough) {
  // Letters are 10 pixels wide, the padding 5 (or nothing).
  auto width = [](int padWidth) {
    return [padWidth](const std::string& s) {
      int w = 0;
      for (char ch : s) w += ch == '*' ? padWidth : 10;
      return w;
    };
  };
  EXPECT_EQ(ExpandTextWidth("abcd", '*', 50, width(5)), "A**BC**D");
  EXPECT_EQ(ExpandTextWidth("ab", '*', 100, width(5)), "A****B");
  EXPECT_EQ(ExpandTextWidth("ab", '*', 0, width(5)), "AB");
  EXPECT_EQ(ExpandTextWidth("", '*', 100, width(5)), "");
  EXPECT_EQ(ExpandTextWidth("ab", '*', 100, width(0)), "AB");  // a zero-width padding cannot widen it
}

TEST(TestMode, TransformsByKind) {
  TTestModeInfo info;
  info.Kind = tmkFlipCase;
  EXPECT_EQ(TestModeText(info, "Play"), "pLAY");
  info.Kind = tmkExpandChars;
  info.ExpandCharsPercent = 50;
  info.PaddingChar = '_';
  EXPECT_EQ(TestModeText(info, "abc"), "ab_c_");
  info.Kind = tmkExpandWidth;
  info.ExpandWidthPercent = 100;
  info.PaddingChar = '*';
  const std::string wide = TestModeText(info, "Play");
  EXPECT_GE(TestFontTextWidth(wide), 2 * TestFontTextWidth("Play")) << wide;
  std::string letters;
  for (char ch : wide)
    if (ch != '*') letters += ch;
  EXPECT_EQ(letters, "PLAY");
  info.PaddingChar = '\0';  // draws as nothing in most fonts: must still end
  const std::string unpadded = TestModeText(info, "Play");
  EXPECT_NE(unpadded.find("P"), std::string::npos);
}

}  // namespace
