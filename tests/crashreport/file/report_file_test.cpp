// The bug report file: header lines, repeats folded into a count, the size
// cap, the file name's placeholders, and writes that fail (made to fail
// through this program's own import table) leaving the old file as it was.
#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "iat_patch.h"
#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "report/vedException.h"
#include "file/vedReportFile.h"
#include "file/vedReportNow.h"

namespace crashreport {
namespace {

// A report in the layout of the reporter's own: padded header, sections.
struct ReportSpec {
  // Three checksums; RepeatRules expects definition 0 to compare only the first, definition 1 the
  // first two, and definition 2 all three.
  std::string crc = "$11111111, $22222222, $33333333";
  std::string exceptionClass = "EAccessViolation";
  std::string version = "1.2.0.0";
  // Without a version, RepeatRules expects this value to decide: the same time folds, another time
  // does not.
  std::string execTime = "2026-12-01, 10:00";
  std::string body = "main thread ($1a2c):\r\n0040a1b2 +012 Tonwick.exe main 12 +3 Run";
  // This is the date/time value, changed per save so a test can tell which copy of a folded
  // failure stayed in the file.
  std::string stamp = "2026-12-12, 20:00:00, 1ms";
};

// Pads the name to 19 columns: "date/time" (9 chars) gets 10 spaces, giving "date/time          :
// value\r\n", the prefix the tests count.
std::string Line(const std::string& name, const std::string& value) {
  return name + std::string(19 - name.size(), ' ') + ": " + value + "\r\n";
}

// Header lines come in a fixed order; an empty exception class leaves that line out, as a freeze
// report does. A blank line comes before the body, and no trailing separator is added; the tests
// expect the saved file to add "\r\n\r\n" after each report.
std::string MakeReport(const ReportSpec& spec) {
  std::string text = Line("date/time", spec.stamp) + Line("computer name", "HOST") + Line("executable", "Tonwick.exe") +
                     Line("exec. date/time", spec.execTime) + Line("version", spec.version) +
                     Line("callstack crc", spec.crc) + Line("exception number", "1");
  if (!spec.exceptionClass.empty()) text += Line("exception class", spec.exceptionClass);
  return text + Line("exception message", "Access violation.") + "\r\n" + spec.body;
}

// The file is read in binary, so CRLF pairs stay as written; a missing file gives "".
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The temporary stream closes at the end of the statement, so the data is on disk before the next
// step reads or saves.
void WriteWhole(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// The search resumes one character after each hit, so overlapping matches count: "aa" in "aaa"
// gives 2.
int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ReportFile : public ::testing::Test {
 protected:
  // Each test starts from appending with no size cap (0) and folding on for exceptions (definition
  // 1) and freezes (definition 2).
  void SetUp() override {
    settings_ = FindMainSettings();
    ASSERT_TRUE(settings_ && settings_->SettingsUsable());
    settings_->SetAppendBugReps(true);
    settings_->SetBugRepFileSize(0);
    settings_->SetNoDupExcepts(true);
    settings_->SetNoDupFreezes(true);
    settings_->SetDupExceptDef(1);
    settings_->SetDupFreezeDef(2);
    settings_->SetBugRepFile("bugreport.txt");
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    // The process id in the folder name keeps concurrent runs of the tests apart.
    folder_ = std::string(temp) + "report_file_test." + std::to_string(GetCurrentProcessId()) + "\\";
    ASSERT_TRUE(EnsureFolderExists(folder_ + "x"));
    path_ = folder_ + "bugreport.txt";
    DeleteFileA(path_.c_str());
  }
  void TearDown() override { DeleteFileA(path_.c_str()); }

  // A given path and true save without asking. The other tests pass an empty path with true to use
  // the expanded file name setting, and false to get the save dialog.
  bool Save(const std::string& report) { return SaveReportToFile(path_, report, nullptr, true, settings_.get()); }

  NVRef<IMEModuleSettings> settings_;
  std::string folder_;
  std::string path_;
};

TEST(ReportHeader, ValuesAndInsertedLines) {
  const std::string report = MakeReport({});
  EXPECT_EQ(HeaderValue(report, "callstack crc"), "$11111111, $22222222, $33333333");
  EXPECT_EQ(HeaderValue(report, "version"), "1.2.0.0");
  // The first line of that start belongs to a longer name: no value.
  EXPECT_EQ(HeaderValue(report, "exec"), "");
  // A fresh report has no count line; it only appears once a repeat is folded.
  EXPECT_EQ(HeaderValue(report, "count"), "");
  EXPECT_EQ(ReportHeaderField(report, "exception message"), "Access violation.");

  std::string counted = report;
  // The count line is expected directly after the callstack crc line.
  InsertHeaderLine(counted, "count", "callstack crc", "7");
  EXPECT_NE(counted.find(Line("callstack crc", "$11111111, $22222222, $33333333") + Line("count", "7")),
            std::string::npos);
  EXPECT_EQ(HeaderValue(counted, "count"), "7");
  std::string unchanged = report;
  // An anchor that is not in the text leaves the report unchanged.
  InsertHeaderLine(unchanged, "count", "no such line", "7");
  EXPECT_EQ(unchanged, report);
}

TEST_F(ReportFile, SameFailureThreeTimesKeepsOneCopyWithItsCount) {
  ReportSpec other;
  other.crc = "$99999999, $88888888, $77777777";
  // A different failure is saved first, so the test also checks that folding keeps the other
  // report in its place.
  ASSERT_TRUE(Save(MakeReport(other)));
  for (const char* stamp : {"20:00", "20:01", "20:02"}) {
    ReportSpec spec;
    spec.stamp = stamp;
    ASSERT_TRUE(Save(MakeReport(spec))) << LastReportFileError();
  }
  const std::string file = ReadWhole(path_);
  // There are two headers: the other failure and one copy of the three repeats.
  EXPECT_EQ(CountOf(file, "date/time          : "), 2);
  EXPECT_EQ(file.find("date/time          : 20:00"), std::string::npos);
  EXPECT_EQ(file.find("date/time          : 20:01"), std::string::npos);
  // The other failure first, then the newest copy with its count.
  ReportSpec newest;
  newest.stamp = "20:02";
  std::string expected = MakeReport(newest);
  InsertHeaderLine(expected, "count", "callstack crc", "3");
  EXPECT_EQ(file, MakeReport(other) + "\r\n\r\n" + expected + "\r\n\r\n");
}

// What makes two reports the same failure.
TEST_F(ReportFile, RepeatRules) {
  // Each case saves two reports that share everything except the checksums and stamp, and, where
  // secondTime is set, the exec. date/time.
  struct Case {
    const char* what;
    int32_t dupExceptDef;
    bool noDupExcepts;
    std::string secondCrc;
    std::string oldVersion;   // of the first report
    std::string secondTime;   // exec. date/time of the second
    bool folded;
  } cases[] = {
      {"first checksum only, definition 0", 0, true, "$11111111, $00000000, $00000000", "1.2.0.0", "", true},
      {"first checksum only, definition 2", 2, true, "$11111111, $00000000, $00000000", "1.2.0.0", "", false},
      {"all three, definition 2", 2, true, "$11111111, $22222222, $33333333", "1.2.0.0", "", true},
      {"first two, definition 1", 1, true, "$11111111, $22222222, $00000000", "1.2.0.0", "", true},
      {"first only, definition 1", 1, true, "$11111111, $00000000, $33333333", "1.2.0.0", "", false},
      {"folding off", 1, false, "$11111111, $22222222, $33333333", "1.2.0.0", "", false},
      {"no version, same file time", 1, true, "$11111111, $22222222, $33333333", "", "", true},
      {"no version, other file time", 1, true, "$11111111, $22222222, $33333333", "", "2026-12-02, 09:00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is removed so each case starts from an empty file.
    DeleteFileA(path_.c_str());
    settings_->SetDupExceptDef(c.dupExceptDef);
    settings_->SetNoDupExcepts(c.noDupExcepts);
    ReportSpec first;
    first.version = c.oldVersion;
    ReportSpec second = first;
    second.crc = c.secondCrc;
    second.stamp = "second";
    if (!c.secondTime.empty()) second.execTime = c.secondTime;
    ASSERT_TRUE(Save(MakeReport(first)));
    ASSERT_TRUE(Save(MakeReport(second)));
    const std::string file = ReadWhole(path_);
    EXPECT_EQ(CountOf(file, "date/time          : "), c.folded ? 1 : 2);
    EXPECT_EQ(HeaderValue(file, "count"), c.folded ? "2" : "");
  }
}

// Exception folding is off, so only the freeze rule can fold these reports, which have no
// exception class line.
TEST_F(ReportFile, FreezeReportsFollowTheirOwnRule) {
  settings_->SetNoDupExcepts(false);
  ReportSpec freeze;
  freeze.exceptionClass = "";
  ASSERT_TRUE(Save(MakeReport(freeze)));
  ASSERT_TRUE(Save(MakeReport(freeze)));
  EXPECT_EQ(HeaderValue(ReadWhole(path_), "count"), "2");
  // With freeze folding off, the third copy is appended next to the folded one (count 2), giving
  // two headers.
  settings_->SetNoDupFreezes(false);
  ASSERT_TRUE(Save(MakeReport(freeze)));
  EXPECT_EQ(CountOf(ReadWhole(path_), "date/time          : "), 2);
}

// The old file holds two reports; the test expects the new one to replace them rather than fold
// into them.
TEST_F(ReportFile, WithoutAppendingOnlyTheNewestReportStays) {
  settings_->SetAppendBugReps(false);
  ReportSpec old, other;
  other.crc = "$99999999, $88888888, $77777777";
  WriteWhole(path_, MakeReport(old) + "\r\n\r\n" + MakeReport(old) + "\r\n\r\n");
  ASSERT_TRUE(Save(MakeReport(other))) << LastReportFileError();
  EXPECT_EQ(ReadWhole(path_), MakeReport(other) + "\r\n\r\n");
}

// Old reports of a given size each, all different failures.
std::vector<std::string> Reports(const std::vector<size_t>& sizes) {
  std::vector<std::string> reports;
  for (size_t i = 0; i < sizes.size(); ++i) {
    ReportSpec spec;
    // Each report gets its own first checksum ("$aaaaaaaa", "$bbbbbbbb", ...), so none folds with
    // another or with the fresh "$zzzzzzzz" report.
    spec.crc = "$" + std::string(8, static_cast<char>('a' + i)) + ", $22222222, $33333333";
    std::string text = MakeReport(spec);
    // The 'x' padding plus the 4-byte separator makes each report exactly sizes[i] bytes, so each
    // size must exceed the report text plus 4.
    text += std::string(sizes[i] - 4 - text.size(), 'x') + "\r\n\r\n";
    reports.push_back(text);
  }
  return reports;
}

TEST_F(ReportFile, SizeCapKeepsTheNewestReports) {
  struct Case {
    const char* what;
    std::vector<size_t> sizes;
    // This is the index of the oldest old report expected to remain after the save.
    size_t firstKept;
  } cases[] = {
      // 120000 bytes over a cap of 100000: what stays is below 75000.
      {"twelve of 10000", std::vector<size_t>(12, 10000), 5},
      {"one of 80000 after one of 40000", {40000, 80000}, 0},
  };
  // Dropping five of twelve 10000-byte reports leaves 70000, and dropping four would leave 80000.
  // In the second case nothing is expected to be dropped, so that file stays at 120000 plus the
  // new report.
  settings_->SetBugRepFileSize(100000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> old = Reports(c.sizes);
    std::string all;
    for (const std::string& r : old) all += r;
    ASSERT_EQ(all.size(), 120000u);
    WriteWhole(path_, all);
    ReportSpec fresh;
    fresh.crc = "$zzzzzzzz, $22222222, $33333333";
    ASSERT_TRUE(Save(MakeReport(fresh))) << LastReportFileError();
    std::string expected;
    for (size_t i = c.firstKept; i < old.size(); ++i) expected += old[i];
    const std::string file = ReadWhole(path_);
    // The size is compared first for a readable failure; the full comparison uses EXPECT_TRUE so
    // gtest does not print the strings, which are over 100000 bytes.
    EXPECT_EQ(file.size(), expected.size() + MakeReport(fresh).size() + 4);
    EXPECT_TRUE(file == expected + MakeReport(fresh) + "\r\n\r\n");
  }
}

// A file far beyond what is read at once still comes down under the cap.
TEST_F(ReportFile, AHugeFileIsCutFromItsEnd) {
  // Copies of old[0] fill the first 70 MiB, followed by old[1] to old[9]; the test expects the
  // 70000 bytes of old[3] to old[9] to remain, with the new report after them.
  settings_->SetBugRepFileSize(100000);
  const std::vector<std::string> old = Reports(std::vector<size_t>(10, 10000));
  std::string all;
  while (all.size() < 70u * 1024 * 1024) all += old[0];
  for (size_t i = 1; i < old.size(); ++i) all += old[i];
  WriteWhole(path_, all);
  all.clear();
  ReportSpec fresh;
  fresh.crc = "$zzzzzzzz, $22222222, $33333333";
  ASSERT_TRUE(Save(MakeReport(fresh))) << LastReportFileError();
  std::string expected;
  for (size_t i = 3; i < old.size(); ++i) expected += old[i];
  EXPECT_TRUE(ReadWhole(path_) == expected + MakeReport(fresh) + "\r\n\r\n");
}

TEST_F(ReportFile, PlaceholdersInTheFileName) {
  settings_->SetBugRepFile("%AppName%-%modname%.txt");
  const std::string name = ExpandReportFileName(settings_.get());
  // Both placeholder spellings are expected to become the test executable's name without its
  // extension.
  EXPECT_EQ(name, "report_file_tests-report_file_tests.txt");
  const std::string expected = FolderPart(ModuleFileName(nullptr)) + name;
  DeleteFileA(expected.c_str());
  // An empty path with a relative setting is expected to put the file in the executable's folder.
  ASSERT_TRUE(SaveReportToFile("", MakeReport({}), nullptr, true, settings_.get())) << LastReportFileError();
  EXPECT_EQ(ReadWhole(expected), MakeReport({}) + "\r\n\r\n");
  DeleteFileA(expected.c_str());

  // Other variables stay as they are: a time would put ":" into the name.
  settings_->SetBugRepFile(folder_ + "%appname% %time% %date%.txt");
  ASSERT_TRUE(SaveReportToFile("", MakeReport({}), nullptr, true, settings_.get())) << LastReportFileError();
  EXPECT_EQ(ReadWhole(folder_ + "report_file_tests %time% %date%.txt"), MakeReport({}) + "\r\n\r\n");
  DeleteFileA((folder_ + "report_file_tests %time% %date%.txt").c_str());

  const std::string deeper = folder_ + "new\\deeper\\report_file_tests.txt";
  DeleteFileA(deeper.c_str());
  // Both folders are new, and the test expects the save to create them.
  settings_->SetBugRepFile(folder_.substr(0, folder_.size() - 1) + "\\new\\deeper\\%appname%.txt");
  ASSERT_TRUE(SaveReportToFile("", MakeReport({}), nullptr, true, settings_.get())) << LastReportFileError();
  EXPECT_EQ(ReadWhole(deeper), MakeReport({}) + "\r\n\r\n");
  DeleteFileA(deeper.c_str());
}

// --- failing writes ----------------------------------------------------------

enum class Fault { None, WriteFails, WriteHalfThenFails, EndFails, MoveFails };
// FailingWriteFile reads this to choose between failing at once and writing half before it fails.
Fault g_fault = Fault::None;
// This gives the replacement its way to the real WriteFile while the patch is in place.
IatPatch* g_writePatch = nullptr;

BOOL WINAPI FailingWriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, OVERLAPPED* overlapped) {
  // Half the bytes really reach the file before the failure with ERROR_DISK_FULL (112); a size of
  // 1 takes the other branch and writes nothing.
  if (g_fault == Fault::WriteHalfThenFails && size > 1) {
    auto real = reinterpret_cast<decltype(&WriteFile)>(g_writePatch->Original());
    real(file, data, size / 2, written, overlapped);
  } else if (written) {
    *written = 0;
  }
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}
BOOL WINAPI FailingSetEndOfFile(HANDLE) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
BOOL WINAPI FailingMoveFileExA(const char*, const char*, DWORD) {
  SetLastError(ERROR_SHARING_VIOLATION);
  return FALSE;
}

TEST_F(ReportFile, FailedWritesKeepTheOldFileAndSaySo) {
  struct Case {
    const char* what;
    bool repeat;  // the new report folds an old one: the file is rewritten
    bool writeFails, writeHalf, endFails, moveFails;
    const char* reason;
  } cases[] = {
      {"append, write fails", false, true, false, false, false, "WriteFile failed: error 112"},
      {"append, half written", false, true, true, false, false, "WriteFile failed: error 112"},
      {"append, half written, cutting fails", false, true, true, true, false, "SetEndOfFile failed: error 5"},
      {"rewrite, write fails", true, true, false, false, false, "WriteFile failed: error 112"},
      {"rewrite, replacing fails", true, false, false, false, true, "MoveFileExA failed: error 32"},
  };
  ReportSpec other;
  other.crc = "$99999999, $88888888, $77777777";
  // There are two different failures; the default checksums of `fresh` match the first of them, so
  // a repeat case must rewrite the file.
  const std::string before = MakeReport({}) + "\r\n\r\n" + MakeReport(other) + "\r\n\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWhole(path_, before);
    ReportSpec fresh;
    if (!c.repeat) fresh.crc = "$12345678, $22222222, $33333333";
    bool saved;
    {
      g_fault = c.writeHalf ? Fault::WriteHalfThenFails : Fault::WriteFails;
      // The patches live only in this block, so the import table is restored before the file is
      // read back below.
      std::optional<IatPatch> write, end, move;
      if (c.writeFails) write.emplace("kernel32.dll", "WriteFile", reinterpret_cast<void*>(FailingWriteFile));
      if (c.endFails) end.emplace("kernel32.dll", "SetEndOfFile", reinterpret_cast<void*>(FailingSetEndOfFile));
      if (c.moveFails) move.emplace("kernel32.dll", "MoveFileExA", reinterpret_cast<void*>(FailingMoveFileExA));
      // A patch that could not be placed would let the save succeed for the wrong reason, so the
      // case stops there.
      for (auto* patch : {&write, &end, &move}) ASSERT_TRUE(!*patch || (*patch)->Installed());
      g_writePatch = write ? &*write : nullptr;
      saved = Save(MakeReport(fresh));
    }
    EXPECT_FALSE(saved);
    EXPECT_NE(LastReportFileError().find(c.reason), std::string::npos) << LastReportFileError();
    const std::string after = ReadWhole(path_);
    // When cutting fails, the half-written tail stays after the old reports, so only the old bytes
    // are compared.
    if (c.endFails)
      EXPECT_EQ(after.compare(0, before.size(), before), 0);  // the old reports are untouched
    else
      EXPECT_TRUE(after == before);
    // No half-written sibling is left behind.
    WIN32_FIND_DATAA found;
    // folder_ holds only this test's files, so any .tmp file there comes from the save.
    HANDLE search = FindFirstFileA((folder_ + "*.tmp").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
  }
  // Nothing failing: the same save goes through.
  WriteWhole(path_, before);
  EXPECT_TRUE(Save(MakeReport({})));
}

TEST_F(ReportFile, AFileInUseIsNotWritten) {
  WriteWhole(path_, "date/time          : old\r\n\r\n");
  // Opening the file with no sharing makes the reporter's own open fail with
  // ERROR_SHARING_VIOLATION (32).
  HANDLE held = CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(Save(MakeReport({})));
  EXPECT_NE(LastReportFileError().find("CreateFileA failed: error 32"), std::string::npos) << LastReportFileError();
  CloseHandle(held);
  EXPECT_EQ(ReadWhole(path_), "date/time          : old\r\n\r\n");
}

TEST_F(ReportFile, TheAutomaticSaveWritesOnceAndMarksTheException) {
  settings_->SetBugRepFile(path_);
  TExceptionParams params;
  params.type = etFrozen;
  params.settings = settings_;
  NVRef<IMEException> exception = CreateExceptionObject(params);
  ASSERT_TRUE(exception);
  exception->SetAutoSave(true);
  auto ex = QueryInterfaceRef<IMEExceptionEx>(exception.get(), IID_IMEExceptionEx);
  ASSERT_TRUE(ex);
  EXPECT_FALSE(ex->BugReportSaved());
  // Two runs are made to show that the second one writes no further copy: the file holds exactly
  // one report.
  RunAutoSave(exception.get(), true);
  RunAutoSave(exception.get(), true);
  EXPECT_TRUE(ex->BugReportSaved());
  const std::string file = ReadWhole(path_);
  EXPECT_EQ(file, exception->ReportText(true) + "\r\n\r\n");
}

// --- the save dialog -----------------------------------------------------------

struct DialogUser {
  std::string typed;        // typed in as the file name; empty: cancel
  std::string proposed;     // the name the dialog showed
  std::string folder;       // the folder it opened in
  // This is the dialog window's caption.
  std::string title;
};

// This takes the first visible dialog-class window of the thread and stops the enumeration there.
BOOL CALLBACK FindSaveDialog(HWND window, LPARAM out) {
  char className[64] = {};
  GetClassNameA(window, className, sizeof className);
  if (std::string(className) != "#32770" || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(out) = window;
  return FALSE;
}

// This runs on a second thread while the test thread sits in the modal dialog, and it polls for up
// to 600 × 100 ms. When no dialog appears, `user` stays empty and the test's expectations fail.
void AnswerSaveDialog(DWORD threadId, DialogUser* user) {
  HWND dialog = nullptr;
  for (int i = 0; i < 600 && !dialog; ++i) {
    EnumThreadWindows(threadId, FindSaveDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) Sleep(100);
  }
  if (!dialog) return;
  char text[MAX_PATH] = {};
  GetWindowTextA(dialog, text, sizeof text);
  user->title = text;
  // CDM_GETSPEC and CDM_GETFOLDERPATH reuse the title buffer; each call overwrites it.
  SendMessageA(dialog, CDM_GETSPEC, sizeof text, reinterpret_cast<LPARAM>(text));
  user->proposed = text;
  SendMessageA(dialog, CDM_GETFOLDERPATH, sizeof text, reinterpret_cast<LPARAM>(text));
  user->folder = text;
  if (user->typed.empty()) {
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  // The text goes to both cmb13 and edt1, the file name controls of the two dialog layouts, so
  // either layout gets the name.
  SendMessageA(dialog, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(user->typed.c_str()));
  SendMessageA(dialog, CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(user->typed.c_str()));
  // The OK is posted, so this thread returns without waiting for the save to finish.
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

TEST_F(ReportFile, TheSaveDialogProposesTheNameOnTheDesktop) {
  settings_->SetBugRepFile("%appname%-saved.txt");
  std::string desktop = DesktopFolder();
  // The last character is dropped so the desktop path compares with the folder the dialog reports.
  desktop.pop_back();
  for (const std::string typed : {std::string(), path_}) {
    SCOPED_TRACE(typed.empty() ? "cancelled" : "saved");
    DialogUser user;
    user.typed = typed;
    // The answering thread gets the test thread's id because the dialog belongs to the thread that
    // calls SaveReportToFile.
    std::thread answering(AnswerSaveDialog, GetCurrentThreadId(), &user);
    const bool saved = SaveReportToFile("", MakeReport({}), nullptr, false, settings_.get());
    answering.join();
    EXPECT_EQ(user.title, "save bug report");
    EXPECT_EQ(user.proposed, "report_file_tests-saved.txt");
    // The folder names are compared without regard to case, since the two paths may differ in
    // letter case alone.
    EXPECT_TRUE(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, user.folder.c_str(), -1, desktop.c_str(), -1) ==
                CSTR_EQUAL)
        << user.folder << " / " << desktop;
    EXPECT_EQ(saved, !typed.empty()) << LastReportFileError();
    if (typed.empty())
      EXPECT_EQ(LastReportFileError(), "the save dialog was cancelled");
    else
      EXPECT_EQ(ReadWhole(path_), MakeReport({}) + "\r\n\r\n");
  }
}

// --- the program's own reports ---------------------------------------------

TEST_F(ReportFile, ReportsOnRequestFoldIntoOneCopy) {
  for (int i = 0; i < 3; ++i) {
    std::string report;
    // All three reports come from the same call site, so their checksums are expected to match and
    // fold.
    BugReportNow(report);
    ASSERT_EQ(report.compare(0, 9, "date/time"), 0);
    // Three "$" plus 8 hex digits with ", " between them: 3 × 9 + 2 × 2 = 31 characters.
    ASSERT_EQ(HeaderValue(report, "callstack crc").size(), 31u) << report.substr(0, 2000);
    ASSERT_TRUE(Save(report)) << LastReportFileError();
  }
  const std::string file = ReadWhole(path_);
  // No "\r\ndate/time" means the only header is the one at offset 0, so one copy remains.
  EXPECT_EQ(CountOf(file, "\r\ndate/time"), 0);
  EXPECT_EQ(HeaderValue(file, "count"), "3");
}

}  // namespace
}  // namespace crashreport
