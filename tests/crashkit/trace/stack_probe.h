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
// ChainSide is another caller of ChainInner.
int ChainOuter(int value);
int ChainMiddle(int value);
int ChainInner(int value);
int ChainInnermost(int value);
int ChainSide(int value);

// RecurseA -> RecurseB -> RecurseC -> RecurseA ..., depth times round; the
// last RecurseA calls RecurseLeaf, which traces.
int RecurseA(int depth);
int RecurseB(int depth);
int RecurseC(int depth);

// StaleOuter calls OmitMiddle (built without frame pointer), which calls
// Spoil (whose callee records its return address in gStaleReturn) and then
// BufferedTrace, whose uninitialised buffer covers what Spoil left on the
// stack. gStaleCandidates counts gStaleReturn among the pre-collected
// candidates.
extern uint32_t gStaleReturn;
extern int gStaleCandidates;
int StaleOuter(int value);
int OmitMiddle(int value);
int Spoil(int value);
int SpoilInner(int value);
int BufferedTrace(int value);

// IndirectOuter calls OmitHop (no frame pointer) through a function
// pointer; OmitHop calls Visitor::Visit through the virtual table, which
// traces.
struct Visitor {
  virtual ~Visitor() = default;
  virtual int Visit(int value);
};
int IndirectOuter(int value);
int OmitHop(Visitor* visitor, int value);

// Ping and Pong (no frame pointers) call each other depth times round; the
// last Ping calls DeepLeaf, which traces.
int Ping(int depth);
int DeepLeaf(int value);

// RaiseSite -> ProbeRaiseError -> RaiseInner, which traces as an exception
// at its own first instruction; external says whether it is a processor
// fault rather than a raised exception.
int RaiseSite(int value);
extern bool gRaiseExternal;

// A thread that waits for stopEvent in WaitInner, called by WaitOuter.
struct WaitingThreadData {
  HANDLE readyEvent;
  HANDLE stopEvent;
  uint32_t stackTop;
};
DWORD WINAPI WaitingThread(void* data);

// Traces from code of an inline function defined before it.
int InlinedTraceOuter(int value);

// Enumerates the top-level windows; the callback traces on its first call
// (by CallbackInner) and records where the system DLL called it from and
// where EnumOuter called the system DLL (gEnumReturn).
int EnumOuter(int value);
BOOL CALLBACK EnumCallback(HWND, LPARAM calls);
int CallbackInner(int value);
extern uint32_t gCallbackReturn, gEnumReturn;

}  // namespace probe
