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

// Ends the program (exit code 99) unless the test got as far as closing it.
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
