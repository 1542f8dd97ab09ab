// The reporter's hold on the run-time: every throw is recorded where it is
// raised, processor faults become C++ exceptions at the faulting
// instruction, and what nobody catches (uncaught throws, unhandled faults,
// pure-virtual calls, abort, invalid run-time parameters) ends in a report.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <new>
#include <typeinfo>

#include "system/system_tools.h"
#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "catching/vedLastResort.h"
#include "vedCallerOf.h"
#include "vedFaultStorm.h"
#include "vedHooks.h"

extern "C" {
// The run-time's own throw, end-of-catch and pure-virtual routines (the
// link wraps the first two: every call of __cxa_throw reaches
// __wrap___cxa_throw, every end of a catch block __wrap___cxa_end_catch).
[[noreturn]] void __real___cxa_throw(void* object, std::type_info* type, void (*destructor)(void*));
void __real___cxa_end_catch();
void __cxa_pure_virtual();
// The unwinder's look-up of the unwind entry that covers an address.
struct VedEhBases {
  void* text;
  void* data;
  void* function;
};
const void* _Unwind_Find_FDE(void* pc, VedEhBases* bases);
}

namespace crashreport {
namespace {

constexpr DWORD kThreadNameCode = 0x406D1388;
constexpr size_t kReserveStack = 256 * 1024;

const DWORD g_recordSlot = TlsAlloc();
std::atomic<bool> g_installed{false};
void* g_faultHandler = nullptr;
std::terminate_handler g_previousTerminate = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
void (*g_previousAbortSignal)(int) = SIG_DFL;
void* g_previousAbort = nullptr;

using PurecallHandler = void(__cdecl*)();
using SetPurecallHandler = PurecallHandler(__cdecl*)(PurecallHandler);
using InvalidParameterHandler = void(__cdecl*)(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t);
using SetInvalidParameterHandler = InvalidParameterHandler(__cdecl*)(InvalidParameterHandler);
PurecallHandler g_previousPurecall = nullptr;
InvalidParameterHandler g_previousInvalidParameter = nullptr;
bool g_purecallSet = false, g_invalidParameterSet = false;

// The class library's exported slots (the layout both sides agree on).
struct TApplicationExceptionSlots {
  void (*handle)(void* sender);
  void (*show)(const std::exception& error);
  void (*raiseSystem)(const EXCEPTION_POINTERS* pointers);
};
TApplicationExceptionSlots* g_classLibrarySlots = nullptr;

// The calling thread's record when it has one (nothing is made).
TThreadRecord* ExistingThreadRecord() {
  return g_recordSlot == TLS_OUT_OF_INDEXES ? nullptr : static_cast<TThreadRecord*>(TlsGetValue(g_recordSlot));
}

void StoreContext(TThreadRecord* record, const CONTEXT& context) {
  std::memcpy(record->context, &context, sizeof record->context);
}

// --- the ends of the program -------------------------------------------------------------

// The registers of the caller of the function whose frame this is, as far
// as they are known there: where it called (the return address), its stack
// and frame pointers, and the registers every function keeps.
#define VED_CALLER_CONTEXT(context)                                                                           \
  do {                                                                                                         \
    (context).ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;                                               \
    uint32_t ebx_ = 0, esi_ = 0, edi_ = 0;                                                                    \
    asm volatile("movl %%ebx, %0; movl %%esi, %1; movl %%edi, %2" : "=m"(ebx_), "=m"(esi_), "=m"(edi_));    \
    (context).Esp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) + 8;                              \
    (context).Ebp = *static_cast<DWORD*>(__builtin_frame_address(0));                                         \
    (context).Eip = reinterpret_cast<uintptr_t>(__builtin_return_address(0));                                 \
    (context).Ebx = ebx_, (context).Esi = esi_, (context).Edi = edi_;                                         \
  } while (false)

// A run-time error that ends the program: reported at the given address
// (with the registers there, when known), then the process ends.
[[noreturn]] __attribute__((noinline)) void HaltWithError(const char* message, const void* address,
                                                         const CONTEXT* context = nullptr) {
  ERunTimeError error(message);
  CatchException(ckNormal, &error, address, false, 0, 0, context, eoRunError, nullptr, nullptr, nullptr);
  CloseProcess();
}

// The call instruction that returns to the address (a direct call, a call
// through an import cell or a register), else the address. The code before
// a return address the caller came from is there to be read.
const void* CallBefore(const void* returnAddress) {
  const auto* at = static_cast<const uint8_t*>(returnAddress);
  if (reinterpret_cast<uintptr_t>(at) < 0x10000) return returnAddress;
  if (at[-5] == 0xE8) return at - 5;
  if (at[-6] == 0xFF && at[-5] == 0x15) return at - 6;
  if (at[-2] == 0xFF && (at[-1] & 0xF8) == 0xD0) return at - 2;
  // call [register + 8-bit displacement] (a pointer kept in a frame or an object)
  if (at[-3] == 0xFF && (at[-2] & 0xF8) == 0x50 && (at[-2] & 7) != 4) return at - 3;
  return returnAddress;
}

// Reports a run-time error at the call of the hook that calls this.
#define VED_HALT_AT_CALLER(message)                                     \
  do {                                                                  \
    CONTEXT caller{};                                                   \
    VED_CALLER_CONTEXT(caller);                                         \
    const void* call = CallBefore(__builtin_return_address(0));         \
    caller.Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(call)); \
    HaltWithError(message, call, &caller);                              \
  } while (false)

