#include "encoder_feed.h"

#include <vector>

#include "../wav/wav_header.h"

namespace audiolib {
namespace {

// How long finish() waits for the encoder to write its last frames.
constexpr DWORD kFinishTimeoutMs = 120000;
// How long an encoder that was ended may take to be gone.
constexpr DWORD kEndWaitMs = 5000;
// Exit code of an encoder that was ended.
constexpr DWORD kEndedExitCode = 1;

}  // namespace

bool EncoderFeed::start(const std::wstring& commandLine, int rate, int channels, uint64_t dataBytes) {
  abort();
  exitCode_ = STILL_ACTIVE;
  writeFailed_ = false;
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
  BOOL ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                           nullptr, &si, &pi);
  const DWORD error = GetLastError();
  CloseHandle(readEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!ok) {
    CloseHandle(writeEnd);
    SetLastError(error);
    return false;
  }
  // The encoder (and what it starts) ends with this process, should this
  // one end first.
  job_ = CreateJobObjectW(nullptr, nullptr);
  if (job_) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(job_, pi.hProcess)) {
      CloseHandle(job_);
      job_ = nullptr;
    }
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  processId_ = pi.dwProcessId;
  pipe_ = writeEnd;
  // A stream of unknown length says "as long as it goes" in both size
  // fields: the encoder then reads until the pipe closes.
  TWavHeader header = MakeWavHeader(uint16_t(channels), uint32_t(rate), 16);
  PatchWavSizes(header, dataBytes ? dataBytes + header.size() : UINT64_MAX);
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
      writeFailed_ = true;
      return;
    }
    p += done;
    bytes -= done;
  }
}

void EncoderFeed::endInput() {
  if (!pipe_) return;
  CloseHandle(pipe_);
  pipe_ = nullptr;
}

bool EncoderFeed::active() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

EncoderOutcome EncoderFeed::finish() {
  endInput();
  if (!process_) return EncoderOutcome::Finished;
  EncoderOutcome outcome = EncoderOutcome::Finished;
  if (WaitForSingleObject(process_, kFinishTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process_, kEndedExitCode);
    WaitForSingleObject(process_, kEndWaitMs);
    outcome = EncoderOutcome::TimedOut;
  }
  if (!GetExitCodeProcess(process_, &exitCode_)) exitCode_ = DWORD(-1);
  if (outcome == EncoderOutcome::Finished && exitCode_ != 0) outcome = EncoderOutcome::Failed;
  if (outcome == EncoderOutcome::Finished && writeFailed_) outcome = EncoderOutcome::StoppedReading;
  release();
  return outcome;
}

void EncoderFeed::abort() {
  endInput();
  if (!process_) return;
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, kEndedExitCode);
    WaitForSingleObject(process_, kEndWaitMs);
  }
  if (!GetExitCodeProcess(process_, &exitCode_)) exitCode_ = DWORD(-1);
  release();
}

void EncoderFeed::release() {
  CloseHandle(process_);
  process_ = nullptr;
  processId_ = 0;
  if (job_) {
    CloseHandle(job_);
    job_ = nullptr;
  }
  writeFailed_ = false;
}

}  // namespace audiolib
