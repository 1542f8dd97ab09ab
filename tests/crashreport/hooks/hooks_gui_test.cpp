// The window program of the class library with the reporter's run-time
// hooks: a click handler that throws and a main thread that stops answering
// each give exactly one report on the clipboard, with the failing function
// and its line in the call stack, and the program lives on.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_run.h"
#include "report_lines.h"

namespace {

void EmptyTheClipboard() {
  ASSERT_TRUE(OpenClipboard(nullptr)) << GetLastError();
  EmptyClipboard();
  CloseClipboard();
}

// A click on one of its buttons, then its window closed.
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