bool OnMainThread() { return GetCurrentThreadId() == MainThreadIdOfProcess(); }

// The end of a thread other than the main one whose failure nobody caught:
// only this thread ends, the program goes on.
[[noreturn]] void EndFailedThread() {
  StoreThreadEntry(GetCurrentThreadId(), nullptr, "", 0, nullptr, "");
  DropThreadRecord();
  ExitThread(0);
}

// Reached while the throw that nobody catches is still on the stack, or
// with no exception at all (terminate called directly). The main thread's
// failure ends the program; another thread's may go on without that thread.
[[noreturn]] __attribute__((noinline)) void TerminateHook() {
  if (const void* object = CurrentExceptionObject()) {
    const bool mainThread = OnMainThread();
    CatchException(ckNormal, object, CurrentExceptionAddress(), !mainThread, 0, 0, nullptr, eoLastChance, nullptr,
                   nullptr, nullptr);
    if (!mainThread) EndFailedThread();
    CloseProcess();
  }
  // Reported at the call of terminate: the run-time's own frames above it
  // are no part of the failure.
  CONTEXT caller{};
  if (FindCallerOfFunction(reinterpret_cast<const void*>(&std::terminate), caller))
    HaltWithError("terminate called without an active exception", reinterpret_cast<const void*>(caller.Eip), &caller);
  VED_HALT_AT_CALLER("terminate called without an active exception");
}

// The fault this thread was turning into a throw when a second one came, as
// it was first met (record and registers); false when there is none.
bool FaultBeingUnwound(EXCEPTION_RECORD& record, CONTEXT& context) {
  TThreadRecord* thread = ExistingThreadRecord();
  if (!thread || !thread->unwindingFault) return false;
  thread->unwindingFault = false;
  thread->faultPending = false;
  record = thread->fault;
  context = CONTEXT{};
  std::memcpy(&context, thread->context, sizeof thread->context);
  return true;
}

// A floating-point fault leaves the failed code's x87 state live: its
// exception flagged, its exceptions possibly unmasked. The next
// floating-point instruction would fail again, the reporter's own first.
// The unit starts afresh (all exceptions masked); the registers the thread
// goes on from (when given) have the flags cleared and the exceptions
// masked too.
void ClearFloatingPointFault(DWORD code, CONTEXT* context) {
  if (!IsFloatingPointFault(code)) return;
  asm volatile("fninit");
  if (!context) return;
  constexpr WORD kExceptionMasks = 0x3F, kStatusFlags = 0x80FF;  // flags, stack fault, summary, busy
  if ((context->ContextFlags & CONTEXT_FLOATING_POINT) == CONTEXT_FLOATING_POINT) {
    context->FloatSave.ControlWord |= kExceptionMasks;
    context->FloatSave.StatusWord &= ~kStatusFlags;
  }
  if ((context->ContextFlags & CONTEXT_EXTENDED_REGISTERS) == CONTEXT_EXTENDED_REGISTERS) {
    // The FXSAVE image: control word, status word; the SSE control word.
    auto* control = reinterpret_cast<WORD*>(context->ExtendedRegisters);
    control[0] |= kExceptionMasks;
    control[1] &= ~kStatusFlags;
    auto* sseControl = reinterpret_cast<DWORD*>(context->ExtendedRegisters + 24);
    *sseControl = (*sseControl | 0x1F80) & ~0x3Fu;
  }
}

