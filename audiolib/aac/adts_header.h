// The fixed and variable header of one ADTS frame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "audio_config.h"

namespace aac {

struct AdtsHeader {
  bool mpeg2 = false;
  bool hasCrc = false;
  int profile = 0;          // object type - 1
  int samplingIndex = 0;
  int channelConfig = 0;
  int frameLength = 0;      // whole frame, header included, in bytes
  int headerLength = 0;     // 7, or 9 with CRC
  int rawBlocks = 1;        // raw data blocks in the frame
};

// Parses a header at `data` (at least 7 bytes readable). False when there is
// no sync word or a field is invalid (for example sampling index 13..15).
bool ParseAdtsHeader(const uint8_t* data, size_t size, AdtsHeader& out);

// The AudioSpecificConfig equivalent of a header.
AudioSpecificConfig ConfigOfAdts(const AdtsHeader& header);

}  // namespace aac
