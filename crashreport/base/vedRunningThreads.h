// A list of threads still running that someone will wait for later (a
// close, a restart, the program's end): ended threads' handles are closed
// as new ones come, and whoever waits takes the whole list at once.
#pragma once

#include <windows.h>

#include <mutex>
#include <vector>

namespace crashreport {

class TRunningThreads {
 public:
  // Keeps the thread's handle (owned from now on; none when null) and
  // closes those of kept threads that have ended.
  void Keep(HANDLE thread);
  // The kept handles, the caller's to wait for and close; the list is empty
  // afterwards.
  std::vector<HANDLE> TakeAll();
  size_t Count();

 private:
  std::mutex lock_;
  std::vector<HANDLE> threads_;
};

}  // namespace crashreport
