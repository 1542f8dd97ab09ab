/*
 * Platform detection runs once, on first use, into a function-local static. The Unicode and Vista
 * answers can be overridden through globals that are checked before the detected flags. 8-bit/wide
 * conversions use the UTF-7 and UTF-8 codecs for those two code pages, and otherwise the
 * platform's two-pass conversion, which measures first and then fills. DefaultCodePage is fixed on
 * its first call and is the code page of StringToWide and WideToString, which serve as the 8-bit
 * side for the other files and for the resource-string loader.
 */
#include "WcSystem.h"

#include <cstdlib>

#include "WcWindows.h"

namespace {

struct PlatformFlags {
  bool unicode = false;
  bool xp = false;
  bool server2003 = false;
  bool vista = false;
  DWORD major = 0;
};

PlatformFlags DetectPlatform() {
  PlatformFlags f;
  OSVERSIONINFOW vi{};
  vi.dwOSVersionInfoSize = sizeof(vi);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // If the query fails, every flag stays false and major stays 0, so the platform counts as
  // non-Unicode.
  if (!GetVersionExW(&vi)) return f;
#pragma GCC diagnostic pop
  f.major = vi.dwMajorVersion;
  f.unicode = vi.dwPlatformId == VER_PLATFORM_WIN32_NT;
  // 5.1 sets only xp, 5.2 also sets server2003, and any major version above 5 sets all three.
  f.xp = (vi.dwMajorVersion == 5 && vi.dwMinorVersion >= 1) || vi.dwMajorVersion > 5;
  f.server2003 = (vi.dwMajorVersion == 5 && vi.dwMinorVersion >= 2) || vi.dwMajorVersion > 5;
  f.vista = vi.dwMajorVersion > 5;
  return f;
}

const PlatformFlags& Platform() {
  static const PlatformFlags flags = DetectPlatform();
  return flags;
}

// -1: no override.
int g_unicodeOverride = -1;
// 0 or 1 once set, so that the override can force either answer.
int g_vistaOverride = -1;

WideResStringHook g_resStringHook = nullptr;

}  // namespace

bool UnicodePlatform() {
  return g_unicodeOverride >= 0 ? g_unicodeOverride != 0 : Platform().unicode;
}
bool PlatformIsXPOrLater() { return Platform().xp; }
bool PlatformIsServer2003OrLater() { return Platform().server2003; }
bool PlatformIsVistaOrLater() { return g_vistaOverride >= 0 ? g_vistaOverride != 0 : Platform().vista; }

void OverrideUnicodePlatform(bool unicode) { g_unicodeOverride = unicode ? 1 : 0; }
void RestoreUnicodePlatform() { g_unicodeOverride = -1; }
void OverrideVistaOrLater(bool vista) { g_vistaOverride = vista ? 1 : 0; }
void RestoreVistaOrLater() { g_vistaOverride = -1; }

UINT DefaultCodePage() {
  // Cached on the first call from the detected flags, not from UnicodePlatform(), so a later
  // override does not change the code page.
  static const UINT cp = (Platform().unicode && Platform().major >= 5) ? CP_THREAD_ACP
                                                                       : LocaleCodePage(GetThreadLocale());
  return cp;
}

UINT LocaleCodePage(LCID locale) {
  // The locale reports its code page as decimal digits. The reply is used only when it is
  // non-empty and made entirely of digits; otherwise GetACP() decides.
  char buf[6] = {};
  if (GetLocaleInfoA(locale, LOCALE_IDEFAULTANSICODEPAGE, buf, sizeof buf) > 0) {
    char* end = nullptr;
    const unsigned long cp = std::strtoul(buf, &end, 10);
    if (end != buf && *end == '\0') return static_cast<UINT>(cp);
  }
  return GetACP();
}

UINT KeyboardCodePage() {
  // The low word of the layout handle is its language id, which is used here as the locale.
  const auto layout = reinterpret_cast<uintptr_t>(GetKeyboardLayout(0));
  return LocaleCodePage(static_cast<LCID>(layout & 0xFFFF));
}

