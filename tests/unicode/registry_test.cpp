// Wide registry access against the registry of the test prefix.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "WcRegistry.h"
#include "WcSystem.h"
#include "scratch_key.h"
#include "test_support.h"

namespace {

using testsupport::ScratchKey;

// Each test makes a ScratchKey on this path and opens it absolutely, under the default
// HKEY_CURRENT_USER root.
const std::wstring kKey = L"Software\\TonwickTests\\WcRegistry";
const std::wstring kCyrillicJapanese = L"C:\\\u041C\u0443\u0437\u044B\u043A\u0430\\\u51FA\u529B";

// Copies raw memory into a string, so registry data can be compared byte for byte.
std::string Bytes(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }

// Returns the message of an ERegistryException thrown by the action. If nothing is thrown, it
// returns "(nothing raised)", so a missing throw fails as a mismatched string. Other exception
// types pass through.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const classlib::ERegistryException& e) {
    return e.Message;
  }
  return "(nothing raised)";
}

// Each value is read back raw through ScratchKey. REG_SZ holds UTF-16 with its terminator (2*n+2
// bytes, and 2 zero bytes for an empty text). Flags are stored as REG_DWORD 1 or 0, and
// ValueDataSize reports the same byte count.
TEST(WcRegistry, ValuesOfEachKindAreStoredAsTheirRegistryTypes) {
  ScratchKey scratch(kKey);
  TWcRegistry reg;
  // The leading backslash makes the path start at the root rather than at the currently open key.
  ASSERT_TRUE(reg.OpenKeyPath(L"\\" + kKey, true));
  const std::wstring empty;
  const int32_t minusTwo = -2, one = 1, zero = 0;
  const struct {
    std::wstring name;
    std::function<void()> store;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {L"setOutputFolder", [&] { reg.StoreWideText(L"setOutputFolder", kCyrillicJapanese); }, REG_SZ,
       Bytes(kCyrillicJapanese.c_str(), 2 * kCyrillicJapanese.size() + 2)},
      {L"\u540D\u524D", [&] { reg.StoreWideText(L"\u540D\u524D", empty); }, REG_SZ, std::string(2, '\0')},
      {L"Top", [&] { reg.StoreDword(L"Top", -2); }, REG_DWORD, Bytes(&minusTwo, 4)},
      {L"\u0424\u043B\u0430\u0433", [&] { reg.StoreFlag(L"\u0424\u043B\u0430\u0433", true); }, REG_DWORD,
       Bytes(&one, 4)},
      {L"cbSaS", [&] { reg.StoreFlag(L"cbSaS", false); }, REG_DWORD, Bytes(&zero, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testsupport::Utf8(c.name));
    c.store();
    ScratchKey::Value v = scratch.Read(c.name);
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.bytes, c.bytes);
    EXPECT_EQ(reg.ValueDataSize(c.name), static_cast<int>(c.bytes.size()));
  }
  EXPECT_EQ(reg.FetchWideText(L"setOutputFolder"), kCyrillicJapanese);
  EXPECT_EQ(reg.FetchWideText(L"\u540D\u524D"), L"");
  EXPECT_EQ(reg.FetchDword(L"Top"), -2);
  EXPECT_TRUE(reg.FetchFlag(L"\u0424\u043B\u0430\u0433"));
  EXPECT_FALSE(reg.FetchFlag(L"cbSaS"));
}

// A missing text reads back as empty, but a missing DWORD throws. A value of the wrong registry
// type throws for both kinds.
TEST(WcRegistry, MissingAndMistypedValuesRaiseTheirMessages) {
  ScratchKey scratch(kKey);
  TWcRegistry reg;
  ASSERT_TRUE(reg.OpenKeyPath(L"\\" + kKey, true));
  scratch.WriteText(L"Width", L"800");
  scratch.WriteDword(L"setLanguage", 7);
  EXPECT_EQ(reg.FetchWideText(L"nothing"), L"");
  EXPECT_EQ(ErrorOf([&] { reg.FetchDword(L"nothing"); }), "Failed to get data for 'nothing'");
  EXPECT_EQ(ErrorOf([&] { reg.FetchDword(L"Width"); }), "Invalid data type for 'Width'");
  EXPECT_EQ(ErrorOf([&] { reg.FetchWideText(L"setLanguage"); }), "Invalid data type for 'setLanguage'");
  // With no key open, a store fails with the message "Failed to set data".
  reg.CloseCurrentKey();
  EXPECT_EQ(ErrorOf([&] { reg.StoreDword(L"Top", 1); }), "Failed to set data for 'Top'");
}

