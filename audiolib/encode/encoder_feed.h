// A spawned encoder process reading a WAV stream on its standard input.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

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
  EncoderFeed() = default;
  ~EncoderFeed() { abort(); }
  EncoderFeed(const EncoderFeed&) = delete;
  EncoderFeed& operator=(const EncoderFeed&) = delete;

  // Starts the command line with no console window and writes a WAV header
  // for `dataBytes` of PCM (0 when the length is not known: the header then
  // says "read to the end"). False when the process cannot start; the
  // system error code is then in GetLastError.
  bool start(const std::wstring& commandLine, int rate, int channels, uint64_t dataBytes);
  // Passes PCM on; once the encoder has stopped reading, the data is
  // dropped and the failure is kept for finish().
  void write(const void* data, size_t bytes);
  // Closes the encoder's input, waits for it to finish its output and says
  // how it went. An encoder that is not running reports Finished.
  EncoderOutcome finish();
  // Closes the encoder's input without waiting: it finishes its output in
  // its own time (see active()); finish() then collects how it went.
  void endInput();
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
  void release();

  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
  HANDLE job_ = nullptr;   // ends the encoder with us when we go away
  HANDLE pipe_ = nullptr;  // our end: the encoder's standard input
  bool writeFailed_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
};

}  // namespace audiolib
