// Splitting wide paths into folder, name and extension, and two buffer
// helpers. "\" is the only separator; a drive root is a letter and ":\".
#pragma once
#include <cstddef>
#include <string>

// Overlap-safe move of n characters.
void WideCharMove(const wchar_t* source, wchar_t* dest, size_t n);
// First occurrence of pattern in text; nullptr when either is null or empty
// or the pattern is longer than the text.
const wchar_t* WideFindText(const wchar_t* text, const wchar_t* pattern);

bool WideHasDriveRoot(const std::wstring& path);
// 1-based position of the last c in text, 0 when absent.
size_t WideLastCharPos(const std::wstring& text, wchar_t c);

// The folder holding the path's last part, without a trailing "\" except
// for a drive root: "c" and "C:" give "C:\" (the letter as written),
// C:\a.m4a gives C:\, C:\x\a.m4a gives C:\x, \\server\share\a.m4a gives
// \\server\share. Empty when there is no such folder.
std::wstring WideFolderPart(const std::wstring& path);
// From the last "." to the end, dot included (folders are searched too);
// empty without a ".".
std::wstring WideExtPart(const std::wstring& path);
// The text after the last "\"; empty when the path is shorter than 4
// characters or has no "\".
std::wstring WideNamePart(const std::wstring& path);
