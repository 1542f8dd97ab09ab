// The stand-ins for lame.exe that the tests build (lame.exe in a folder of
// its own under bin\encoders), a copy of a program beside one of them, and
// what the stand-ins say of themselves while they run.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "test_support.h"
#include "tonwick_driver.h"

namespace standin {

inline std::wstring BinDir() {
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  const std::wstring path = exe;
  return path.substr(0, path.rfind(L'\\') + 1);
}

// Copies bin\<program> into <dir>\program beside the stand-in `encoder` as
// lame.exe; the copy's path, empty when a copy failed.
inline std::wstring ProgramBesideEncoder(const testsupport::TempDir& dir, const std::wstring& program,
                                         const std::wstring& encoder) {
  const std::wstring folder = dir.file(L"program");
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring copy = folder + L"\\" + program;
  if (!CopyFileW((BinDir() + program).c_str(), copy.c_str(), FALSE) ||
      !CopyFileW((BinDir() + L"encoders\\" + encoder + L"\\lame.exe").c_str(), (folder + L"\\lame.exe").c_str(),
                 FALSE))
    return {};
  return copy;
}

// While it lives, programs started by the test (and their encoders) are
// told to have the stand-ins write their trace into `file`.
class TraceFile {
 public:
  explicit TraceFile(std::wstring file) : file_(std::move(file)) {
    SetEnvironmentVariableW(L"TONWICK_ENCODER_PID_FILE", file_.c_str());
  }
  ~TraceFile() { SetEnvironmentVariableW(L"TONWICK_ENCODER_PID_FILE", nullptr); }
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  const std::wstring& path() const { return file_; }

 private:
  std::wstring file_;
};

// What a stand-in wrote there: its process id and its output file.
struct EncoderTrace {
  DWORD pid = 0;
  std::wstring output;
};

inline EncoderTrace ReadTrace(const std::wstring& file) {
  const std::string text = testsupport::ReadFileBytes(file);
  const size_t newline = text.find('\n');
  if (newline == std::string::npos || newline == 0) return {};
  return {DWORD(std::stoul(text.substr(0, newline))), testsupport::Wide(text.substr(newline + 1))};
}

// True once the process has ended (waiting up to ten seconds for it).
inline bool ProcessEnded(DWORD pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return true;
  const bool ended = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

inline uint64_t FileBytes(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// Drops `first` on `tonwick` and presses F5: true once the stand-in
// encoder, tracing into `trace`, is converting it.
inline bool StartRunOf(const tonwickdriver::Tonwick& tonwick, const std::wstring& first, const TraceFile& trace) {
  if (!tonwick.Drop({first}) || !tonwickdriver::WaitFor([&] { return tonwick.Rows() == 1; }, 20000)) return false;
  tonwick.Press(VK_F5);
  return tonwickdriver::WaitFor([&] { return ReadTrace(trace.path()).pid != 0; }, 60000);
}

}  // namespace standin
