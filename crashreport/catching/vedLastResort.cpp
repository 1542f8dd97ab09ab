/*
 * Writes a minimal failure report when the normal report cannot go on because the process heap or
 * the loader lock is held by a stuck thread. PrepareLastResortReport must run first: it finds the
 * ntdll routines, builds the system form of the report path and starts the lock probe thread, so
 * that nothing later needs the heap or the loader. EndIfReportCannotProgress asks the probe thread
 * to take each lock within a time limit. When a lock cannot be taken, EndWithLastResortReport
 * formats the bare facts into a static buffer, appends them to the report file through
 * NtCreateFile and NtWriteFile, and terminates the process with the exception code.
 */
#include "vedLastResort.h"

#include <winternl.h>

#include <cstdint>
#include <cstring>

#include "base/vedBase.h"

namespace crashreport {
namespace {

using NtCreateFileRoutine = NTSTATUS(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*,
                                             LARGE_INTEGER*, ULONG, ULONG, ULONG, ULONG, void*, ULONG);
using NtWriteFileRoutine = NTSTATUS(NTAPI*)(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, const void*, ULONG,
                                            LARGE_INTEGER*, ULONG*);
// Create disposition and options for NtCreateFile: open the file or create it, synchronous I/O,
// and never a directory.
constexpr ULONG kOpenIf = 3, kSynchronousNonAlert = 0x20, kNonDirectory = 0x40;

// Everything prepared at start-up: nothing below allocates.
wchar_t g_path[MAX_PATH + 8] = {};
// Points into g_path. Length counts bytes without the terminator.
UNICODE_STRING g_pathString = {};
NtCreateFileRoutine g_create = nullptr;
NtWriteFileRoutine g_write = nullptr;
using LockLoaderRoutine = LONG(NTAPI*)(ULONG flags, ULONG* state, ULONG_PTR* cookie);
using UnlockLoaderRoutine = LONG(NTAPI*)(ULONG flags, ULONG_PTR cookie);
LockLoaderRoutine g_lockLoader = nullptr;
UnlockLoaderRoutine g_unlockLoader = nullptr;
// Auto-reset events: each start wakes one probe round, and each done answers one wait.
HANDLE g_probeStart = nullptr, g_probeDone = nullptr;
// One caller at a time: two threads failing at once would otherwise reset
// each other's answer and take a free heap for a locked one.
CRITICAL_SECTION g_probeLock;
// Without a probe thread, LockUsable reports every lock as usable.
bool g_probeRunning = false;
enum class Probed { heap, loader };
// Written by the caller under g_probeLock before the start event, and read by the probe thread
// after it wakes.
volatile Probed g_probed = Probed::heap;
// The report text, built in place and never terminated. Put silently drops whatever would pass its
// 16 KiB.
char g_text[16 * 1024];
size_t g_length = 0;

// Takes and releases the lock asked for, each time it is started.
DWORD WINAPI LockProbe(void*) {
  for (;;) {
    // A probe stuck on a held lock never signals done. Later requests then time out as well, until
    // the lock is freed.
    if (WaitForSingleObject(g_probeStart, INFINITE) != WAIT_OBJECT_0) return 0;
    if (g_probed == Probed::loader) {
      ULONG_PTR cookie = 0;
      if (g_lockLoader && g_unlockLoader && g_lockLoader(0, nullptr, &cookie) >= 0) g_unlockLoader(0, cookie);
    } else {
      HeapLock(GetProcessHeap());
      HeapUnlock(GetProcessHeap());
    }
    SetEvent(g_probeDone);
  }
}

// Whether the probe thread took and released the lock within the time.
bool LockUsable(Probed what, DWORD milliseconds) {
  if (!g_probeRunning) return true;
  EnterCriticalSection(&g_probeLock);
  g_probed = what;
  // Clears a done signal left behind by an earlier probe that finished after its wait had timed
  // out.
  ResetEvent(g_probeDone);
  SetEvent(g_probeStart);
  const bool usable = WaitForSingleObject(g_probeDone, milliseconds) == WAIT_OBJECT_0;
  LeaveCriticalSection(&g_probeLock);
  return usable;
}

void Put(const char* text) {
  while (*text && g_length < sizeof g_text) g_text[g_length++] = *text++;
}

void PutHex(uint32_t value) {
  char digits[9];
  // Always eight lowercase digits, zero-padded: 0x1F gives "0000001f".
  for (int i = 7; i >= 0; --i, value >>= 4) digits[i] = "0123456789abcdef"[value & 15];
  digits[8] = 0;
  Put(digits);
}

bool Readable(const void* address, size_t size) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(address, &info, sizeof info) != sizeof info || info.State != MEM_COMMIT ||
      (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) || !(info.Protect & 0xEE))
    return false;
  // The whole range must lie in the region VirtualQuery found. A 16-byte read that crosses into
  // the next region fails, even when that region is readable.
  return reinterpret_cast<uintptr_t>(address) + size <=
         reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
}

