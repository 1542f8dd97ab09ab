// The freeze watchdog end to end: a window program whose command keeps its
// main thread busy; a freeze report is made only when the main thread does
// not answer for the whole time-out, and it lands on the clipboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
