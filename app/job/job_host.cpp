/*
 * Routes a job's log lines and message pumping to whichever IJobHost is set, falling back to a
 * default that discards log lines and pumps the thread's queue. Message pumping is rate-limited by
 * PumpIsDue through one shared timestamp for all callers.
 */
#include "job/job_host.h"

#include <windows.h>

namespace {

class TDefaultJobHost : public IJobHost {
 public:
  void AddLogLine(const std::wstring&) override {}
  void ProcessMessages() override {
    if (!PumpIsDue()) return;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // WM_QUIT is posted again, so the program's main loop still sees it after this pump.
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
};

TDefaultJobHost defaultHost;

DWORD lastPump = 0;
IJobHost* currentHost = &defaultHost;

}  // namespace

bool PumpIsDue() {
  const DWORD now = GetTickCount();
  // Unsigned subtraction keeps the interval right when the tick count wraps around.
  if (now - lastPump < kPumpIntervalMs) return false;
  lastPump = now;
  return true;
}

IJobHost& JobHost() { return *currentHost; }

IJobHost* SetJobHost(IJobHost* host) {
  // The default host is never handed out: the caller gets nullptr for it, and passing nullptr
  // restores it.
  IJobHost* previous = currentHost == &defaultHost ? nullptr : currentHost;
  currentHost = host ? host : &defaultHost;
  return previous;
}
