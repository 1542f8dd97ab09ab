// The platform under our programs: code-page conversions and the registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The first call, with no output buffer and size 0, returns the byte count needed; the second call
// fills a string of exactly that size. Lengths are passed explicitly, so no terminating null is
// converted or kept.
std::string ToCodePage(const std::wstring& w, UINT cp) {
  int n = WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// The same two-call pattern in the other direction, counting wide characters.
std::wstring FromCodePage(const std::string& s, UINT cp) {
  int n = MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

struct CodePageCase {
  UINT codePage;
  std::wstring text;
  std::string bytes;
};

// Each case is checked both ways, so a mapping that holds in only one direction fails. The pair
// case checks that a character outside the basic plane converts as one unit.
TEST(Platform, WideTextRoundTripsThroughCodePages) {
  const CodePageCase cases[] = {
      {CP_UTF8, L"Tonwick", "Tonwick"},
      {CP_UTF8, L"\x041f\x0440\x0438\x0432\x0435\x0442", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
      {CP_UTF8, L"\x97f3\x697d", "\xe9\x9f\xb3\xe6\xa5\xbd"},
      {CP_UTF8, L"\xd834\xdd1e", "\xf0\x9d\x84\x9e"},  // a surrogate pair
      {1251, L"\x041f\x0440\x0438", "\xcf\xf0\xe8"},
      {1252, L"caf\x00e9", "caf\xe9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToCodePage(c.text, c.codePage), c.bytes) << "code page " << c.codePage;
    EXPECT_EQ(FromCodePage(c.bytes, c.codePage), c.text) << "code page " << c.codePage;
  }
}

TEST(Platform, RegistryKeepsCyrillicValue) {
  const wchar_t* keyPath = L"Software\\Quarvel\\TonwickFoundationTest";
  const std::wstring value = L"\x041c\x0443\x0437\x044b\x043a\x0430";  // "Музыка"
  HKEY key = nullptr;
  // The key lives under HKEY_CURRENT_USER, so no administrator rights are needed; the call also
  // succeeds if the key is left over from an earlier run.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The REG_SZ size is in bytes and includes the terminating null: (6 + 1) × 2 = 14.
  ASSERT_EQ(RegSetValueExW(key, L"Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);

  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key), ERROR_SUCCESS);
  // The zero-filled buffer ends the string even if the stored data had no terminator; its 128
  // bytes easily hold the 14 written.
  wchar_t buffer[64] = {};
  DWORD size = sizeof buffer, type = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"Folder", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(buffer), value);
  // The key has no subkeys, so RegDeleteKeyW can remove it; a failed ASSERT above leaves it in
  // place.
  RegDeleteKeyW(HKEY_CURRENT_USER, keyPath);
}

}  // namespace
