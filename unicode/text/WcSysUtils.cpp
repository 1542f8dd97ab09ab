/*
 * Wide counterparts of the class library's text and path routines, using 1-based positions where 0
 * means not found. The case-insensitive searches upper-case both texts through the platform and
 * reuse WidePosFrom. The path helpers build on WideLastDelimiter, and WideSplit loops over
 * WideNextToken. Error messages come from FormatMessage in its W or A form, as UnicodePlatform
 * decides.
 */
#include "WcSysUtils.h"

#include "WcSystem.h"
#include "WcWindows.h"
#include "classlib/base/exceptions.h"

void WideDelete(std::wstring& text, int index, int count) {
  if (index < 1 || count < 1 || static_cast<size_t>(index) > text.size()) return;
  // erase clamps count to what remains: deleting 10 characters from index 3 of "abcde" leaves
  // "ab".
  text.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

// offset counts skipped characters. Searching "b" in "abab" gives 2 with offset 1 and 4 with
// offset 2. A negative offset counts as 0. An empty sub, or an offset at or past the end, gives 0.
int WidePosFrom(const std::wstring& sub, const std::wstring& text, int offset) {
  if (sub.empty()) return 0;
  const size_t start = offset > 0 ? static_cast<size_t>(offset) : 0;
  if (start >= text.size()) return 0;
  const size_t i = text.find(sub, start);
  return i == std::wstring::npos ? 0 : static_cast<int>(i + 1);
}

std::wstring WideUpperCase(const std::wstring& text) {
  std::wstring copy = text;
  // The upper-casing works in place over the same length, so positions found in the copies match
  // the originals.
  if (!copy.empty()) WinCharUpperBuff(copy.data(), static_cast<DWORD>(copy.size()));
  return copy;
}

int WidePosText(const std::wstring& sub, const std::wstring& text) { return WidePosTextFrom(sub, text, 0); }

int WidePosTextFrom(const std::wstring& sub, const std::wstring& text, int offset) {
  return WidePosFrom(WideUpperCase(sub), WideUpperCase(text), offset);
}

std::wstring WideAdjustLineBreaks(const std::wstring& text, WideLineBreakStyle style) {
  // Any style other than LF and CRLF, including values outside the enum, writes a CR.
  const wchar_t* brk = style == WideLineBreakStyle::LF ? L"\n" : style == WideLineBreakStyle::CRLF ? L"\r\n" : L"\r";
  std::wstring out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\r') {
      // CR followed by LF is taken as one break: "a\r\n\nb" in LF style becomes "a\n\nb".
      if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
      out += brk;
    } else if (c == L'\n' || c == 0x2028) {
      out += brk;
    } else {
      out += c;
    }
  }
  return out;
}

bool WideIsDelimiter(const std::wstring& delimiters, const std::wstring& text, int index) {
  if (index < 1 || static_cast<size_t>(index) > text.size()) return false;
  return delimiters.find(text[static_cast<size_t>(index - 1)]) != std::wstring::npos;
}

bool WideIsPathDelimiter(const std::wstring& text, int index) { return WideIsDelimiter(L"\\", text, index); }

int WideLastDelimiter(const std::wstring& delimiters, const std::wstring& text) {
  const size_t i = text.find_last_of(delimiters);
  return i == std::wstring::npos ? 0 : static_cast<int>(i + 1);
}

std::wstring WideExtractFileExt(const std::wstring& fileName) {
  // Because "\" and ":" also count as delimiters, a dot in a folder name is never taken:
  // "C:\dir.x\file" gives empty text, while "a.tar.gz" gives ".gz".
  const int i = WideLastDelimiter(L".\\:", fileName);
  if (i > 0 && fileName[static_cast<size_t>(i - 1)] == L'.') return fileName.substr(static_cast<size_t>(i - 1));
  return {};
}

std::wstring WideExpandFileName(const std::wstring& fileName) {
  std::wstring buffer(260, L'\0');
  wchar_t* part = nullptr;
  DWORD n = WinGetFullPathName(fileName.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), &part);
  // On success the call returns the length without the terminator. When the buffer is too small,
  // it returns the size needed including the terminator, hence the >= test and the retry at that
  // size. A return of 0 on failure yields empty text.
  if (n >= buffer.size()) {  // a long path: the call told us the room it needs
    buffer.assign(n, L'\0');
    n = WinGetFullPathName(fileName.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), &part);
    if (n >= buffer.size()) n = 0;
  }
  buffer.resize(n);
  return buffer;
}

namespace {

// Every character up to and including the blank is stripped from both ends, which also removes the
// line break at the end of a system message.
std::wstring Trim(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= L' ') ++b;
  while (e > b && s[e - 1] <= L' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

std::wstring WideSysErrorMessage(DWORD code, HMODULE module, const std::wstring& sourceName) {
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY;
  if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  std::wstring text;
  if (UnicodePlatform()) {
    wchar_t buf[256];
    const DWORD n = FormatMessageW(flags, module, code, 0, buf, 256, nullptr);
    text.assign(buf, n);
  } else {
    char buf[256];
    const DWORD n = FormatMessageA(flags, module, code, 0, buf, 256, nullptr);
    text = StringToWide(std::string(buf, n));
  }
  text = Trim(text);
  // For example, a code with no message text, and the default source, gives "Unspecified error (N)
  // from system."
  if (text.empty())
    text = L"Unspecified error (" + std::to_wstring(static_cast<int>(code)) + L") from " + sourceName + L".";
  return text;
}

BOOL WideWin32Check(BOOL result) {
  if (result) return result;
  classlib::RaiseLastOSError();
}

// cursor must point into a NUL-terminated buffer. Given "a,b" and ',', the first call returns "a"
// and the second "b", leaving the cursor on the NUL.
std::wstring WideNextToken(const wchar_t*& cursor, wchar_t delimiter) {
  const wchar_t* start = cursor;
  while (*cursor && *cursor != delimiter) ++cursor;
  std::wstring token(start, static_cast<size_t>(cursor - start));
  if (*cursor) ++cursor;  // past the delimiter
  return token;
}

std::vector<std::wstring> WideSplit(const std::wstring& text, wchar_t delimiter) {
  std::vector<std::wstring> tokens;
  const wchar_t* cursor = text.c_str();
  while (*cursor) {
    std::wstring token = WideNextToken(cursor, delimiter);
    // An empty token ends the split: "a,,b" yields only "a", and a leading delimiter yields no
    // tokens. Room grows in steps of 256.
    if (token.empty()) break;
    if (tokens.size() == tokens.capacity()) tokens.reserve(tokens.size() + 256);
    tokens.push_back(std::move(token));
  }
  return tokens;
}

bool WideCanConvert(wchar_t c) {
  char bytes[8];
  BOOL usedDefault = FALSE;
  // The conversion sets usedDefault when the character had no mapping. A zero result, a failed
  // conversion, also counts as not convertible.
  const int n = WideCharToMultiByte(DefaultCodePage(), 0, &c, 1, bytes, sizeof bytes, nullptr, &usedDefault);
  return n > 0 && !usedDefault;
}
