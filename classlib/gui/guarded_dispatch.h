// The frame every window procedure of the class library runs its method in:
// a thrown exception and an exception the system raises below it (a fault
// of the processor in any module, RaiseException) both end in the
// application's exception handling, never in the system's window code,
// which would swallow them.
#pragma once
#include <windows.h>

#include "messages.h"

namespace classlib {

// Calls the method with the message. An exception that escapes it goes to
// InstanceExceptionHandler with that exception in hand (a system exception
// as the object RaiseSystemException throws, while the failed code's stack
// is still intact) and the message's result becomes 0.
void GuardedDispatch(const TWndMethod& method, TMessage& message);

// Throws the exception object of a system exception: the crash reporter's
// own when it fills ApplicationExceptionSlots.raiseSystem, else
// EExternalException.
[[noreturn]] void RaiseSystemException(const EXCEPTION_POINTERS& pointers);

}  // namespace classlib
