// The background sends of all exceptions: a send that still runs when its
// exception starts another, or goes away, keeps its handle here until it
// ends, so that a close or a restart can wait for every mail still going
// out instead of cutting it (never longer than a send may take).
#include <windows.h>

#include <vector>

#include "base/vedBase.h"
#include "base/vedRunningThreads.h"
#include "vedDelivery.h"

namespace crashreport {

namespace {

TRunningThreads g_kept;  // sends still running when their slot was reused

}  // namespace

void ReleaseSendThreadSlot(HANDLE* slot) {
  if (!slot || !*slot) return;
  HANDLE thread = *slot;
  *slot = nullptr;
  if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) {
    CloseHandle(thread);
    thread = nullptr;
  } else {
    ReporterLog("an earlier send still runs; it is kept until it ends");
  }
  g_kept.Keep(thread);  // also closes the handles of kept sends that have ended
}

bool WaitForSendThreads(HANDLE* slot) {
  std::vector<HANDLE> sends;
  if (slot && *slot) {
    sends.push_back(*slot);
    *slot = nullptr;
  }
  const std::vector<HANDLE> kept = g_kept.TakeAll();
  sends.insert(sends.end(), kept.begin(), kept.end());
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

size_t KeptSendThreads() { return g_kept.Count(); }

}  // namespace crashreport
