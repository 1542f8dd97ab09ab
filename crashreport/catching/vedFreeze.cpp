// The freeze watchdog, which checks that the main thread still answers its
// messages, and the cooperative pausing of the program's own threads.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "system/system_tools.h"
#include "base/vedBase.h"
#include "vedCatch.h"
#include "hooks/vedHooks.h"

namespace crashreport {

// Unanswered probes in a row, shared by the watchdog and the reset calls below. It is atomic so
// the watchdog can store its new count with a compare-exchange that loses to any reset made
// meanwhile.
std::atomic<int> g_freezeMisses{0};

namespace {

// Marker put in both wParam and lParam of the WM_NULL answer, and returned as the handler's
// result. Only a thread message carrying it twice counts as an answer.
constexpr WPARAM kProbeAnswer = 777;

HWND g_probeWindow = nullptr;
UINT g_probeMessage = 0;
HANDLE g_watchThread = nullptr;
std::atomic<uint32_t> g_watchThreadId{0};
// Nesting count of watchdog pauses, at -1 when none is active. Two pauses take it to 0 and then 1,
// and the event is created at 0. Two resumes take it to 0 and then -1, and only the drop below 0
// releases the watchdog.
LONG g_pauseCount = -1;
// A manual-reset event that is never signalled while paused: the watchdog blocks on it whenever it
// is non-null.
std::atomic<HANDLE> g_pauseEvent{nullptr};
// The default gives BaseInterval 6000 ms, so ten misses in a row take about the whole timeout.
int32_t g_freezeTimeout = 60000;

// The watchdog never probes faster than this.
int32_t BaseInterval() { return std::max<int32_t>(g_freezeTimeout / 10, 100); }

// Runs on the thread that owns the probe window. A non-zero wParam is the box window from
// TellFreezeWatchOfBox, which gets the answer instead of the watchdog's own queue.
void ProbeAnswer(HWND, UINT, WPARAM wParam, LPARAM, LRESULT& result) {
  if (wParam)
    PostMessageA(reinterpret_cast<HWND>(wParam), WM_NULL, kProbeAnswer, kProbeAnswer);
  else
    PostThreadMessageA(g_watchThreadId, WM_NULL, kProbeAnswer, kProbeAnswer);
  result = kProbeAnswer;
}

DWORD WINAPI AntiFreezeThread(void*) {
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the first answer
  // The watchdog owns this mutex for as long as it lives, so it does not probe while another owner
  // holds it.
  HANDLE single = WatchdogMutex();
  if (single) WaitForSingleObject(single, INFINITE);
  int32_t interval = BaseInterval();
  for (;;) {
    if (HANDLE pause = g_pauseEvent.load()) WaitForSingleObject(pause, INFINITE);
    // One probe per round: post it, give the owner the interval to answer, then drain the whole
    // queue so old answers cannot count for a later round.
    PostMessageA(g_probeWindow, g_probeMessage, 0, 0);
    Sleep(interval);
    bool answered = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      if (!msg.hwnd && msg.message == WM_NULL && msg.wParam == kProbeAnswer && msg.lParam == kProbeAnswer)
        answered = true;
    // seen is the count this round started from. It is compared again before the new count is
    // stored.
    int seen = g_freezeMisses, misses = seen;
    const bool frozen = CountFreezeProbe(answered, misses, interval, BaseInterval());
    // A reset meanwhile (a report began or ended) wins over this count.
    if (g_freezeMisses.compare_exchange_strong(seen, misses) && frozen)
      CatchException(ckFrozen, nullptr, nullptr, true, 0, 0, nullptr, eoFreeze, nullptr, nullptr, nullptr);
  }
}

// Pausing.
CRITICAL_SECTION g_pauseLock;
// Whichever of PauseOwnThreads and ClosePauseEvents runs first initializes g_pauseLock.
// PauseIfRequested takes the lock only after g_pausedOnce is set, which happens after that
// initialization.
std::once_flag g_pauseOnce;
std::atomic<bool> g_pausedOnce{false};
// Manual-reset events that are reset to hold threads and set to let them go. The main thread waits
// on g_mainHold, and listed threads wait on g_otherHold.
HANDLE g_mainHold = nullptr;
HANDLE g_otherHold = nullptr;
// Threads that PauseIfRequested holds. The list is rebuilt on each pause and emptied on each
// resume.
std::vector<uint32_t> g_pauseList;
std::atomic<bool> g_mainHeld{false};

}  // namespace

// With a base interval of 6000, ten misses report a freeze after about 60 s, and the interval
// becomes 9000. The next report then takes ten misses at 9000, about 90 s. Any answer restores the
// base interval and the count.
bool CountFreezeProbe(bool answered, int& misses, int32_t& interval, int32_t baseInterval) {
  if (answered) {
    misses = 0;
    interval = baseInterval;
    return false;
  }
  if (++misses < 10) return false;
  // Reported: the next report needs ten probes at half as long again.
  misses = 0;
  interval += interval / 2;
  return true;
}

bool StartFreezeWatch(int32_t freezeTimeout) {
  if (g_watchThread) return false;
  g_probeWindow = crashkit::ThreadMessageWindow();
  if (!g_probeWindow) return false;
  // The window and the message must exist before the thread starts, because its first round posts
  // at once.
  g_probeMessage = crashkit::AddThreadMsgHandler(ProbeAnswer, 0, 0);
  if (!g_probeMessage) return false;
  g_freezeTimeout = freezeTimeout;
  DWORD id = 0;
  g_watchThread = CreateThread(nullptr, 0, AntiFreezeThread, nullptr, 0, &id);
  if (!g_watchThread) {
    crashkit::RemoveThreadMsgHandler(ProbeAnswer, g_probeMessage, 0);
    return false;
  }
  g_watchThreadId = id;
  NameThreadEntry(id, "-");
  SetThreadPriority(g_watchThread, THREAD_PRIORITY_HIGHEST);
  return true;
}

void TellFreezeWatchOfBox(HWND box) {
  // The main thread's answer to this probe closes the box: the freeze is over.
  if (g_watchThread && g_probeWindow && g_probeMessage)
    PostMessageA(g_probeWindow, g_probeMessage, reinterpret_cast<WPARAM>(box), 0);
}

// The pause event is released first and the count goes back to -1, so a later start begins
// unpaused. The answer handler is removed before the thread ends, so no answers are posted to its
// id.
void StopFreezeWatch() {
  if (!g_watchThread) return;
  if (HANDLE pause = g_pauseEvent.exchange(nullptr)) CloseHandle(pause);
  g_pauseCount = -1;
  crashkit::RemoveThreadMsgHandler(ProbeAnswer, g_probeMessage, 0);
  TerminateThread(g_watchThread, 0);
  WaitForSingleObject(g_watchThread, INFINITE);
  CloseHandle(g_watchThread);
  g_watchThread = nullptr;
  StoreThreadEntry(g_watchThreadId, nullptr, "", 0, nullptr, "");
  g_watchThreadId = 0;
}

void HoldFreezeWatch(bool pause) {
  // Calls from the watchdog thread itself are ignored, for pause and resume alike, so the count
  // stays balanced. Both directions clear the misses, so time spent paused never adds up to a
  // freeze.
  if (!g_watchThread || GetCurrentThreadId() == g_watchThreadId) return;
  if (pause) {
    g_freezeMisses = 0;
    if (InterlockedIncrement(&g_pauseCount) == 0) g_pauseEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  } else {
    if (InterlockedDecrement(&g_pauseCount) < 0)
      if (HANDLE pauseEvent = g_pauseEvent.exchange(nullptr)) {
        SetEvent(pauseEvent);
        CloseHandle(pauseEvent);
      }
    g_freezeMisses = 0;
  }
}

int FreezeMisses() { return g_freezeMisses; }
void ResetFreezeMisses() { g_freezeMisses = 0; }

// --- pausing ----------------------------------------------------------------------

void PauseOwnThreads(bool pause, uint32_t spare) {
  std::call_once(g_pauseOnce, [] { InitializeCriticalSection(&g_pauseLock); });
  // From the first pause on, every message retrieval passes the pause point.
  if (pause && RunTimeHooksInstalled()) HookMessageRetrieval();
  // Stays set on resume too: from here on every pause point checks the list and the events.
  g_pausedOnce = true;
  EnterCriticalSection(&g_pauseLock);
  g_pauseList.clear();
  if (pause) {
    if (!g_mainHold) g_mainHold = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!g_otherHold) g_otherHold = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(g_mainHold);
    ResetEvent(g_otherHold);
    g_mainHeld = true;
    std::vector<uint32_t> ids;
    // The list leaves out the caller, the spare thread and threads not created by this module. The
    // main thread is left out as well, because it is held through g_mainHold instead.
    ProcessThreadIds(ids);
    const uint32_t self = GetCurrentThreadId(), main = MainThreadIdOfProcess();
    for (uint32_t id : ids)
      if (id != self && id != main && id != spare && IsOwnModuleThread(id)) g_pauseList.push_back(id);
  } else {
    g_mainHeld = false;
    SetEvent(g_mainHold);
    SetEvent(g_otherHold);
  }
  LeaveCriticalSection(&g_pauseLock);
  // The wParam 1 message only makes the main thread's receiver pass PauseIfRequested, so the main
  // thread reaches its hold or leaves it.
  if (HWND window = HandlerMessageWindow()) PostMessageA(window, HandlerMessageNumber(), 1, 0);
}

