// The device check of BASS_Init, made ahead of it on a thread of its own:
// opening the wave-out device the first time loads the system's audio
// drivers, which takes a noticeable part of a program's start.
#pragma once

#include <optional>

namespace audiolib {

// Starts ProbeWaveOut(rate) on a thread. False (with the system's error
// code in GetLastError) when no thread could be started; then nothing is
// pending and the next check asks the device itself.
bool StartEarlyWaveOutProbe(int rate);

// The answer of the early check, once it has ended (waited for here), when
// it was made for `rate`. Taken once: afterwards, when none was started or
// when it was made for another rate, empty.
std::optional<bool> TakeEarlyWaveOutProbe(int rate);

}  // namespace audiolib
