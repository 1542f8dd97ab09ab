#include "startup_runs.h"

#include <gtest/gtest.h>

std::wstring BinFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.rfind(L'\\') + 1);
}

std::string Line(const std::string& output, const std::string& key) {
  const size_t at = output.find(key);
  if (at == std::string::npos) return {};
  const size_t start = at + key.size(), end = output.find('\r', start);
  return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

Suspended::Suspended(const std::wstring& program, const std::wstring& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&output, &writeEnd, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
    return;
  }
  SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = writeEnd;
  const std::wstring path = BinFolder() + program;
  std::wstring line = L"\"" + path + L"\" " + arguments;
  if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process))
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
  CloseHandle(writeEnd);
}

Suspended::~Suspended() {
  if (process.hProcess) {
    TerminateProcess(process.hProcess, 9);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  if (output) CloseHandle(output);
}

std::string Suspended::ReadToEnd() {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(output, buffer, sizeof buffer, &got, nullptr) && got) text.append(buffer, got);
  WaitForSingleObject(process.hProcess, INFINITE);
  return text;
}

DWORD Suspended::ExitCode() {
  DWORD code = 0xFFFFFFFF;
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &code);
  return code;
}

namespace {

BOOL CALLBACK ReadStatic(HWND child, LPARAM data) {
  char className[32] = {}, text[512] = {};
  GetClassNameA(child, className, sizeof className);
  GetWindowTextA(child, text, sizeof text);
  if (lstrcmpiA(className, "Static") == 0 && text[0]) reinterpret_cast<BoxSeen*>(data)->text = text;
  return TRUE;
}

}  // namespace

BoxSeen AnswerMessageBox(DWORD processId) {
  BoxSeen seen;
  for (int i = 0; i < 600 && !seen.found; ++i) {
    for (HWND window = FindWindowExA(nullptr, nullptr, "#32770", nullptr); window;
         window = FindWindowExA(nullptr, window, "#32770", nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner != processId || !IsWindowVisible(window)) continue;
      char caption[256] = {};
      GetWindowTextA(window, caption, sizeof caption);
      seen.caption = caption;
      EnumChildWindows(window, ReadStatic, reinterpret_cast<LPARAM>(&seen));
      seen.found = true;
      PostMessageA(window, WM_COMMAND, IDOK, 0);
      break;
    }
    if (!seen.found) Sleep(100);
  }
  return seen;
}
