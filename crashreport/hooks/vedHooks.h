// The reporter's hooks into the run-time and the system: code patches with
// their undo list, import-table hooks, the thread and message-retrieval
// hooks, processor faults turned into C++ exceptions, and the ends of a
// program (uncaught throws, unhandled faults, pure-virtual calls, abort)
// turned into reports.
#pragma once
#include <windows.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace crashreport {

// --- start and end ----------------------------------------------------------

// Installs everything below: the fault handler, the terminate and
// last-chance handlers, the halt paths, the class library's application
// exception hook and the thread hooks in the import tables of all loaded
// modules. Call after StartHandlerThread (the handler thread is not
// wrapped). False, with the reasons in LastHookError and the debugger
// output, when something could not be installed; the rest stays in place.
bool InstallRunTimeHooks();
// Undoes everything in reverse: code patches first, then the thread and
// message hooks.
void RemoveRunTimeHooks();
bool RunTimeHooksInstalled();
// The failures of the last installation, one per line (empty: none).
std::string LastHookError();
// Notes a failure of hook installation (debugger output and LastHookError).
void NoteHookFailure(const std::string& text);

// --- code patches -------------------------------------------------------------

// Writes the bytes when they differ from the current ones (the page made
// writable for the copy, its protection restored, the instruction cache
// flushed) and records the change for RevertCodePatches. False when nothing
// was written.
bool WriteCodePatch(void* target, const void* bytes, size_t length);
// A 5-byte jump (E9 rel32) to the replacement at the routine's start; a
// routine that is an indirect jump through a slot (FF 25) is patched where
// that jump leads.
bool WriteJumpPatch(void* routine, const void* replacement);
// Rewrites the 4-byte displacement of a relative call.
bool PatchCallTarget(void* displacement, int32_t newDisplacement);
// Writes the previous bytes back, newest patch first, wherever the patched
// bytes are still in place; bytes changed since are left alone.
void RevertCodePatches();
// The first direct call from the routine to oldCallee is pointed at
// newCallee; true if done.
bool RedirectInnerCall(const void* routine, const void* oldCallee, const void* newCallee);
// Every import slot of the module that holds oldAddress gets newAddress;
// the number of slots changed.
int RetargetImportSlots(HMODULE module, const void* oldAddress, const void* newAddress);
int RetargetAllImportSlots(const std::vector<HMODULE>& modules, const void* oldAddress, const void* newAddress);
// Nothing when *previous is set already. Otherwise *previous becomes the
// library's export of that name and the import slots of all loaded modules
// (and the program's own jump stub, when given) are pointed from it to the
// replacement. True only when the program's own jump stub was given and
// its slot was pointed to the replacement: whether the hook is in place
// says *previous (set when the routine was found).
bool HookImport(const char* library, const char* routine, void* ownStub, const void* replacement, void** previous);
// The reverse; clears *previous.
void UnhookImport(void* ownStub, void** previous, const void* replacement);

// --- threads and message retrieval ---------------------------------------------

// CreateThread and QueueUserWorkItem hooks; every thread function and work
// item runs inside an exception frame that reports what escapes it.
bool InstallThreadHooks();
// Starts noting the code ranges of the run-time's thread-starting routines
// (which tell a new thread's creator) on a thread of its own, so that the
// reporter's start does not wait for the debug maps this reads; the
// hooks' first thread creation that needs them waits instead. Runs once;
// InstallThreadHooks calls it too.
void PrepareThreadHooks();
void RemoveThreadHooks();
// GetMessage and PeekMessage (A and W) first pass the pause point; installed
// the first time the program's threads are paused.
void HookMessageRetrieval();
void UnhookMessageRetrieval();

HANDLE WINAPI CreateThreadHook(SECURITY_ATTRIBUTES* attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE function,
                               void* parameter, DWORD flags, DWORD* threadId);
HANDLE WINAPI CreateRemoteThreadHook(HANDLE process, SECURITY_ATTRIBUTES* attributes, SIZE_T stackSize,
                                     LPTHREAD_START_ROUTINE function, void* parameter, DWORD flags,
                                     DWORD* threadId);
