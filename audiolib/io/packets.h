// Where coded packets lie in a file and how their coded units are laid out:
// shared by the containers (MP4, ADTS) and the decoded streams.
#pragma once
#include <cstdint>

namespace audiolib {

struct Mp4Packet {
  uint64_t offset;
  uint32_t size;
  uint32_t duration;  // in the track's time scale
};

// How the coded units of a packet lie: an MP4 sample holds one; an ADTS
// frame up to four back to back, each followed by a 16-bit CRC when a
// protected frame holds several.
struct PacketBlocks {
  uint8_t count = 1;
  uint8_t gap = 0;  // bytes after each unit
};

}  // namespace audiolib
