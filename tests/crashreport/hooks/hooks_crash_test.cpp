// Failures on purpose in programs that only start the reporter and install
// its run-time hooks: each failure gives exactly one report, from the place
// the hooks cover, with the failing function and its line first in the call
// stack, and the registers and the stack where it failed.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_run.h"
#include "report_lines.h"

namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const char kReportStart[] = "\r\n\r\ndate/time";

TEST(HookedConsoleProgram, EachFailureGivesOneReport) {
  const struct {
    const char* command;
    DWORD exitCode;
    int origin;
    const char* function;
    const char* caller;  // the function of the stack's second line
    std::vector<std::string> shown;
    const char* stop = nullptr;  // the function of the stack's first line, when not the failing one
  } cases[] = {
      {"access-violation", 1, 13, "WriteThroughNull", "main",
       {"Error EAccessViolation: Access violation at address $", " in module 'hooks_crash.exe'. Write of address $0"}},
      {"division", 1, 13, "DivideByZero", "main", {"Error EDivByZero: Division by zero"}},
      // Unwinding from the fault fails: the fault itself is reported, once,
      // and the program ends.
      {"broken-frame", 1, 14, "FaultWithBrokenFrame", "main",
       {"Error EAccessViolation: Access violation at address $", ". Write of address $0"}},
      // The stack probe of the next frame is what overflows.
      {"stack-overflow", 1, 14, "Recurse", "Recurse", {"Error EStackOverflow: Stack overflow"}, "chkstk"},
      {"uncaught", 1, 13, "ThrowSample", "main", {"Error ESampleError: thrown in main"}},
      // The catch that took the throw has used the stack since.
      {"thread", 0, 16, "ThrowSample", "ThrowingWorker",
       {"Error ESampleError: thrown by a worker", "\r\nsample worker ($", "thread exit code 4294967295", "continued"}},
      // The last chance of a thread other than the main one: that thread
      // ends, the program may go on.
      {"std-thread", 0, 13, "ThrowSample", "_M_run",
       {"Error ESampleError: thrown by a std::thread", "joined", "continued"}},
      {"std-thread-fault", 0, 13, "WriteThroughNull", "_M_run",
       {"Error EAccessViolation: Access violation", "joined", "continued"}},
      // The work item's call is its last instruction. The program ends as
      // soon as it is told to go on, before the report is through: its own
      // end stands.
      {"work-item", 0, 16, "ThrowSample", "ThrowingWorkItem",
       {"Error ESampleError: thrown by a work item", "continued"}},
      {"pure-virtual", 1, 11, "AskCorners", "Shape", {"Error ERunTimeError: Pure virtual function call"}},
      {"abort", 1, 11, "AbortNow", "main", {"Error ERunTimeError: Abnormal program termination"}},
      // Each of the two threads gets its report and ends; the program goes on.
      {"two-threads", 0, 13, "FaultTogether", "_M_run", {"Error EAccessViolation: Access violation", "continued"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const ProgramRun run = RunTestProgram(L"hooks_crash.exe", c.command);
    EXPECT_EQ(run.exitCode, c.exitCode);
    const size_t reports = std::string(c.command) == "two-threads" ? 2 : 1;
    EXPECT_EQ(Count(run.output, kReportStart), reports) << run.output;
    EXPECT_EQ(Count(run.output, "origin "), reports) << run.output;
    EXPECT_NE(run.output.find("origin " + std::to_string(c.origin) + "\r\n"), std::string::npos) << run.output;
    for (const std::string& part : c.shown) EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
    EXPECT_TRUE(StackShows(run.output, "hooks_crash.cpp", c.function, FailLine(run.output))) << run.output;
    // The crashed thread's stack starts where it failed, from the registers
    // saved there, and shows none of the reporter's own way to the report.
    const std::vector<std::string> stack = CrashedThreadLines(run.output);
    ASSERT_FALSE(stack.empty()) << run.output;
    EXPECT_NE(stack[0].find(c.stop ? c.stop : c.function), std::string::npos) << run.output;
    ASSERT_GE(stack.size(), 2u) << run.output;
    EXPECT_NE(stack[1].find(c.caller), std::string::npos) << run.output;
    // Its callers follow, also where a catch block further up has used the
    // stack since (the thread wrappers' reports).
    EXPECT_GE(stack.size(), 3u) << run.output;
    for (const std::string& line : stack)
      for (const char* machinery : {"RaiseFault", "ThrowOsException", "cxa_throw", "terminate", "TerminateHook",
                                    "HaltWithError", "CatchException", "MapOsException"})
        EXPECT_EQ(line.find(machinery), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\r\n\r\ncpu registers:\r\neax = "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\r\n\r\nstack dump:\r\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("hooks incomplete"), std::string::npos) << run.output;
    if (c.exitCode == 1) {
      EXPECT_EQ(run.output.find("continued"), std::string::npos);
    }
  }
}

// Another module's last-chance filter, set after the reporter's, is asked
// first about a fault no frame handles (in code without unwind
// information, on the main thread). Its "continue execution" is followed
// when it mended the fault; one that answers so without mending it gets
// the same fault back and back, and the fault is then reported, once. A
// filter that hands the fault to the one it was given (the reporter's)
// gets the report from there, once. Each run is ended after a minute.
TEST(HookedConsoleProgram, AnotherModulesLastChanceFilterIsAskedFirst) {
  const struct {
    const char* command;
    DWORD exitCode;
    size_t reports;
    std::vector<std::string> shown;
  } cases[] = {
      {"filter-mends", 0, 0, {"read 5", "continued"}},
      {"filter-cannot-mend", 1, 1, {"origin 14\r\n", " in module 'hooks_crash.exe'. Read of address $8c"}},
      {"filter-chains-back", 1, 1, {"origin 14\r\n", " in module 'hooks_crash.exe'. Read of address $8c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const ProgramRun run = RunTestProgram(L"hooks_crash.exe", c.command, [](DWORD processId) {
      HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
      ASSERT_NE(process, nullptr) << GetLastError();
      if (WaitForSingleObject(process, 60000) == WAIT_TIMEOUT) {
        ADD_FAILURE() << "still running after a minute";
        TerminateProcess(process, 99);
      }
      CloseHandle(process);
    });
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_EQ(Count(run.output, kReportStart), c.reports) << run.output;
    EXPECT_EQ(Count(run.output, "origin "), c.reports) << run.output;
    for (const std::string& part : c.shown) EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
    if (!c.reports) continue;
    const std::vector<std::string> stack = CrashedThreadLines(run.output);
    ASSERT_GE(stack.size(), 2u) << run.output;
    EXPECT_NE(stack[0].find("ReadThroughEcx"), std::string::npos) << run.output;
    EXPECT_NE(stack[1].find("ReadAt"), std::string::npos) << run.output;
    for (const std::string& line : stack)
      for (const char* machinery : {"LastChanceFilter", "AskOtherFilter", "Filter", "MapOsException"})
        EXPECT_EQ(line.find(machinery), std::string::npos) << run.output;
  }
}

}  // namespace
