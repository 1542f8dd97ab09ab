// NUL-terminated wide buffers and the helpers that work on them.
#pragma once
#include <cstddef>
#include <string>

// A buffer of `chars` characters whose block starts with a 32-bit word
// holding the block's size in bytes (2 * chars + 4). Release with
// WideStrDispose.
wchar_t* WideStrAlloc(size_t chars);
void WideStrDispose(wchar_t* buffer);
// Copy of a NUL-terminated text in a new buffer; nullptr for nullptr.
wchar_t* WideStrNew(const wchar_t* text);

size_t WideStrLen(const wchar_t* text);
// The terminating NUL.
const wchar_t* WideStrEnd(const wchar_t* text);
// First occurrence of c; searching for NUL finds the terminator.
const wchar_t* WideStrScan(const wchar_t* text, wchar_t c);
// Copies at most maxLen characters, stopping at NUL; always terminates.
wchar_t* WideStrLCopy(wchar_t* dest, const wchar_t* source, size_t maxLen);
std::wstring WideStrFromBuffer(const wchar_t* buffer);
// The last character, nullptr for an empty text.
const wchar_t* WideLastChar(const wchar_t* text);
// True when the value is an integer resource identifier (high 16 bits 0),
// not a pointer to text.
bool WideIsIntResource(const wchar_t* value);
