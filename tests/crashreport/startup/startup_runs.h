// Helpers of the start-up tests: the probe programs beside the test, runs
// that start suspended, the output's lines, and answering a message box.
#pragma once
#include <windows.h>

#include <string>

std::wstring BinFolder();
// The rest of the output line that starts with the key ("" when none).
std::string Line(const std::string& output, const std::string& key);

// A program of the test's folder started suspended, its standard output on
// a pipe; ended when still running at destruction.
struct Suspended {
  PROCESS_INFORMATION process{};
  HANDLE output = nullptr;

  Suspended(const std::wstring& program, const std::wstring& arguments);
  ~Suspended();
  Suspended(const Suspended&) = delete;
  Suspended& operator=(const Suspended&) = delete;
  // Reads the output to its end and waits for the process.
  std::string ReadToEnd();
  DWORD ExitCode();
};

struct BoxSeen {
  bool found = false;
  std::string caption;
  std::string text;
};
// Waits up to a minute for the process's message box (#32770), reads its
// caption and text and presses OK.
BoxSeen AnswerMessageBox(DWORD processId);
