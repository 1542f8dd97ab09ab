// Failures on purpose in programs that only start the reporter and install
// its run-time hooks: each failure gives exactly one report, from the place
// the hooks cover, with the failing function and its line in the call stack.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The line number the program said it fails at, or 0.
int FailLine(const std::string& output) {
  const size_t at = output.find("fails at line ");
  return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + 14);
}

// Whether a call-stack line names the function in the program's source
// file, with that line number when one is given.
bool StackShows(const std::string& output, const std::string& source, const std::string& function, int line) {
  std::istringstream lines(output);
  std::string text;
  while (std::getline(lines, text)) {
    const size_t file = text.find(" " + source + " ");
    if (file == std::string::npos || text.find(function) == std::string::npos) continue;
    if (line == 0 || std::atoi(text.c_str() + file + source.size() + 2) == line) return true;
  }
  return false;
}

const char kReportStart[] = "\r\n\r\ndate/time";

TEST(HookedConsoleProgram, EachFailureGivesOneReport) {
  const struct {
    const char* command;
    DWORD exitCode;
    int origin;
    const char* function;
    std::vector<std::string> shown;
  } cases[] = {
      {"access-violation", 1, 13, "WriteThroughNull",
       {"Error EAccessViolation: Access violation at address $", " in module 'hooks_crash.exe'. Write of address $0"}},
      {"division", 1, 13, "DivideByZero", {"Error EDivByZero: Division by zero"}},
      {"stack-overflow", 1, 14, "Recurse", {"Error EStackOverflow: Stack overflow"}},
      {"uncaught", 1, 13, "ThrowSample", {"Error ESampleError: thrown in main"}},
      {"thread", 0, 16, "ThrowSample",
       {"Error ESampleError: thrown by a worker", "\r\nsample worker ($", "thread exit code 4294967295", "continued"}},
      {"std-thread", 1, 13, "ThrowSample", {"Error ESampleError: thrown by a std::thread"}},
      {"work-item", 0, 16, "ThrowSample", {"Error ESampleError: thrown by a work item", "continued"}},
      {"pure-virtual", 1, 11, "AskCorners", {"Error ERunTimeError: Pure virtual function call"}},
      {"abort", 1, 11, "AbortNow", {"Error ERunTimeError: Abnormal program termination"}},
      // The first report ends the program; the second thread's waits.
      {"two-threads", 1, 13, "FaultTogether", {"Error EAccessViolation: Access violation"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const ProgramRun run = RunTestProgram(L"hooks_crash.exe", c.command);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(Count(run.output, kReportStart), 1u) << run.output;
    EXPECT_EQ(Count(run.output, "origin "), 1u) << run.output;
    EXPECT_NE(run.output.find("origin " + std::to_string(c.origin) + "\r\n"), std::string::npos) << run.output;
    for (const std::string& part : c.shown) EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
    EXPECT_TRUE(StackShows(run.output, "hooks_crash.cpp", c.function, FailLine(run.output))) << run.output;
    EXPECT_EQ(run.output.find("hooks incomplete"), std::string::npos) << run.output;
    if (c.exitCode == 1) EXPECT_EQ(run.output.find("continued"), std::string::npos);
  }
}

void EmptyTheClipboard() {
  ASSERT_TRUE(OpenClipboard(nullptr)) << GetLastError();
  EmptyClipboard();
  CloseClipboard();
}

// The window program: a click on one of its buttons, then its window closed.
TEST(HookedWindowProgram, ClickHandlerThrowAndFrozenMainThread) {
  const struct {
    const char* button;
    const char* function;
    const char* shown;
  } cases[] = {
      {"Throw", "ThrowFromClick", "exception message : thrown by a click handler"},
      {"Freeze", "FreezeInClick", "exception message : The application seems to be frozen."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    EmptyTheClipboard();
    const ProgramRun run = RunTestProgram(L"hooks_gui.exe", "", [&](DWORD processId) {
      HWND window = WaitForProcessWindow(processId, "Hooks test");
      ASSERT_NE(window, nullptr);
      HWND button = FindWindowExA(window, nullptr, nullptr, c.button);
      ASSERT_NE(button, nullptr);
      PostMessageA(button, BM_CLICK, 0, 0);
      PostMessageA(window, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_NE(run.output.find("lived on\r\nreports: 1\r\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("clipboard:\r\ndate/time"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.shown), std::string::npos) << run.output;
    EXPECT_TRUE(StackShows(run.output, "hooks_gui.cpp", c.function, FailLine(run.output))) << run.output;
    EXPECT_EQ(run.output.find("hooks incomplete"), std::string::npos) << run.output;
  }
}

}  // namespace
