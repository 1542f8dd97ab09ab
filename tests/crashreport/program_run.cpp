/*
 * Starts a test program from the test executable's folder and captures its standard output and
 * error through one anonymous pipe, returning that text with the exit code. The caller's callback
 * runs between the start and the read loop, so it can act on the live process.
 * WaitForProcessWindow polls the top-level windows through MatchWindow and a shared WindowSearch
 * record.
 */
#include "program_run.h"

#include <gtest/gtest.h>

namespace {

// Keeps the path up to its last backslash; with none, rfind gives npos, npos + 1 wraps to 0, and
// the name comes back alone.
std::wstring BesideTest(const std::wstring& name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.rfind(L'\\') + 1) + name;
}

struct WindowSearch {
  DWORD processId;
  const std::string* title;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  // Returning TRUE moves EnumWindows on; FALSE stops it at the first visible window of the process
  // whose title matches exactly.
  if (owner != search->processId || *search->title != text || !IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

ProgramRun RunTestProgram(const std::wstring& program, const std::string& arguments,
                          const std::function<void(DWORD processId)>& whileRunning) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
    return run;
  }
  // Only the write end is inherited by the child.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  const std::wstring path = BesideTest(program);
  // CreateProcessW may write into its command line, hence the mutable string; each char is widened
  // as is, so only ASCII arguments pass unchanged.
  std::wstring line = L"\"" + path + L"\" " + std::wstring(arguments.begin(), arguments.end());
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &startup, &process);
  // Closing the parent's write end lets ReadFile see the pipe's end once the child's copies close.
  CloseHandle(writeEnd);
  if (!started) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    CloseHandle(readEnd);
    return run;
  }
  if (whileRunning) whileRunning(process.dwProcessId);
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

HWND WaitForProcessWindow(DWORD processId, const std::string& title) {
  WindowSearch search{processId, &title, nullptr};
  // 600 tries 100 ms apart make the one-minute limit.
  for (int i = 0; i < 600 && !search.found; ++i) {
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(100);
  }
  return search.found;
}