// A fault that nobody handled, on the thread it happened in: the report;
// another thread than the main one then ends, the main thread goes on to
// the program's end.
void ReportUnhandledFault(EXCEPTION_RECORD* record, CONTEXT* context) {
  if (!OnMainThread() && !(record->ExceptionFlags & EXCEPTION_NONCONTINUABLE)) {
    // A fault nobody handled in another thread: that thread's last chance.
    ReportOsException(record, context, eoLastChance, true);
    EndFailedThread();
  }
  MapOsException(record, context);
}

// While the last-chance filter reports a fault, its thread goes on: the main
// thread dispatches the program's messages while the box waits. A fault
// there that no frame newer than the filter takes would meet the system's
// frame that called the filter as one whose handling is still going on,
// and the system would end the process without a word. The filter's own
// frame takes such a fault first: it is reported like any fault nobody
// handled, and the program then ends.
struct TRegistration {
  TRegistration* next;
  void* handler;
};

EXCEPTION_DISPOSITION __cdecl FaultUnderFilter(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*) {
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) ||
      (record->ExceptionCode & 0xC0000000) == 0x40000000)  // notices (debugger output, thread names)
    return ExceptionContinueSearch;
  ClearFloatingPointFault(record->ExceptionCode, context);
  ReportUnhandledFault(record, context);
  CloseProcess();
}

class TFilterFrame {
 public:
  TFilterFrame() {
    asm volatile("movl %%fs:0, %0" : "=r"(frame_.next));
    frame_.handler = reinterpret_cast<void*>(&FaultUnderFilter);
    asm volatile("movl %0, %%fs:0" : : "r"(&frame_) : "memory");
  }
  ~TFilterFrame() { asm volatile("movl %0, %%fs:0" : : "r"(frame_.next) : "memory"); }
  TFilterFrame(const TFilterFrame&) = delete;
  TFilterFrame& operator=(const TFilterFrame&) = delete;

 private:
  TRegistration frame_{};
};

// The last-chance filter another module set after ours (nullptr: none),
// with what its address lay in then. Ours stays the process's filter and
// asks that one first: a module that sets its own filter without calling
// the one it replaced would otherwise leave every fault that no frame
// handles unreported.
struct TOtherFilter {
  LPTOP_LEVEL_EXCEPTION_FILTER filter = nullptr;
  // The allocation its code lay in, and for a module's image the image's
  // link time and size: a module loaded at the same place later is another.
  const void* allocation = nullptr;
  DWORD imageStamp = 0;
  DWORD imageSize = 0;
};
std::mutex g_otherFilterLock;
TOtherFilter g_otherFilter;
// The thread that asks the other filter now (which may call ours again).
std::atomic<DWORD> g_askingOtherFilter{0};

// The allocation that holds the address and, for an image, its link time
// and size; false when the address lies in no committed executable memory.
bool CodeAllocationOf(const void* address, TOtherFilter& where) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(address, &info, sizeof info) != sizeof info || info.State != MEM_COMMIT ||
      !(info.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)))
    return false;
  where.allocation = info.AllocationBase;
  where.imageStamp = where.imageSize = 0;
  if (info.Type != MEM_IMAGE) return true;
  const auto* base = static_cast<const uint8_t*>(info.AllocationBase);
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS32 nt{};
  if (!crashkit::GuardedRead(base, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
      !crashkit::GuardedRead(base + dos.e_lfanew, &nt, sizeof nt) || nt.Signature != IMAGE_NT_SIGNATURE)
    return false;
  where.imageStamp = nt.FileHeader.TimeDateStamp;
  where.imageSize = nt.OptionalHeader.SizeOfImage;
  return true;
}

// The other filter while the code it was set with is still there; one
// whose module was unloaded since (FreeLibrary without putting back the
// filter it replaced) is dropped: calling it would fault in its place, and
// the report would be of that call instead of the fault.
LPTOP_LEVEL_EXCEPTION_FILTER LiveOtherFilter() {
  std::lock_guard<std::mutex> hold(g_otherFilterLock);
  if (!g_otherFilter.filter) return nullptr;
  TOtherFilter now;
  if (CodeAllocationOf(reinterpret_cast<const void*>(g_otherFilter.filter), now) &&
      now.allocation == g_otherFilter.allocation && now.imageStamp == g_otherFilter.imageStamp &&
      now.imageSize == g_otherFilter.imageSize)
    return g_otherFilter.filter;
  ReporterLog("the last-chance filter another module set lies in code that is no longer there (its module was "
              "unloaded, say); it is no longer asked");
  g_otherFilter = TOtherFilter{};
  return nullptr;
}

