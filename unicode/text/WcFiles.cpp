/*
 * Thin wrappers that pass a wide file name to the platform's file services through the WcWindows
 * entry points and turn the result into a bool, a handle or an attribute mask. WideFolderExists
 * builds on WideFileAttributes. WideFileOpen unpacks a mode word through two lookup tables.
 */
#include "WcFiles.h"

#include <iterator>

#include "WcWindows.h"

DWORD WideFileAttributes(const std::wstring& name) { return WinGetFileAttributes(name.c_str()); }

bool WideFolderExists(const std::wstring& name) {
  const DWORD attrs = WideFileAttributes(name);
  // The invalid-attributes test must come first, because that value has every bit set, the
  // directory bit included.
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool WideFileRename(const std::wstring& oldName, const std::wstring& newName) {
  return WinMoveFile(oldName.c_str(), newName.c_str()) != FALSE;
}

bool WideFileDelete(const std::wstring& name) { return WinDeleteFile(name.c_str()) != FALSE; }

HANDLE WideFileCreate(const std::wstring& name) {
  return WinCreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

HANDLE WideFileOpen(const std::wstring& name, uint16_t mode) {
  static constexpr DWORD kAccess[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  // Share entries 0 and 1 both deny sharing. Bits 2-3 and 8-15 of the mode are masked away, so
  // mode 0x22 asks for read and write access while letting others read.
  static constexpr DWORD kShare[] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE};
  const unsigned access = mode & 3;
  const unsigned share = (mode & 0xF0) >> 4;
  if (access >= std::size(kAccess) || share >= std::size(kShare)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return WinCreateFile(name.c_str(), kAccess[access], kShare[share], nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}
