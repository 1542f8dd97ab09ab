/*
 * Lets callers pass wide strings to platform text, file and resource calls on any platform. Most
 * wrappers call the W entry point when UnicodePlatform() is true. Otherwise they convert each wide
 * argument to the default code page and call the A entry point. Text that comes back, such as full
 * paths and upper-cased characters, is converted back to wide. String-table reads that only ask
 * for a length skip LoadStringW and parse the resource block directly.
 */
#include "WcWindows.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "WcSystem.h"
#include "WcWideStrUtils.h"

namespace {

// A null text becomes an empty string, so .c_str() is always valid. The temporary lives until the
// end of the full call expression that uses it.
std::string Ansi(const wchar_t* text) { return text ? WideToString(text) : std::string(); }

// Upper-cases one character through the 8-bit code page when it goes there
// and back as exactly one character; otherwise leaves it as it is.
wchar_t AnsiCharUpper(wchar_t c) {
  char bytes[8];
  BOOL lossy = FALSE;
  // A double-byte result (n == 2) or a character with no exact mapping (lossy) leaves c unchanged.
  const int n = WideCharToMultiByte(DefaultCodePage(), 0, &c, 1, bytes, sizeof bytes, nullptr, &lossy);
  if (n != 1 || lossy) return c;
  // A pointer whose high word is zero makes CharUpperA upper-case the single character in its low
  // word, and return it the same way.
  const auto upper = reinterpret_cast<uintptr_t>(
      CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<uint8_t>(bytes[0])))));
  const char upperByte = static_cast<char>(upper & 0xFF);
  wchar_t back[4];
  // The upper-cased byte must map back to exactly one wide character, or the original is kept.
  if (MultiByteToWideChar(DefaultCodePage(), 0, &upperByte, 1, back, 4) != 1) return c;
  return back[0];
}

}  // namespace

BOOL WinExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const wchar_t* text, UINT count,
                   const INT* dx) {
  if (UnicodePlatform()) return ExtTextOutW(dc, x, y, options, rect, text, count, dx);
  // count bounds the text, so it need not be NUL-terminated. The converted byte count is passed
  // on, because it can differ from count.
  const std::string a = text ? WideToString(std::wstring(text, count)) : std::string();
  return ExtTextOutA(dc, x, y, options, rect, a.c_str(), static_cast<UINT>(a.size()), dx);
}

BOOL WinSetWindowText(HWND wnd, const wchar_t* text) {
  if (UnicodePlatform()) return SetWindowTextW(wnd, text);
  return SetWindowTextA(wnd, text ? Ansi(text).c_str() : nullptr);
}

DWORD WinGetFullPathName(const wchar_t* name, DWORD bufferLength, wchar_t* buffer, wchar_t** filePart) {
  if (UnicodePlatform()) return GetFullPathNameW(name, bufferLength, buffer, filePart);
  const std::string aname = Ansi(name);
  // Starts with room for 520 bytes.
  std::vector<char> abuf(520);
  char* apart = nullptr;
  DWORD alen = GetFullPathNameA(aname.c_str(), static_cast<DWORD>(abuf.size()), abuf.data(), &apart);
  // When the buffer is too small, the A call returns the size it needs, including the NUL.
  if (alen >= abuf.size()) {  // longer than the usual room: ask again with enough
    abuf.resize(alen + 1);
    alen = GetFullPathNameA(aname.c_str(), static_cast<DWORD>(abuf.size()), abuf.data(), &apart);
    // If the path still does not fit on the second call, it is treated as a failure.
    if (alen >= abuf.size()) alen = 0;
  }
  // Clearing filePart first leaves it null on failure and on too-small buffers.
  if (filePart) *filePart = nullptr;
  if (alen == 0) return 0;
  const std::wstring wide = StringToWide(std::string(abuf.data(), alen));
  // There must be room for the NUL: a 10-character path with bufferLength 10 returns 11.
  if (wide.size() >= bufferLength) {
    if (buffer && bufferLength > 0) buffer[0] = L'\0';
    return static_cast<DWORD>(wide.size() + 1);
  }
  std::copy(wide.begin(), wide.end(), buffer);
  buffer[wide.size()] = L'\0';
  if (filePart && apart) {
    // Converts the bytes before the file part to find its wide offset, since byte and character
    // counts can differ.
    const size_t partPos = StringToWide(std::string(abuf.data(), static_cast<size_t>(apart - abuf.data()))).size();
    *filePart = buffer + partPos;
  }
  return static_cast<DWORD>(wide.size());
}

