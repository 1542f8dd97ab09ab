// The background sends of all exceptions: a send that still runs when its
// exception starts another, or goes away, keeps its handle here until it
// ends, so that a close or a restart can wait for every mail still going
// out instead of cutting it (never longer than a send may take).
#include <windows.h>

#include <mutex>
#include <vector>

#include "base/vedBase.h"
#include "vedDelivery.h"

namespace crashreport {

namespace {

std::mutex g_keptLock;
std::vector<HANDLE> g_kept;  // sends still running when their slot was reused

// Closes the handles of kept sends that have ended.
void DropEndedSends() {
  std::lock_guard<std::mutex> hold(g_keptLock);
  for (auto it = g_kept.begin(); it != g_kept.end();) {
    if (WaitForSingleObject(*it, 0) == WAIT_OBJECT_0) {
      CloseHandle(*it);
      it = g_kept.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

void ReleaseSendThreadSlot(HANDLE* slot) {
  if (!slot || !*slot) return;
  HANDLE thread = *slot;
  *slot = nullptr;
  if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) {
    CloseHandle(thread);
  } else {
    ReporterLog("an earlier send still runs; it is kept until it ends");
    std::lock_guard<std::mutex> hold(g_keptLock);
    g_kept.push_back(thread);
  }
  DropEndedSends();
}

bool WaitForSendThreads(HANDLE* slot) {
  std::vector<HANDLE> sends;
  if (slot && *slot) {
    sends.push_back(*slot);
    *slot = nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(g_keptLock);
    sends.insert(sends.end(), g_kept.begin(), g_kept.end());
    g_kept.clear();
  }
  const DWORD started = GetTickCount();
  bool allEnded = true;
  for (HANDLE thread : sends) {
    const DWORD spent = GetTickCount() - started;
    const DWORD left = spent >= kSendThreadsWaitMs ? 0 : kSendThreadsWaitMs - spent;
    if (WaitForSingleObject(thread, left) != WAIT_OBJECT_0) allEnded = false;
    CloseHandle(thread);
  }
  if (!allEnded)
    ReporterLog("a send still ran " + std::to_string(kSendThreadsWaitMs / 1000) +
                " seconds after the program began to end; the program ends without it");
  return allEnded;
}

size_t KeptSendThreads() {
  std::lock_guard<std::mutex> hold(g_keptLock);
  return g_kept.size();
}

}  // namespace crashreport