LONG WINAPI LastChanceFilter(EXCEPTION_POINTERS* pointers);

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetFilterHook(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  TOtherFilter other;
  if (filter && filter != LastChanceFilter) {
    other.filter = filter;
    // A filter that lies in no executable memory now is never asked
    // (calling it would fault).
    CodeAllocationOf(reinterpret_cast<const void*>(filter), other);
  }
  const LPTOP_LEVEL_EXCEPTION_FILTER previous = LiveOtherFilter();
  {
    std::lock_guard<std::mutex> hold(g_otherFilterLock);
    g_otherFilter = other;
  }
  return previous ? previous : LastChanceFilter;
}

// A fault the other filter answered "continue execution" for, leaving the
// registers as they were. When the very same fault (thread, code, address
// and what was accessed) comes back so many times in a row, the filter
// cannot mend it: following its answer once more would repeat the fault
// for good, with no report. A filter that mends a fault never meets it
// again as it was, nor does one that moves past it.
constexpr unsigned kUnmendedFaultRepeats = 16;

struct TContinuedFault {
  DWORD thread = 0;
  DWORD code = 0;
  const void* address = nullptr;
  ULONG_PTR access[2] = {};
  unsigned repeats = 0;
};
TContinuedFault g_continuedFault;  // under g_otherFilterLock

bool RegistersUnchanged(const CONTEXT& before, const CONTEXT& after) {
  return before.Eip == after.Eip && before.Esp == after.Esp && before.Ebp == after.Ebp && before.Eax == after.Eax &&
         before.Ebx == after.Ebx && before.Ecx == after.Ecx && before.Edx == after.Edx && before.Esi == after.Esi &&
         before.Edi == after.Edi && before.EFlags == after.EFlags;
}

// Counts a "continue execution" answer that changed no register; true once
// the same fault came back unmended kUnmendedFaultRepeats times in a row.
bool ContinuedWithoutMending(const EXCEPTION_RECORD& record) {
  TContinuedFault now;
  now.thread = GetCurrentThreadId();
  now.code = record.ExceptionCode;
  now.address = record.ExceptionAddress;
  for (DWORD i = 0; i < 2 && i < record.NumberParameters; ++i) now.access[i] = record.ExceptionInformation[i];
  std::lock_guard<std::mutex> hold(g_otherFilterLock);
  TContinuedFault& last = g_continuedFault;
  const bool same = last.thread == now.thread && last.code == now.code && last.address == now.address &&
                    last.access[0] == now.access[0] && last.access[1] == now.access[1];
  now.repeats = same ? last.repeats + 1 : 1;
  last = now;
  if (now.repeats < kUnmendedFaultRepeats) return false;
  last = TContinuedFault{};
  return true;
}

// What the other module's filter says of the fault: continue where it
// happened, or go on (its own handling, or none). A "continue execution"
// for a fault it cannot mend is not followed for good: the fault is then
// reported.
LONG AskOtherFilter(EXCEPTION_POINTERS* pointers) {
  const DWORD self = GetCurrentThreadId();
  if (g_askingOtherFilter.load() == self) return EXCEPTION_CONTINUE_SEARCH;
  const LPTOP_LEVEL_EXCEPTION_FILTER other = LiveOtherFilter();
  if (!other) return EXCEPTION_CONTINUE_SEARCH;
  const CONTEXT before = *pointers->ContextRecord;
  g_askingOtherFilter = self;
  const LONG answer = other(pointers);
  g_askingOtherFilter = 0;
  if (answer != EXCEPTION_CONTINUE_EXECUTION) return answer;
  if (!RegistersUnchanged(before, *pointers->ContextRecord)) return answer;
  if (!ContinuedWithoutMending(*pointers->ExceptionRecord)) return answer;
  ReporterLog("another module's last-chance filter answered \"continue execution\" " +
              std::to_string(kUnmendedFaultRepeats) + " times in a row for the same fault without mending it; "
              "the fault is reported");
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI LastChanceFilter(EXCEPTION_POINTERS* pointers) {
  if (pointers->ExceptionRecord->ExceptionCode == kThreadNameCode) return EXCEPTION_CONTINUE_EXECUTION;
  const TFilterFrame frame;
  if (AskOtherFilter(pointers) == EXCEPTION_CONTINUE_EXECUTION) return EXCEPTION_CONTINUE_EXECUTION;
  ClearFloatingPointFault(pointers->ExceptionRecord->ExceptionCode, pointers->ContextRecord);
  EXCEPTION_RECORD first{};
  CONTEXT firstContext{};
  if (FaultBeingUnwound(first, firstContext)) {
    // Unwinding from a fault failed in code of the system: the report is
    // of the fault itself, and the program cannot go on from there.
    MapOsException(&first, &firstContext);
    CloseProcess();
  }
  ReportUnhandledFault(pointers->ExceptionRecord, pointers->ContextRecord);
  return EXCEPTION_EXECUTE_HANDLER;
}

__attribute__((noinline)) void PureVirtualHook() {
  VED_HALT_AT_CALLER("Pure virtual function call");
}

__attribute__((noinline)) void __cdecl PurecallHook() {
  VED_HALT_AT_CALLER("Pure virtual function call");
}

__attribute__((noinline)) void __cdecl AbortHook() {
  VED_HALT_AT_CALLER("Abnormal program termination");
}

// abort called past the import hook (by another module): reported at the
// call of abort, with the caller's registers.
void AbortSignal(int) {
  CONTEXT caller{};
  static const void* const abortRoutine =
      reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), "abort"));
  if (abortRoutine && FindCallOfRoutine(abortRoutine, caller))
    HaltWithError("Abnormal program termination", reinterpret_cast<const void*>(caller.Eip), &caller);
  HaltWithError("Abnormal program termination", nullptr);
}

