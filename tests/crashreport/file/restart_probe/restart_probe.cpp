// Restarts itself through the reporter and, as its own successor, writes
// what it found of the hand-over into the file named on its command line.
//   restart_probe <result file> run    three exception times, then restart
//   restart_probe <result file> fail   the same with a start that fails
//   restart_probe <result file> auto   a failure whose settings restart the
//                                      program at once
// The successor sees the variable RESTART_PROBE_SUCCESSOR its predecessor set.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "../iat_patch.h"
#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "file/vedReportFile.h"

using namespace crashreport;

struct ERestartingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace {

// A failure reported as the program would: its settings restart the
// program, so this never returns.
int FailAndRestart() {
  OpenThreadNameBuffer();
  SetMainSettings(MakeModuleSettings(GetModuleHandleA(nullptr)));
  if (!StartHandlerThread()) return 4;
  try {
    throw ERestartingError("restart due");
  } catch (const std::exception& error) {
    CatchException(ckNormal, &error, nullptr, true, 0, 0, nullptr, eoShowException, nullptr, nullptr, nullptr);
  }
  std::printf("went on after the failure\n");
  return 5;
}

BOOL WINAPI FailingCreateProcessA(const char*, char*, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*, BOOL, DWORD, void*,
                                  const char*, STARTUPINFOA*, PROCESS_INFORMATION*) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}

std::string TimesText(const int64_t (&times)[10]) {
  std::string text;
  for (int64_t t : times) text += (text.empty() ? "" : ",") + std::to_string(t);
  return text;
}

// What the successor found: the record of its own section, whether the
// handle it was given is that section, and how the predecessor ended.
int ReadHandOver(const char* resultFile) {
  std::string result;
  const std::string name = RestartSectionName(GetCurrentProcessId());
  HANDLE section = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
  if (!section) {
    result = "no section " + name + "\n";
  } else {
    TRestartRecord record{};
    if (const void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, sizeof record)) {
      std::memcpy(&record, view, sizeof record);
      UnmapViewOfFile(view);
    }
    HANDLE given = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(record.section));
    const void* same = MapViewOfFile(given, FILE_MAP_READ, 0, 0, sizeof record);
    const bool handleOk = same && std::memcmp(same, &record, sizeof record) == 0;
    if (same) UnmapViewOfFile(same);
    CloseHandle(given);
    CloseHandle(section);
    DWORD exitCode = 0;
    if (HANDLE old = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, record.processId)) {
      WaitForSingleObject(old, 60000);
      GetExitCodeProcess(old, &exitCode);
      CloseHandle(old);
    }
    result = "predecessor " + std::to_string(record.processId) + " exit " + std::to_string(exitCode) +
             "\nhandle " + (handleOk ? "same section" : "wrong") + "\ntimes " + TimesText(record.times) + "\n";
  }
  if (FILE* out = std::fopen(resultFile, "wb")) {
    std::fputs(result.c_str(), out);
    std::fclose(out);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 3;
  char flag[8] = {};
  if (GetEnvironmentVariableA("RESTART_PROBE_SUCCESSOR", flag, sizeof flag)) return ReadHandOver(argv[1]);
  SetEnvironmentVariableA("RESTART_PROBE_SUCCESSOR", "1");
  if (std::strcmp(argv[2], "auto") == 0) return FailAndRestart();
  for (int64_t t : {1001, 1002, 1003}) RecordExceptionTime(t);
  static IatPatch* failing = nullptr;
  if (std::strcmp(argv[2], "fail") == 0)
    failing = new IatPatch("kernel32.dll", "CreateProcessA", reinterpret_cast<void*>(FailingCreateProcessA));
  std::printf("restarting%s\n", failing && !failing->Installed() ? " (hook missing)" : "");
  std::fflush(stdout);
  RestartProcess();
}