wchar_t KeyToWide(uint16_t code) {
  if (code >= 256) return static_cast<wchar_t>(code);
  const char byte = static_cast<char>(code);
  wchar_t wc = 0;
  // If the byte does not convert to exactly one character, the key code comes back unchanged.
  if (MultiByteToWideChar(KeyboardCodePage(), MB_USEGLYPHCHARS, &byte, 1, &wc, 1) != 1) return static_cast<wchar_t>(code);
  return wc;
}

// Each unit is swapped, 0x0041 becoming 0x4100. The loop stops at the first zero unit, which is
// left as it is.
void SwapByteOrder(wchar_t* buffer) {
  if (!buffer) return;
  for (; *buffer; ++buffer) {
    const auto u = static_cast<uint16_t>(*buffer);
    *buffer = static_cast<wchar_t>(static_cast<uint16_t>((u << 8) | (u >> 8)));
  }
}

std::wstring StringToWideEx(const std::string& text, UINT codePage) {
  if (codePage == kCodePageUtf7) return Utf7ToWide(text);
  if (codePage == kCodePageUtf8) return Utf8ToWide(text);
  // The codec checks come before the empty test, so the UTF-7 and UTF-8 paths handle empty text
  // themselves. A failed measure or fill gives empty text.
  if (text.empty()) return {};
  const int len = static_cast<int>(text.size());
  const int need = MultiByteToWideChar(codePage, 0, text.data(), len, nullptr, 0);
  if (need <= 0) return {};
  std::wstring out(static_cast<size_t>(need), L'\0');
  const int got = MultiByteToWideChar(codePage, 0, text.data(), len, out.data(), need);
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}

std::string WideToStringEx(const std::wstring& text, UINT codePage) {
  if (codePage == kCodePageUtf7) return WideToUtf7(text);
  if (codePage == kCodePageUtf8) return WideToUtf8(text);
  if (text.empty()) return {};
  const int len = static_cast<int>(text.size());
  const int need = WideCharToMultiByte(codePage, 0, text.data(), len, nullptr, 0, nullptr, nullptr);
  if (need <= 0) return {};
  std::string out(static_cast<size_t>(need), '\0');
  const int got = WideCharToMultiByte(codePage, 0, text.data(), len, out.data(), need, nullptr, nullptr);
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}

std::wstring StringToWide(const std::string& text) { return StringToWideEx(text, DefaultCodePage()); }
std::string WideToString(const std::wstring& text) { return WideToStringEx(text, DefaultCodePage()); }

void SetWideResStringHook(WideResStringHook hook) { g_resStringHook = hook; }

std::wstring WideLoadResString(const TResStringRec* rec) {
  std::wstring text;
  // The hook is asked first, even for a null record.
  if (g_resStringHook && g_resStringHook(rec, text)) return text;
  if (!rec) return {};
  if (rec->Identifier > 0xFFFF) {
    // The literal is read as a NUL-terminated 8-bit text. When it has text after the three-byte
    // marker, that remainder is decoded as UTF-8; any other literal goes through the default code
    // page.
    const std::string literal(reinterpret_cast<const char*>(static_cast<uintptr_t>(rec->Identifier)));
    if (literal.size() > 3 && literal.compare(0, 3, "\xEF\xBB\xBF") == 0) return Utf8ToWide(literal.substr(3));
    return StringToWide(literal);
  }
  // At most 4096 characters plus the terminator. A null module means the program's own. A load
  // that returns 0 gives empty text.
  std::wstring buffer(4097, L'\0');
  const HMODULE module = rec->Module ? static_cast<HMODULE>(rec->Module) : GetModuleHandleW(nullptr);
  const int n = WinLoadString(module, rec->Identifier, buffer.data(), static_cast<int>(buffer.size()));
  buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buffer;
}
