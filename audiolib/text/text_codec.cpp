/*
 * Converts between byte strings and UTF-16 held in std::wstring. UTF-8 both ways, and Latin-1
 * toward wide text, are done by hand. Other code pages go through the Windows conversion calls.
 * Off Windows, those fall back to treating each byte, or each unit below 256, as its own code
 * point.
 */
#include "text_codec.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

namespace textcodec {
namespace {

// Code points from U+10000 up become a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D then
// 0xDE00.
void PutUtf16(std::wstring& out, uint32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(wchar_t(0xD800 + (c >> 10)));
    out.push_back(wchar_t(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(wchar_t(c));
  }
}

std::wstring FromUtf8(const unsigned char* p, size_t n) {
  std::wstring out;
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    // Sequence length comes from the lead byte; it is 0 for a continuation byte or a byte from
    // 0xF8 up.
    const size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    uint32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    // A sequence that would run past the end fails here.
    bool ok = len != 0 && n - i >= len;
    for (size_t k = 1; ok && k < len; ++k) {
      ok = (p[i + k] & 0xC0) == 0x80;
      c = c << 6 | (p[i + k] & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 decodes to 0, below the 0x80 minimum), values beyond U+10FFFF,
    // and surrogates.
    ok = ok && c >= kLeast[len] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    if (!ok) {
      out.push_back(wchar_t(0xFFFD));
      // Skips one byte only, so the next byte is tried as a lead: E2 82 followed by 'A' gives two
      // U+FFFD and then 'A'.
      ++i;
      continue;
    }
    PutUtf16(out, c);
    i += len;
  }
  return out;
}

std::string ToUtf8(const std::wstring& w) {
  std::string out;
  out.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    // Only the low 16 bits are used, so a 32-bit wchar_t is read as UTF-16 units. A surrogate
    // without its partner becomes U+FFFD.
    uint32_t c = uint32_t(w[i]) & 0xFFFF;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && (uint32_t(w[i + 1]) & 0xFC00) == 0xDC00)
      c = 0x10000 + ((c - 0xD800) << 10) + ((uint32_t(w[++i]) & 0xFFFF) - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
      c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | c >> 6));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | c >> 12));
      out.push_back(char(0x80 | (c >> 6 & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | c >> 18));
      out.push_back(char(0x80 | (c >> 12 & 0x3F)));
      out.push_back(char(0x80 | (c >> 6 & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::wstring ToWide(const char* text, size_t size, unsigned codePage) {
  if (!text || size == 0) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  if (codePage == kUtf8) return FromUtf8(p, size);
  if (codePage == kLatin1) return std::wstring(p, p + size);
#ifdef _WIN32
  // The first call measures and the second fills; a failed measure returns an empty string.
  const int n = MultiByteToWideChar(codePage, 0, text, int(size), nullptr, 0);
  std::wstring w(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(codePage, 0, text, int(size), w.data(), n);
  return w;
#else
  return std::wstring(p, p + size);  // no other code pages off Windows
#endif
}

std::string FromWide(const std::wstring& text, unsigned codePage) {
  if (text.empty()) return {};
  if (codePage == kUtf8) return ToUtf8(text);
#ifdef _WIN32
  const int n = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), s.data(), n, nullptr, nullptr);
  return s;
#else
  std::string s;
  for (wchar_t c : text) s.push_back(uint32_t(c) < 0x100 ? char(c) : '?');
  return s;
#endif
}

}  // namespace textcodec
