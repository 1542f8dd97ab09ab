// Tonwick protected by its own crash reporter: a failure injected into the
// running program (its crash-injection test build) becomes exactly one
// report, which the test build's settings put on the clipboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "program_run.h"
#include "clipboard_text.h"
#include "injection_window.h"

namespace {

enum : WPARAM { kFreeze = 1, kAccessViolation = 2, kCountReports = 3, kThreadFault = 4 };

void EmptyTheClipboard() {
  ASSERT_TRUE(OpenClipboard(nullptr)) << GetLastError();
  EmptyClipboard();
  CloseClipboard();
}

// A complete report on the clipboard, waiting up to a minute for it.
std::string WaitForReport() {
  for (int i = 0; i < 600; ++i) {
    const std::string text = ClipboardText();
    if (text.rfind("date/time", 0) == 0 && text.find("will be calculated soon") == std::string::npos) return text;
    Sleep(100);
  }
  return {};
}

// Sends the injection message and answers the window's result.
LRESULT Inject(HWND window, WPARAM what, LPARAM parameter) {
  static const UINT message = RegisterWindowMessageW(L"TonwickCrashInjection");
  DWORD_PTR result = 0;
  EXPECT_TRUE(SendMessageTimeoutW(window, message, what, parameter, SMTO_NORMAL, 120000, &result)) << GetLastError();
  return static_cast<LRESULT>(result);
}

// Ends the program unless the test got as far as closing it.
class EndUnlessClosed {
 public:
  explicit EndUnlessClosed(DWORD processId) : process_(OpenProcess(PROCESS_TERMINATE, FALSE, processId)) {}
  ~EndUnlessClosed() {
    if (process_ && !closed_) TerminateProcess(process_, 99);
    if (process_) CloseHandle(process_);
  }
  void Closed() { closed_ = true; }

 private:
  HANDLE process_;
  bool closed_ = false;
};

// The program with its injection window, ended by the guard unless closed.
struct RunningTonwick {
  HWND main = nullptr;
  HWND injection = nullptr;
};

bool FindTonwick(DWORD processId, RunningTonwick& tonwick) {
  tonwick.main = WaitForProcessWindow(processId, "Tonwick");
  tonwick.injection = InjectionWindow(processId);
  EXPECT_NE(tonwick.main, nullptr);
  EXPECT_NE(tonwick.injection, nullptr);
  return tonwick.main && tonwick.injection;
}

TEST(TonwickCrash, AFrozenMainThreadGivesOneReport) {
  std::string report;
  LRESULT reports = -1;
  const ProgramRun run = RunTestProgram(L"TonwickCrashTest.exe", "", [&](DWORD processId) {
    EndUnlessClosed guard(processId);
    RunningTonwick tonwick;
    if (!FindTonwick(processId, tonwick)) return;
    Inject(tonwick.injection, kCountReports, 0);  // counting starts here
    EmptyTheClipboard();
    // Twice the freeze time-out: long enough for one report, too short for
    // the watchdog's next one.
    PostMessageW(tonwick.injection, RegisterWindowMessageW(L"TonwickCrashInjection"), kFreeze, 4000);
    report = WaitForReport();
    reports = Inject(tonwick.injection, kCountReports, 0);
    PostMessageW(tonwick.main, WM_CLOSE, 0, 0);
    guard.Closed();
  });
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(reports, 1);
  ASSERT_FALSE(report.empty());
  EXPECT_NE(report.find("exception message : The application seems to be frozen."), std::string::npos) << report;
  EXPECT_NE(report.find("executable        : TonwickCrashTest.exe"), std::string::npos) << report;
  // The main thread's stack, through the program's own debug map, down to
  // where it stood still.
  EXPECT_NE(report.find("crash_injection.cpp"), std::string::npos) << report;
  EXPECT_NE(report.find("FreezeMainThread("), std::string::npos) << report;
}

// The program itself starts its reporter with the settings built into it
// (they are usable, else no thread-name buffer is made) after its file
// passed the checksum check, and ends normally.
TEST(TonwickCrash, TheProgramStartsItsReporter) {
  bool buffer = false;
  const ProgramRun run = RunTestProgram(L"Tonwick.exe", "", [&](DWORD processId) {
    EndUnlessClosed guard(processId);
    HWND main = WaitForProcessWindow(processId, "Tonwick");
    ASSERT_NE(main, nullptr);
    const std::string name = "vedUdivezThreadNameBuf$" + [&] {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(processId));
      return std::string(hex);
    }();
    if (HANDLE section = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str())) {
      buffer = true;
      CloseHandle(section);
    }
    PostMessageW(main, WM_CLOSE, 0, 0);
    guard.Closed();
  });
  EXPECT_TRUE(buffer);
  EXPECT_EQ(run.exitCode, 0u);
}

// With the run-time hooks installed at start-up, a processor fault anywhere
// in the program becomes a report.
TEST(TonwickCrash, AnAccessViolationGivesOneReport) {
  std::string report;
  LRESULT reports = -1;
  RunTestProgram(L"TonwickCrashTest.exe", "", [&](DWORD processId) {
    EndUnlessClosed guard(processId);
    RunningTonwick tonwick;
    if (!FindTonwick(processId, tonwick)) return;
    Inject(tonwick.injection, kCountReports, 0);
    EmptyTheClipboard();
    PostMessageW(tonwick.injection, RegisterWindowMessageW(L"TonwickCrashInjection"), kAccessViolation, 0);
    report = WaitForReport();
    // A failure that may continue leaves the program running; else it ends.
    if (!IsWindow(tonwick.injection)) return guard.Closed();
    reports = Inject(tonwick.injection, kCountReports, 0);
    PostMessageW(tonwick.main, WM_CLOSE, 0, 0);
    guard.Closed();
  });
  if (reports != -1) {
    EXPECT_EQ(reports, 1);
  }
  ASSERT_FALSE(report.empty());
  EXPECT_NE(report.find("crash_injection.cpp"), std::string::npos) << report;
  EXPECT_NE(report.find("WriteThroughNull("), std::string::npos) << report;
}

// A fault in a thread other than the main one ends that thread only: the
// report is made, and the program goes on and later ends normally.
TEST(TonwickCrash, AFaultInAnotherThreadEndsOnlyThatThread) {
  std::string report;
  LRESULT reports = -1, joined = 0;
  bool running = false;
  const ProgramRun run = RunTestProgram(L"TonwickCrashTest.exe", "", [&](DWORD processId) {
    EndUnlessClosed guard(processId);
    RunningTonwick tonwick;
    if (!FindTonwick(processId, tonwick)) return;
    Inject(tonwick.injection, kCountReports, 0);
    EmptyTheClipboard();
    joined = Inject(tonwick.injection, kThreadFault, 0);
    report = WaitForReport();
    running = IsWindow(tonwick.main) && IsWindow(tonwick.injection);
    if (!running) return guard.Closed();
    reports = Inject(tonwick.injection, kCountReports, 0);
    PostMessageW(tonwick.main, WM_CLOSE, 0, 0);
    guard.Closed();
  });
  EXPECT_EQ(joined, 1);
  EXPECT_TRUE(running);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_NE(report.find("WriteThroughNull("), std::string::npos) << report;
}

}  // namespace
