/*
 * Maps a font character set to its ANSI code page with TranslateCharsetInfo and converts in that
 * page in two passes: the first call measures the output, the second fills a buffer of exactly
 * that size, and a failure or a length mismatch raises EAbort.
 */
#include "localization/CharsetText.h"

#include "classlib/base/exceptions.h"

using namespace classlib;

namespace {

// The error code is read before any string is built, so later calls cannot replace it.
[[noreturn]] void AbortConversion(const char* call, UINT codePage) {
  const DWORD code = GetLastError();
  throw EAbort(std::string(call) + " failed for code page " + std::to_string(codePage) + " (error " +
               std::to_string(code) + ")");
}

}  // namespace

UINT CharsetCodePage(uint8_t charset) {
  CHARSETINFO info{};
  // With TCI_SRCCHARSET the pointer argument carries the charset value itself, not an address,
  // hence the casts.
  if (!TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(charset)), &info, TCI_SRCCHARSET))
    return CP_ACP;
  return info.ciACP;
}

std::wstring AnsiToWideByCharset(const std::string& text, uint8_t charset) {
  if (text.empty()) return {};
  const UINT codePage = CharsetCodePage(charset);
  // A null buffer of size 0 asks only for the needed length; since the input length is explicit,
  // no terminator is counted.
  const int length = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
  if (length <= 0) AbortConversion("MultiByteToWideChar", codePage);
  std::wstring out(size_t(length), L'\0');
  if (MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), out.data(), length) != length)
    AbortConversion("MultiByteToWideChar", codePage);
  return out;
}

std::string WideToAnsiByCharset(const std::wstring& text, uint8_t charset) {
  if (text.empty()) return {};
  const UINT codePage = CharsetCodePage(charset);
  const int length =
      WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) AbortConversion("WideCharToMultiByte", codePage);
  std::string out(size_t(length), '\0');
  if (WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), out.data(), length, nullptr, nullptr) !=
      length)
    AbortConversion("WideCharToMultiByte", codePage);
  return out;
}
