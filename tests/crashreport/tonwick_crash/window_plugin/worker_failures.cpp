// Failures of the plug-in's own worker threads while another thread of the
// plug-in keeps a lock that a report needs.
#include <windows.h>

#include <cstddef>
#include <cstdlib>

extern "C" size_t PluginMeasureName(const wchar_t* name);
extern "C" void PluginWriteBadAddress();

namespace {

HANDLE g_workerReady = nullptr;
HANDLE g_workerGo = nullptr;

DWORD WINAPI FailingWorker(void*) {
  PluginMeasureName(L"ready");  // finds its routine now: that takes the loader lock
  SetEvent(g_workerReady);
  WaitForSingleObject(g_workerGo, INFINITE);
  return static_cast<DWORD>(PluginMeasureName(reinterpret_cast<const wchar_t*>(1)));
}

// An exception-registration record (the system walks the chain of them
// from fs:[0]).
struct HandlerFrame {
  HandlerFrame* Next;
  void* Handler;
};

__attribute__((noinline)) void FaultInHandler() { *static_cast<volatile int*>(reinterpret_cast<void*>(8)) = 2; }

// A handler that faults itself whenever it is asked to handle a fault.
EXCEPTION_DISPOSITION __cdecl FaultingHandler(EXCEPTION_RECORD* record, void*, CONTEXT*, void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  FaultInHandler();
  return ExceptionContinueSearch;
}

}  // namespace

extern "C" {

__declspec(dllexport) __attribute__((noinline)) void PluginStormFault() {
  *static_cast<volatile int*>(reinterpret_cast<void*>(4)) = 1;
}

// Thread entry (started from outside): faults under its own handler, which
// faults too, again and again, each time one dispatch deeper.
__declspec(dllexport) DWORD WINAPI PluginStormInWorker(void*) {
  HandlerFrame frame{};
  frame.Handler = reinterpret_cast<void*>(&FaultingHandler);
  asm volatile("movl %%fs:0, %0" : "=r"(frame.Next));
  asm volatile("movl %0, %%fs:0" : : "r"(&frame) : "memory");
  PluginStormFault();
  asm volatile("movl %0, %%fs:0" : : "r"(frame.Next) : "memory");
  return 0;
}

// Thread entry (started from outside): starts a worker (a thread cannot
// start while the loader lock is kept), takes the loader lock and keeps it
// for good; the worker then fails (wcslen of a bad address).
__declspec(dllexport) DWORD WINAPI PluginFailWhileLoaderLockIsKept(void*) {
  g_workerReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_workerGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE worker = CreateThread(nullptr, 0, FailingWorker, nullptr, 0, nullptr);
  if (!worker) return 1;
  CloseHandle(worker);
  WaitForSingleObject(g_workerReady, INFINITE);
  using LockRoutine = LONG(NTAPI*)(ULONG flags, ULONG* state, ULONG_PTR* cookie);
  const auto lock = reinterpret_cast<LockRoutine>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "LdrLockLoaderLock")));
  ULONG_PTR cookie = 0;
  if (!lock || lock(0, nullptr, &cookie) < 0) return 2;
  SetEvent(g_workerGo);
  Sleep(INFINITE);
  return 0;
}

__declspec(dllexport) __attribute__((noinline)) void PluginCallAbort() {
  std::abort();
}

// Thread entry (started from outside): calls abort.
__declspec(dllexport) DWORD WINAPI PluginAbortInWorker(void*) {
  PluginCallAbort();
  return 0;
}

// abort called through a pointer held in a register, as a library that
// looked it up itself calls it (not through this module's import).
__declspec(dllexport) __attribute__((noinline)) void PluginAbortThroughPointer() {
  void (*volatile abortRoutine)() =
      reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), "abort")));
  abortRoutine();
  asm volatile("" ::: "memory");  // no tail call: this frame stays the caller
}

// Thread entry (started from outside): calls abort through a pointer.
__declspec(dllexport) DWORD WINAPI PluginAbortThroughPointerInWorker(void*) {
  PluginAbortThroughPointer();
  return 0;
}

__declspec(dllexport) __attribute__((noinline)) void PluginCallTerminate(void (*terminate)()) {
  terminate();
  asm volatile("" ::: "memory");  // no tail call: this frame stays the caller
}

// Thread entry (started from outside): calls the program's own terminate
// (its address is the parameter) without an active exception.
__declspec(dllexport) DWORD WINAPI PluginTerminateInWorker(void* terminate) {
  PluginCallTerminate(reinterpret_cast<void (*)()>(terminate));
  return 0;
}

// The plug-in's own last-chance filter: it sees the fault and leaves it to
// whoever comes next (it does not call the filter it replaced).
LONG WINAPI PluginOwnFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

// Thread entry (started from outside): sets the plug-in's own last-chance
// filter in place of the program's, then writes to a bad address in this
// thread, which the program did not create.
__declspec(dllexport) DWORD WINAPI PluginFaultUnderOwnFilter(void*) {
  SetUnhandledExceptionFilter(PluginOwnFilter);
  PluginWriteBadAddress();
  return 0;
}

// Thread entry (started from outside): three workers fail at once (wcslen
// of a bad address).
__declspec(dllexport) DWORD WINAPI PluginFaultInThreeWorkers(void*) {
  g_workerReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_workerGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < 3; ++i) {
    HANDLE worker = CreateThread(nullptr, 0, FailingWorker, nullptr, 0, nullptr);
    if (!worker) return 1;
    CloseHandle(worker);
  }
  SetEvent(g_workerGo);
  return 0;
}

}  // extern "C"
