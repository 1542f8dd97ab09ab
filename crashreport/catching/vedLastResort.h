// The report of a failure that the reporter cannot handle because the
// process heap is locked (a fault inside the heap's own code, a thread that
// died holding its lock) or another thread holds the loader's lock for
// good: the least report, written without the heap
// through what start-up prepared, and the end of the process.
#pragma once
#include <windows.h>

#include <string>

namespace crashreport {

// Start-up: the report file's path in the system's own form, the routines
// that open and write it, and the thread that tries the heap's lock.
void PrepareLastResortReport(const std::string& reportFile);
// How long the process heap's lock may stay taken before the report is
// given up for the last-resort one (a thread holds it that will not let it
// go: the failing one, inside the heap's own code).
constexpr DWORD kHeapWait = 5000;
// How long the loader's lock may stay held by another thread before the
// report is given up for the last-resort one: the report needs the loader
// (module names, new threads, the box), and a thread that holds its lock
// for good would leave the failing thread and the program hanging.
constexpr DWORD kLoaderWait = 2000;
constexpr char kHeapLockedText[] = "The process heap is locked";
constexpr char kLoaderLockedText[] = "The loader lock is held by another thread";
// Whether another thread could take and release the process heap's lock
// within the time; true when nothing was prepared.
bool ProcessHeapUsable(DWORD milliseconds);
// Whether the loader's lock is free, the caller's own, or could be taken
// and released by another thread within the time.
bool LoaderLockUsable(DWORD milliseconds);
// Called first when a fault is to be reported, before its exception object
// and message are made (which take the heap and the loader's lock): with
// the heap locked for good, or the loader's lock held by another thread
// for good, the last-resort report, and the process ends.
void EndIfReportCannotProgress(const EXCEPTION_RECORD& fault, const CONTEXT* context);
// Appends why, the exception code, its address and module, the registers
// and the raw stack words to the report file, then ends the process with
// the exception code as its exit code. Uses no heap.
[[noreturn]] void EndWithLastResortReport(const char* why, DWORD code, const void* address, const CONTEXT* context);

}  // namespace crashreport