void ClosePauseEvents() {
  std::call_once(g_pauseOnce, [] { InitializeCriticalSection(&g_pauseLock); });
  EnterCriticalSection(&g_pauseLock);
  // Cleared before the events are set and closed, so new callers skip the waits. Threads already
  // waiting are released by the SetEvent calls.
  g_pausedOnce = false;
  g_mainHeld = false;
  g_pauseList.clear();
  for (HANDLE* event : {&g_mainHold, &g_otherHold})
    if (*event) {
      SetEvent(*event);
      CloseHandle(*event);
      *event = nullptr;
    }
  LeaveCriticalSection(&g_pauseLock);
}

void PauseIfRequested() {
  if (!g_pausedOnce) return;
  // The last error is kept, because this check runs inside message retrieval, and the caller may
  // read the error of its own call afterwards.
  const DWORD lastError = GetLastError();
  const uint32_t self = GetCurrentThreadId();
  if (self == MainThreadIdOfProcess()) {
    WaitForSingleObject(g_mainHold, INFINITE);
  } else {
    EnterCriticalSection(&g_pauseLock);
    const bool listed = std::find(g_pauseList.begin(), g_pauseList.end(), self) != g_pauseList.end();
    LeaveCriticalSection(&g_pauseLock);
    if (listed) WaitForSingleObject(g_otherHold, INFINITE);
  }
  SetLastError(lastError);
}

// Lets a held main thread run, for example so that it can answer NotifyHandlers' messages.
// HoldMainThread holds it again.
void ReleaseMainThread() {
  if (!g_mainHold) return;
  g_mainHeld = false;
  SetEvent(g_mainHold);
}

void HoldMainThread() {
  if (!g_mainHold) return;
  g_mainHeld = true;
  ResetEvent(g_mainHold);
  // The message sends the main thread to its pause point, so the new hold takes effect.
  if (HWND window = HandlerMessageWindow()) PostMessageA(window, HandlerMessageNumber(), 1, 0);
}

bool MainThreadHeld() { return g_mainHeld; }

bool IsOwnModuleThread(uint32_t threadId) {
  const void* creator = nullptr;
  // A thread counts as its own only when its creating address lies in a module that carries a
  // resource named "EXCEPT" of type "VED". Threads whose creator is unknown are never paused.
  ThreadLabel(threadId, true, &creator);
  if (!creator) return false;
  HMODULE module = nullptr;
  std::string fileName;
  if (!crashkit::ModuleFromAddress(creator, module, fileName)) return false;
  return FindResourceA(module, "EXCEPT", "VED") != nullptr;
}

}  // namespace crashreport
