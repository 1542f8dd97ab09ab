// The bug report file (naming it, saving into it with repeats folded into a
// count and a size cap), printing a report, and restarting the program.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "settings/vedSettings.h"

namespace crashreport {

// Saves the report into the report file: the given name, else the
// "BugRepFile" setting (made absolute without the dialog, else offered in
// the save dialog). Earlier reports are kept ("AppendBugReps"), an earlier
// copy of the same failure is replaced by the new report with a "count"
// line, and the file is kept under "BugRepFileSize". The file is changed in
// one write or not at all: on any failure the old file stays as it was and
// the result is false (the reason in LastReportFileError). settings may be
// nil (the main settings); when it is an exception and the save is the
// automatic one (no name, no dialog), its saved flag is set.
bool SaveReportToFile(const std::string& fileName, const std::string& report, HWND owner, bool noDialog,
                      IMESettings* settings);
// Prints the report on a printer the user picks. False when nothing was
// printed: cancelled, blocked, or a failure (the reason in
// LastReportFileError).
bool PrintReport(const std::string& report, HWND owner, IMESettings* settings);
// Starts the program again with its command line, hands the new instance
// the exception-time ring and ends this process with exit code 2. A start
// that fails is said in the reporter's log (and LastReportFileError) before
// the process ends all the same; no box waits for a click.
[[noreturn]] void RestartProcess();

// Why the calling thread's last save, print or restart failed; empty when
// it did not.
std::string LastReportFileError();

// "BugRepFile" with %appname% and %modname% replaced (any letter case).
std::string ExpandReportFileName(IMESettings* settings);
// Creates the file's folder and its missing parents; true when it exists.
bool EnsureFolderExists(const std::string& filePath);
// The value of the report's first header line of that name (a line that
// starts after CR LF); empty when the first such line belongs to a longer
// name or there is none.
std::string HeaderValue(const std::string& report, const std::string& name);
bool SameHeaderValue(const std::string& reportA, const std::string& reportB, const std::string& name);
// Puts a line "newName: value" after the line of existingName, with its
// colon in the same column; nothing without that line or its colon.
void InsertHeaderLine(std::string& report, const std::string& newName, const std::string& existingName,
                      const std::string& value);
// The trimmed text after the colon of the line "name ...".
std::string ReportHeaderField(const std::string& report, const std::string& name);
// The user's desktop folder, else the executable's folder; with a trailing
// backslash.
std::string DesktopFolder();

// The hand-over a restarting instance leaves for its successor in the
// page-file section RestartSectionName(successor's process id).
struct TRestartRecord {
  uint32_t processId;   // the ending instance
  uint32_t section;     // the section's handle, duplicated into the successor
  int64_t times[10];    // the exception-time ring, newest first, 0 empty
};
static_assert(sizeof(TRestartRecord) == 88, "the restart record is 88 bytes");
// "vedUdivezRestart$1234" for process id 0x1234.
std::string RestartSectionName(uint32_t processId);

}  // namespace crashreport
