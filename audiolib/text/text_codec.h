// Text between 8-bit code pages and UTF-16 (held in std::wstring) for the
// audio library and the tag reader. UTF-8 and Latin-1 are converted here,
// the same on every platform; other code pages (the system's ANSI code
// page among them) through Windows.
#pragma once
#include <cstddef>
#include <string>

namespace textcodec {

constexpr unsigned kAnsi = 0;  // the system's ANSI code page (CP_ACP)
constexpr unsigned kLatin1 = 28591;
constexpr unsigned kUtf8 = 65001;

// Invalid UTF-8 gives U+FFFD for each bad sequence.
std::wstring ToWide(const char* text, size_t size, unsigned codePage);
inline std::wstring ToWide(const std::string& text, unsigned codePage) {
  return ToWide(text.data(), text.size(), codePage);
}
std::string FromWide(const std::wstring& text, unsigned codePage);

}  // namespace textcodec
