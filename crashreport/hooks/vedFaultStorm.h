// A storm of faults: an exception handler that faults while it handles a
// fault, over and over, each time one dispatch deeper, until the thread's
// stack is gone. Told early, the report is of the fault the storm began with.
#pragma once
#include <windows.h>

namespace crashreport {

// Called for every fault this thread meets, first thing: true when the
// fault is the latest of a storm; first and firstContext are then the fault
// the storm began with, as it was met.
bool FaultStormBegins(const EXCEPTION_POINTERS& fault, EXCEPTION_RECORD& first, CONTEXT& firstContext);

}  // namespace crashreport
