// Plays PCM pulled from a callback through the wave-out device, on a thread
// of its own, at the stream's own rate.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace audiolib {

// Opens and closes the default device once; false when there is none.
bool ProbeWaveOut(int rate);

class WaveOutPlayer {
 public:
  // Fills the buffer with up to `bytes` bytes; 0 at the end of the stream.
  using Pull = std::function<size_t(void* buffer, size_t bytes)>;

  WaveOutPlayer() = default;
  ~WaveOutPlayer() { stop(); }
  WaveOutPlayer(const WaveOutPlayer&) = delete;
  WaveOutPlayer& operator=(const WaveOutPlayer&) = delete;

  // False when the device does not open.
  bool start(int rate, int channels, Pull pull);
  // Stops at once and closes the device (read playedBytes() first if the
  // position matters).
  void stop();
  // Bytes heard since start().
  uint64_t playedBytes();
  // Started and not yet played to the end.
  bool playing();

 private:
  void run();
  uint64_t elapsedBytes() const;  // bytes the wall clock allows since start

  HWAVEOUT device_ = nullptr;
  HANDLE wake_ = nullptr;
  Pull pull_;
  uint32_t bufferBytes_ = 0;
  std::thread thread_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> drained_{false};
  std::mutex positionMutex_;
  uint64_t written_ = 0;
  uint32_t lastRaw_ = 0;
  uint64_t high_ = 0;
  uint64_t byteRate_ = 0;
  uint64_t blockAlign_ = 4;
  uint64_t startTick_ = 0;
};

}  // namespace audiolib
