#include "encoder_feed.h"

#include "../wav/wav_header.h"

namespace audiolib {
namespace {

// How long finish() waits for the encoder to write its last frames.
constexpr DWORD kFinishTimeoutMs = 120000;
// How long an encoder that was ended may take to be gone.
constexpr DWORD kEndWaitMs = 5000;
// Exit code of an encoder that was ended.
constexpr DWORD kEndedExitCode = 1;

class Locked {
 public:
  explicit Locked(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
  ~Locked() { LeaveCriticalSection(&cs_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CRITICAL_SECTION& cs_;
};

}  // namespace

EncoderFeed::EncoderFeed() {
  InitializeCriticalSection(&lock_);
  InitializeConditionVariable(&changed_);
}

EncoderFeed::~EncoderFeed() {
  abort();
  DeleteCriticalSection(&lock_);
}

bool EncoderFeed::start(const std::wstring& commandLine, int rate, int channels, uint64_t dataBytes) {
  abort();
  exitCode_ = STILL_ACTIVE;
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
  {
    Locked lock(lock_);
    queue_.clear();
    queuedBytes_ = 0;
    inputEnded_ = false;
    writeFailed_ = false;
  }
  thread_ = CreateThread(nullptr, 0, FeedThread, this, 0, nullptr);
  if (!thread_) {
    const DWORD threadError = GetLastError();
    abort();
    SetLastError(threadError);
    return false;
  }
  // A stream of unknown length says "as long as it goes" in both size
  // fields: the encoder then reads until the pipe closes.
  TWavHeader header = MakeWavHeader(uint16_t(channels), uint32_t(rate), 16);
  PatchWavSizes(header, dataBytes ? dataBytes + header.size() : UINT64_MAX);
  write(header.data(), header.size());
  return true;
}

DWORD WINAPI EncoderFeed::FeedThread(void* self) {
  static_cast<EncoderFeed*>(self)->feed();
  return 0;
}

void EncoderFeed::feed() {
  for (;;) {
    std::vector<uint8_t> chunk;
    {
      Locked lock(lock_);
      while (queue_.empty() && !inputEnded_) SleepConditionVariableCS(&changed_, &lock_, INFINITE);
      if (queue_.empty()) break;  // the input has ended and all of it is through
      chunk = std::move(queue_.front());
      queue_.pop_front();
    }
    const uint8_t* p = chunk.data();
    size_t left = chunk.size();
    bool failed = false;
    while (left > 0) {
      DWORD done = 0;
      if (!WriteFile(pipe_, p, DWORD(left), &done, nullptr) || done == 0) {
        failed = true;  // the encoder stopped reading (or was ended)
        break;
      }
      p += done;
      left -= done;
    }
    Locked lock(lock_);
    queuedBytes_ -= chunk.size();
    if (failed) {
      writeFailed_ = true;
      queue_.clear();
      queuedBytes_ = 0;
    }
    WakeAllConditionVariable(&changed_);
    if (failed) break;
  }
  // Closing our end is the end of the encoder's input.
  CloseHandle(pipe_);
  pipe_ = nullptr;
}

void EncoderFeed::write(const void* data, size_t bytes) {
  if (!thread_ || bytes == 0) return;
  auto* p = static_cast<const uint8_t*>(data);
  Locked lock(lock_);
  if (writeFailed_ || inputEnded_) return;
  queue_.emplace_back(p, p + bytes);
  queuedBytes_ += bytes;
  WakeAllConditionVariable(&changed_);
}

bool EncoderFeed::hasRoom(DWORD waitMs) {
  const DWORD start = GetTickCount();
  Locked lock(lock_);
  for (;;) {
    if (writeFailed_ || queuedBytes_ < kQueueLimitBytes) return true;
    const DWORD waited = GetTickCount() - start;
    if (waited >= waitMs) return false;
    SleepConditionVariableCS(&changed_, &lock_, waitMs - waited);
  }
}

size_t EncoderFeed::queued() const {
  Locked lock(lock_);
  return queuedBytes_;
}

void EncoderFeed::endInput() {
  if (!thread_) return;
  Locked lock(lock_);
  inputEnded_ = true;
  WakeAllConditionVariable(&changed_);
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
  release();  // the thread's last write fails once the encoder is gone
  if (outcome == EncoderOutcome::Finished && exitCode_ != 0) outcome = EncoderOutcome::Failed;
  if (outcome == EncoderOutcome::Finished && writeFailed_) outcome = EncoderOutcome::StoppedReading;
  return outcome;
}

void EncoderFeed::abort() {
  endInput();
  if (!process_) {
    release();
    return;
  }
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, kEndedExitCode);
    WaitForSingleObject(process_, kEndWaitMs);
  }
  if (!GetExitCodeProcess(process_, &exitCode_)) exitCode_ = DWORD(-1);
  release();
}

void EncoderFeed::release() {
  if (thread_) {
    {
      Locked lock(lock_);
      inputEnded_ = true;
      WakeAllConditionVariable(&changed_);
    }
    // With the encoder gone its input is broken: a write in progress fails.
    // Should it not, the wait ends and the pipe is taken from under it.
    if (WaitForSingleObject(thread_, kEndWaitMs) != WAIT_OBJECT_0) {
      CancelSynchronousIo(thread_);
      WaitForSingleObject(thread_, kEndWaitMs);
    }
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (pipe_) {
    CloseHandle(pipe_);
    pipe_ = nullptr;
  }
  if (process_) CloseHandle(process_);
  process_ = nullptr;
  processId_ = 0;
  if (job_) {
    CloseHandle(job_);
    job_ = nullptr;
  }
}

}  // namespace audiolib
