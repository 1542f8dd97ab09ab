// Linked only into the crash-injection test build of Tonwick, never into the
// program itself: a hidden window of the main thread that injects a failure
// when it gets the registered message "TonwickCrashInjection", and counts
// the reports the crash reporter makes from then on.
//   wParam 1: the main thread stops answering for lParam milliseconds
//   wParam 2: an access violation in this window procedure
//   wParam 3: answers the number of reports counted so far (counting starts)
//   wParam 4: an endless recursion in this window procedure
//   wParam 5: an access violation in a thread of its own (a std::thread);
//             answers once that thread has ended
#include <windows.h>

#include <atomic>
#include <thread>

#include "catching/vedCatch.h"

namespace {

using namespace crashreport;

enum : WPARAM { kFreeze = 1, kAccessViolation = 2, kCountReports = 3, kRecursion = 4, kThreadFault = 5 };

UINT g_injectMessage = 0;
std::atomic<int> g_reports{0};
bool g_counting = false;

void CountReport(IMEException*, bool&) { ++g_reports; }

__attribute__((noinline)) void FreezeMainThread(DWORD milliseconds) { Sleep(milliseconds); }

__attribute__((noinline)) void WriteThroughNull() { *static_cast<volatile int*>(nullptr) = 1; }

__attribute__((noinline)) int RecurseEndlessly(int depth) {
  volatile char frame[64];
  frame[0] = static_cast<char>(depth);
  return RecurseEndlessly(depth + 1) + frame[0];
}

LRESULT CALLBACK InjectionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != g_injectMessage || !g_injectMessage) return DefWindowProcW(window, message, wParam, lParam);
  if (!g_counting) {
    RegisterExceptionHandler(hkException, hmHandlerThread, 1, CountReport);
    g_counting = true;
  }
  switch (wParam) {
    case kFreeze:
      FreezeMainThread(static_cast<DWORD>(lParam));
      return 0;
    case kAccessViolation:
      WriteThroughNull();
      return 0;
    case kCountReports:
      return g_reports;
    case kRecursion:
      return RecurseEndlessly(0);
    case kThreadFault:
      std::thread(WriteThroughNull).join();
      return 1;
  }
  return 0;
}

// Made before the program's main runs, on the thread that will be its main
// thread.
struct CrashInjection {
  CrashInjection() {
    g_injectMessage = RegisterWindowMessageW(L"TonwickCrashInjection");
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = InjectionProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TonwickCrashInjection";
    if (RegisterClassW(&windowClass))
      CreateWindowW(L"TonwickCrashInjection", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, windowClass.hInstance,
                    nullptr);
  }
} g_crashInjection;

}  // namespace
