// Where a routine that ends the program (abort, terminate) was called from:
// the report of such an end starts at that call, not inside the run-time or
// the reporter's handler.
#pragma once
#include <windows.h>

namespace crashreport {

// The innermost call on this thread's stack of the given routine (a direct
// call, a call through an import cell, or a call of an import thunk that
// jumps to it): the caller's registers at that call (instruction pointer at
// the call, stack pointer as after the return, its frame pointer). False
// when no such call is found.
bool FindCallOfRoutine(const void* routine, CONTEXT& caller);

// The caller of the innermost frame of the function that contains routine,
// found by the unwinder (the run-time's own frames between here and there
// are skipped, a thread started at that function included): the caller's
// registers as above. False when no frame of that function is found.
bool FindCallerOfFunction(const void* routine, CONTEXT& caller);

}  // namespace crashreport
