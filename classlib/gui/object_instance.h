// Window procedures that call into objects: each instance is a small piece of
// i386 code in executable memory that pushes its own address and jumps to a
// shared procedure, which calls the bound method with a TMessage.
#pragma once
#include "messages.h"

namespace classlib {

// A window procedure (stdcall, four arguments) that calls `method`.
WNDPROC MakeObjectInstance(TWndMethod method);
void FreeObjectInstance(WNDPROC instance);
// The method an instance made above calls (empty for any other procedure).
TWndMethod ObjectInstanceMethod(WNDPROC instance);

// Called with the exception in flight when a bound method throws: the
// exception must not unwind through the system's window code.
using TInstanceExceptionHandler = void (*)();
extern TInstanceExceptionHandler InstanceExceptionHandler;

// A hidden utility window whose procedure is `method` (timers, pop-up lists).
HWND AllocateHWnd(TWndMethod method);
void DeallocateHWnd(HWND window);

}  // namespace classlib
