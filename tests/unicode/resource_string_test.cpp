// Wide loading of resource strings (string table in strings.rc).
#include <gtest/gtest.h>

#include <string>

#include "WcSystem.h"
#include "WcWindows.h"

namespace {

// Expected text of string id 18: 10 UTF-16 units.
const std::wstring kCyrillicCjk = L"\u041F\u0440\u0438\u0432\u0435\u0442, \u4E16\u754C";

// A null name gives the handle of the running executable.
HMODULE g_module = GetModuleHandleW(nullptr);  // the test program holds strings.rc

// Restores the detected platform flag when a test forced the 8-bit road.
struct AnsiRoad {
  // The constructor forces the 8-bit road and the destructor restores it, so even a failed ASSERT
  // leaves the flag as it was.
  AnsiRoad() { OverrideUnicodePlatform(false); }
  ~AnsiRoad() { RestoreUnicodePlatform(); }
};

// The result is the length without the terminator, and the text is copied into buf. Id 2 exists
// but is empty.
TEST(StringTableLoad, ReadsCountedStringsOfTheBlock) {
  wchar_t buf[64];
  struct Case {
    int id;
    std::wstring text;
  };
  const Case cases[] = {{1, L"One"}, {3, L"Three"}, {17, L"Seventeen"}, {18, kCyrillicCjk},
                        {2, L""},    {-3, L"Three"}};  // negative ids with high word -1 are negated
  for (const auto& c : cases) {
    EXPECT_EQ(StringTableLoad(g_module, c.id, buf, 64), static_cast<int>(c.text.size())) << c.id;
    EXPECT_EQ(std::wstring(buf), c.text) << c.id;
  }
}

// With no buffer, or a size of 0, the full length comes back (9 for "Seventeen") and buf is
// untouched. A size of 5 copies 4 characters plus a terminator, giving "Seve". An id with no block
// gives 0, and WinLoadString counts the same way.
TEST(StringTableLoad, LengthWithoutBufferTruncationAndMissingBlock) {
  wchar_t buf[8] = {L'x', L'x', L'x', L'x', L'x', L'x', L'x', L'x'};
  EXPECT_EQ(StringTableLoad(g_module, 17, nullptr, 0), 9);
  EXPECT_EQ(StringTableLoad(g_module, 17, buf, 0), 9);
  EXPECT_EQ(buf[0], L'x');
  EXPECT_EQ(StringTableLoad(g_module, 17, buf, 5), 4);
  EXPECT_EQ(std::wstring(buf), L"Seve");
  EXPECT_EQ(StringTableLoad(g_module, 4000, buf, 8), 0);  // no such block
  EXPECT_EQ(WinLoadString(g_module, 18, nullptr, 0), 10);
  EXPECT_EQ(WinLoadString(g_module, 17, buf, 5), 4);
}

// Both roads must give the same wide text, and a null module falls back to the program's own
// strings.
TEST(WideLoadResString, FromTheStringTableOnBothRoads) {
  const TResStringRec rec{g_module, 18};
  EXPECT_EQ(WideLoadResString(&rec), kCyrillicCjk);
  AnsiRoad ansi;
  EXPECT_EQ(WideLoadResString(&rec), kCyrillicCjk);
  const TResStringRec one{nullptr, 1};  // no module: the program itself
  EXPECT_EQ(WideLoadResString(&one), L"One");
}

// Here the identifier holds the address of a text rather than a string id. Text with a BOM must
// come back as the expected wide string. Text without one is widened as it stands, and a null
// record gives an empty string.
TEST(WideLoadResString, FromLiteralTexts) {
  static const char utf8[] = "\xEF\xBB\xBF\xD0\x96 and \xE4\xB8\x96";
  static const char plain[] = "Cannot open file";
  static const char onlyBom[] = "\xEF\xBB\xBF";
  const TResStringRec withBom{nullptr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(utf8))};
  const TResStringRec withoutBom{nullptr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(plain))};
  const TResStringRec bomAlone{nullptr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(onlyBom))};
  EXPECT_EQ(WideLoadResString(&withBom), L"\u0416 and \u4E16");
  EXPECT_EQ(WideLoadResString(&withoutBom), L"Cannot open file");
  // Three bytes are not "longer than 3": the text is widened as it stands.
  EXPECT_EQ(WideLoadResString(&bomAlone), StringToWide(onlyBom));
  EXPECT_EQ(WideLoadResString(nullptr), L"");
}

// The hook is asked first. Returning false passes the record on to normal loading, and passing
// nullptr removes the hook, so id 3 loads "Three" again.
TEST(WideLoadResString, HookSuppliesTextOrPassesOn) {
  SetWideResStringHook([](const TResStringRec* rec, std::wstring& text) {
    if (!rec || rec->Identifier != 3) return false;
    text = L"\u0422\u0440\u0438";
    return true;
  });
  const TResStringRec three{g_module, 3}, one{g_module, 1};
  EXPECT_EQ(WideLoadResString(&three), L"\u0422\u0440\u0438");
  EXPECT_EQ(WideLoadResString(&one), L"One");
  SetWideResStringHook(nullptr);
  EXPECT_EQ(WideLoadResString(&three), L"Three");
}

}  // namespace
