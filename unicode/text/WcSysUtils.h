// Wide-text helpers in place of the class library's 8-bit routines.
// Positions and indexes are 1-based; 0 means "not found".
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// Deletes count characters from index; nothing when index or count < 1 or
// index lies past the end.
void WideDelete(std::wstring& text, int index, int count);
// Position of sub in text after skipping its first offset characters.
int WidePosFrom(const std::wstring& sub, const std::wstring& text, int offset);
std::wstring WideUpperCase(const std::wstring& text);
// Case-insensitive searches on upper-cased copies.
int WidePosText(const std::wstring& sub, const std::wstring& text);
int WidePosTextFrom(const std::wstring& sub, const std::wstring& text, int offset);

enum class WideLineBreakStyle { LF = 0, CRLF = 1, CR = 2 };
// Every CR LF, lone CR, lone LF and U+2028 becomes the style's break.
std::wstring WideAdjustLineBreaks(const std::wstring& text, WideLineBreakStyle style);

bool WideIsDelimiter(const std::wstring& delimiters, const std::wstring& text, int index);
bool WideIsPathDelimiter(const std::wstring& text, int index);
int WideLastDelimiter(const std::wstring& delimiters, const std::wstring& text);
// From the last of ".", "\", ":" when that is a "."; else empty.
std::wstring WideExtractFileExt(const std::wstring& fileName);
// The full path of a file name; empty when the platform cannot make one.
std::wstring WideExpandFileName(const std::wstring& fileName);

// The platform's message text for an error code (from the module's message
// table when a module is given), or "Unspecified error (N) from source.".
std::wstring WideSysErrorMessage(DWORD code, HMODULE module = nullptr, const std::wstring& sourceName = L"system");
// Returns a non-zero result; 0 raises the last operating-system error
// (the class library's EOSError).
BOOL WideWin32Check(BOOL result);

// The text up to the next delimiter, the cursor then standing after it; or,
// with none left, the rest of the text with the cursor at its end.
std::wstring WideNextToken(const wchar_t*& cursor, wchar_t delimiter);
// The tokens of text; splitting stops at the first empty token.
std::vector<std::wstring> WideSplit(const std::wstring& text, wchar_t delimiter);

// The character converts to the default code page without the default
// (replacement) character.
bool WideCanConvert(wchar_t c);
