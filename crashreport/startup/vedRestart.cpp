// Taking over from the instance that restarted the program: it leaves its
// process id, a handle for this process and its ring of exception times in
// the section "vedUdivezRestart$<this process's id>".
#include <windows.h>

#include <cstring>
#include <string>

#include "base/vedBase.h"
#include "file/vedReportFile.h"
#include "vedStartup.h"

namespace crashreport {
bool TakeOverRestart() {
  const std::string name = RestartSectionName(GetCurrentProcessId());
  HANDLE section = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
  if (!section) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND)
      ReporterLog("restart hand-over: OpenFileMapping failed (error " + std::to_string(GetLastError()) + ")");
    return false;
  }
  const void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, sizeof(TRestartRecord));
  if (!view) {
    ReporterLog("restart hand-over: MapViewOfFile failed (error " + std::to_string(GetLastError()) + ")");
    CloseHandle(section);
    return false;
  }
  TRestartRecord handOver;
  std::memcpy(&handOver, view, sizeof handOver);
  HANDLE given = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handOver.section));
  if (given && given != section && !CloseHandle(given))
    ReporterLog("restart hand-over: CloseHandle failed (error " + std::to_string(GetLastError()) + ")");
  // The old instance may still be finishing its report; it has a bounded
  // time to end, so a hung one cannot hold this start forever.
  if (HANDLE old = OpenProcess(SYNCHRONIZE, FALSE, handOver.processId)) {
    if (WaitForSingleObject(old, kRestartWaitMs) == WAIT_TIMEOUT)
      ReporterLog("restart hand-over: the previous instance still runs after " + std::to_string(kRestartWaitMs / 1000) +
          " s; starting anyway");
    CloseHandle(old);
  }
  // Oldest first, so the ring reads newest first as it did there.
  ClearExceptionTimes();
  for (int i = 9; i >= 0; --i) RecordExceptionTime(handOver.times[i]);
  UnmapViewOfFile(view);
  CloseHandle(section);
  return true;
}

}  // namespace crashreport
