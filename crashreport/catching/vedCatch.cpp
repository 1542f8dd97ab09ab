// The catching entry point, the handler thread and its pipe, the emergency
// memory reserve and the automatic actions after a report.
#include "vedCatch.h"

#include <atomic>

#include "base/vedBase.h"
#include "hooks/vedHooks.h"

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
// are dispatched so the program's windows stay alive. After a quit message
// the wait goes on (the handler thread still reads the caller's request and
// sets its event) serving sent messages only; the quit is posted again once
// the event is set.
void MainThreadWait(HANDLE event) {
  bool quit = false;
  WPARAM quitCode = 0;
  MSG msg;
  while (WaitForSingleObject(event, 0) == WAIT_TIMEOUT) {
    if (!quit) {
      const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
      if (got == 0) {
        quit = true;
        quitCode = msg.wParam;
      } else if (got == -1) {
        quit = true;  // the queue cannot be read: only sent messages from here on
        quitCode = static_cast<WPARAM>(-1);
      } else {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      continue;
    }
    // Sent messages are served inside the wait and the peek; posted ones stay.
    if (MsgWaitForMultipleObjects(1, &event, FALSE, 100, QS_SENDMESSAGE) == WAIT_OBJECT_0) break;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  if (quit && quitCode != static_cast<WPARAM>(-1)) PostQuitMessage(static_cast<int>(quitCode));
}

bool IsAbort(const void* object) {
  return object && InheritsFromName(ObjectType(object), "EAbort");
}

}  // namespace

uint32_t MainThreadIdOfProcess() {
  if (!g_mainThreadId) {
    std::vector<uint32_t> ids;
    g_mainThreadId = ProcessThreadIds(ids) && !ids.empty() ? ids[0] : GetCurrentThreadId();
  }
  return g_mainThreadId;
}

void SetMainThreadIdOfProcess(uint32_t threadId) { g_mainThreadId = threadId; }

void CatchException(uint8_t kind, const void* object, const void* address, bool mayContinue,
                    uint32_t stackPointer, uint32_t framePointer, const CONTEXT* context, uint8_t origin,
                    const void* associatedObject, HMODULE failedModule, std::string* reportTarget) {
  try {
    const uint32_t self = GetCurrentThreadId();
    if (self == HandlerThreadId.load()) return;
    if (self == MainThreadIdOfProcess() && MainThreadInHandlers()) return;
    if (kind != ckHidden) ForgetReportedObject(object);
    ReleaseReserve();
    if (object && !LooksLikeObject(object)) object = nullptr;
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
    const bool blocked = LoaderLockHeld(250);
    if (!blocked && g_pipeWrite) request.doneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HoldFreezeWatch(true);
    try {
      DWORD written = 0;
      if (request.doneEvent && WriteFile(g_pipeWrite, &request, sizeof request, &written, nullptr) &&
          written == sizeof request) {
        if (self == MainThreadIdOfProcess())
          MainThreadWait(request.doneEvent);
        else
          WaitForSingleObject(request.doneEvent, INFINITE);
      } else {
        // Blocked, or the handler thread cannot be reached: handled here.
        ProcessCaughtException(&request);
      }
    } catch (...) {
    }
    if (request.doneEvent) CloseHandle(request.doneEvent);
    HoldFreezeWatch(false);
    ResetFloatingPoint();
    CreateReserve();
  } catch (...) {
  }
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