// The name a module's export directory gives itself (the file name it was
// linked as), read from its image: no loader call, no heap.
void PutModuleOf(const void* address) {
  MEMORY_BASIC_INFORMATION info{};
  const auto* base = VirtualQuery(address, &info, sizeof info) == sizeof info
                         ? static_cast<const uint8_t*>(info.AllocationBase) : nullptr;
  const char* name = nullptr;
  if (base && Readable(base, sizeof(IMAGE_DOS_HEADER))) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // The 32-bit header layout is used to find the export directory.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    if (dos->e_magic == IMAGE_DOS_SIGNATURE && Readable(nt, sizeof *nt) && nt->Signature == IMAGE_NT_SIGNATURE) {
      const IMAGE_DATA_DIRECTORY& exports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
      const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + exports.VirtualAddress);
      if (exports.VirtualAddress && Readable(directory, sizeof *directory) && Readable(base + directory->Name, 64))
        name = reinterpret_cast<const char*>(base + directory->Name);
    }
  }
  Put("module            : ");
  if (name) {
    char copy[64] = {};
    // At most 63 characters are copied, matching the 64 bytes checked readable, and the last byte
    // stays zero.
    std::memcpy(copy, name, sizeof copy - 1);
    Put(copy);
    Put(" ");
  }
  // Without a found base, only the label and the line end are written.
  if (base) PutHex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base)));
  Put("\r\n");
}

void PutRegister(const char* name, DWORD value) {
  Put(name);
  Put(" = ");
  PutHex(value);
}

}  // namespace

void PrepareLastResortReport(const std::string& reportFile) {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  g_create = reinterpret_cast<NtCreateFileRoutine>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
  g_write = reinterpret_cast<NtWriteFileRoutine>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtWriteFile")));
  g_lockLoader = reinterpret_cast<LockLoaderRoutine>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
  g_unlockLoader =
      reinterpret_cast<UnlockLoaderRoutine>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
  // The system's own form of the path: \??\ before the full path.
  wchar_t wide[MAX_PATH] = {};
  const int length = MultiByteToWideChar(CP_ACP, 0, reportFile.c_str(), -1, wide, MAX_PATH);
  // Only a drive path such as "C:\..." is accepted. Otherwise no file is written, but the process
  // still ends after the text is built.
  if (length <= 1 || reportFile.size() < 3 || reportFile[1] != ':') {
    ReporterLog("no last-resort report: the report file has no full path");
    g_create = nullptr;
  } else {
    std::memcpy(g_path, L"\\??\\", 4 * sizeof(wchar_t));
    std::memcpy(g_path + 4, wide, length * sizeof(wchar_t));
    g_pathString.Buffer = g_path;
    g_pathString.Length = static_cast<USHORT>((4 + length - 1) * sizeof(wchar_t));
    g_pathString.MaximumLength = static_cast<USHORT>(sizeof g_path);
  }
  // The probe thread and its events are made once. Later calls only replace the path.
  if (!g_probeStart) {
    InitializeCriticalSection(&g_probeLock);
    g_probeStart = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_probeDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE probe = g_probeStart && g_probeDone ? CreateThread(nullptr, 64 * 1024, LockProbe, nullptr, 0, &id) : nullptr;
    if (!probe) {
      // Without its thread nobody answers: the heap counts as usable.
      ReporterLog(std::string("no lock probe: ") + (g_probeStart && g_probeDone ? "CreateThread" : "CreateEventA") +
                  " failed, error " + std::to_string(GetLastError()));
    } else {
      NameThreadEntry(id, "-");
      // Only the handle is closed: the thread keeps running for the life of the process.
      CloseHandle(probe);
      g_probeRunning = true;
    }
  }
}

