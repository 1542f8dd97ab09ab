// Runs a test program of this folder's build (beside the test) with its
// standard output captured.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

struct ProgramRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;
};

// whileRunning, when given, gets the process id before the output is read.
ProgramRun RunTestProgram(const std::wstring& program, const std::string& arguments,
                          const std::function<void(DWORD processId)>& whileRunning = {});
// The process's visible top-level window of that title, waiting for it up to
// a minute; nullptr when none came.
HWND WaitForProcessWindow(DWORD processId, const std::string& title);
