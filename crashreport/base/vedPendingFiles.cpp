// The names of pending report files and whether the process that wrote one
// still runs. Several processes of a program share its temporary folder, so
// each pending file carries its process's id and creation time: an id alone
// may belong to a later process by then.
#include <windows.h>

#include <cstdio>

#include "vedBase.h"

namespace crashreport {
namespace {

const char kPendingPrefix[] = "pending report ";
const size_t kPendingPrefixLength = sizeof kPendingPrefix - 1;
const char kPendingExtension[] = ".txt";
const size_t kTimeDigits = 16;

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }
bool IsLowerHex(char c) { return IsDecimal(c) || (c >= 'a' && c <= 'f'); }

}  // namespace

uint64_t ProcessCreationTime(HANDLE process) {
  FILETIME created{}, ended{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::string PendingReportName(uint32_t processId, uint64_t created) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%lu %08lx%08lx%s", kPendingPrefix, static_cast<unsigned long>(processId),
                static_cast<unsigned long>(created >> 32), static_cast<unsigned long>(created & 0xFFFFFFFFu),
                kPendingExtension);
  return name;
}

std::string OwnPendingReportName() {
  static const std::string name =
      PendingReportName(GetCurrentProcessId(), ProcessCreationTime(GetCurrentProcess()));
  return name;
}

bool ParsePendingReportName(const std::string& name, uint32_t& processId, uint64_t& created) {
  if (name.compare(0, kPendingPrefixLength, kPendingPrefix) != 0) return false;
  size_t at = kPendingPrefixLength;
  uint64_t id = 0;
  const size_t idStart = at;
  for (; at < name.size() && IsDecimal(name[at]) && at - idStart < 10; ++at) id = id * 10 + (name[at] - '0');
  if (at == idStart || id > 0xFFFFFFFFu || at >= name.size() || name[at] != ' ') return false;
  ++at;
  if (name.size() != at + kTimeDigits + sizeof kPendingExtension - 1 ||
      name.compare(at + kTimeDigits, std::string::npos, kPendingExtension) != 0)
    return false;
  uint64_t time = 0;
  for (size_t end = at + kTimeDigits; at < end; ++at) {
    const char c = name[at];
    if (!IsLowerHex(c)) return false;
    time = time * 16 + static_cast<uint64_t>(IsDecimal(c) ? c - '0' : c - 'a' + 10);
  }
  processId = static_cast<uint32_t>(id);
  created = time;
  return true;
}

bool PendingReportOwnerRuns(uint32_t processId, uint64_t created) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId);
  if (!process) {
    const DWORD error = GetLastError();
    // No process has that id any more. Any other failure (a process of
    // another user, say) cannot tell, and counts as running.
    if (error == ERROR_INVALID_PARAMETER) return false;
    ReporterLog("whether process " + std::to_string(processId) + " runs cannot be told: OpenProcess failed, error " +
                std::to_string(error));
    return true;
  }
  const uint64_t started = ProcessCreationTime(process);
  const DWORD timesError = GetLastError();
  // An ended process someone still holds a handle to keeps its id and time.
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  if (ended) return false;
  if (started == 0) {
    ReporterLog("whether process " + std::to_string(processId) +
                " is the one that wrote its pending report cannot be told: GetProcessTimes failed, error " +
                std::to_string(timesError));
    return true;
  }
  // The same id on a process started at another time: a later one.
  return started == created;
}

}  // namespace crashreport
