// The automatic actions of a report the user went on from, finished on a
// thread of their own: the handler thread goes on to the next failure at
// once instead of waiting for the report's completion (the stacks of every
// thread) and its save. A close, a restart and the program's end wait for
// them, so no report is lost.
#include <windows.h>

#include <vector>

#include "base/vedBase.h"
#include "base/vedRunningThreads.h"
#include "vedCatch.h"

namespace crashreport {
namespace {

TRunningThreads g_finishing;

DWORD WINAPI FinishingThread(void* parameter) {
  auto* exception = static_cast<IMEException*>(parameter);
  try {
    FinishAutoActions(exception, false);
  } catch (...) {
    ReporterLog("finishing a report in the background failed");
  }
  exception->Release();
  return 0;
}

}  // namespace

void FinishInBackground(IMEException* exception) {
  exception->AddRef();
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, FinishingThread, exception, CREATE_SUSPENDED, &id);
  if (!thread) {
    ReporterLog("no thread to finish a report in the background: CreateThread failed, error " +
                std::to_string(GetLastError()));
    exception->Release();
    FinishAutoActions(exception, false);
    return;
  }
  NameThreadEntry(id, "-");
  g_finishing.Keep(thread);
  ResumeThread(thread);
}

void WaitForFinishingReports() {
  for (HANDLE thread : g_finishing.TakeAll()) {
    if (GetThreadId(thread) != GetCurrentThreadId()) WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

}  // namespace crashreport
