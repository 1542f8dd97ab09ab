// Conversions between UTF-16 text and 8-bit encodings.
#include <gtest/gtest.h>

#include <string>

#include "WcErrors.h"
#include "WcSystem.h"

namespace {

// UTF-16 texts and their UTF-8 form, both ways.
struct Utf8Case {
  const wchar_t* wide;
  const char* utf8;
};
// The cases cover the edges of each UTF-8 length: U+007F for one byte, U+0080 and U+07FF for two,
// U+0800 and U+FFFF for three, and U+10000 to U+10FFFF through surrogate pairs. Each case is
// checked in both directions.
const Utf8Case kUtf8Cases[] = {
    {L"", ""},
    {L"plain ASCII ~\\+", "plain ASCII ~\\+"},
    {L"caf\u00E9", "caf\xC3\xA9"},
    {L"\u041F\u0440\u0438\u0432\u0435\u0442", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {L"\u65E5\u672C\uFFFF", "\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBF\xBF"},
    {L"\u007F\u0080\u07FF\u0800", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80"},
    {L"a\xD83D\xDE00z", "a\xF0\x9F\x98\x80z"},         // U+1F600, a surrogate pair
    {L"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},             // U+10FFFF
    {L"\xD800\xDC00", "\xF0\x90\x80\x80"},             // U+10000
};

TEST(Utf8, EncodesAndDecodesWellFormedText) {
  for (const auto& c : kUtf8Cases) {
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8) << testing::PrintToString(std::wstring(c.wide));
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << testing::PrintToString(std::string(c.utf8));
  }
}

// An unpaired surrogate, whether high or low, and whether mid-text or at the end, becomes the
// three-byte replacement character. A low unit followed by a high one is two lone units, so it
// gives two replacements.
TEST(Utf8, LoneSurrogatesEncodeAsReplacementCharacter) {
  EXPECT_EQ(WideToUtf8(std::wstring(L"a\xD800" L"b")), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(WideToUtf8(std::wstring(L"\xDC00\xD800")), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(std::wstring(L"x\xDBFF")), "x\xEF\xBF\xBD");  // cut pair at the end
}

// Each maximal ill-formed subpart decodes to one U+FFFD. A valid prefix cut short, like E2 82,
// counts as one, while bytes that can never lead or continue there, like the two bytes of an
// overlong form, each count alone.
TEST(Utf8, IllFormedInputGivesOneReplacementPerMaximalPart) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  const Case cases[] = {
      {"\x80", L"\xFFFD"},                              // stray continuation byte
      {"a\xBF\x80" "b", L"a\xFFFD\xFFFD" L"b"},
      {"\xC0\xAF", L"\xFFFD\xFFFD"},                    // overlong "/"
      {"\xE0\x80\xAF", L"\xFFFD\xFFFD\xFFFD"},          // overlong three-byte form
      {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},          // an encoded surrogate
      {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},  // above U+10FFFF
      {"\xF5\xFE\xFF", L"\xFFFD\xFFFD\xFFFD"},          // never lead bytes
      {"\xE2\x82", L"\xFFFD"},                          // cut at the end
      {"\xE2\x82" "A", L"\xFFFD" L"A"},                 // cut by an ASCII byte
      {"\xF0\x9F\x98" "\xC3\xA9", L"\xFFFD\u00E9"},     // cut by the next character
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << testing::PrintToString(c.utf8);
}

// Builds every scalar value from U+0001 to U+10FFFF in UTF-16, skipping the surrogate range. For
// example, U+1F600 gives 0xF600 >> 10 = 0x3D, so 0xD83D, and 0xF600 & 0x3FF = 0x200, so 0xDE00,
// the same pair as in the UTF-8 table.
TEST(Utf8, EveryScalarValueRoundTrips) {
  std::wstring all;
  for (uint32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x10000) {
      all += static_cast<wchar_t>(cp);
    } else {
      all += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
      all += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  EXPECT_TRUE(Utf8ToWide(WideToUtf8(all)) == all);
}

// UTF-16 texts and their UTF-7 form (RFC 2152 examples among them).
struct Utf7Case {
  const wchar_t* wide;
  const char* utf7;
};
// "+" is written as "+-". A base-64 run ends with "-" only when the next character is a base-64
// letter or "-"; otherwise the run simply stops before the next character.
const Utf7Case kUtf7Cases[] = {
    {L"", ""},
    {L"A+B", "A+-B"},
    {L"Hi Mom -\u263A-!", "Hi Mom -+Jjo--!"},
    {L"A\u2262\u0391.", "A+ImIDkQ."},
    {L"Item 3 is \u00A31.", "Item 3 is +AKM-1."},   // "-" because "1" is a base-64 letter
    {L"\u65E5\u672C\u8A9E", "+ZeVnLIqe"},           // a run may end with the text
    {L"\u00E9+", "+AOk-+-"},                        // "+" after a run
    {L"~\\", "+AH4AXA"},                            // neither is a direct character
    {L"\xD83D\xDE00", "+2D3eAA"},                   // a surrogate pair, unit by unit
    {L"tab\tCR\rLF\n", "tab\tCR\rLF\n"},
};

TEST(Utf7, EncodesAndDecodes) {
  for (const auto& c : kUtf7Cases) {
    EXPECT_EQ(WideToUtf7(c.wide), c.utf7) << testing::PrintToString(std::wstring(c.wide));
    EXPECT_EQ(Utf7ToWide(c.utf7), c.wide) << c.utf7;
  }
}

TEST(Utf7, StrictFormEncodesOptionalDirectCharacters) {
  // The second argument selects the strict form, which encodes optional direct characters such as
  // "!" in base 64; decoding accepts both forms.
  EXPECT_EQ(WideToUtf7(L"Hi!", true), "Hi+ACE");
  EXPECT_EQ(WideToUtf7(L"Hi!", false), "Hi!");
  EXPECT_EQ(Utf7ToWide("Hi+ACE"), L"Hi!");
}

TEST(Utf7, DecodesLenientForms) {
  EXPECT_EQ(Utf7ToWide("+ZeVnLIqe-"), L"\u65E5\u672C\u8A9E");  // closing "-" is absorbed
  EXPECT_EQ(Utf7ToWide("+AOk-+AOk"), L"\u00E9\u00E9");
  EXPECT_EQ(Utf7ToWide("a~\\b"), L"a~\\b");                     // 7-bit bytes pass as they are
}

// Every 16-bit unit from 1 to 0xFFFF, lone surrogates included, survives encoding and decoding.
// "+-+" is appended to exercise the escaped plus next to a dash.
TEST(Utf7, EveryUtf16UnitRoundTrips) {
  std::wstring all;
  for (uint32_t u = 1; u <= 0xFFFF; ++u) all += static_cast<wchar_t>(u);
  all += L"+-+";
  EXPECT_TRUE(Utf7ToWide(WideToUtf7(all)) == all);
}

TEST(Utf7, IllFormedInputRaisesInvalidUtf7) {
  const char* cases[] = {
      "caf\xC3\xA9",  // 8-bit bytes
      "+AOk\x80",
      "a+",           // "+" at the end
      "+!",           // "+" followed by neither base 64 nor "-"
      "+AOl-",        // non-zero bits left over
      "+Jjp",
  };
  // Each input must raise EWcGeneralError with the message "Invalid UTF7"; ADD_FAILURE reports any
  // case that returns instead.
  for (const char* c : cases) {
    try {
      Utf7ToWide(c);
      ADD_FAILURE() << "no error for " << testing::PrintToString(std::string(c));
    } catch (const EWcGeneralError& e) {
      EXPECT_STREQ(e.what(), "Invalid UTF7");
    }
  }
}

TEST(CodePages, ConvertThroughThePlatform) {
  struct Case {
    UINT codePage;
    std::wstring wide;
    std::string bytes;
  };
  const Case cases[] = {
      {1252, L"\u00E9", "\xE9"},
      {1252, L"\u20AC caf\u00E9", "\x80 caf\xE9"},
      {1251, L"\u041F\u0440\u0438\u0432\u0435\u0442", "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {932, L"\u65E5\u672C", "\x93\xFA\x96\x7B"},
      {932, L"A\uFF71", "A\xB1"},  // half-width katakana: one byte
      {65001, L"\u041F\xD83D\xDE00", "\xD0\x9F\xF0\x9F\x98\x80"},
      {65000, L"A+B\u263A", "A+-B+Jjo"},
      {1252, L"", ""},
  };
  // Each case converts both ways. Code page 932 shows a double-byte character as two bytes and
  // half-width katakana as one byte.
  for (const auto& c : cases) {
    EXPECT_EQ(StringToWideEx(c.bytes, c.codePage), c.wide) << "code page " << c.codePage;
    EXPECT_EQ(WideToStringEx(c.wide, c.codePage), c.bytes) << "code page " << c.codePage;
  }
}

TEST(CodePages, UnmappableCharactersBecomeTheDefaultCharacter) {
  // A character with no mapping in the target code page comes out as "?".
  EXPECT_EQ(WideToStringEx(L"a\u0416b", 1252), "a?b");
  EXPECT_EQ(WideToStringEx(L"\u65E5", 1251), "?");
}

TEST(CodePages, OwnCodecsKeepTheirErrors) {
  // For code pages 65001 and 65000, errors follow the library's own codecs: a cut UTF-8 sequence
  // decodes to a replacement character, while ill-formed UTF-7 throws.
  EXPECT_EQ(StringToWideEx("\xC3", 65001), L"\xFFFD");
  EXPECT_THROW(StringToWideEx("\xC3", 65000), EWcGeneralError);
}

TEST(CodePages, LocaleAndKeyboardCodePages) {
  EXPECT_EQ(LocaleCodePage(MAKELCID(0x0419, SORT_DEFAULT)), 1251u);  // Russian
  EXPECT_EQ(LocaleCodePage(MAKELCID(0x0411, SORT_DEFAULT)), 932u);   // Japanese
  EXPECT_EQ(LocaleCodePage(MAKELCID(0x0409, SORT_DEFAULT)), 1252u);  // English (US)
  // A locale with no code page falls back to the system ANSI code page.
  EXPECT_EQ(LocaleCodePage(0x7FFF1234), GetACP());                   // no such locale
  EXPECT_NE(KeyboardCodePage(), 0u);
}

TEST(CodePages, DefaultCodePageIsTheThreadAnsiCodePageOnNt) {
  EXPECT_TRUE(UnicodePlatform());
  // On a Unicode platform the default code page is CP_THREAD_ACP, and ASCII passes through
  // unchanged in both directions.
  EXPECT_EQ(DefaultCodePage(), static_cast<UINT>(CP_THREAD_ACP));
  EXPECT_EQ(WideToString(L"abc"), "abc");
  EXPECT_EQ(StringToWide("abc"), L"abc");
}

TEST(CodePages, KeyToWide) {
  EXPECT_EQ(KeyToWide(0x263A), L'\u263A');
  EXPECT_EQ(KeyToWide('A'), L'A');
}

TEST(CodePages, SwapByteOrderSwapsUpToTheTerminator) {
  wchar_t buf[] = {0x0041, 0x1234, 0xFEFF, 0, 0x5678};
  // SwapByteOrder swaps the two bytes of each unit, for example 0x1234 to 0x3412, and stops at the
  // first zero. The 0x5678 after the terminator is left as it was.
  SwapByteOrder(buf);
  EXPECT_EQ(buf[0], 0x4100);
  EXPECT_EQ(buf[1], 0x3412);
  EXPECT_EQ(buf[2], 0xFFFE);
  EXPECT_EQ(buf[4], 0x5678);
}

}  // namespace
