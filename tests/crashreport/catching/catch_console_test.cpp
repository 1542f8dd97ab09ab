// The console crash program end to end: its exceptions are caught, handled
// on the reporter's handler thread (or inline while the loader lock is
// held) and reported on its standard output.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_run.h"
#include "catching/vedCatch.h"

namespace {

// Overlapping occurrences are counted, since each search restarts one character past the previous
// hit: "aba" occurs 2 times in "ababa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A blank line followed by the date/time heading opens every report, so its count is the number of
// reports written.
const char kReportStart[] = "\r\n\r\ndate/time";

// The command given as first argument, the exit code it must end with, the number of reports
// expected, and text the output must contain.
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
      {"quit", 0, 0, {"returned after the handling\r\nquit 7", "continued"}},
      {"ring", 0, 0, {"ring 10", "continued"}},
      {"pause", 0, 0, {"worker during pause: 0", "counter during pause: ran", "worker after pause: 2"}},
      {"freeze-pause", 0, 1, {"worker during pause: 1", "counter during pause: ran", "worker after pause: 2"}},
      {"autoclose", 1, 1, {"Error ESampleError: closing failure\r\n\r\n", "close announced"}},
      {"cgi", 0, 0, {"Content-Type: text/html\r\n\r\n<html><head><title>", "page &lt;failure&gt; &amp; more",
                      "</textarea></td></tr></table></body></html>continued"}},
      {"dll", 0, 1, {"Error ESampleError: raised while loading\r\n\r\ndate/time", "handled on the catching thread", "continued"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The program is run from the test's own folder with its output captured; each case starts a
    // fresh process.
    const ProgramRun run = RunTestProgram(L"crash_console.exe", c.command);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(Count(run.output, kReportStart), c.reports) << run.output;
    for (const std::string& part : c.shown) {
      EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
    }
    // The program prints this when the reporter does not identify the program's main thread as its
    // own, so no case may show it.
    EXPECT_EQ(run.output.find("main thread not recognised"), std::string::npos);
    // Cases that end with exit code 1 must not reach the point where the program prints
    // "continued".
    if (c.exitCode == 1) {
      EXPECT_EQ(run.output.find("continued"), std::string::npos);
    }
  }
}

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
