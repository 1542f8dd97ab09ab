/*
 * Manages NUL-terminated wide buffers. WideStrAlloc hides a size word in front of each block,
 * WideStrNew copies a text into such a block, and the other helpers measure, scan and copy texts.
 * Most of them treat a null text as empty.
 */
#include "WcWideStrUtils.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// The size word sits just before the returned pointer. WideStrDispose steps back over it, so it
// must only be given pointers from WideStrAlloc or WideStrNew.
wchar_t* WideStrAlloc(size_t chars) {
  const size_t bytes = chars * sizeof(wchar_t) + sizeof(uint32_t);
  auto* block = static_cast<uint32_t*>(std::malloc(bytes));
  if (!block) throw std::bad_alloc();
  *block = static_cast<uint32_t>(bytes);
  return reinterpret_cast<wchar_t*>(block + 1);
}

void WideStrDispose(wchar_t* buffer) {
  if (buffer) std::free(reinterpret_cast<uint32_t*>(buffer) - 1);
}

wchar_t* WideStrNew(const wchar_t* text) {
  if (!text) return nullptr;
  const size_t len = WideStrLen(text);
  wchar_t* copy = WideStrAlloc(len + 1);
  std::memcpy(copy, text, (len + 1) * sizeof(wchar_t));
  return copy;
}

size_t WideStrLen(const wchar_t* text) {
  if (!text) return 0;
  const wchar_t* p = text;
  while (*p) ++p;
  return static_cast<size_t>(p - text);
}

const wchar_t* WideStrEnd(const wchar_t* text) { return text + WideStrLen(text); }

const wchar_t* WideStrScan(const wchar_t* text, wchar_t c) {
  if (!text) return nullptr;
  for (;; ++text) {
    if (*text == c) return text;
    if (!*text) return nullptr;
  }
}

// dest needs room for maxLen + 1 characters, because the NUL goes at dest[i] even after maxLen
// characters were copied. A null source gives an empty text.
wchar_t* WideStrLCopy(wchar_t* dest, const wchar_t* source, size_t maxLen) {
  size_t i = 0;
  if (source)
    for (; i < maxLen && source[i]; ++i) dest[i] = source[i];
  dest[i] = L'\0';
  return dest;
}

std::wstring WideStrFromBuffer(const wchar_t* buffer) { return buffer ? std::wstring(buffer) : std::wstring(); }

const wchar_t* WideLastChar(const wchar_t* text) {
  const size_t len = WideStrLen(text);
  return len ? text + len - 1 : nullptr;
}

// Any value below 65536 counts as an identifier.
bool WideIsIntResource(const wchar_t* value) { return (reinterpret_cast<uintptr_t>(value) >> 16) == 0; }