BOOL WINAPI QueueWorkItemHook(LPTHREAD_START_ROUTINE function, void* context, ULONG flags);
DWORD WINAPI GuardedThreadEntry(void* startRecord);
DWORD WINAPI GuardedWorkItemEntry(void* startRecord);
BOOL WINAPI GetMessageHookA(MSG* msg, HWND window, UINT first, UINT last);
BOOL WINAPI PeekMessageHookA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
BOOL WINAPI GetMessageHookW(MSG* msg, HWND window, UINT first, UINT last);
BOOL WINAPI PeekMessageHookW(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
// Calls a thread function with its parameter whatever its calling
// convention: the stack pointer is the same afterwards.
uint32_t CallThreadFunction(const void* function, void* parameter);

// --- the thread record ----------------------------------------------------------

// What the reporter knows about the calling thread's last exception: the
// object and where it was raised (recorded at every throw and fault), and
// the processor context at that point (its first 204 bytes: up to and
// including the stack segment register).
// The frame-pointer chain at a throw or fault (each frame: its address, the
// saved frame pointer and the return address there), innermost first. A
// catch block further up reuses that stack; the report puts these words
// back before it reads it.
struct TRaiseFrames {
  uint32_t count = 0;
  struct {
    uint32_t frame, next, returnAddress;
  } frames[32] = {};
};

// A system frame whose handler the watch for swallowed faults took over.
struct TPatchedFrame {
  void* frame = nullptr;
  void* handler = nullptr;
};

struct TThreadRecord {
  const void* object = nullptr;
  const void* address = nullptr;
  uint8_t context[204] = {};
  // A fault being turned into a throw: its record, until the throw.
  EXCEPTION_RECORD fault = {};
  bool faultPending = false;
  // Set from a fault's turning into a throw until a catch takes it: a
  // second fault meanwhile means the stack cannot be unwound from there.
  bool unwindingFault = false;
  // Set while a handled exception is being reported as hidden.
  bool inspecting = false;
  // Set while this thread waits for the report of its own failure.
  bool catching = false;
  TRaiseFrames raiseFrames;
  TPatchedFrame patchedFrames[8];
};
// The calling thread's record (made on first use); nullptr without memory.
TThreadRecord* ThreadRecord();
// Frees the calling thread's record (at the end of a thread).
void DropThreadRecord();
// The object of the exception being handled on this thread, or nullptr.
const void* CurrentExceptionObject();
// Where the current exception was raised, when the thread record knows.
const void* CurrentExceptionAddress();
// The object is being reported: the end of its catch block does not report
// it again as a hidden exception.
void ForgetReportedObject(const void* object);
// Completes what a catching path did not know: a missing object or address
// from the exception being handled on this thread (an object that does not
// look like one becomes nullptr). When they are the ones the thread record
// saw raised, context gets the registers saved at the throw or fault (its
// leading 204 bytes, the rest zero) and the result is true.
bool FillMissingExceptParams(const void*& object, const void*& address, CONTEXT& context);
// Notes the frame-pointer chain from the frame on (on the calling thread's
// own stack) as the record's raise frames.
void NoteRaiseFrames(TThreadRecord* record, uint32_t frame);

// --- operating-system exceptions ---------------------------------------------------

// An exception raised by the processor or the system, as the class library
// names them. The record is a copy (its parameters included).
class EExternal : public std::exception {
 public:
  EExternal(std::string message, const EXCEPTION_RECORD& record) : message_(std::move(message)), record_(record) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const EXCEPTION_RECORD& Record() const { return record_; }

 private:
  std::string message_;
  EXCEPTION_RECORD record_;
};
#define VED_EXTERNAL_CLASS(Name, Base) \
  class Name : public Base {           \
   public:                             \
    using Base::Base;                  \
  };
VED_EXTERNAL_CLASS(EAccessViolation, EExternal)
VED_EXTERNAL_CLASS(EStackOverflow, EExternal)
VED_EXTERNAL_CLASS(EPrivilege, EExternal)
VED_EXTERNAL_CLASS(EControlC, EExternal)
VED_EXTERNAL_CLASS(EExternalException, EExternal)
VED_EXTERNAL_CLASS(EIntError, EExternal)
VED_EXTERNAL_CLASS(EDivByZero, EIntError)
VED_EXTERNAL_CLASS(ERangeError, EIntError)
VED_EXTERNAL_CLASS(EIntOverflow, EIntError)
VED_EXTERNAL_CLASS(EMathError, EExternal)
VED_EXTERNAL_CLASS(EInvalidOp, EMathError)
VED_EXTERNAL_CLASS(EZeroDivide, EMathError)
VED_EXTERNAL_CLASS(EOverflow, EMathError)
VED_EXTERNAL_CLASS(EUnderflow, EMathError)
#undef VED_EXTERNAL_CLASS

// An error of the run-time that ends the program (pure-virtual call, abort).
class ERunTimeError : public std::exception {
 public:
  explicit ERunTimeError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The message of an operating-system exception: "Access violation at
// address $401a2c in module 'x.exe'. Read of address $0", "Division by zero",
// "External exception c0000135", ...
std::string OsExceptionMessage(const EXCEPTION_RECORD& record);
// Throws the object of the record's class with its message.
[[noreturn]] void ThrowOsException(const EXCEPTION_RECORD& record);
// Reports an operating-system exception that no C++ code can take (its
// message object, the record's context, can-continue off).
void MapOsException(const EXCEPTION_RECORD* record, const CONTEXT* context);
// The same with the origin and the can-continue flag given.
void ReportOsException(const EXCEPTION_RECORD* record, const CONTEXT* context, uint8_t origin, bool mayContinue);
// Learns (on the main thread) which exception frames of the system take
// every exception of a window procedure, a timer procedure or a sent
// message's handler and go on.
void LearnSwallowingFrames();
// At the first sight of an exception no C++ code can take: when the first
// such system frame on the thread's chain has code other than the system's
// between it and the fault, it is taken over, so that the exception is
// reported if it gets there (no frame of the failing code handled it).
void WatchSwallowingFrame(const EXCEPTION_RECORD& record, const CONTEXT& context);
// Whether the exception code is one the fault handler turns into a throw.
bool IsConvertibleFault(DWORD code);
// Whether it is one of the floating-point unit's (FLT_*).
bool IsFloatingPointFault(DWORD code);

// --- the class library's application exception hook ------------------------------

// Installed into the class library's exported slots: every exception that
// reaches the application's handler (window procedures, timers, actions,
// the message loop) and every shown exception is reported.
void ReportApplicationException(void* sender);
void ReportShownException(const std::exception& error);
// Throws the object of a system exception that a window procedure of the
// class library did not handle, raised where the exception was (its
// registers and frames noted as at a fault); the report then starts there.
[[noreturn]] void RaiseSystemException(const EXCEPTION_POINTERS* pointers);

}  // namespace crashreport
