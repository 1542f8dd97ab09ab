// Testing, creating, opening, renaming and deleting files by wide name.
// Nothing here raises: failures come back as -1 (INVALID_HANDLE_VALUE or
// INVALID_FILE_ATTRIBUTES) or false, and GetLastError() tells why.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

DWORD WideFileAttributes(const std::wstring& name);
// The name exists and is a folder.
bool WideFolderExists(const std::wstring& name);
bool WideFileRename(const std::wstring& oldName, const std::wstring& newName);
bool WideFileDelete(const std::wstring& name);
// Creates or truncates: read and write access, no sharing.
HANDLE WideFileCreate(const std::wstring& name);
// Opens an existing file with the access and sharing of a class-library
// file mode: bits 0-1 the access (0 read, 1 write, 2 both), bits 4-7 the
// sharing (0 and 1 none, 2 others may read, 3 others may write, 4 both).
// A field holding any other value fails with ERROR_INVALID_PARAMETER.
HANDLE WideFileOpen(const std::wstring& name, uint16_t mode);
