// Functions whose stacks the tracer tests trace: each is kept out of line
// and calls on in a way that leaves its frame on the stack.
#pragma once
#include <windows.h>

#include <cstdint>

#include "trace/stack_trace.h"

namespace probe {

// Where the innermost probe function leaves its trace.
extern crashkit::TTraceRequest gRequest;
extern crashkit::TTraceResult gResult;

// ChainOuter -> ChainMiddle -> ChainInner -> ChainInnermost, which traces.
int ChainOuter(int value);
int ChainInner(int value);

// RecurseA -> RecurseB -> RecurseC -> RecurseA ..., depth times round; the
// last RecurseA calls RecurseLeaf, which traces.
int RecurseA(int depth);

// Calls Spoil (whose callee records its return address in gStaleReturn) and
// then BufferedTrace, whose uninitialised buffer covers what Spoil left on
// the stack. gStaleCandidates counts gStaleReturn among the pre-collected
// candidates.
extern uint32_t gStaleReturn;
extern int gStaleCandidates;
int StaleOuter(int value);

// A thread that waits for stopEvent in WaitInner, called by WaitOuter.
struct WaitingThreadData {
  HANDLE readyEvent;
  HANDLE stopEvent;
  uint32_t stackTop;
};
DWORD WINAPI WaitingThread(void* data);

// Enumerates the top-level windows; the callback traces on its first call.
int EnumOuter(int value);

}  // namespace probe
