// Tonwick protected by its own crash reporter: a failure injected into the
// running program (its crash-injection test build) becomes exactly one
// report, which the test build's settings put on the clipboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "box_window.h"
#include "clipboard_text.h"
#include "hooks/report_lines.h"
#include "injection_window.h"
#include "program_run.h"
#include "remote_fault.h"

namespace {

enum : WPARAM { kFreeze = 1, kAccessViolation = 2, kCountReports = 3, kRecursion = 4, kThreadFault = 5 };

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
// passed the checksum check: a fault in a thread it did not start itself
// gives the exception box, and "close application" ends the program.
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
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
    ASSERT_NE(process, nullptr) << GetLastError();
    void* code = WriteRemoteCode(process, CodeBytes("c7 05 00 00 00 00 01 00 00 00 c3"));  // mov [0], 1; ret
    const bool started = code && StartRemoteThread(process, reinterpret_cast<uintptr_t>(code), 0);
    CloseHandle(process);
    ASSERT_TRUE(started);
    HWND box = WaitForBox(processId);
    ASSERT_NE(box, nullptr);
    Press(BoxButton(box, kClose));
    guard.Closed();
  });
  EXPECT_TRUE(buffer);
  EXPECT_EQ(run.exitCode, 1u);
}

// Reads the report's value of a header item.
std::string HeaderItem(const std::string& report, const std::string& name) {
  const size_t at = report.find("\r\n" + name + " ");
  if (at == std::string::npos) return {};
  const size_t colon = report.find(": ", at);
  return report.substr(colon + 2, report.find("\r\n", colon) - colon - 2);
}

// With the run-time hooks installed at start-up, a processor fault anywhere
// in the program becomes a report; in a window procedure nothing can go on
// from it, so the program ends after its one report.
TEST(TonwickCrash, AnAccessViolationGivesOneReport) {
  std::string report, after;
  const ProgramRun run = RunTestProgram(L"TonwickCrashTest.exe", "", [&](DWORD processId) {
    EndUnlessClosed guard(processId);
    RunningTonwick tonwick;
    if (!FindTonwick(processId, tonwick)) return;
    Inject(tonwick.injection, kCountReports, 0);
    EmptyTheClipboard();
    PostMessageW(tonwick.injection, RegisterWindowMessageW(L"TonwickCrashInjection"), kAccessViolation, 0);
    report = WaitForReport();
    guard.Closed();
  });
  after = ClipboardText();
  EXPECT_EQ(run.exitCode, 1u);
  ASSERT_FALSE(report.empty());
  // The first report of the process, and no other came after it.
  EXPECT_EQ(HeaderItem(report, "exception number"), "1") << report;
  EXPECT_EQ(after, report);
  EXPECT_NE(report.find("crash_injection.cpp"), std::string::npos) << report;
  // The faulting function first, then the window procedure that called it.
  const std::vector<std::string> stack = CrashedThreadLines(report);
  ASSERT_GE(stack.size(), 2u) << report;
  EXPECT_NE(stack[0].find("WriteThroughNull("), std::string::npos) << report;
  EXPECT_NE(stack[1].find("InjectionProc"), std::string::npos) << report;
}

// An endless recursion on the main thread: the report comes at once (the
// time is printed), names the recursing function first, and the program
// ends.
TEST(TonwickCrash, AnEndlessRecursionIsReportedAtOnce) {
  std::string report;
  const ProgramRun run = RunTestProgram(L"TonwickCrashTest.exe", "", [&](DWORD processId) {
    EndUnlessClosed guard(processId);
    RunningTonwick tonwick;
    if (!FindTonwick(processId, tonwick)) return;
    EmptyTheClipboard();
    const DWORD started = GetTickCount();
    PostMessageW(tonwick.injection, RegisterWindowMessageW(L"TonwickCrashInjection"), kRecursion, 0);
    report = WaitForReport();
    std::printf("the complete report of the recursion came after %lu ms\n", GetTickCount() - started);
    guard.Closed();
  });
  EXPECT_EQ(run.exitCode, 1u);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(HeaderItem(report, "exception class"), "EStackOverflow") << report;
  const size_t stack = report.find("\r\n\r\nmain thread (");
  ASSERT_NE(stack, std::string::npos) << report;
  const size_t firstLine = report.find("\r\n", stack + 4) + 2;
  const std::string first = report.substr(firstLine, report.find("\r\n", firstLine) - firstLine);
  EXPECT_NE(first.find("RecurseEndlessly("), std::string::npos) << report;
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
