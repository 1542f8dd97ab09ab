// How much audio an MP3 file holds, read from its MPEG frame headers: the
// unbroken chain of Layer III frames from its start (after an ID3v2 tag)
// and the frame count of a Xing/Info frame at its head. Enough to tell an
// encoder's whole output from a stub it left behind.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace mp3frames {

struct TMp3Extent {
  uint64_t frames = 0;           // audio frames of the chain (a Xing/Info frame not counted)
  uint64_t statedFrames = 0;     // frame count of the Xing/Info frame, 0 when there is none
  uint32_t sampleRate = 0;       // of the first frame
  uint32_t samplesPerFrame = 0;  // 1152 (MPEG-1) or 576 (MPEG-2 and 2.5)
  // Playing time of the frames, in seconds: the chain, or the count the
  // Info frame states where that is smaller.
  double Seconds() const;
};

// Reads the file at `path`. False when it cannot be read or holds no
// chain of MPEG Layer III frames; `why` then says which. `between` runs
// after each megabyte read (a long file is read in pieces).
bool MeasureMp3File(const std::wstring& path, TMp3Extent& extent, std::wstring& why,
                    const std::function<void()>& between = {});

}  // namespace mp3frames
