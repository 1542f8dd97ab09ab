// The freeze watchdog end to end: a window program whose command keeps its
// main thread busy; a freeze report is made only when the main thread does
// not answer for the whole time-out, and it lands on the clipboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "catching/vedCatch.h"
#include "program_run.h"

namespace {

void EmptyTheClipboard() {
  ASSERT_TRUE(OpenClipboard(nullptr)) << GetLastError();
  EmptyClipboard();
  CloseClipboard();
}

TEST(FreezeWatch, ReportsOnlyAFreezeThatOutlastsTheTimeOut) {
  const struct {
    const char* sleeps;
    const char* shown;
  } cases[] = {
      {"1500", "freeze reports: 1\r\nclipboard: complete report"},
      {"500", "freeze reports: 0\r\nclipboard: empty"},
      // Two busy spells with an answered probe between them: the count starts again.
      {"600 600", "freeze reports: 0\r\nclipboard: empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sleeps);
    EmptyTheClipboard();
    const ProgramRun run = RunTestProgram(L"freeze_gui.exe", c.sleeps, [](DWORD processId) {
      HWND window = WaitForProcessWindow(processId, "Freeze test");
      ASSERT_NE(window, nullptr);
      PostMessageA(window, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), 0);
      PostMessageA(window, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_NE(run.output.find(c.shown), std::string::npos) << run.output;
  }
}

// The watchdog's count of probes with a 60 s time-out: ten misses in a row
// give a report, after which the probes come half as far apart again; one
// answer starts count and interval again.
TEST(FreezeWatch, CountsProbesAndLengthensTheIntervalAfterAReport) {
  const struct {
    const char* probes;  // '-' missed, '+' answered
    int reports;
    int misses;
    int32_t interval;
  } cases[] = {
      {"---------", 0, 9, 6000},
      {"----------", 1, 0, 9000},
      {"--------------------", 2, 0, 13500},
      {"---------+---------", 0, 9, 6000},
      {"----------+", 1, 0, 6000},
      {"-------------", 1, 3, 9000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.probes);
    int misses = 0, reports = 0;
    int32_t interval = 6000;
    for (const char* probe = c.probes; *probe; ++probe)
      if (crashreport::CountFreezeProbe(*probe == '+', misses, interval, 6000)) ++reports;
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(misses, c.misses);
    EXPECT_EQ(interval, c.interval);
  }
}

}  // namespace