void __cdecl InvalidParameterHook(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {
  VED_HALT_AT_CALLER("Invalid parameter passed to a run-time function");
}

// --- faults ---------------------------------------------------------------------------------

// Entered in place of the faulting instruction, as if called from it: the
// throw unwinds from the faulting function on.
[[noreturn]] __attribute__((noinline)) void RaiseFault() {
  TThreadRecord* record = ThreadRecord();
  const EXCEPTION_RECORD fault = record->fault;
  ThrowOsException(fault);
}

struct TFaultCopy {
  EXCEPTION_RECORD record;
  CONTEXT context;
};

// A fault that cannot be unwound from is reported from a stack of its own,
// and the program ends: a stack overflow leaves no room to unwind, and a
// second fault while the first was being thrown means the registers the
// throw started from (a return to an overwritten address, say) lead
// nowhere.
[[noreturn]] __attribute__((noinline)) void __cdecl ReportOnOwnStack(TFaultCopy* copy) {
  MapOsException(&copy->record, &copy->context);
  CloseProcess();
}

// Makes the thread continue in ReportOnOwnStack with the fault to report,
// as if called from the faulting instruction (registers may be context
// itself: it is read before context changes).
LONG ContinueOnOwnStack(const EXCEPTION_RECORD& record, const CONTEXT& registers, CONTEXT& context) {
  auto* block = static_cast<uint8_t*>(VirtualAlloc(nullptr, kReserveStack, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!block) return EXCEPTION_CONTINUE_SEARCH;
  auto* copy = reinterpret_cast<TFaultCopy*>(block);
  copy->record = record;
  copy->context = registers;
  auto* top = reinterpret_cast<DWORD*>(block + kReserveStack - 16);
  top[0] = registers.Eip;  // the return address a stack walk sees
  top[1] = reinterpret_cast<DWORD>(copy);
  context.Esp = reinterpret_cast<DWORD>(top);
  context.Eip = reinterpret_cast<DWORD>(&ReportOnOwnStack);
  return EXCEPTION_CONTINUE_EXECUTION;
}

LONG NameThread(const EXCEPTION_RECORD& record) {
  if (record.NumberParameters < 4 || record.ExceptionInformation[0] != 0x1000 || record.ExceptionInformation[3] != 0)
    return EXCEPTION_CONTINUE_SEARCH;
  std::string name;
  const char* text = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
  char c = 0;
  while (name.size() < 256 && crashkit::GuardedRead(text + name.size(), &c, 1) && c) name += c;
  const DWORD thread = static_cast<DWORD>(record.ExceptionInformation[2]);
  StoreThreadEntry(thread == 0xFFFFFFFF ? GetCurrentThreadId() : thread, nullptr, name, 0, nullptr, {});
  return EXCEPTION_CONTINUE_EXECUTION;
}

LONG CALLBACK FaultHandler(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  CONTEXT& context = *pointers->ContextRecord;
  if (record.ExceptionCode == kThreadNameCode) return NameThread(record);
  if (!g_installed) return EXCEPTION_CONTINUE_SEARCH;
  if (!IsConvertibleFault(record.ExceptionCode) || (record.ExceptionFlags & EXCEPTION_NONCONTINUABLE)) {
    WatchSwallowingFrame(record, context);
    return EXCEPTION_CONTINUE_SEARCH;
  }
  ClearFloatingPointFault(record.ExceptionCode, nullptr);
  // A handler faulting while it handles a fault, again and again: the
  // report is of the fault it all began with, before the stack is gone.
  EXCEPTION_RECORD stormStart{};
  CONTEXT stormContext{};
  if (FaultStormBegins(*pointers, stormStart, stormContext)) return ContinueOnOwnStack(stormStart, stormContext, context);
  if (record.ExceptionCode == EXCEPTION_STACK_OVERFLOW) return ContinueOnOwnStack(record, context, context);
  // Only code the unwinder can walk from is made to throw; a fault in
  // other code goes on to that code's own handlers.
  VedEhBases bases{};
  if (!_Unwind_Find_FDE(reinterpret_cast<void*>(context.Eip), &bases)) {
    WatchSwallowingFrame(record, context);
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // A fault in the unwinder (or a destructor it runs) while the previous
  // fault is thrown: the report is of that first fault.
  EXCEPTION_RECORD first{};
  CONTEXT firstContext{};
  if (FaultBeingUnwound(first, firstContext)) return ContinueOnOwnStack(first, firstContext, context);
  TThreadRecord* thread = ThreadRecord();
  if (!thread) return EXCEPTION_CONTINUE_SEARCH;
  thread->fault = record;
  thread->faultPending = true;
  thread->unwindingFault = true;
  StoreContext(thread, context);
  NoteRaiseFrames(thread, context.Ebp);
  ClearFloatingPointFault(record.ExceptionCode, &context);
  // As if the faulting instruction had called RaiseFault; the return
  // address lies inside that instruction, so the unwinder finds its
  // function and its place in the exception tables.
  context.Esp -= 4;
  *reinterpret_cast<DWORD*>(context.Esp) = context.Eip + 1;
  context.Eip = reinterpret_cast<DWORD>(&RaiseFault);
  return EXCEPTION_CONTINUE_EXECUTION;
}

template <class F>
F ProcOf(const char* library, const char* name) {
  HMODULE module = GetModuleHandleA(library);
  return module ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
}

}  // namespace

// --- the raise point ----------------------------------------------------------------------------

}  // namespace crashreport

extern "C" [[noreturn]] __attribute__((noinline)) void __wrap___cxa_throw(void* object, std::type_info* type,
                                                                         void (*destructor)(void*)) {
  using namespace crashreport;
  if (TThreadRecord* record = ThreadRecord()) {
    record->object = object;
    if (record->faultPending) {
      // The throw of a fault: its place is the faulting instruction.
      record->faultPending = false;
      record->address = record->fault.ExceptionAddress;
    } else {
      // The place of a throw is its call of the run-time's throw routine
      // (what follows that call may belong to another line).
      record->address = CallBefore(__builtin_return_address(0));
      // The registers at the raise point: the caller's stack and frame.
      CONTEXT context{};
      VED_CALLER_CONTEXT(context);
      context.Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(record->address));
      std::memcpy(record->context, &context, sizeof record->context);
      NoteRaiseFrames(record, context.Ebp);
    }
  }
  __real___cxa_throw(object, type, destructor);
}

