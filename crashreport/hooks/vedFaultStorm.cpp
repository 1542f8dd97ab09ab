#include "vedFaultStorm.h"

#include <cstdint>

namespace crashreport {
namespace {

// How many faults in a row, each met while the previous one was still
// being dispatched, make a storm. A handler that probes memory and takes
// its own fault (once, at its own depth) never comes near it.
constexpr int kStormDepth = 8;

// One thread's chain of nested faults; kept in memory of its own, so a
// fault met deep in the stack takes no heap.
struct TFaultChain {
  EXCEPTION_RECORD first;
  CONTEXT firstContext;
  uintptr_t lastRecord;  // where the previous fault's record lies on the stack
  DWORD lastCode;
  void* lastAddress;
  int depth;
};

const DWORD g_chainSlot = TlsAlloc();

TFaultChain* ChainOfThread() {
  if (g_chainSlot == TLS_OUT_OF_INDEXES) return nullptr;
  auto* chain = static_cast<TFaultChain*>(TlsGetValue(g_chainSlot));
  if (!chain) {
    chain = static_cast<TFaultChain*>(VirtualAlloc(nullptr, sizeof(TFaultChain), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (chain) TlsSetValue(g_chainSlot, chain);
  }
  return chain;
}

}  // namespace

bool FaultStormBegins(const EXCEPTION_POINTERS& fault, EXCEPTION_RECORD& first, CONTEXT& firstContext) {
  TFaultChain* chain = ChainOfThread();
  if (!chain) return false;
  // The previous fault's record lies in its dispatch's frame: a fault whose
  // stack is below it, with that record still as it was, came while that
  // dispatch was still going on (a finished one leaves its place to the
  // frames of later calls).
  uintptr_t stackTop = 0, stackEnd = 0;
  asm volatile("movl %%fs:4, %0; movl %%fs:8, %1" : "=r"(stackTop), "=r"(stackEnd));
  const auto* previous = reinterpret_cast<const EXCEPTION_RECORD*>(chain->lastRecord);
  const bool nested = chain->depth > 0 && fault.ContextRecord->Esp < chain->lastRecord &&
                      chain->lastRecord >= stackEnd && chain->lastRecord + sizeof *previous <= stackTop &&
                      previous->ExceptionCode == chain->lastCode && previous->ExceptionAddress == chain->lastAddress;
  if (nested) {
    ++chain->depth;
  } else {
    chain->first = *fault.ExceptionRecord;
    chain->firstContext = *fault.ContextRecord;
    chain->depth = 1;
  }
  chain->lastRecord = reinterpret_cast<uintptr_t>(fault.ExceptionRecord);
  chain->lastCode = fault.ExceptionRecord->ExceptionCode;
  chain->lastAddress = fault.ExceptionRecord->ExceptionAddress;
  if (chain->depth < kStormDepth) return false;
  first = chain->first;
  firstContext = chain->firstContext;
  chain->depth = 0;
  return true;
}

}  // namespace crashreport
