/*
 * Keep first polls each held handle with a zero wait, closing and dropping those whose threads
 * have ended, and then adds the new one under the same lock. TakeAll swaps the whole list out in
 * one locked step.
 */
#include "base/vedRunningThreads.h"

namespace crashreport {

void TRunningThreads::Keep(HANDLE thread) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (WaitForSingleObject(*it, 0) == WAIT_OBJECT_0) {
      CloseHandle(*it);
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  if (thread) threads_.push_back(thread);
}

std::vector<HANDLE> TRunningThreads::TakeAll() {
  std::vector<HANDLE> taken;
  std::lock_guard<std::mutex> hold(lock_);
  taken.swap(threads_);
  return taken;
}

size_t TRunningThreads::Count() {
  std::lock_guard<std::mutex> hold(lock_);
  return threads_.size();
}

}  // namespace crashreport