namespace crashreport {
namespace {

// An exception the program caught and handled itself, at the end of its
// catch block: reported as a hidden exception when someone listens for
// those. A throw that leaves the block again (rethrow) is not handled.
void InspectReleasedException() {
  TThreadRecord* record = ThreadRecord();
  if (!record || !record->object || record->inspecting || std::uncaught_exceptions() > 0) return;
  const void* object = CurrentExceptionObject();
  if (object != record->object) return;
  // Reported while the record still names the object: the report gets
  // the registers and frames saved where it was raised.
  if (g_installed && GetCurrentThreadId() != HandlerThreadId.load() && AnyHandlerOfKind(hkHidden) &&
      LooksLikeObject(object)) {
    record->inspecting = true;
    CatchException(ckHidden, object, record->address, true, 0, 0, nullptr, eoHidden, nullptr, nullptr, nullptr);
    record->inspecting = false;
  }
  record->object = nullptr;
  record->address = nullptr;
}

}  // namespace
}  // namespace crashreport

// A catch has taken the exception: a fault turned into a throw has been
// unwound.
extern "C" void* __real___cxa_begin_catch(void* unwindHeader);
extern "C" void* __wrap___cxa_begin_catch(void* unwindHeader) {
  if (auto* record = crashreport::ExistingThreadRecord()) record->unwindingFault = false;
  return __real___cxa_begin_catch(unwindHeader);
}

