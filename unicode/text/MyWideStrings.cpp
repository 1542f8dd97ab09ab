/*
 * Paths are split at the last "\" for folder and name and at the last "." for the extension.
 * WideFolderPart tries three cases in turn: a bare drive letter, a path with a drive root, and a
 * network path whose share end comes from UncShareEnd. WideFindText tests every start position
 * with wmemcmp.
 */
#include "MyWideStrings.h"

#include <cstring>

#include "WcWideStrUtils.h"

void WideCharMove(const wchar_t* source, wchar_t* dest, size_t n) {
  if (n) std::memmove(dest, source, n * sizeof(wchar_t));
}

const wchar_t* WideFindText(const wchar_t* text, const wchar_t* pattern) {
  const size_t textLen = WideStrLen(text), patLen = WideStrLen(pattern);
  if (!textLen || !patLen || patLen > textLen) return nullptr;
  for (size_t i = 0; i + patLen <= textLen; ++i)
    if (std::wmemcmp(text + i, pattern, patLen) == 0) return text + i;
  return nullptr;
}

bool WideHasDriveRoot(const std::wstring& path) { return path.find(L":\\") != std::wstring::npos; }

size_t WideLastCharPos(const std::wstring& text, wchar_t c) {
  const size_t i = text.rfind(c);
  // Adding one to rfind's index makes the position 1-based, so a missing character (npos) gives 0.
  return i == std::wstring::npos ? 0 : i + 1;
}

namespace {

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// For \\server\share\..., the index of the "\" that ends the share name
// (or the text's length when nothing follows the share); npos otherwise.
size_t UncShareEnd(const std::wstring& path) {
  if (path.size() < 5 || path.compare(0, 2, L"\\\\") != 0) return std::wstring::npos;
  const size_t serverEnd = path.find(L'\\', 2);
  if (serverEnd == std::wstring::npos || serverEnd == 2 || serverEnd + 1 >= path.size()) return std::wstring::npos;
  const size_t shareEnd = path.find(L'\\', serverEnd + 1);
  if (shareEnd == serverEnd + 1) return std::wstring::npos;
  return shareEnd == std::wstring::npos ? path.size() : shareEnd;
}

}  // namespace

std::wstring WideFolderPart(const std::wstring& path) {
  // Any one or two characters that begin with a letter count as a drive, and the second character
  // is not checked. So "c" gives "c:\" and "C:" gives "C:\".
  if ((path.size() == 1 || path.size() == 2) && IsAsciiLetter(path[0])) return std::wstring(1, path[0]) + L":\\";
  const size_t last = path.rfind(L'\\');
  if (last == std::wstring::npos) return {};
  if (WideHasDriveRoot(path)) {
    if (last > 0 && path[last - 1] == L':') return path.substr(0, last + 1);
    return path.substr(0, last);
  }
  // A network path: its folder is at least \\server\share.
  const size_t shareEnd = UncShareEnd(path);
  // For \\server\share\a.m4a the share ends at index 14, where the last "\" is, which gives
  // \\server\share. \\server\share alone has its last "\" at 8, before the share's end, so it
  // gives empty.
  if (shareEnd != std::wstring::npos && last >= shareEnd) return path.substr(0, last);
  return {};
}

std::wstring WideExtPart(const std::wstring& path) {
  const size_t dot = path.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : path.substr(dot);
}

std::wstring WideNamePart(const std::wstring& path) {
  if (path.size() < 4) return {};
  const size_t last = path.rfind(L'\\');
  return last == std::wstring::npos ? std::wstring() : path.substr(last + 1);
}
