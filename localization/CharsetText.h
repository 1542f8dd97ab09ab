// Conversions between 8-bit and wide text in the code page that the
// platform associates with a font character set (204, RUSSIAN_CHARSET, goes
// through code page 1251).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// The ANSI code page of a font character set; 0 (the system default code
// page) when the platform associates none with it.
UINT CharsetCodePage(uint8_t charset);

// A conversion the platform refuses raises the class library's silent
// EAbort; its message names the call and the error code.
std::wstring AnsiToWideByCharset(const std::string& text, uint8_t charset);
std::string WideToAnsiByCharset(const std::wstring& text, uint8_t charset);
