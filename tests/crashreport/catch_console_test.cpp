// The console crash program end to end: its exceptions are caught, handled
// on the reporter's handler thread (or inline while the loader lock is
// held) and reported on its standard output.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vedCatch.h"

namespace {

// Result of one run of the crash program; exitCode keeps its initial all-ones value when the
// program could not be started, so it matches no case's expected 0 or 1.
struct ProgramRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;
};

// Cuts this test executable's path after its last backslash and appends the program name, so the
// crash program must lie in the same folder; with no backslash, rfind gives npos, npos + 1 wraps
// to 0, and only the bare name is returned.
std::wstring ProgramPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.rfind(L'\\') + 1) + L"crash_console.exe";
}

// Starts the program with stdout and stderr both sent to one pipe, collects everything it writes
// until it ends, and returns that together with its exit code; stdin is passed through unchanged.
ProgramRun RunProgram(const std::string& command) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  // Only the write end is handed to the child: if it inherited the read end too, the pipe would
  // never report end of data.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  // The path is quoted so that spaces in it survive; the command is widened one char at a time,
  // which only keeps ASCII text intact.
  std::wstring line = L"\"" + ProgramPath() + L"\" " + std::wstring(command.begin(), command.end());
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &startup, &process);
  EXPECT_TRUE(started) << "CreateProcessW failed: " << GetLastError();
  // The parent's copy of the write end must be closed before reading, or ReadFile would wait
  // forever after the child exits.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return run;
  }
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got) run.output.append(buffer, got);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(readEnd);
  return run;
}

// Counts occurrences, overlapping ones included, because the search resumes one character after
// each hit: "aa" occurs 2 times in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Each report in the output begins with a blank line followed by its date/time heading, so
// counting this text gives the number of reports.
const char kReportStart[] = "\r\n\r\ndate/time";

// One run: the first argument, the expected exit code, how many reports the output must hold, and
// text that must appear in it.
struct Case {
  const char* command;
  DWORD exitCode;
  size_t reports;
  std::vector<std::string> shown;
};

TEST(ConsoleCrash, ReportsAndEndsAsEachCaseAsks) {
  const Case cases[] = {
      {"main", 0, 1, {"Error ESampleError: sample failure\r\n\r\ndate/time", "exception message", "handled on another thread", "continued"}},
      {"fatal", 1, 1, {"Error ESampleError: fatal failure\r\n\r\n"}},
      {"abort", 0, 0, {"continued"}},
      {"abort-fatal", 1, 0, {}},
      {"handler", 0, 0, {"handler returned", "continued"}},
      {"quit", 0, 0, {"quit 7", "continued"}},
      {"ring", 0, 0, {"ring 10", "continued"}},
      {"pause", 0, 0, {"worker during pause: 0", "counter during pause: ran", "worker after pause: 2"}},
      {"dll", 0, 1, {"Error ESampleError: raised while loading\r\n\r\ndate/time", "handled on the catching thread", "continued"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const ProgramRun run = RunProgram(c.command);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(Count(run.output, kReportStart), c.reports) << run.output;
    for (const std::string& part : c.shown) {
      EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
    }
    // A run that must end with exit code 1 must stop before the program reaches the point where it
    // prints "continued".
    if (c.exitCode == 1) {
      EXPECT_EQ(run.output.find("continued"), std::string::npos);
    }
  }
}

// Each address is passed to the checker, and the result must equal the expected validity; the
// address itself is printed when it does not.
TEST(MailAddress, SyntaxCheck) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"a@b.c", true},       {"first.last+tag@mail-host.example.org", true}, {"a@.b", false},
      {".a@b.c", false},     {"a@b.c.", false},  {"a b@c.d", false},  {"@a.b", false},
      {"a@b", false},        {"a@@b.c", false},  {"", false},         {" a@b.c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(crashreport::IsValidMailAddress(c.text), c.valid) << c.text;
}

}  // namespace
