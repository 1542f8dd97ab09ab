/*
 * Holds the probe functions the tracer tests call, each marked noipa so the compiler keeps every
 * call a real call with its own frame. The innermost function of each chain passes the shared
 * gRequest to TraceThreadStack and leaves the trace in gResult, so a test sets gRequest, calls an
 * outer probe and reads gResult. Further globals carry what probes observe back to the tests: a
 * return address SpoilInner saw, how often it appears among pre-collected candidates, and the
 * return addresses around the EnumWindows callback. Using each callee's result before returning
 * keeps the calls from becoming tail jumps.
 */
#include "stack_probe.h"

#define PROBE __attribute__((noipa))

namespace probe {

crashkit::TTraceRequest gRequest;
crashkit::TTraceResult gResult;
uint32_t gStaleReturn = 0;
int gStaleCandidates = 0;

PROBE int InlineCallee(int value) {
  crashkit::TraceThreadStack(gRequest, gResult);
  return value + 1;
}
// Placed inside a function further down: its code there has lines before
// that function's first line.
__attribute__((always_inline)) inline int TraceInline(int value) { return InlineCallee(value + 1) + 1; }

PROBE int ChainInnermost(int value) {
  crashkit::TraceThreadStack(gRequest, gResult);
  return value + 1;
}
PROBE int ChainInner(int value) { return ChainInnermost(value + 1) + 1; }
PROBE int ChainMiddle(int value) { return ChainInner(value + 1) + 1; }
PROBE int ChainOuter(int value) { return ChainMiddle(value + 1) + 1; }
PROBE int ChainSide(int value) { return ChainInner(value + 2) + 2; }

PROBE int RecurseLeaf(int value) {
  crashkit::TraceThreadStack(gRequest, gResult);
  return value + 1;
}

PROBE int RecurseC(int depth) { return RecurseA(depth - 1) + 1; }
PROBE int RecurseB(int depth) { return RecurseC(depth) + 1; }
// RecurseA(5) runs A, B, C five times down to RecurseA(0), which calls the leaf: 6 frames of
// RecurseA and 5 each of B and C.
PROBE int RecurseA(int depth) {
  if (depth == 0) return RecurseLeaf(depth) + 1;
  return RecurseB(depth) + 1;
}

PROBE int SpoilInner(int value) {
  // The address in Spoil after the call of SpoilInner; once Spoil returns, it stays in the freed
  // stack where BufferedTrace's buffer later lies.
  gStaleReturn = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  return value + 1;
}
PROBE int Spoil(int value) { return SpoilInner(value + 1) + 1; }
PROBE int BufferedTrace(int value) {
  volatile char buffer[1024];
  // Takes the buffer's address and clobbers memory, so the buffer keeps its place on the stack
  // while nothing writes to it.
  __asm__ volatile("" : : "r"(buffer) : "memory");
  crashkit::TDAPreStackItem items;
  crashkit::PreCollectStack(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), 0, 0, items, false, 0);
  gStaleCandidates = 0;
  for (const crashkit::TPreStackItem& item : items) gStaleCandidates += item.CandidateValue == gStaleReturn;
  crashkit::TraceThreadStack(gRequest, gResult);
  return value + buffer[0] * 0 + 1;
}
PROBE int StaleOuter(int value) { return OmitMiddle(value) + 1; }

PROBE int Visitor::Visit(int value) {
  crashkit::TraceThreadStack(gRequest, gResult);
  return value + 1;
}
PROBE int IndirectOuter(int value) {
  // Calling through a volatile pointer keeps the call of OmitHop indirect.
  int (*volatile hop)(Visitor*, int) = &OmitHop;
  Visitor visitor;
  return hop(&visitor, value) + 1;
}

PROBE int DeepLeaf(int value) {
  crashkit::TraceThreadStack(gRequest, gResult);
  return value + 1;
}

bool gRaiseExternal = false;
PROBE int RaiseInner(int value) {
  gRequest.Exception = true;
  gRequest.ExternalException = gRaiseExternal;
  gRequest.CurrentAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&RaiseInner));
  crashkit::TraceThreadStack(gRequest, gResult);
  return value + 1;
}
PROBE int ProbeRaiseError(int value) { return RaiseInner(value + 1) + 1; }
PROBE int RaiseSite(int value) { return ProbeRaiseError(value + 1) + 1; }

PROBE int WaitInner(WaitingThreadData* data) {
  SetEvent(data->readyEvent);
  return static_cast<int>(WaitForSingleObject(data->stopEvent, INFINITE)) + 1;
}
PROBE int WaitOuter(WaitingThreadData* data) { return WaitInner(data) + 1; }
PROBE DWORD WINAPI WaitingThread(void* data) {
  auto* d = static_cast<WaitingThreadData*>(data);
  uint32_t top;
  // In a 32-bit thread, fs:[4] holds the top of its stack.
  __asm__ volatile("movl %%fs:4, %0" : "=r"(top));
  d->stackTop = top;
  return static_cast<DWORD>(WaitOuter(d)) + 1;
}

PROBE int CallbackInner(int value) {
  crashkit::TraceThreadStack(gRequest, gResult);
  return value + 1;
}
uint32_t gCallbackReturn = 0, gEnumReturn = 0;
PROBE BOOL CALLBACK EnumCallback(HWND, LPARAM calls) {
  auto* count = reinterpret_cast<int*>(calls);
  gCallbackReturn = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  // EnumOuter's call of the system DLL: the first value up the stack that
  // returns into EnumOuter's first bytes after a call.
  const auto outer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&EnumOuter));
  auto* slot = static_cast<uint32_t*>(__builtin_frame_address(0));
  // Takes the first matching word in up to 4096 words above this frame; once gEnumReturn is set,
  // later callbacks skip the scan.
  for (int i = 0; i < 4096 && !gEnumReturn; ++i)
    if (slot[i] > outer && slot[i] < outer + 96 && crashkit::MayFollowCall(slot[i])) gEnumReturn = slot[i];
  // Only the first call reaches CallbackInner, and returning FALSE ends the enumeration after it.
  if ((*count)++ == 0) CallbackInner(*count);
  return FALSE;
}
PROBE int EnumOuter(int value) {
  int calls = 0;
  EnumWindows(EnumCallback, reinterpret_cast<LPARAM>(&calls));
  return value + calls;
}

PROBE int InlinedTraceOuter(int value) { return TraceInline(value + 1) + 1; }

}  // namespace probe
