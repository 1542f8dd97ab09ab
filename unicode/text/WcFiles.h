// Testing, creating, opening, renaming and deleting files by wide name.
// Nothing here raises: failures come back as -1 (INVALID_HANDLE_VALUE or
// INVALID_FILE_ATTRIBUTES) or false, and GetLastError() tells why.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// File modes: the low two bits give the access, bits 4-7 the sharing.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFFFF;

DWORD WideFileAttributes(const std::wstring& name);
// The name exists and is a folder.
bool WideFolderExists(const std::wstring& name);
bool WideFileRename(const std::wstring& oldName, const std::wstring& newName);
bool WideFileDelete(const std::wstring& name);
// Creates or truncates: read and write access, no sharing.
HANDLE WideFileCreate(const std::wstring& name);
// Opens an existing file with the access and sharing of mode. A mode whose
// access or sharing field holds no known value fails with
// ERROR_INVALID_PARAMETER.
HANDLE WideFileOpen(const std::wstring& name, uint16_t mode);
