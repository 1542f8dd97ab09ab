// A spawned encoder process reading a WAV stream on its standard input.
//
// The stream reaches the encoder through a thread of the feed's own: the
// caller's writes only queue the data, so that a caller on a window's
// thread never waits on an encoder that reads slowly, stops reading or
// hangs (a crashed encoder showing a system error box keeps its input
// open). The caller asks for room before it pulls more audio.
#pragma once
#include <windows.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace audiolib {

// How an encoder's run ended.
enum class EncoderOutcome {
  Finished,       // it read everything and ended with exit code 0
  StoppedReading, // it closed its input before the end of the data
  Failed,         // it ended with a non-zero exit code
  TimedOut,       // it did not end in time and was ended
};

class EncoderFeed {
 public:
  // Data queued beyond this much waits for the encoder: hasRoom says no.
  static constexpr size_t kQueueLimitBytes = 1 << 20;

  EncoderFeed();
  ~EncoderFeed();
  EncoderFeed(const EncoderFeed&) = delete;
  EncoderFeed& operator=(const EncoderFeed&) = delete;

  // Starts the command line with no console window and writes a WAV header
  // for `dataBytes` of PCM (0 when the length is not known: the header then
  // says "read to the end"). False when the process cannot start; the
  // system error code is then in GetLastError.
  bool start(const std::wstring& commandLine, int rate, int channels, uint64_t dataBytes);
  // Queues PCM for the encoder and returns at once; once the encoder has
  // stopped reading, the data is dropped and the failure is kept for
  // finish().
  void write(const void* data, size_t bytes);
  // True when less than kQueueLimitBytes wait for the encoder, waiting up
  // to `waitMs` for that. An encoder that stopped reading always has room
  // (what it is given is dropped).
  bool hasRoom(DWORD waitMs);
  // Bytes queued that the encoder has not taken yet.
  size_t queued() const;
  // Closes the encoder's input without waiting once the queue is through:
  // it finishes its output in its own time (see active()); finish() then
  // collects how it went.
  void endInput();
  // Closes the encoder's input, waits for it to finish its output and says
  // how it went. An encoder that is not running reports Finished.
  EncoderOutcome finish();
  // True while the encoder process has not ended.
  bool active() const;
  // Ends the encoder at once (its output stays incomplete) and waits a
  // moment for it to be gone, so that its files are free.
  void abort();
  bool running() const { return process_ != nullptr; }
  DWORD processId() const { return processId_; }
  // Exit code of the last encoder that finished (STILL_ACTIVE while none has).
  DWORD exitCode() const { return exitCode_; }

 private:
  static DWORD WINAPI FeedThread(void* self);
  void feed();
  // Waits for the feeding thread to end and lets go of everything.
  void release();

  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
  HANDLE job_ = nullptr;     // ends the encoder with us when we go away
  HANDLE pipe_ = nullptr;    // our end: the encoder's standard input (the thread's)
  HANDLE thread_ = nullptr;  // the feeding thread
  DWORD exitCode_ = STILL_ACTIVE;

  // Shared with the feeding thread, under lock_.
  mutable CRITICAL_SECTION lock_;
  CONDITION_VARIABLE changed_;  // data queued, input ended, or data taken
  std::deque<std::vector<uint8_t>> queue_;
  size_t queuedBytes_ = 0;
  bool inputEnded_ = false;
  bool writeFailed_ = false;
};

}  // namespace audiolib
