#include "encoder_feed.h"

#include <vector>

namespace audiolib {
namespace {

// How long finish() waits for the encoder to write its last frames.
constexpr DWORD kFinishTimeoutMs = 120000;

void PutLE(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string EncoderFeed::WavHeader(int rate, int channels) {
  // Both size fields say "as long as it goes": the encoder reads until the
  // pipe closes.
  std::string h = "RIFF";
  PutLE(h, 0xFFFFFFFFu, 4);
  h += "WAVEfmt ";
  PutLE(h, 16, 4);
  PutLE(h, 1, 2);
  PutLE(h, uint32_t(channels), 2);
  PutLE(h, uint32_t(rate), 4);
  PutLE(h, uint32_t(rate * channels * 2), 4);
  PutLE(h, uint32_t(channels * 2), 2);
  PutLE(h, 16, 2);
  h += "data";
  PutLE(h, 0xFFFFFFFFu, 4);
  return h;
}

bool EncoderFeed::start(const std::wstring& commandLine, int rate, int channels) {
  finish();
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) return false;
  SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                           nullptr);

  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  si.hStdInput = readEnd;
  si.hStdOutput = nul;
  si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
  cmd.push_back(0);
  BOOL ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  CloseHandle(readEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!ok) {
    CloseHandle(writeEnd);
    return false;
  }
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  pipe_ = writeEnd;
  std::string header = WavHeader(rate, channels);
  write(header.data(), header.size());
  return true;
}

void EncoderFeed::write(const void* data, size_t bytes) {
  auto* p = static_cast<const uint8_t*>(data);
  while (pipe_ && bytes > 0) {
    DWORD done = 0;
    if (!WriteFile(pipe_, p, DWORD(bytes), &done, nullptr) || done == 0) {
      CloseHandle(pipe_);  // the encoder stopped reading
      pipe_ = nullptr;
      return;
    }
    p += done;
    bytes -= done;
  }
}

void EncoderFeed::finish() {
  if (pipe_) {
    CloseHandle(pipe_);
    pipe_ = nullptr;
  }
  if (process_) {
    if (WaitForSingleObject(process_, kFinishTimeoutMs) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
    CloseHandle(process_);
    process_ = nullptr;
  }
}

}  // namespace audiolib
