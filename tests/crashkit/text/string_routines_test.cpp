// String routines: trimming, replacing, case, searching, padding, numbers,
// field lists, sizes and error texts.
#include "text/string_routines.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace crashkit {
namespace {

// Sets one bit per byte of chars; the cast puts bytes from 0x80 up at indices 128 to 255, where a
// plain char could be negative.
CharSet SetOf(const std::string& chars) {
  CharSet set;
  for (char c : chars) set.set(static_cast<unsigned char>(c));
  return set;
}

// Each case checks that the copying and the in-place trim agree: blanks and control bytes go from
// both ends, the inner blank of "a b" stays, and 0xA0, above the control range, is kept.
TEST(Trim, BlanksAndControlCharactersGo) {
  const struct { std::string in, out; } cases[] = {
      {" \t\r\n ", ""}, {"x", "x"}, {"", ""}, {"\x01 a b\x1f", "a b"}, {"\xa0z\xa0", "\xa0z\xa0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimmedCopy(c.in), c.out) << c.in;
    std::string s = c.in;
    TrimInPlace(s);
    EXPECT_EQ(s, c.out);
  }
}

// The removers return whether anything went, so a second pass over "abc" gives false. Positions
// are one-based: deleting 3 from position 2 of "abcdef" drops b, c, d, and a count past the end is
// clipped, so ("abc", 3, 10) drops only c. RightChars gives the whole text when asked for more
// than it has.
TEST(Deletion, CharactersRangesAndTails) {
  std::string s = "a-b-c";
  EXPECT_TRUE(RemoveCharInPlace(s, '-'));
  EXPECT_EQ(s, "abc");
  EXPECT_FALSE(RemoveCharInPlace(s, '-'));
  s = "a1b2c3";
  EXPECT_TRUE(RemoveCharSetInPlace(s, SetOf("0123456789")));
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(CopyWithDeletion("abcdef", 2, 3), "aef");
  EXPECT_EQ(CopyWithDeletion("abc", 3, 10), "ab");
  s = "abcdef";
  KeepRangeInPlace(s, 2, 3);
  EXPECT_EQ(s, "bcd");
  EXPECT_EQ(RightChars("abcdef", 2), "ef");
  EXPECT_EQ(RightChars("ab", 5), "ab");
}

TEST(Replace, TableOfCases) {
  const struct {
    std::string text, search, replacement;
    bool ignoreCase, rescan;
    std::string expected;
    bool replaced;
  } cases[] = {
      {"     ", "  ", " ", false, true, " ", true},
      {"     ", "  ", " ", false, false, "   ", true},
      {"a\\.\\.\\b", "\\.\\", "\\", false, true, "a\\b", true},
      {"one two one", "one", "three", false, false, "three two three", true},
      {"Hello HELLO hello", "hello", "bye", true, false, "bye bye bye", true},
      {"Hello", "hello", "bye", false, false, "Hello", false},
      {"Gr\xe4" "fin", "GR\xc4", "x", true, false, "xfin", true},  // 0xC4 finds 0xE4
      {"aaa", "a", "", false, true, "", true},
      {"abc", "", "x", false, false, "abc", false},
      {"xax", "a", "bab", false, true, "xbabx", true},  // growth past the end of the text
      // Replacements that contain their own search text terminate.
      {"aa", "a", "aa", false, true, "aaaa", true},
      {"Ab", "a", "A", true, true, "Ab", true},
      {"abab", "ab", "a", false, true, "aa", true},
      {"aXbb", "Xb", "", false, true, "ab", true},
  };
  for (const auto& c : cases) {
    std::string s = c.text;
    EXPECT_EQ(ReplaceInPlace(s, c.search, c.replacement, c.ignoreCase, c.rescan), c.replaced) << c.text;
    EXPECT_EQ(s, c.expected) << c.text << " / " << c.search;
  }
  std::string s = "a b";
  EXPECT_TRUE(ReplaceExact(s, " ", "_", false));
  EXPECT_EQ(s, "a_b");
  s = "A B";
  EXPECT_TRUE(ReplaceIgnoreCase(s, "a", "x", false));
  EXPECT_EQ(s, "x B");
}

// UpperCopy and LowerCopy change ASCII letters and the pairs 0xE4/0xC4, 0xF6/0xD6 and 0xFC/0xDC,
// but pass 0xE9 and 0xC9 through unchanged, unlike LowerChar's table below.
TEST(Case, SimpleChangeAndWindows1252Table) {
  EXPECT_EQ(UpperCopy("abz\xe4\xf6\xfc\xe9"), "ABZ\xc4\xd6\xdc\xe9");
  EXPECT_EQ(LowerCopy("ABZ\xc4\xd6\xdc\xc9"), "abz\xe4\xf6\xfc\xc9");
  // Capitals from 0xC0 to 0xDE map 0x20 up except 0xD7, which stays; 0x8A, 0x8C and 0x8E map 0x10
  // up; 0x9F maps to 0xFF; 0xDF has no capital and stays.
  const struct { unsigned char in, out; } lower[] = {
      {'A', 'a'}, {'z', 'z'}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF},
      {0xC0, 0xE0}, {0xD6, 0xF6}, {0xD7, 0xD7}, {0xD8, 0xF8}, {0xDE, 0xFE}, {0xDF, 0xDF},
  };
  for (const auto& c : lower)
    EXPECT_EQ(static_cast<unsigned char>(LowerChar(static_cast<char>(c.in))), c.out) << int(c.in);
  EXPECT_EQ(UpperChar('q'), 'Q');
  EXPECT_EQ(BoolToSign(true), "+");
  EXPECT_EQ(BoolToSign(false), "-");
}

// TextEqualsIgnoreCase folds 0xC9 with 0xE9, which UpperCopy leaves apart. CompareIgnoreCase gives
// more than a sign: the difference of the folded bytes at the first mismatch ("b" against "A": 'b'
// - 'a' = 1), or of the lengths when one text starts the other (0 - 3 = -3).
TEST(Case, ComparisonsIgnoringCase) {
  EXPECT_TRUE(TextEqualsIgnoreCase("\xc9t\xc9", "\xe9T\xe9"));
  EXPECT_FALSE(TextEqualsIgnoreCase("abc", "abcd"));
  EXPECT_EQ(CompareIgnoreCase("ABC", "abc"), 0);
  EXPECT_LT(CompareIgnoreCase("abc", "abd"), 0);
  EXPECT_EQ(CompareIgnoreCase("b", "A"), 1);
  EXPECT_EQ(CompareIgnoreCase("abc", "ab"), 1);
  EXPECT_EQ(CompareIgnoreCase("", "abc"), -3);
}

// Positions are zero-based and the search runs from the fifth argument toward the fourth: "bc"
// from 0 is at 1, from 2 at 4; from 100 backwards (clipped to the text) it is at 4, from 3
// backwards at 1, since the match at 4 starts after 3. A null, empty or too long pattern gives -1.
TEST(Search, CoreSearchForwardsAndBackwards) {
  const char* text = "abcabc";
  EXPECT_EQ(FindInBuffer("bc", text, 2, 100, 0, false, 6), 1);
  EXPECT_EQ(FindInBuffer("bc", text, 2, 100, 2, false, 6), 4);
  EXPECT_EQ(FindInBuffer("bc", text, 2, 0, 100, false, 6), 4);  // backwards
  EXPECT_EQ(FindInBuffer("bc", text, 2, 0, 3, false, 6), 1);
  EXPECT_EQ(FindInBuffer("BC", text, 0, 100, 0, true, 0), 1);   // zero-terminated lengths
  EXPECT_EQ(FindInBuffer("BC", text, 0, 100, 0, false, 0), -1);
  EXPECT_EQ(FindInBuffer(nullptr, text, 2, 100, 0, false, 6), -1);
  EXPECT_EQ(FindInBuffer("abcabcx", text, 7, 100, 0, false, 6), -1);
  EXPECT_EQ(FindInBuffer("", text, 0, 100, 0, false, 6), -1);
}

TEST(Search, OneBasedRangesAndPrefixes) {
  // One-based, 0 when nothing is found; a start above the end searches backwards, so the whole
  // range from 2147483647 down finds the last "b". Start 0 is outside the range, and (3, 3) looks
  // only at an "a".
  EXPECT_EQ(FindStrRange("b", "abab", 1, 2147483647), 2);
  EXPECT_EQ(FindStrRange("b", "abab", 2147483647, 1), 4);  // last occurrence
  EXPECT_EQ(FindStrRange("B", "abab", 1, 2147483647), 0);
  EXPECT_EQ(FindTextRange("B", "abab", 1, 2147483647), 2);
  EXPECT_EQ(FindStrRange("b", "abab", 0, 4), 0);
  EXPECT_EQ(FindStrRange("b", "abab", 3, 3), 0);
  EXPECT_TRUE(StartsWithStr("", "abc"));
  EXPECT_TRUE(StartsWithStr("ab", "abc"));
  EXPECT_FALSE(StartsWithStr("abcd", "abc"));
  EXPECT_TRUE(StartsWithText("AB", "abc"));
  EXPECT_FALSE(StartsWithStr("AB", "abc"));
  const CharSet digits = SetOf("0123456789");
  // Same one-based positions and directions as FindStrRange: forward from 1 the first digit is at
  // 3, backward from 100 the last at 5.
  EXPECT_EQ(FindCharFromSet(digits, "ab1c2", 1, 100), 3);
  EXPECT_EQ(FindCharFromSet(digits, "ab1c2", 100, 1), 5);
  EXPECT_EQ(FindCharFromSet(digits, "abc", 1, 3), 0);
  EXPECT_EQ(FindCharFromSet(digits, "", 1, 3), 0);
}

// A positive width pads on the left, a negative one on the right, and a text longer than the width
// is kept whole. A '0' fill goes after the minus sign, any other fill before it. For hex the width
// counts digits only: "1f" in width 3 gets one blank before the "$", and width -5 gets three
// blanks after.
TEST(Numbers, DecimalAndHexPadding) {
  const struct { std::string actual, expected; } cases[] = {
      {IntToDecPadded(-42, 5, '0'), "-0042"},
      {IntToDecPadded(-42, -5, ' '), "-42  "},
      {IntToDecPadded(12345, 2, '0'), "12345"},
      {IntToDecPadded(-42, 5, '*'), "**-42"},
      {CardinalToDecPadded(4294967295u, 0, ' '), "4294967295"},
      {Int64ToDecPadded(-9000000000LL, 0, ' '), "-9000000000"},
      {CardinalToHexPadded(0x1F, 8, '0'), "$0000001f"},
      {CardinalToHexPadded(0x1F, 3, ' '), " $1f"},
      {CardinalToHexPadded(0, 1, '0'), "$0"},
      {CardinalToHexPadded(0x1F, -5, ' '), "$1f   "},
      {IntToHexPadded(-1, 0, ' '), "$ffffffff"},
      {Int64ToHexPadded(0x100000002LL, 0, ' '), "$100000002"},
      {Int64ToHexPadded(0xABLL, 4, '0'), "$00ab"},
      {PadText("ab", 4, '.'), "..ab"},
      {PadText("ab", -4, '.'), "ab.."},
      {PadText("abcdef", 3, '.'), "abcdef"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(Numbers, ParseWithoutValidation) {
  // A character that is no digit still shifts by one place and adds nothing: "12x" reads 1, 12,
  // then 12 * 10 + 0 = 120. Only the given length is read, so "123456" with 3 gives 123.
  EXPECT_EQ(ParseNumber(true, "-1A", 3), -26);
  EXPECT_EQ(ParseNumber(false, "12x", 3), 120);
  EXPECT_EQ(ParseNumber(true, "ff", 2), 255);
  EXPECT_EQ(ParseNumber(false, "123456", 3), 123);
  EXPECT_EQ(ParseNumber(false, nullptr, 3), 0);
}

// Fields are trimmed at their ends and empty ones dropped with their delimiters; ';' is no
// delimiter here, so "b ;" stays one field with its inner blank.
TEST(FieldLists, NormaliseCountAndFind) {
  const struct { std::string in, out; } normalise[] = {
      {" a , ,b ;", "a,b ;"}, {" , ,, ", ""}, {"a b,,c", "a b,c"}, {",x,", "x"},
  };
  for (const auto& c : normalise) {
    std::string s = c.in;
    NormalizeDelimitedList(s, ',');
    EXPECT_EQ(s, c.out) << c.in;
  }
  // A trailing delimiter opens an empty last field, so "a,b," counts 3, while the empty text
  // counts none. Fields are one-based; 0 or past the end gives "". HasField matches whole fields
  // only, so "b" is not found in "ab,bc".
  EXPECT_EQ(FieldCount("", ','), 0);
  EXPECT_EQ(FieldCount("abc", ','), 1);
  EXPECT_EQ(FieldCount("a,b,", ','), 3);
  EXPECT_EQ(GetField("a,b", 3, ','), "");
  EXPECT_EQ(GetField("a,b", 0, ','), "");
  EXPECT_EQ(GetField("a,bc,d", 2, ','), "bc");
  EXPECT_EQ(GetField("a,bc,d", 3, ','), "d");
  EXPECT_TRUE(HasField("ab,b", "b", ','));
  EXPECT_FALSE(HasField("ab,bc", "b", ','));
  EXPECT_FALSE(HasField("ab,b", "", ','));
  EXPECT_TRUE(HasFieldIgnoreCase("X,Yz", "yZ", ','));
  EXPECT_FALSE(HasField("X,Yz", "yZ", ','));
}

TEST(Texts, ByteSizes) {
  const std::string sep(1, LocaleDecimalChar());
  // Sizes take their magnitude, stay in bytes below 1024 and otherwise are divided by 1024 per
  // unit with two decimals cut, not rounded: 1048575 / 1024 = 1023.999, shown as 1023.99 KB rather
  // than 1024.00.
  const struct { int64_t bytes; std::string text; } cases[] = {
      {1023, "1023 Bytes"},
      {-1023, "1023 Bytes"},
      {1264, "1" + sep + "23 KB"},
      {1536, "1" + sep + "50 KB"},
      {1048575, "1023" + sep + "99 KB"},
      {1048576, "1" + sep + "00 MB"},
      {3LL << 30, "3" + sep + "00 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(ByteSizeToText(c.bytes), c.text) << c.bytes;
}

TEST(Texts, ErrorCodes) {
  // The system's own text for the same code, which ErrorCodeToText must match apart from blanks at
  // the ends; its result must also carry no line breaks.
  char expected[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 2, 0x400, expected,
                 sizeof expected, nullptr);
  std::string text = ErrorCodeToText(2);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(TrimmedCopy(text), TrimmedCopy(expected));
  // An NT status is first turned into its system error: access violation
  // becomes ERROR_NOACCESS.
  EXPECT_EQ(ErrorCodeToText(0xC0000005u), ErrorCodeToText(ERROR_NOACCESS));
  // A code with no message becomes "Error $" and its unpadded lowercase hex.
  EXPECT_EQ(ErrorCodeToText(0x3FFFFFF0u), "Error $3ffffff0");
}

// The folder of this test program, with a trailing backslash.
std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  // GetModuleFileNameW returns the number of characters written, used as the length; with no
  // backslash, npos + 1 wraps to 0 and the folder is empty.
  const std::wstring own(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
  return own.substr(0, own.find_last_of(L'\\') + 1);
}

// Works in another current folder while it lives.
class CurrentFolder {
 public:
  // Keeps the folder it leaves, and the destructor goes back only if the change succeeded.
  explicit CurrentFolder(const std::wstring& folder) {
    wchar_t before[MAX_PATH];
    before_.assign(before, GetCurrentDirectoryW(MAX_PATH, before));
    changed_ = SetCurrentDirectoryW(folder.c_str()) != FALSE;
  }
  ~CurrentFolder() {
    if (changed_) SetCurrentDirectoryW(before_.c_str());
  }
  bool Changed() const { return changed_; }

 private:
  std::wstring before_;
  bool changed_ = false;
};

TEST(Texts, NetworkErrorCodesAskTheNetworkMessagesFirst) {
  // Wine has no network message module: codes from 2100 to 2999 are looked
  // up among the system's messages, and fall back to the label.
  ASSERT_EQ(LoadLibraryExA("netmsg.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  // 2102 is 0x836: with no message module the label is used.
  EXPECT_EQ(ErrorCodeToText(2102), "Error $836");
  const std::string networkGone = "This network connection does not exist. ";  // ERROR_NOT_CONNECTED
  EXPECT_EQ(ErrorCodeToText(2250), networkGone);

  // With a network message module on the search path (the current folder),
  // the codes of its range come from it, the system's messages behind it;
  // other codes do not.
  CurrentFolder messages(ProgramFolder() + L"net_messages");
  // Without the folder change the message module would not be on the search path and every case
  // below would fail.
  ASSERT_TRUE(messages.Changed());
  const struct {
    uint32_t code;
    std::string text;
  } cases[] = {
      {2099, "Error $833"},
      {2100, "Network message 2100. "},
      {2102, "Network message 2102, on two lines. "},
      {2999, "Network message 2999. "},
      {3000, "Error $bb8"},
      {2250, networkGone},
  };
  // 2099 (0x833) and 3000 (0xbb8) lie just outside the range and get labels; the message of 2102
  // comes back on one line.
  for (const auto& c : cases) EXPECT_EQ(ErrorCodeToText(c.code), c.text) << c.code;
}

TEST(Texts, ScramblingAndPlainConversions) {
  EXPECT_EQ(UnscrambleText("\x3b\x21\x31\x39\x39"), "ntdll");
  // Applying UnscrambleText twice gives the input back.
  EXPECT_EQ(UnscrambleText(UnscrambleText("any text")), "any text");
  // Wide texts come back as their bytes in a std::string, two per character, low byte first; true
  // adds a terminating zero character, so "A" gives 4 bytes.
  EXPECT_EQ(AnsiToWideText("A\xe9", false), std::string("A\0\xe9\0", 4));
  EXPECT_EQ(AnsiToWideText("A", true), std::string("A\0\0\0", 4));
  // Each wide character gives one byte, and a null text gives the empty string.
  EXPECT_EQ(WideToAnsiText(L"A\x00e9\x0441"), "A\xe9\x41");
  EXPECT_EQ(WideToAnsiText(nullptr), "");
}

}  // namespace
}  // namespace crashkit
