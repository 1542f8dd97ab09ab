// Surround PCM mixed down to two channels for an encoder that takes no
// more: the fronts as they are, the centre and the surrounds at -3 dB into
// the side they stand on (a back centre into both), the LFE left out, and
// every gain scaled so that a full-scale input cannot clip.
#pragma once
#include <cstddef>
#include <cstdint>

namespace audiolib {

// Whether a stream of `channels` (in WAV order: FL FR FC LFE, then the
// surrounds) is mixed down: 3 to 8 channels.
bool MixesDownToStereo(int channels);

// `frames` interleaved frames of `channels` samples from `in` become
// `frames` stereo frames in `out` (which may not overlap `in`).
void MixDownToStereo(const int16_t* in, size_t frames, int channels, int16_t* out);

}  // namespace audiolib