bool ProcessHeapUsable(DWORD milliseconds) { return LockUsable(Probed::heap, milliseconds); }

bool LoaderLockUsable(DWORD milliseconds) {
  // Free, or held by the caller itself (a failure in a library's entry
  // point): the report is made here, nothing to wait for.
  if (!LoaderLockHeld(0) || LoaderLockIsMine()) return true;
  return LockUsable(Probed::loader, milliseconds);
}

void EndIfReportCannotProgress(const EXCEPTION_RECORD& fault, const CONTEXT* context) {
  // Heap first. Each failing check ends the process, so the loader check runs only when the heap
  // is usable.
  if (!ProcessHeapUsable(kHeapWait)) EndWithLastResortReport(kHeapLockedText, fault.ExceptionCode, fault.ExceptionAddress, context);
  if (!LoaderLockUsable(kLoaderWait))
    EndWithLastResortReport(kLoaderLockedText, fault.ExceptionCode, fault.ExceptionAddress, context);
}

void EndWithLastResortReport(const char* why, DWORD code, const void* address, const CONTEXT* context) {
  // Each call starts the buffer anew.
  g_length = 0;
  Put("\r\n");
  Put(why);
  Put(": the report could not be made; these are the failure's bare facts.\r\n");
  Put("exception code    : ");
  PutHex(code);
  Put("\r\nexception address : ");
  PutHex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)));
  Put("\r\n");
  PutModuleOf(address);
  Put("thread id         : ");
  PutHex(GetCurrentThreadId());
  Put("\r\n");
  if (context) {
    Put("\r\ncpu registers:\r\n");
    PutRegister("eax", context->Eax), Put("  "), PutRegister("edi", context->Edi), Put("\r\n");
    PutRegister("ebx", context->Ebx), Put("  "), PutRegister("esi", context->Esi), Put("\r\n");
    PutRegister("ecx", context->Ecx), Put("  "), PutRegister("esp", context->Esp), Put("\r\n");
    PutRegister("edx", context->Edx), Put("  "), PutRegister("eip", context->Eip), Put("\r\n");
    PutRegister("ebp", context->Ebp), Put("  "), PutRegister("efl", context->EFlags), Put("\r\n");
    Put("\r\nstack dump:\r\n");
    const auto* words = reinterpret_cast<const uint32_t*>(context->Esp);
    // Up to 32 lines of four words from the stack pointer, stopping at the first 16 bytes that are
    // not readable.
    for (int line = 0; line < 32 && Readable(words, 16); ++line, words += 4) {
      PutHex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(words)));
      Put(":");
      for (int i = 0; i < 4; ++i) Put(" "), PutHex(words[i]);
      Put("\r\n");
    }
  }
  Put("\r\n");
  if (g_create && g_write && g_pathString.Buffer) {
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &g_pathString, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE file = nullptr;
    // The file is opened for appending, so text from earlier reports stays. Readers may share it
    // while it is written.
    if (g_create(&file, FILE_APPEND_DATA | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                 FILE_SHARE_READ, kOpenIf, kSynchronousNonAlert | kNonDirectory, nullptr, 0) >= 0) {
      g_write(file, nullptr, nullptr, nullptr, &status, g_text, static_cast<ULONG>(g_length), nullptr, nullptr);
      CloseHandle(file);
    }
  }
  // The process exit code is the exception code. The sleep keeps this call from ever returning.
  TerminateProcess(GetCurrentProcess(), code);
  for (;;) Sleep(INFINITE);
}

}  // namespace crashreport
