// Platform flags, the default code page and conversions between UTF-16 text
// and 8-bit text, and wide loading of resource strings.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "WcUtf.h"
#include "classlib/base/exceptions.h"

// --- Platform flags, set once on first use --------------------------------

// True on the Windows NT family: every wide service then calls the W entry
// point; otherwise the A entry point with texts in the default code page.
bool UnicodePlatform();
bool PlatformIsXPOrLater();           // 5.1 and later
bool PlatformIsServer2003OrLater();   // 5.2 and later
bool PlatformIsVistaOrLater();        // 6.0 and later

// Makes the wide services take the 8-bit (A) road even on NT, or restores
// the detected value. Lets the 8-bit fall-back paths be exercised on NT.
void OverrideUnicodePlatform(bool unicode);
void RestoreUnicodePlatform();
// The same for the Vista flag, so that older systems' roads can be taken.
void OverrideVistaOrLater(bool vista);
void RestoreVistaOrLater();

// --- Code pages ------------------------------------------------------------

// CP_THREAD_ACP on NT 5 and later, else the code page of the thread locale.
UINT DefaultCodePage();

constexpr UINT kCodePageUtf7 = 65000;
constexpr UINT kCodePageUtf8 = 65001;

// Default ANSI code page of a locale; GetACP() when the locale has none.
UINT LocaleCodePage(LCID locale);
// Code page of the current keyboard layout's language.
UINT KeyboardCodePage();
// A key code below 256 is a byte in the keyboard code page: its character.
// Larger codes are characters already and come back unchanged.
wchar_t KeyToWide(uint16_t code);

// Swaps the bytes of every 16-bit unit of a NUL-terminated buffer in place.
void SwapByteOrder(wchar_t* buffer);

// Code page 65000 is UTF-7 and 65001 UTF-8 (our own codecs); any other goes
// through the platform's conversion.
std::wstring StringToWideEx(const std::string& text, UINT codePage);
std::string WideToStringEx(const std::wstring& text, UINT codePage);

// The same in the default code page: the 8-bit side of every A call.
std::wstring StringToWide(const std::string& text);
std::string WideToString(const std::wstring& text);

// --- Resource strings --------------------------------------------------------

// The class library's resource-string record: the module (nullptr for the
// program) and the string-table id, or, above 0xFFFF, the address of an
// 8-bit literal text.
using classlib::TResStringRec;

// A hook may supply the wide text of a resource string (for example from a
// translation); it returns false to let the normal loading go on.
using WideResStringHook = bool (*)(const TResStringRec* rec, std::wstring& text);
void SetWideResStringHook(WideResStringHook hook);

std::wstring WideLoadResString(const TResStringRec* rec);
