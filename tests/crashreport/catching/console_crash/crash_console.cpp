// A console program whose exceptions are caught by the crash reporter; the
// report goes to standard output. The first argument names what it does.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "settings/vedSettings.h"

struct ESampleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct EQuietError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct EPausingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct EAbort : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace {

using namespace crashreport;

DWORD g_mainThread = 0;
DWORD g_handlerRanOn = 0;

void Say(const std::string& line) {
  std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

template <class E>
__attribute__((noinline)) void Raise(const char* message) {
  throw E(message);
}

// Raises and catches the exception, and hands it to the reporter.
template <class E>
void Fail(const char* message, bool mayContinue) {
  try {
    Raise<E>(message);
  } catch (std::exception& error) {
    CatchException(ckNormal, &error, reinterpret_cast<const void*>(&Raise<E>), mayContinue, 0, 0, nullptr,
                   eoShowException, nullptr, nullptr, nullptr);
  }
}

void RecordThread(IMEException*, bool&) { g_handlerRanOn = GetCurrentThreadId(); }

void FailInHandler(IMEException*, bool&) {
  Fail<ESampleError>("raised by a handler", true);
  Say("handler returned");
}

// Quits the main thread while it waits, and finishes the handling only
// afterwards: the wait must last until then.
std::atomic<bool> g_quitHandled{false};
void QuitMainThread(IMEException*, bool&) {
  PostThreadMessageA(g_mainThread, WM_QUIT, 7, 0);
  Sleep(300);
  g_quitHandled = true;
}

// Pausing: a worker with a message loop that passes the pause point at each
// retrieval, and a counter thread without a message loop.
std::atomic<long> g_workerMessages{0};
std::atomic<long> g_counterTicks{0};
std::atomic<bool> g_stop{false};
DWORD g_workerId = 0;

DWORD WINAPI Worker(void*) {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    PauseIfRequested();
    ++g_workerMessages;
  }
  return 0;
}

DWORD WINAPI Counter(void*) {
  while (!g_stop) {
    ++g_counterTicks;
    Sleep(1);
  }
  return 0;
}

HANDLE StartOwnThread(LPTHREAD_START_ROUTINE proc, const char* name, DWORD* id) {
  HANDLE thread = CreateThread(nullptr, 0, proc, nullptr, CREATE_SUSPENDED, id);
  StoreThreadEntry(*id, thread, name, GetCurrentThreadId(), reinterpret_cast<const void*>(proc), "");
  ResumeThread(thread);
  return thread;
}

// While the threads are paused: the worker leaves a message waiting, the
// counter thread runs on.
void WatchPausedThreads(IMEException*, bool&) {
  const long messages = g_workerMessages, ticks = g_counterTicks;
  PostThreadMessageA(g_workerId, WM_USER, 0, 0);
  Sleep(500);
  Say("worker during pause: " + std::to_string(g_workerMessages - messages));
  Say("counter during pause: " + std::string(g_counterTicks > ticks ? "ran" : "stood"));
}

void SayClose(uint8_t action, IMEException*, bool&) {
  if (action == acClose) Say("close announced");
}

void SayWhereHandled() {
  Say(g_handlerRanOn == GetCurrentThreadId() ? "handled on the catching thread" : "handled on another thread");
}

}  // namespace

// Called by the test library while it is being loaded (the loader lock held).
extern "C" __declspec(dllexport) void CrashInLoaderLock() {
  Fail<ESampleError>("raised while loading", true);
  SayWhereHandled();
}

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  g_mainThread = GetCurrentThreadId();
  if (MainThreadIdOfProcess() != g_mainThread) Say("main thread not recognised");
  OpenThreadNameBuffer();
  SetMainSettings(MakeModuleSettings(GetModuleHandleA(nullptr)));
  if (!StartHandlerThread()) {
    Say("no handler thread");
    return 3;
  }
  RegisterExceptionHandler(hkException, hmHandlerThread, 1, RecordThread);
  if (what == "main") {
    Fail<ESampleError>("sample failure", true);
    SayWhereHandled();
  } else if (what == "fatal") {
    Fail<ESampleError>("fatal failure", false);
  } else if (what == "abort") {
    Fail<EAbort>("silent", true);
  } else if (what == "abort-fatal") {
    Fail<EAbort>("silent", false);
  } else if (what == "handler") {
    RegisterExceptionHandler(hkException, hmHandlerThread, 1, FailInHandler);
    Fail<EQuietError>("quiet failure", true);
  } else if (what == "quit") {
    RegisterExceptionHandler(hkException, hmHandlerThread, 1, QuitMainThread);
    Fail<EQuietError>("quiet failure", true);
    Say(g_quitHandled ? "returned after the handling" : "returned before the handling ended");
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    Say("quit " + std::to_string(msg.wParam));
  } else if (what == "ring") {
    for (int i = 0; i < 11; ++i) Fail<EQuietError>("quiet failure", true);
    int64_t times[10];
    ExceptionTimes(times);
    int filled = 0;
    for (int64_t t : times) filled += t != 0;
    Say("ring " + std::to_string(filled));
  } else if (what == "autoclose") {
    // AutoClose 1: every failure closes the program, without a box.
    if (!MainSettings()->SetAutoClose(1)) Say("AutoClose cannot be set");
    RegisterActionHandler(hmHandlerThread, SayClose);
    Fail<ESampleError>("closing failure", true);
  } else if (what == "pause" || what == "freeze-pause") {
    HANDLE worker = StartOwnThread(Worker, "worker", &g_workerId);
    DWORD counterId = 0;
    HANDLE counter = StartOwnThread(Counter, "counter", &counterId);
    while (!PostThreadMessageA(g_workerId, WM_USER, 0, 0)) Sleep(10);  // its queue exists
    while (g_workerMessages == 0) Sleep(10);
    RegisterExceptionHandler(hkException, hmHandlerThread, 3, WatchPausedThreads);
    if (what == "pause")
      Fail<EPausingError>("pausing failure", true);
    else  // a freeze pauses nobody
      CatchException(ckFrozen, nullptr, nullptr, true, 0, 0, nullptr, eoFreeze, nullptr, nullptr, nullptr);
    PostThreadMessageA(g_workerId, WM_QUIT, 0, 0);
    WaitForSingleObject(worker, INFINITE);
    g_stop = true;
    WaitForSingleObject(counter, INFINITE);
    Say("worker after pause: " + std::to_string(g_workerMessages.load()));
  } else if (what == "cgi") {
    // Caught by a web-server program's handler: the answer is the page.
    try {
      Raise<ESampleError>("page <failure> & more");
    } catch (std::exception& error) {
      CatchException(ckNormal, &error, reinterpret_cast<const void*>(&Raise<ESampleError>), true, 0, 0, nullptr,
                     eoCgi, nullptr, nullptr, nullptr);
    }
  } else if (what == "dll") {
    if (!LoadLibraryA("crash_dll.dll")) Say("no test library: " + std::to_string(GetLastError()));
  } else {
    Say("unknown command");
    return 3;
  }
  Say("continued");
  StopHandlerThread();
  return 0;
}
