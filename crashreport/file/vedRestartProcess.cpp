// Restarting the program: a new instance with the same command line that
// finds the exception-time ring of this one in a named section, so that
// crashes are counted across restarts.
#include <windows.h>

#include <cstring>

#include "text/string_routines.h"
#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "vedReportFile.h"
#include "vedReportFileError.h"
#include "settings/vedSettingsStore.h"

namespace crashreport {

namespace {

const UINT kRestartExitCode = 2;

// Leaves the hand-over for the suspended successor; false (and why) when
// the section cannot be made. The section stays open until this process
// ends; the successor holds its own handle from then on.
bool HandOver(const PROCESS_INFORMATION& successor) {
  SECURITY_ATTRIBUTES attributes;
  SECURITY_DESCRIPTOR descriptor;
  NullDaclAttributes(attributes, descriptor);
  const std::string name = RestartSectionName(successor.dwProcessId);
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, sizeof(TRestartRecord),
                                      name.c_str());
  if (!section) return ReportFileFailure(ApiFailure("CreateFileMappingA") + " for " + name);
  void* view = MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(TRestartRecord));
  if (!view) return ReportFileFailure(ApiFailure("MapViewOfFile") + " for " + name);
  TRestartRecord record{};
  record.processId = GetCurrentProcessId();
  HANDLE duplicate = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), section, successor.hProcess, &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
    record.section = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(duplicate));
  else
    ReportFileFailure(ApiFailure("DuplicateHandle") + " for " + name);
  ExceptionTimes(record.times);
  std::memcpy(view, &record, sizeof record);
  UnmapViewOfFile(view);
  return true;
}

}  // namespace

std::string RestartSectionName(uint32_t processId) {
  return "vedUdivezRestart" + crashkit::CardinalToHexPadded(processId, 1, '0');
}

void RestartProcess() {
  ClearReportFileFailure();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION successor{};
  std::string commandLine = GetCommandLineA();
  if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                     &startup, &successor)) {
    HandOver(successor);
    if (ResumeThread(successor.hThread) == static_cast<DWORD>(-1)) {
      // A successor that cannot run would never end: it goes, and we say so.
      const std::string why = ApiFailure("ResumeThread");
      TerminateProcess(successor.hProcess, kRestartExitCode);
      ReportFileFailure(why);
      ReporterLog("the program could not be restarted (" + why + "); it ends with exit code 2");
    }
    CloseHandle(successor.hThread);
    CloseHandle(successor.hProcess);
  } else {
    const std::string why = ApiFailure("CreateProcessA");
    ReportFileFailure(why + " for " + commandLine);
    // Said in the log only: a box would wait for a click, and an automatic
    // restart has nobody to click it. The end comes whatever happened.
    ReporterLog("the program could not be restarted (" + why + " for " + commandLine + "); it ends with exit code 2");
  }
  SaveWaitingRequests();
  DropPendingReport();
  TerminateProcess(GetCurrentProcess(), kRestartExitCode);
  ExitProcess(kRestartExitCode);
}

}  // namespace crashreport
