// Wide versions of the platform calls the wide layer needs. On the Unicode
// platform each calls the W entry point; otherwise the A entry point with
// every wide text converted to the default code page.
#pragma once
#include <windows.h>

BOOL WinExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const wchar_t* text, UINT count,
                   const INT* dx);
BOOL WinSetWindowText(HWND wnd, const wchar_t* text);
// As GetFullPathNameW: the length when the path fits (buffer NUL-terminated),
// otherwise the size needed including the NUL (and an empty buffer).
DWORD WinGetFullPathName(const wchar_t* name, DWORD bufferLength, wchar_t* buffer, wchar_t** filePart);
HANDLE WinCreateFile(const wchar_t* name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                     DWORD disposition, DWORD flags, HANDLE templateFile);
DWORD WinGetFileAttributes(const wchar_t* name);
BOOL WinMoveFile(const wchar_t* oldName, const wchar_t* newName);
BOOL WinDeleteFile(const wchar_t* name);
// count -1 draws the whole NUL-terminated text.
int WinDrawText(HDC dc, const wchar_t* text, int count, RECT* rect, UINT format);
// Either upper-cases a NUL-terminated text in place and returns it, or, when
// the high word of the pointer is 0, upper-cases the single character held in
// its low word and returns it the same way.
wchar_t* WinCharUpper(wchar_t* textOrChar);
DWORD WinCharUpperBuff(wchar_t* text, DWORD count);
// Without a buffer (or size <= 0) the string's length.
int WinLoadString(HINSTANCE instance, UINT id, wchar_t* buffer, int bufferSize);

// Reads a string of the module's string table directly from the resource
// block (type 6, block id / 16 + 1). Without a buffer (or size <= 0) the
// string's length is returned; otherwise at most size - 1 characters are
// copied and terminated, and their count is returned. 0 when it is missing.
int StringTableLoad(HINSTANCE instance, int id, wchar_t* buffer, int bufferSize);
