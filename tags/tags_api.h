// Tag reading for streams of the audio library.
#pragma once
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// Expands `format`, in which %TITL, %ARTI, %ALBM, %YEAR, %CMNT, %GNRE and
// %TRCK stand for the stream's tags (empty when missing) and every other
// character stands for itself. The text is in the system ANSI code page and
// stays valid until the calling thread's next call.
const char* WINAPI TAGS_Read(DWORD handle, const char* format);
// The same expansion in UTF-16: tags outside the ANSI code page stay whole.
const wchar_t* WINAPI TAGS_ReadW(DWORD handle, const char* format);

#ifdef __cplusplus
}
#endif