// Raw sizes are written on purpose: 5 bytes hold "ab" and half a character, and 6 bytes hold "abc"
// with no terminator. Reads stop at an embedded NUL, drop the half character and need no
// terminator.
TEST(WcRegistry, TextsWithoutTerminatorOrWithEmbeddedNulReadBack) {
  ScratchKey scratch(kKey);
  const wchar_t whole[] = L"abc";
  scratch.Write(L"odd", REG_SZ, whole, 5);     // "ab" and half a character
  scratch.Write(L"bare", REG_SZ, whole, 6);    // no terminator
  const wchar_t cut[] = L"ab\0cd";
  scratch.Write(L"cut", REG_SZ, cut, sizeof cut);
  scratch.Write(L"one", REG_SZ, whole, 1);
  TWcRegistry reg;
  ASSERT_TRUE(reg.OpenKeyPath(L"\\" + kKey, false));
  EXPECT_EQ(reg.FetchWideText(L"bare"), L"abc");
  EXPECT_EQ(reg.FetchWideText(L"odd"), L"ab");
  EXPECT_EQ(reg.FetchWideText(L"cut"), L"ab");
  EXPECT_EQ(reg.FetchWideText(L"one"), L"a");
}

// By default the root is HKEY_CURRENT_USER and DeferFlush is true. Opening without create fails on
// a missing key. A path without a leading backslash is appended to the current key's path.
TEST(WcRegistry, PathsAreRelativeToTheOpenKeyUnlessTheyStartAtTheRoot) {
  ScratchKey scratch(L"Software\\TonwickTests");
  TWcRegistry reg;
  EXPECT_EQ(reg.RootHandle(), HKEY_CURRENT_USER);
  EXPECT_TRUE(reg.DeferFlush());
  EXPECT_FALSE(reg.OpenKeyPath(L"\\Software\\TonwickTests\\X", false));
  ASSERT_TRUE(reg.OpenKeyPath(L"\\Software\\TonwickTests\\X", true));
  EXPECT_EQ(reg.CurrentKeyPath(), L"Software\\TonwickTests\\X");
  ASSERT_TRUE(reg.OpenKeyPath(L"\u041F\u043E\u0434", true));
  EXPECT_EQ(reg.CurrentKeyPath(), L"Software\\TonwickTests\\X\\\u041F\u043E\u0434");
  HKEY current = reg.CurrentKeyHandle();

  const REGSAM access = reg.Access();
  // KeyPathExists leaves the current key and the access rights as they were.
  EXPECT_TRUE(reg.KeyPathExists(L"\\Software\\TonwickTests\\X"));
  EXPECT_FALSE(reg.KeyPathExists(L"Missing"));
  EXPECT_EQ(reg.CurrentKeyHandle(), current);
  EXPECT_EQ(reg.Access(), access);

  ASSERT_TRUE(reg.OpenKeyPath(L"\\Software\\TonwickTests", false));
  EXPECT_EQ(reg.CurrentKeyPath(), L"Software\\TonwickTests");
  // Changing the root closes the current key and clears its path.
  reg.PutRootHandle(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(reg.CurrentKeyHandle(), nullptr);
  EXPECT_EQ(reg.CurrentKeyPath(), L"");
}

// Values stored on the 8-bit road are read afterwards on the wide road. "English" arrives as
// REG_SZ in UTF-16: 7 characters plus a terminator make 16 bytes. The inner block destroys reg
// before the platform flag is restored.
TEST(WcRegistry, AnsiRoadGoesThroughTheClassLibraryRegistry) {
  ScratchKey scratch(kKey);
  OverrideUnicodePlatform(false);
  {
    TWcRegistry reg;
    ASSERT_TRUE(reg.OpenKeyPath(L"\\" + kKey, true));
    EXPECT_EQ(reg.CurrentKeyPath(), kKey);
    reg.StoreWideText(L"setLanguage", L"English");
    reg.StoreDword(L"cmbBitrate", 3);
    EXPECT_EQ(reg.FetchWideText(L"setLanguage"), L"English");
    EXPECT_EQ(reg.FetchDword(L"cmbBitrate"), 3);
    EXPECT_EQ(ErrorOf([&] { reg.FetchDword(L"nothing"); }), "Failed to get data for 'nothing'");
    EXPECT_TRUE(reg.KeyPathExists(L"\\" + kKey));
  }
  RestoreUnicodePlatform();
  ScratchKey::Value v = scratch.Read(L"setLanguage");
  EXPECT_EQ(v.type, DWORD(REG_SZ));
  EXPECT_EQ(v.bytes, std::string(reinterpret_cast<const char*>(L"English"), 16));
  EXPECT_EQ(scratch.Dword(L"cmbBitrate"), 3u);
}

}  // namespace
