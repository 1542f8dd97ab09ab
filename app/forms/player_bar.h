// How the player's position bar maps onto a stream's PCM bytes. The bar's
// range is a 32-bit integer; streams of 2 GiB of PCM and more (about 3 h 23 min
// of 44.1 kHz stereo) are shown in steps of several bytes.
#pragma once
#include <cstdint>

// Bytes per bar step for a stream of `length` bytes (1 up to 2^31 - 1 bytes).
inline int64_t PlayerBarScale(int64_t length) {
  constexpr int64_t kLimit = INT32_MAX;
  return length <= kLimit ? 1 : (length + kLimit - 1) / kLimit;
}

// Bar position of a byte position (0 for a failed query, which reads -1).
inline int PlayerBarPosition(int64_t bytes, int64_t scale) { return bytes <= 0 ? 0 : static_cast<int>(bytes / scale); }

// A bar position more than 1000 bytes away from where playback is: the user
// moved the bar. The timer's own updates stay within a step of it.
inline bool PlayerBarMoved(int64_t barBytes, int64_t playBytes) {
  const int64_t difference = barBytes - playBytes;
  return difference > 1000 || difference < -1000;
}