extern "C" void __wrap___cxa_end_catch() {
  crashreport::InspectReleasedException();
  __real___cxa_end_catch();
}

namespace crashreport {

void ForgetReportedObject(const void* object) {
  TThreadRecord* record = ThreadRecord();
  if (record && object && record->object == object) {
    record->object = nullptr;
    record->address = nullptr;
  }
}

TThreadRecord* ThreadRecord() {
  if (g_recordSlot == TLS_OUT_OF_INDEXES) return nullptr;
  TThreadRecord* record = ExistingThreadRecord();
  if (!record) {
    void* memory = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(TThreadRecord));
    if (!memory) return nullptr;
    record = new (memory) TThreadRecord();
    TlsSetValue(g_recordSlot, record);
  }
  return record;
}

void DropThreadRecord() {
  if (TThreadRecord* record = ExistingThreadRecord()) {
    TlsSetValue(g_recordSlot, nullptr);
    HeapFree(GetProcessHeap(), 0, record);
  }
}

const void* CurrentExceptionObject() {
  std::exception_ptr current = std::current_exception();
  if (!current) return nullptr;
  // The run-time's exception pointer is the address of the thrown object.
  static_assert(sizeof current == sizeof(void*));
  const void* object = nullptr;
  std::memcpy(&object, &current, sizeof object);
  return object;
}

const void* CurrentExceptionAddress() {
  TThreadRecord* record = ThreadRecord();
  const void* object = CurrentExceptionObject();
  return record && object && record->object == object ? record->address : nullptr;
}

void NoteRaiseFrames(TThreadRecord* record, uint32_t frame) {
  const auto* tib = reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
  const auto base = reinterpret_cast<uintptr_t>(tib->StackBase);
  uint32_t here = 0;
  asm volatile("movl %%esp, %0" : "=r"(here));
  TRaiseFrames& saved = record->raiseFrames;
  saved.count = 0;
  while (saved.count < std::size(saved.frames) && frame >= here && frame % 4 == 0 && frame + 8 <= base) {
    const auto* words = reinterpret_cast<const uint32_t*>(frame);
    saved.frames[saved.count++] = {frame, words[0], words[1]};
    if (words[0] <= frame) break;
    frame = words[0];
  }
}

bool FillMissingExceptParams(const void*& object, const void*& address, CONTEXT& context) {
  try {
    if (!object) object = CurrentExceptionObject();
    if (!address) address = CurrentExceptionAddress();
  } catch (...) {
    // no exception in hand: nothing to complete
  }
  if (object && !LooksLikeObject(object)) object = nullptr;
  const TThreadRecord* record = ThreadRecord();
  if (!record || !object || record->object != object || record->address != address) return false;
  context = CONTEXT{};
  std::memcpy(&context, record->context, sizeof record->context);
  return true;
}

// --- the class library's handlers ----------------------------------------------------------------

void ReportApplicationException(void* sender) {
  if (HWND capture = GetCapture()) SendMessageA(capture, WM_CANCELMODE, 0, 0);
  CatchException(ckNormal, CurrentExceptionObject(), CurrentExceptionAddress(), true, 0, 0, nullptr,
                 eoAppHandleException, sender, nullptr, nullptr);
}

void RaiseSystemException(const EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& fault = *pointers->ExceptionRecord;
  EndIfReportCannotProgress(fault, pointers->ContextRecord);
  ClearFloatingPointFault(fault.ExceptionCode, nullptr);
  if (TThreadRecord* record = ThreadRecord()) {
    // Raised as if at the failing instruction, with its registers: the
    // throw below takes its place from the pending fault.
    record->fault = fault;
    record->faultPending = true;
    StoreContext(record, *pointers->ContextRecord);
    NoteRaiseFrames(record, pointers->ContextRecord->Ebp);
  }
  ThrowOsException(fault);
}

void ReportShownException(const std::exception& error) {
  TThreadRecord* record = ThreadRecord();
  const void* address = record && record->object == &error ? record->address : nullptr;
  CatchException(ckNormal, &error, address, true, 0, 0, nullptr, eoAppShowException, nullptr, nullptr, nullptr);
}

// --- installation --------------------------------------------------------------------------------

bool RunTimeHooksInstalled() { return g_installed; }

void ClearHookErrors();

