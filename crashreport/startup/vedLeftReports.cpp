// Reports left behind: a process ended from outside while its exception box
// waited for an answer leaves its pending report file in the temporary
// folder (that report, and those of failures caught meanwhile that waited
// for their turn). The next start saves each such report as AutoSave would
// have saved it and removes its file.
#include <windows.h>

#include <string>
#include <vector>

#include "base/vedBase.h"
#include "file/vedReportFile.h"
#include "file/vedReportFileError.h"
#include "vedStartup.h"

namespace crashreport {
namespace {

// The most of a pending file that is read; a larger one is no report of ours.
const int64_t kPendingReadLimit = 64 * 1024 * 1024;

class OpenFile {
 public:
  explicit OpenFile(HANDLE handle) : handle_(handle) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (Valid()) CloseHandle(handle_);
  }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The pending files of processes that no longer run.
std::vector<std::string> LeftPendingFiles(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "pending report *.txt").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    uint32_t processId = 0;
    uint64_t created = 0;
    if (ParsePendingReportName(found.cFileName, processId, created) && !PendingReportOwnerRuns(processId, created))
      names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

// The whole file; false with the reason when it cannot be read.
bool ReadPendingFile(HANDLE file, std::string& text, std::string& why) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return why = ApiFailure("GetFileSizeEx"), false;
  if (size.QuadPart > kPendingReadLimit)
    return why = "it is larger than " + std::to_string(kPendingReadLimit) + " bytes", false;
  text.assign(static_cast<size_t>(size.QuadPart), '\0');
  size_t done = 0;
  while (done < text.size()) {
    DWORD got = 0;
    if (!ReadFile(file, &text[done], static_cast<DWORD>(text.size() - done), &got, nullptr))
      return why = ApiFailure("ReadFile"), false;
    if (got == 0) return why = "ReadFile ended early at byte " + std::to_string(done), false;
    done += got;
  }
  return true;
}

// Marks the open file to go when it is closed; false with the reason.
bool RemoveOnClose(HANDLE file, std::string& why) {
  FILE_DISPOSITION_INFO remove{TRUE};
  if (SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove)) return true;
  why = ApiFailure("SetFileInformationByHandle");
  return false;
}

// The reports a pending file holds, one after the other as in the report
// file: each begins with its "date/time" line.
std::vector<std::string> ReportsOfPendingFile(const std::string& text) {
  static const std::string boundary = std::string(kReportSeparator) + "date/time";
  std::vector<std::string> reports;
  size_t start = 0;
  for (size_t next; (next = text.find(boundary, start)) != std::string::npos; start = next + sizeof kReportSeparator - 1)
    reports.push_back(text.substr(start, next - start));
  reports.push_back(text.substr(start));
  return reports;
}

// Replaces the file's contents (held open for writing); false with the reason.
bool RewriteFile(HANDLE file, const std::string& text, std::string& why) {
  DWORD written = 0;
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return why = ApiFailure("SetFilePointer"), false;
  if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size())
    return why = ApiFailure("WriteFile"), false;
  if (!SetEndOfFile(file)) return why = ApiFailure("SetEndOfFile"), false;
  return true;
}

void SaveLeftPendingReport(const std::string& folder, const std::string& name, IMESettings* settings) {
  // Held alone from reading to removing: a program starting at the same
  // time skips the file instead of saving the report a second time.
  const OpenFile file(CreateFileA((folder + name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    // Gone, or held by a start that saves it now.
    const DWORD error = GetLastError();
    const std::string failure = ApiFailure("CreateFileA");
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_SHARING_VIOLATION)
      ReporterLog("the left pending report \"" + name + "\" stays: " + failure);
    return;
  }
  std::string text, why;
  if (!ReadPendingFile(file.get(), text, why))
    return ReporterLog("the left pending report \"" + name + "\" stays: " + why);
  if (text.empty()) {
    // Its process ended before it wrote anything into it.
    if (RemoveOnClose(file.get(), why)) ReporterLog("the left pending report \"" + name + "\" was empty and is removed");
    else ReporterLog("the empty left pending report \"" + name + "\" stays: " + why);
    return;
  }
  const std::vector<std::string> reports = ReportsOfPendingFile(text);
  const std::string target = AbsolutePath(ExpandReportFileName(settings));
  for (size_t saved = 0; saved < reports.size(); ++saved) {
    if (SaveReportToFile("", reports[saved], nullptr, true, settings)) continue;
    const std::string failure = LastReportFileError();
    if (saved == 0) return ReporterLog("the left pending report \"" + name + "\" stays: " + failure);
    // The reports saved already go from the file: the next start saves
    // only the others.
    std::string rest;
    for (size_t i = saved; i < reports.size(); ++i) rest += (rest.empty() ? "" : kReportSeparator) + reports[i];
    if (!RewriteFile(file.get(), rest, why))
      return ReporterLog("the left pending report \"" + name + "\" stays whole, though " + std::to_string(saved) +
                         " of its reports were saved to " + target + ": " + why);
    return ReporterLog("of the left pending report \"" + name + "\", " + std::to_string(saved) + " of " +
                       std::to_string(reports.size()) + " reports were saved to " + target + "; the others stay: " +
                       failure);
  }
  if (RemoveOnClose(file.get(), why))
    ReporterLog("the pending report \"" + name + "\" of an ended process is saved to " + target + " and removed");
  else
    ReporterLog("the pending report \"" + name + "\" of an ended process is saved to " + target +
                " but cannot be removed: " + why);
}

}  // namespace

void SaveLeftPendingReports(IMESettings* settings) {
  const std::string folder = TempFolder();
  if (folder.empty()) return ReporterLog("no temporary folder to look for left pending reports in");
  for (const std::string& name : LeftPendingFiles(folder)) SaveLeftPendingReport(folder, name, settings);
}

}  // namespace crashreport
