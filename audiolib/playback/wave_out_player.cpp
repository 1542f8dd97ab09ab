/*
 * Plays 16-bit PCM through the wave-out device on a worker thread that pulls samples into four 100
 * ms buffers and requeues each one as the device hands it back. start opens the device with an
 * event callback and launches run; stop sets the quit flag, wakes and joins the thread, then
 * closes the device. The counters that run and playedBytes share are guarded by positionMutex_.
 * Writing is paced by the wall clock since start.
 */
#include "wave_out_player.h"

#include <algorithm>
#include <vector>

namespace audiolib {
namespace {

constexpr int kBuffers = 4;
constexpr int kBufferMs = 100;
// Buffers are queued at most this far ahead of the wall clock, so a device
// that consumes faster than real time (a null device) still plays in time.
constexpr uint64_t kAheadBuffers = 3;

WAVEFORMATEX Pcm16(int rate, int channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = WORD(channels);
  f.nSamplesPerSec = DWORD(rate);
  f.wBitsPerSample = 16;
  f.nBlockAlign = WORD(channels * 2);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  return f;
}

}  // namespace

bool ProbeWaveOut(int rate) {
  if (waveOutGetNumDevs() == 0) return false;
  // Without a given rate the check uses 44100 Hz stereo, and the device is only opened and closed
  // again.
  WAVEFORMATEX f = Pcm16(rate > 0 ? rate : 44100, 2);
  HWAVEOUT h = nullptr;
  if (waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return false;
  waveOutClose(h);
  return true;
}

bool WaveOutPlayer::start(int rate, int channels, Pull pull) {
  stop();
  WAVEFORMATEX f = Pcm16(rate, channels);
  wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!wake_) return false;
  // On failure, every handle opened here is closed again, so a later stop has nothing to release.
  if (waveOutOpen(&device_, WAVE_MAPPER, &f, DWORD_PTR(wake_), 0, CALLBACK_EVENT) != MMSYSERR_NOERROR) {
    device_ = nullptr;
    CloseHandle(wake_);
    wake_ = nullptr;
    return false;
  }
  pull_ = std::move(pull);
  // 100 ms rounded down to whole frames: at 44100 Hz stereo, 176400 * 100 / 1000 = 17640 bytes,
  // which is 4410 frames of 4 bytes.
  bufferBytes_ = f.nAvgBytesPerSec * kBufferMs / 1000 / f.nBlockAlign * f.nBlockAlign;
  byteRate_ = f.nAvgBytesPerSec;
  blockAlign_ = f.nBlockAlign;
  startTick_ = GetTickCount64();
  quit_ = false;
  drained_ = false;
  written_ = 0;
  lastRaw_ = 0;
  high_ = 0;
  thread_ = std::thread(&WaveOutPlayer::run, this);
  return true;
}

void WaveOutPlayer::run() {
  std::vector<std::vector<uint8_t>> data(kBuffers, std::vector<uint8_t>(bufferBytes_));
  WAVEHDR headers[kBuffers]{};
  bool queued[kBuffers]{};
  bool atEnd = false;
  for (int i = 0; i < kBuffers; ++i) {
    headers[i].lpData = reinterpret_cast<LPSTR>(data[i].data());
    headers[i].dwBufferLength = bufferBytes_;
    waveOutPrepareHeader(device_, &headers[i], sizeof(WAVEHDR));
  }
  while (!quit_) {
    bool anyQueued = false;
    for (int i = 0; i < kBuffers && !quit_; ++i) {
      if (queued[i] && !(headers[i].dwFlags & WHDR_DONE)) {
        anyQueued = true;
        continue;
      }
      queued[i] = false;
      if (atEnd) continue;
      {
        std::lock_guard<std::mutex> lock(positionMutex_);
        // Stays at most three buffers ahead of wall-clock time, which is 300 ms of audio beyond
        // what real time has played.
        if (written_ > elapsedBytes() + kAheadBuffers * bufferBytes_) continue;
      }
      size_t got = pull_(data[i].data(), bufferBytes_);
      // A pull that returns 0 marks the end; buffers already queued still play out.
      if (got == 0) {
        atEnd = true;
        continue;
      }
      headers[i].dwBufferLength = DWORD(got);
      headers[i].dwFlags &= ~DWORD(WHDR_DONE);
      if (waveOutWrite(device_, &headers[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        atEnd = true;
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(positionMutex_);
        written_ += got;
      }
      queued[i] = true;
      anyQueued = true;
    }
    bool heardAll;
    {
      std::lock_guard<std::mutex> lock(positionMutex_);
      heardAll = elapsedBytes() >= written_;
    }
    // The loop ends on its own only when the source is exhausted, no buffer is still with the
    // device, and wall-clock time has covered every byte written.
    if (atEnd && !anyQueued && heardAll) {
      drained_ = true;
      break;
    }
    // Wakes when the device returns a buffer, or after 20 ms so the wall-clock limit is checked
    // again.
    WaitForSingleObject(wake_, 20);
  }
  waveOutReset(device_);
  for (int i = 0; i < kBuffers; ++i) waveOutUnprepareHeader(device_, &headers[i], sizeof(WAVEHDR));
}

void WaveOutPlayer::stop() {
  if (thread_.joinable()) {
    quit_ = true;
    SetEvent(wake_);
    thread_.join();
  }
  if (device_) {
    std::lock_guard<std::mutex> lock(positionMutex_);
    waveOutClose(device_);
    device_ = nullptr;
  }
  if (wake_) {
    CloseHandle(wake_);
    wake_ = nullptr;
  }
}

uint64_t WaveOutPlayer::playedBytes() {
  std::lock_guard<std::mutex> lock(positionMutex_);
  if (drained_) return written_;
  if (device_) {
    MMTIME t{};
    t.wType = TIME_BYTES;
    if (waveOutGetPosition(device_, &t, sizeof(t)) == MMSYSERR_NOERROR && t.wType == TIME_BYTES) {
      // The device reports a 32-bit byte count; a reading below the last one is taken as a
      // wraparound and adds 2^32 to the high part.
      if (t.u.cb < lastRaw_) high_ += uint64_t(1) << 32;
      lastRaw_ = t.u.cb;
    }
  }
  // The smallest of device position, bytes written and wall-clock bytes, so no single source can
  // push the position past the other two.
  return std::min({high_ + lastRaw_, written_, elapsedBytes()});
}

uint64_t WaveOutPlayer::elapsedBytes() const {
  uint64_t ms = GetTickCount64() - startTick_;
  return ms * byteRate_ / 1000 / blockAlign_ * blockAlign_;
}

bool WaveOutPlayer::playing() { return thread_.joinable() && !drained_ && !quit_; }

}  // namespace audiolib