bool InstallRunTimeHooks() {
  if (g_installed) return true;
  ClearHookErrors();
  bool complete = true;
  MainThreadIdOfProcess();
  if (g_recordSlot == TLS_OUT_OF_INDEXES) {
    NoteHookFailure("TlsAlloc failed");
    complete = false;
  }
  ThreadRecord();
  LearnSwallowingFrames();
  g_faultHandler = AddVectoredExceptionHandler(1, FaultHandler);
  if (!g_faultHandler) {
    NoteHookFailure("AddVectoredExceptionHandler failed: " + std::to_string(GetLastError()));
    complete = false;
  }
  g_previousTerminate = std::set_terminate(TerminateHook);
  g_previousFilter = SetUnhandledExceptionFilter(LastChanceFilter);
  // Filters other modules set later are kept beside ours.
  if (void* setFilter = ProcOf<void*>("kernel32.dll", "SetUnhandledExceptionFilter");
      !setFilter || !WriteJumpPatch(setFilter, reinterpret_cast<const void*>(&SetFilterHook))) {
    NoteHookFailure("SetUnhandledExceptionFilter could not be patched");
    complete = false;
  }
  // The halt paths.
  if (!WriteJumpPatch(reinterpret_cast<void*>(&__cxa_pure_virtual), reinterpret_cast<const void*>(&PureVirtualHook))) {
    NoteHookFailure("the pure-virtual routine could not be patched");
    complete = false;
  }
  HookImport("msvcrt.dll", "abort", nullptr, reinterpret_cast<const void*>(&AbortHook), &g_previousAbort);
  if (!g_previousAbort) complete = false;
  // abort reached past every import (called through a pointer that a
  // module looked up itself) comes to the hook too, its caller's return
  // address on top of the stack.
  if (void* abortRoutine = ProcOf<void*>("msvcrt.dll", "abort");
      !abortRoutine || !WriteJumpPatch(abortRoutine, reinterpret_cast<const void*>(&AbortHook))) {
    NoteHookFailure("the run-time's abort could not be patched");
    complete = false;
  }
  g_previousAbortSignal = std::signal(SIGABRT, AbortSignal);
  if (auto set = ProcOf<SetPurecallHandler>("msvcrt.dll", "_set_purecall_handler")) {
    g_previousPurecall = set(PurecallHook);
    g_purecallSet = true;
  }
  if (auto set = ProcOf<SetInvalidParameterHandler>("msvcrt.dll", "_set_invalid_parameter_handler")) {
    g_previousInvalidParameter = set(InvalidParameterHook);
    g_invalidParameterSet = true;
  }
  // The class library, when the program has one, exports its handler slots.
  g_classLibrarySlots = reinterpret_cast<TApplicationExceptionSlots*>(
      GetProcAddress(GetModuleHandleA(nullptr), "ApplicationExceptionSlots"));
  if (g_classLibrarySlots) {
    g_classLibrarySlots->handle = ReportApplicationException;
    g_classLibrarySlots->show = ReportShownException;
    g_classLibrarySlots->raiseSystem = RaiseSystemException;
  }
  if (!InstallThreadHooks()) complete = false;
  g_installed = true;
  return complete;
}

void RemoveRunTimeHooks() {
  if (!g_installed) return;
  g_installed = false;
  RevertCodePatches();
  RemoveThreadHooks();
  UnhookMessageRetrieval();
  if (g_classLibrarySlots) {
    g_classLibrarySlots->handle = nullptr;
    g_classLibrarySlots->show = nullptr;
    g_classLibrarySlots->raiseSystem = nullptr;
    g_classLibrarySlots = nullptr;
  }
  if (g_invalidParameterSet) {
    if (auto set = ProcOf<SetInvalidParameterHandler>("msvcrt.dll", "_set_invalid_parameter_handler"))
      set(g_previousInvalidParameter);
    g_invalidParameterSet = false;
  }
  if (g_purecallSet) {
    if (auto set = ProcOf<SetPurecallHandler>("msvcrt.dll", "_set_purecall_handler")) set(g_previousPurecall);
    g_purecallSet = false;
  }
  std::signal(SIGABRT, g_previousAbortSignal);
  UnhookImport(nullptr, &g_previousAbort, reinterpret_cast<const void*>(&AbortHook));
  SetUnhandledExceptionFilter(g_previousFilter);
  {
    std::lock_guard<std::mutex> hold(g_otherFilterLock);
    g_otherFilter = TOtherFilter{};
  }
  std::set_terminate(g_previousTerminate);
  if (g_faultHandler) RemoveVectoredExceptionHandler(g_faultHandler);
  g_faultHandler = nullptr;
}

}  // namespace crashreport