HANDLE WinCreateFile(const wchar_t* name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                     DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (UnicodePlatform()) return CreateFileW(name, access, share, security, disposition, flags, templateFile);
  return CreateFileA(Ansi(name).c_str(), access, share, security, disposition, flags, templateFile);
}

DWORD WinGetFileAttributes(const wchar_t* name) {
  if (UnicodePlatform()) return GetFileAttributesW(name);
  return GetFileAttributesA(Ansi(name).c_str());
}

BOOL WinMoveFile(const wchar_t* oldName, const wchar_t* newName) {
  if (UnicodePlatform()) return MoveFileW(oldName, newName);
  return MoveFileA(Ansi(oldName).c_str(), Ansi(newName).c_str());
}

BOOL WinDeleteFile(const wchar_t* name) {
  if (UnicodePlatform()) return DeleteFileW(name);
  return DeleteFileA(Ansi(name).c_str());
}

int WinDrawText(HDC dc, const wchar_t* text, int count, RECT* rect, UINT format) {
  if (UnicodePlatform()) return DrawTextW(dc, text, count, rect, format);
  std::wstring cut;
  // A negative count means the text is NUL-terminated.
  if (text) cut = count < 0 ? std::wstring(text) : std::wstring(text, static_cast<size_t>(count));
  const std::string a = WideToString(cut);
  // Passes -1 because the converted text is NUL-terminated and its byte length can differ from
  // count.
  return DrawTextA(dc, a.c_str(), -1, rect, format);
}

wchar_t* WinCharUpper(wchar_t* textOrChar) {
  if (UnicodePlatform()) return CharUpperW(textOrChar);
  if (WideIsIntResource(textOrChar)) {
    const auto c = static_cast<wchar_t>(reinterpret_cast<uintptr_t>(textOrChar) & 0xFFFF);
    return reinterpret_cast<wchar_t*>(static_cast<uintptr_t>(static_cast<uint16_t>(AnsiCharUpper(c))));
  }
  // Each character up to the NUL is changed in place.
  for (wchar_t* p = textOrChar; *p; ++p) *p = AnsiCharUpper(*p);
  return textOrChar;
}

DWORD WinCharUpperBuff(wchar_t* text, DWORD count) {
  if (UnicodePlatform()) return CharUpperBuffW(text, count);
  // Exactly count characters are processed, including any NULs.
  for (DWORD i = 0; i < count; ++i) text[i] = AnsiCharUpper(text[i]);
  return count;
}

int WinLoadString(HINSTANCE instance, UINT id, wchar_t* buffer, int bufferSize) {
  // LoadStringW given no room stores a pointer through the buffer argument
  // instead of copying; asking for the length goes to the table reader.
  if (UnicodePlatform() && buffer && bufferSize > 0) return LoadStringW(instance, id, buffer, bufferSize);
  // Used on the non-Unicode platform, and whenever only the length is wanted.
  return StringTableLoad(instance, static_cast<int>(id), buffer, bufferSize);
}

int StringTableLoad(HINSTANCE instance, int id, wchar_t* buffer, int bufferSize) {
  // An id such as -5 (high word 0xFFFF) becomes 5.
  if (id < 0 && (static_cast<uint32_t>(id) >> 16) == 0xFFFF) id = -id;
  const auto uid = static_cast<uint32_t>(id);
  // For id 37, this looks up block 3, and the string is the sixth in it (index 5).
  HRSRC info = FindResourceA(instance, MAKEINTRESOURCEA(uid / 16 + 1), MAKEINTRESOURCEA(6));
  if (!info) return 0;
  HGLOBAL block = LoadResource(instance, info);
  const auto* p = block ? static_cast<const uint16_t*>(LockResource(block)) : nullptr;
  if (!p) return 0;
  // The block holds 16 counted strings; never read past its end.
  const size_t units = SizeofResource(instance, info) / 2;
  size_t pos = 0;
  // Skips the earlier strings; each is one count unit followed by that many units.
  for (uint32_t k = uid % 16; k > 0; --k) {
    if (pos >= units) return 0;
    pos += 1 + p[pos];
  }
  if (pos >= units) return 0;
  // The stated length is clamped to the units left after the count.
  const size_t len = std::min<size_t>(p[pos], units - pos - 1);
  if (!buffer || bufferSize <= 0) return static_cast<int>(len);
  // One place is kept for the NUL, so bufferSize 1 yields an empty string and returns 0.
  const size_t n = std::min<size_t>(len, static_cast<size_t>(bufferSize - 1));
  // Copies units as wchar_t, which is 16 bits on Windows.
  std::memcpy(buffer, p + pos + 1, n * sizeof(wchar_t));
  buffer[n] = L'\0';
  return static_cast<int>(n);
}
