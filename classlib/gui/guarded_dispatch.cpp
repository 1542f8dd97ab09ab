#include "guarded_dispatch.h"

#include <cstdio>

#include "classlib/base/exceptions.h"
#include "forms.h"
#include "object_instance.h"

namespace classlib {
namespace {

// Codes of informational severity are notices to a debugger (a thread's
// name, debug output), never errors.
bool IsNotice(DWORD code) { return (code & 0xC0000000) == 0x40000000; }

// An exception-registration record on the stack (the system walks the chain
// of them from fs:[0]), with the place to resume at once the exception is
// handled (__builtin_setjmp's five words).
struct TDispatchFrame {
  TDispatchFrame* Next;
  void* Handler;
  void* Resume[5];
};

__attribute__((noinline)) void HandleSystemException(const EXCEPTION_POINTERS& pointers) {
  try {
    RaiseSystemException(pointers);
  } catch (...) {
    if (InstanceExceptionHandler) InstanceExceptionHandler();
  }
}

// Handles the exception while the frames that raised it are still on the
// stack (a report reads them), then unwinds to the dispatch frame and
// resumes there.
EXCEPTION_DISPOSITION __cdecl DispatchFrameHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context,
                                                   void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  if (IsNotice(record->ExceptionCode)) return ExceptionContinueSearch;
  auto* frame = static_cast<TDispatchFrame*>(establisher);
  const EXCEPTION_POINTERS pointers{record, context};
  HandleSystemException(pointers);
  RtlUnwind(frame, nullptr, record, nullptr);
  __builtin_longjmp(frame->Resume, 1);
}

}  // namespace

void RaiseSystemException(const EXCEPTION_POINTERS& pointers) {
  if (ApplicationExceptionSlots.raiseSystem) ApplicationExceptionSlots.raiseSystem(&pointers);
  char text[48];
  std::snprintf(text, sizeof text, "External exception %lX",
                static_cast<unsigned long>(pointers.ExceptionRecord->ExceptionCode));
  throw EExternalException(text);
}

__attribute__((noinline)) void GuardedDispatch(const TWndMethod& method, TMessage& message) {
  TDispatchFrame frame{};
  frame.Handler = reinterpret_cast<void*>(&DispatchFrameHandler);
  asm volatile("movl %%fs:0, %0" : "=r"(frame.Next));
  if (__builtin_setjmp(frame.Resume) == 0) {
    asm volatile("movl %0, %%fs:0" : : "r"(&frame) : "memory");
    try {
      method(message);
    } catch (...) {
      if (InstanceExceptionHandler) InstanceExceptionHandler();
    }
  } else {
    message.Result = 0;
  }
  asm volatile("movl %0, %%fs:0" : : "r"(frame.Next) : "memory");
}

}  // namespace classlib
