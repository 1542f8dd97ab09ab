// The catching entry point, the handler thread and its pipe, the emergency
// memory reserve and the automatic actions after a report.
#include "vedCatch.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <typeinfo>

#include "base/vedBase.h"
#include "hooks/vedHooks.h"
#include "vedLastResort.h"

namespace crashreport {
namespace {

HANDLE g_handlerThread = nullptr;
HANDLE g_pipeRead = nullptr;
HANDLE g_pipeWrite = nullptr;
uint32_t g_mainThreadId = 0;

// The emergency reserve: four reserved and four committed regions, freed
// first thing when a failure comes in, so a report can be built even when
// memory ran out.
void* g_reserve[8] = {};

void ReleaseReserve() {
  for (void*& region : g_reserve)
    if (region) {
      VirtualFree(region, 0, MEM_RELEASE);
      region = nullptr;
    }
}

void CreateReserve() {
  for (int i = 0; i < 4; ++i) {
    if (!g_reserve[2 * i]) g_reserve[2 * i] = VirtualAlloc(nullptr, 0x400000, MEM_RESERVE, PAGE_NOACCESS);
    if (!g_reserve[2 * i + 1]) g_reserve[2 * i + 1] = VirtualAlloc(nullptr, 0x80000, MEM_COMMIT, PAGE_NOACCESS);
  }
}

// Waits for the handler thread's event on the main thread: posted messages
// are dispatched so the program's windows stay alive. After a quit message,
// or when the queue cannot be read (-1), the wait goes on serving sent
// messages only (the handler thread still reads the caller's request and
// sets its event); the quit is posted again, with the code received, once
// the event is set, so the program's own loop ends.
void MainThreadWait(HANDLE event) {
  while (WaitForSingleObject(event, 0) == WAIT_TIMEOUT) {
    MSG msg{};
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      ServeSentMessagesUntil(event);
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The catching thread's wait for its report. A failure that comes while
// the thread already waits for the report of an earlier one (a message it
// dispatched meanwhile failed again) waits without dispatching: the same
// message would fail over and over, each time one level deeper.
void WaitForReport(HANDLE event, bool mainThread, bool nested) {
  if (mainThread && !nested)
    MainThreadWait(event);
  else if (mainThread)
    ServeSentMessagesUntil(event);
  else
    WaitForSingleObject(event, INFINITE);
}

// A stack that a report is to be read from must not be written to while it
// is read: when the failure's frames were left already (it is reported
// from a catch block further up), what they left between the saved stack
// pointer and the current one is still the call stack of the report, so
// the body runs below it. The room left below must suffice for the report.
constexpr uint32_t kMaxKeptStack = 8 * 1024 * 1024;
constexpr uint32_t kRoomBelowKept = 192 * 1024;

template <class F>
__attribute__((noinline)) void RunBelow(uint32_t kept, F&& body) {
  uint32_t here = 0;
  asm volatile("movl %%esp, %0" : "=r"(here));
  MEMORY_BASIC_INFORMATION mine{}, theirs{};
  const bool sameStack = kept && kept < here && here - kept < kMaxKeptStack &&
                         VirtualQuery(reinterpret_cast<const void*>(here), &mine, sizeof mine) == sizeof mine &&
                         VirtualQuery(reinterpret_cast<const void*>(kept), &theirs, sizeof theirs) == sizeof theirs &&
                         mine.AllocationBase == theirs.AllocationBase &&
                         kept - reinterpret_cast<uintptr_t>(mine.AllocationBase) > kRoomBelowKept;
  if (sameStack) {
    // The stack probe of the allocation reads and rewrites each page in
    // place: the kept values stay as they are.
    void* hole = __builtin_alloca(here - kept + 64);
    asm volatile("" : : "r"(hole) : "memory");
    body();
    return;
  }
  body();
}

bool IsAbort(const void* object) {
  return object && InheritsFromName(ObjectType(object), "EAbort");
}

// The operating-system exception code of the object, 1 for any other.
DWORD ExceptionCodeOf(const void* object) {
  const std::type_info* type = object ? ObjectType(object) : nullptr;
  void* adjusted = const_cast<void*>(object);
  if (type && typeid(EExternal).__do_catch(type, &adjusted, 1))
    return static_cast<const EExternal*>(adjusted)->Record().ExceptionCode;
  return 1;
}

}  // namespace

bool ServeSentMessagesUntil(HANDLE object, DWORD timeout) {
  const DWORD started = GetTickCount();
  MSG msg;
  while (MsgWaitForMultipleObjects(1, &object, FALSE, 100, QS_SENDMESSAGE) != WAIT_OBJECT_0) {
    if (timeout != INFINITE && GetTickCount() - started >= timeout) return false;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  return true;
}

uint32_t MainThreadIdOfProcess() {
  if (!g_mainThreadId) {
    std::vector<uint32_t> ids;
    g_mainThreadId = ProcessThreadIds(ids) && !ids.empty() ? ids[0] : GetCurrentThreadId();
  }
  return g_mainThreadId;
}

void SetMainThreadIdOfProcess(uint32_t threadId) { g_mainThreadId = threadId; }

namespace {

// The stack pointer of the registers the report will be read from: the
// given context's, else the one the thread record saved with the object.
uint32_t ReportStackPointer(uint8_t kind, uint8_t origin, const void* object, const CONTEXT* context) {
  if (context) return context->Esp;
  if (kind == ckFrozen || origin == eoRequested) return 0;
  const TThreadRecord* record = ThreadRecord();
  if (!record || !record->object || (object && object != record->object)) return 0;
  uint32_t esp = 0;
  std::memcpy(&esp, record->context + offsetof(CONTEXT, Esp), sizeof esp);
  return esp;
}

__attribute__((noinline)) void CatchHere(uint8_t kind, const void* object, const void* address, bool mayContinue,
                                         uint32_t stackPointer, uint32_t framePointer, const CONTEXT* context,
                                         uint8_t origin, const void* associatedObject, HMODULE failedModule,
                                         std::string* reportTarget) {
  try {
    const uint32_t self = GetCurrentThreadId();
    ReleaseReserve();
    // The registers stay with this call: the caller's context may live in
    // memory the thread reuses while it waits.
    CONTEXT saved{};
    TRaiseFrames frames;
    if (kind == ckFrozen || origin == eoRequested) {
      if (object && !LooksLikeObject(object)) object = nullptr;
    } else if (FillMissingExceptParams(object, address, saved) && !context) {
      context = &saved;
      if (const TThreadRecord* record = ThreadRecord()) frames = record->raiseFrames;
    }
    if (context && context != &saved) {
      std::memcpy(&saved, context, offsetof(CONTEXT, SegSs) + sizeof saved.SegSs);
      context = &saved;
    }
    if (kind != ckHidden) ForgetReportedObject(object);
    if (IsAbort(object)) {
      if (!mayContinue) CloseProcess();
      return;
    }
    uint32_t esp = 0, ebp = 0;
    asm volatile("movl %%esp, %0; movl %%ebp, %1" : "=r"(esp), "=r"(ebp));
    if (!stackPointer) stackPointer = esp;
    if (!framePointer) framePointer = ebp;
    if (context) {
      const uintptr_t ip = context->Eip, at = reinterpret_cast<uintptr_t>(address);
      if (at >= ip && at <= ip + 4) stackPointer = context->Esp, framePointer = context->Ebp;
    }
    CatchRequest request{};
    request.catchingThread = self;
    request.exceptKind = kind;
    request.object = object;
    request.address = address;
    request.mayContinue = mayContinue;
    request.stackPointer = stackPointer;
    request.framePointer = framePointer;
    request.contextRecord = context;
    request.reportTarget = reportTarget;
    request.origin = origin;
    request.associatedObject = associatedObject;
    request.failedModule = failedModule;
    // The frames the throw or fault saw, for a stack that was left since.
    if (frames.count) request.earlyStackTrace = &frames;
    // The locks a report needs first: saving a waiting report needs them
    // too, and would wait for good for a lock another thread keeps (that
    // report's pending file stays for the next start).
    if (kind == ckNormal && !ProcessHeapUsable(kHeapWait))
      EndWithLastResortReport(kHeapLockedText, ExceptionCodeOf(object), address, context);
    if (kind == ckNormal && !LoaderLockUsable(kLoaderWait))
      EndWithLastResortReport(kLoaderLockedText, ExceptionCodeOf(object), address, context);
    // A failure while the box of an earlier one waits for its answer: that
    // report is saved now, as AutoSave says, whatever this one leads to.
    if (kind == ckNormal) SavePendingReport(false);
    if (self == HandlerThreadId.load()) return ReportFailureInTheBox(request);
    const bool blocked = LoaderLockHeld(250);
    if (!blocked && g_pipeWrite) request.doneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Its turn comes once the waiting box is answered: its report is kept
    // meanwhile.
    const bool queued = kind == ckNormal && NoteQueuedReport(request);
    TThreadRecord* record = ThreadRecord();
    const bool nested = record && record->catching;
    HoldFreezeWatch(true);
    try {
      if (record) record->catching = true;
      DWORD written = 0;
      if (request.doneEvent && WriteFile(g_pipeWrite, &request, sizeof request, &written, nullptr) &&
          written == sizeof request) {
        HANDLE keeping = queued ? KeepQueuedReport(request) : nullptr;
        WaitForReport(request.doneEvent, self == MainThreadIdOfProcess(), nested);
        if (keeping) {
          // It reads this thread's registers and stack: not left before it ends.
          ServeSentMessagesUntil(keeping);
          CloseHandle(keeping);
        }
      } else {
        // Blocked, or the handler thread cannot be reached: handled here.
        ProcessCaughtException(&request);
      }
    } catch (...) {
    }
    if (record) record->catching = nested;
    if (request.doneEvent) CloseHandle(request.doneEvent);
    HoldFreezeWatch(false);
    ResetFloatingPoint();
    CreateReserve();
  } catch (...) {
  }
}

}  // namespace

void CatchException(uint8_t kind, const void* object, const void* address, bool mayContinue,
                    uint32_t stackPointer, uint32_t framePointer, const CONTEXT* context, uint8_t origin,
                    const void* associatedObject, HMODULE failedModule, std::string* reportTarget) {
  const uint32_t self = GetCurrentThreadId();
  // The handler thread's own failures are not reported, except one while
  // a box waits: it comes from the box (code of another module in its
  // window procedure), and the user must not be left without an answer.
  if (self == HandlerThreadId.load() && (kind != ckNormal || !BoxWaiting())) return;
  if (self == MainThreadIdOfProcess() && MainThreadInHandlers()) return;
  // Little is put on the stack before this point: what the failure left
  // there is kept for the report.
  RunBelow(ReportStackPointer(kind, origin, object, context), [&] {
    CatchHere(kind, object, address, mayContinue, stackPointer, framePointer, context, origin, associatedObject,
              failedModule, reportTarget);
  });
}

void SaveWaitingRequests() {
  if (GetCurrentThreadId() != HandlerThreadId.load() || !g_pipeRead) return;
  CatchRequest waiting[16];
  size_t count = 0;
  DWORD available = 0;
  while (count < std::size(waiting) && PeekNamedPipe(g_pipeRead, nullptr, 0, nullptr, &available, nullptr) &&
         available >= sizeof(CatchRequest)) {
    DWORD read = 0;
    if (!ReadFile(g_pipeRead, &waiting[count], sizeof(CatchRequest), &read, nullptr) || read != sizeof(CatchRequest))
      break;
    if (waiting[count].doneEvent && waiting[count].exceptKind == ckNormal) ++count;
  }
  SaveQueuedReports(waiting, count);
}

DWORD WINAPI HandleExceptionThread(void*) {
  for (;;) {
    CatchRequest request{};
    DWORD read = 0;
    if (!ReadFile(g_pipeRead, &request, sizeof request, &read, nullptr)) break;
    if (read == sizeof request && !request.doneEvent) break;
    if (read != sizeof request) continue;
    ProcessCaughtException(&request);
    SetEvent(request.doneEvent);
    PostThreadMessageA(request.catchingThread, WM_NULL, 0, 0);
  }
  return 0;
}

bool StartHandlerThread() {
  if (g_handlerThread) return true;
  MainThreadIdOfProcess();
  if (!CreatePipe(&g_pipeRead, &g_pipeWrite, nullptr, 0)) return false;
  DWORD id = 0;
  g_handlerThread = CreateThread(nullptr, 0, HandleExceptionThread, nullptr, 0, &id);
  if (!g_handlerThread) {
    CloseHandle(g_pipeRead);
    CloseHandle(g_pipeWrite);
    g_pipeRead = g_pipeWrite = nullptr;
    return false;
  }
  HandlerThreadId = id;
  NameThreadEntry(id, "-");
  SetThreadPriority(g_handlerThread, THREAD_PRIORITY_HIGHEST);
  CreateReserve();
  crashkit::NVContactFormHandler = HandleContactForm;
  crashkit::NVScreenshotFormHandler = HandleScreenshotForm;
  return true;
}

void StopHandlerThread() {
  if (HandlerThreadId.load() == 0xFFFFFFFF) return;
  // Reports the user went on from are finished (completed and saved) first;
  // not while this thread holds the loader lock, which they may need.
  if (!LoaderLockIsMine()) WaitForFinishingReports();
  // The program ends while a report is still being handled (its box may
  // be up): the report is not lost, and the exit code says the program failed.
  if (GetCurrentThreadId() != HandlerThreadId.load() && SavePendingReport()) CloseProcess();
  ResumeThread(g_handlerThread);
  if (LoaderLockHeld(0)) {
    CloseHandle(g_pipeWrite);
  } else {
    CatchRequest shutdown{};
    DWORD written = 0;
    WriteFile(g_pipeWrite, &shutdown, sizeof shutdown, &written, nullptr);
    CloseHandle(g_pipeWrite);
    WaitForSingleObject(g_handlerThread, 500);
  }
  g_pipeWrite = nullptr;
  if (WaitForSingleObject(g_handlerThread, 50) == WAIT_TIMEOUT) TerminateThread(g_handlerThread, 0);
  CloseHandle(g_handlerThread);
  CloseHandle(g_pipeRead);
  g_handlerThread = g_pipeRead = nullptr;
  StoreThreadEntry(HandlerThreadId.load(), nullptr, "", 0, nullptr, "");
  HandlerThreadId = 0xFFFFFFFF;
  ReleaseReserve();
}

}  // namespace crashreport
