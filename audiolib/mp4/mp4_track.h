// The first audio track of an MP4 file, reduced to what decoding needs: the
// codec and its configuration, and where each coded packet lies.
#pragma once
#include <cstdint>
#include <vector>

#include "../io/byte_source.h"
#include "../io/packets.h"

namespace audiolib {

enum class Mp4Codec { None, Aac, Alac, Other };

struct Mp4Track {
  Mp4Codec codec = Mp4Codec::None;
  uint32_t entryType = 0;             // the sample entry's four letters ('mp4a', 'alac', 'ac-3', ...)
  int objectTypeIndication = 0;       // from the ES descriptor (0x40 = MPEG-4 audio)
  std::vector<uint8_t> config;        // AudioSpecificConfig or ALAC cookie
  uint32_t timescale = 0;             // media time units per second
  uint32_t movieTimescale = 0;
  int channels = 0;                   // as the sample entry says
  int sampleRate = 0;
  std::vector<Mp4Packet> packets;     // only packets wholly inside the file
  // Time scale units of the packets the sample tables list past the end of
  // the file (a file cut short), 0 for a whole file.
  uint64_t missingDuration = 0;

  // Edit list: the first edit that shows media.
  bool hasEdit = false;
  int64_t editMediaTime = 0;          // media time units skipped at the start
  uint64_t editDuration = 0;          // movie time units shown (0 = to the end)

  // iTunes gapless information (iTunSMPB).
  bool hasGapless = false;
  uint32_t gaplessDelay = 0;
  uint32_t gaplessPadding = 0;
  uint64_t gaplessLength = 0;

  uint64_t totalDuration() const {
    uint64_t d = 0;
    for (const auto& p : packets) d += p.duration;
    return d;
  }
};

enum class Mp4Result {
  Ok,
  NotMp4,     // no movie box: not this container at all
  NoAudio,    // a movie without a usable audio track
  NoIndex,    // an MP4 file (it starts with a file type box) without a movie
              // box: it ends before the index that is written last
};

Mp4Result ReadMp4Track(ByteSource& src, Mp4Track& track);

// Parses an iTunSMPB text (" 00000000 00000840 000001CC 0000000000046E00 ...").
bool ParseGaplessText(const char* text, size_t len, uint32_t& delay, uint32_t& padding, uint64_t& length);

}  // namespace audiolib
