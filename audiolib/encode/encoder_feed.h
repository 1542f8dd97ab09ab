// A spawned encoder process reading a WAV stream on its standard input.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace audiolib {

class EncoderFeed {
 public:
  EncoderFeed() = default;
  ~EncoderFeed() { finish(); }
  EncoderFeed(const EncoderFeed&) = delete;
  EncoderFeed& operator=(const EncoderFeed&) = delete;

  // Starts the command line with no console window and writes a WAV header
  // for a stream of unknown length. False when the process cannot start.
  bool start(const std::wstring& commandLine, int rate, int channels);
  // Passes PCM on; once the encoder has gone away the data is dropped.
  void write(const void* data, size_t bytes);
  // Closes the encoder's input and waits for it to finish its output.
  void finish();
  bool running() const { return process_ != nullptr; }

  static std::string WavHeader(int rate, int channels);

 private:
  HANDLE process_ = nullptr;
  HANDLE pipe_ = nullptr;  // our end: the encoder's standard input
};

}  // namespace audiolib
