// The report of a failure that the reporter cannot handle because the
// process heap is locked (a fault inside the heap's own code, a thread that
// died holding its lock): the least report, written without the heap
// through what start-up prepared, and the end of the process.
#pragma once
#include <windows.h>

#include <string>

namespace crashreport {

// Start-up: the report file's path in the system's own form, the routines
// that open and write it, and the thread that tries the heap's lock.
void PrepareLastResortReport(const std::string& reportFile);
// Whether another thread could take and release the process heap's lock
// within the time; true when nothing was prepared.
bool ProcessHeapUsable(DWORD milliseconds);
// Appends the exception code, its address and module, the registers and
// the raw stack words to the report file, then ends the process with the
// exception code as its exit code. Uses no heap.
[[noreturn]] void EndWithLastResortReport(DWORD code, const void* address, const CONTEXT* context);

}  // namespace crashreport
