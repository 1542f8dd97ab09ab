// System and executable-image services of the crash-report toolkit: the
// Windows version record, file versions, method callbacks, the hidden
// per-thread message window, PE image services (exports by name and ordinal,
// forwarders, export names of addresses), module resources, readable forms of
// mangled symbols, tick differences and guarded reads.
//
// Failures come back as results (0, false, nullptr, an empty text); nothing
// here raises into the caller.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/shared_types.h"
#include "symbol_names.h"

namespace crashkit {

// --- guarded reads ---------------------------------------------------------

// True when every byte of [address, address + size) lies in committed memory
// that may be read (no PAGE_NOACCESS, no guard pages).
bool IsReadableRange(const void* address, size_t size);
// Copies size bytes when the whole range is readable; false otherwise, with
// nothing touched.
bool GuardedRead(const void* address, void* out, size_t size);

// --- operating system ------------------------------------------------------

enum TOsProduct : uint32_t {
  osNone = 0, osWin95 = 1, osWin95Osr2 = 2, osWin98 = 3, osWin98SE = 4, osWinME = 5, osWin9xNew = 6,
  osWinNT3 = 7, osWinNT4 = 8, osWin2000 = 9, osWinXP = 10, osWin2003 = 11, osWinVista = 12,
  osWin2008 = 13, osWin7 = 14, osWin2008R2 = 15, osWinNTNew = 16,
};

struct TOS {
  uint32_t MajorVersion = 0;
  uint32_t MinorVersion = 0;
  uint32_t BuildNumber = 0;
  std::string ServicePackText;
  bool IsWin9x = false;
  TOsProduct Win9xProduct = osNone;
  bool IsWinNT = false;
  TOsProduct WinNTProduct = osNone;
  TOsProduct Product = osNone;
  bool Is64Bit = false;
  uint32_t ServicePackNumber = 0;
  std::string DisplayName;
};

// A copy of the record, computed on the first call.
TOS GetOsInfo();
// Product code rules of the two families (workstation: product type 1).
TOsProduct Win9xProductOf(uint32_t major, uint32_t minor, uint32_t build);
TOsProduct WinNTProductOf(uint32_t major, uint32_t minor, bool workstation);
// "Windows 7", "Windows 9x New", ...
std::string ProductName(TOsProduct product);
// Free system resources in percent on the 9x family; 0 on NT.
uint32_t FreeResources9x(uint16_t kind);

// --- files, callbacks, ticks ----------------------------------------------

// The fixed file version (most significant dword high), 0 if there is none.
uint64_t ReadFileVersion(const std::string& fileName);
// "a.b.c.d".
std::string VersionToText(uint64_t version);
// A 17-byte executable stub that a stdcall caller can call like a plain
// callback: it inserts object as the first argument and jumps to method.
// The stub is never freed.
void* MakeMethodCallback(void* object, void* method);
// Milliseconds since an earlier GetTickCount value, across the 32-bit wrap.
uint32_t TicksElapsed(uint32_t earlier);
uint32_t TicksBetween(uint32_t earlier, uint32_t now);

// --- hidden per-thread message window --------------------------------------

// Handlers may change the message's result.
using TMsgHandlerProc = void (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
using TMsgHandlerMethod = void (*)(void* data, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                   LRESULT& result);
// Either proc or (methodCode, methodData) is set.
struct TMsgHandler {
  UINT message;
  TMsgHandlerProc proc;
  TMsgHandlerMethod methodCode;
  void* methodData;
};
using TMsgHandlers = std::vector<TMsgHandler>;

// The thread's window (threadId 0: the calling thread); created only when the
// caller is that thread, else 0 when it has none.
HWND ThreadMessageWindow(DWORD threadId = 0);
// Registers a handler; message 0 takes the first free number from 0x400 on.
// Returns the message number, or 0 (no window, or the same entry exists).
UINT AddThreadMsgHandlerEx(TMsgHandlerProc proc, UINT message, DWORD threadId, TMsgHandlerMethod methodCode,
                           void* methodData);
UINT AddThreadMsgHandler(TMsgHandlerProc proc, UINT message, DWORD threadId);
// Removes matching entries (message 0: any); the window goes with its last
// handler (destroyed on its own thread, else sent WM_CLOSE by posting).
void RemoveThreadMsgHandlerEx(TMsgHandlerProc proc, UINT message, DWORD threadId, TMsgHandlerMethod methodCode,
                              void* methodData);
void RemoveThreadMsgHandler(TMsgHandlerProc proc, UINT message, DWORD threadId);
// Empties the handler-window list and closes its mutex (done at the end of
// the process); the windows stay without handlers, later handlers start anew.
void FinalizeThreadMsgHandlers();
// Name of the process's handler-list mutex ("rodIdozoMsgHandlerMutex$..."),
// empty before the first use.
std::string ThreadMsgMutexName();

// --- PE images ---------------------------------------------------------------

// The module whose image holds the address, and its file name.
bool ModuleFromAddress(const void* address, HMODULE& module, std::string& fileName);
// The NT headers of an image in memory (checked through guarded reads).
const IMAGE_NT_HEADERS32* GetPeNtHeaders(const void* moduleBase);
const void* GetPeDataDirectory(const void* moduleBase, unsigned index);
const IMAGE_EXPORT_DIRECTORY* GetPeExportDirectory(const void* moduleBase);
uint32_t GetPeImageSize(const IMAGE_NT_HEADERS32* headers);
// File offset of an RVA through the section table; the RVA itself when no
// section holds it.
uint32_t RvaToFileOffset(const IMAGE_NT_HEADERS32* headers, uint32_t rva);
// A read-only view of the module's file, or nullptr; UnmapViewOfFile it.
const void* MapModuleFile(HMODULE module);
// The named export (case-sensitive), following forwarders into modules that
// are already loaded. forceFile reads the function table from the file.
void* FindExport(const void* moduleBase, const std::string& name, bool forceFile = false);
void* FindExportByOrdinal(const void* moduleBase, uint32_t ordinal);
// The export's name, "#ordinal" for one without name, empty for no export.
// With unmangle, a mangled name is given as Unit.Readable.Name.
std::string ExportNameOfAddress(const void* moduleBase, const void* address, bool unmangle = false);
// The start of the export nearest below (or at) the address; nullptr if none.
const void* NearestExportBelow(const void* moduleBase, const void* address);
// The raw bytes of a resource; empty when it is missing.
std::string ResourceToText(HMODULE module, const char* type, const char* name);

}  // namespace crashkit
