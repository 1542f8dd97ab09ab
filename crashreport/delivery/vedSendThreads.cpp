// The background sends of all exceptions: a send that still runs when its
// exception starts another, or goes away, keeps its handle here until it
// ends, so that a close or a restart can wait for every mail still going
// out instead of cutting it.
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

void WaitForSendThreads(HANDLE* slot) {
  if (slot && *slot) {
    WaitForSingleObject(*slot, INFINITE);
    CloseHandle(*slot);
    *slot = nullptr;
  }
  std::vector<HANDLE> kept;
  {
    std::lock_guard<std::mutex> hold(g_keptLock);
    kept.swap(g_kept);
  }
  for (HANDLE thread : kept) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

size_t KeptSendThreads() {
  std::lock_guard<std::mutex> hold(g_keptLock);
  return g_kept.size();
}

}  // namespace crashreport
