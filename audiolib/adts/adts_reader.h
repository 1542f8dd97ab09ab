// ADTS (.aac) streams: frames found by their sync words after an optional
// ID3v2 tag, each frame's payload one packet of one to four raw data
// blocks. The length of the stream is found by walking every frame header
// once.
#pragma once
#include <cstdint>
#include <vector>

#include "../io/byte_source.h"
#include "../mp4/mp4_track.h"
#include "../stream/packet_decoder.h"

namespace audiolib {

struct AdtsFrameHeader {
  int objectType = 0;     // profile + 1 (2 = AAC-LC)
  int samplingIndex = 0;
  int channelConfig = 0;
  uint32_t frameLength = 0;   // header included
  uint32_t headerLength = 0;  // 7; with a CRC 9, plus 2 per further block
  int rawBlocks = 1;
};

// Parses a 7-byte header. False without sync, with a layer other than 0,
// a reserved sampling index or a frame shorter than its header.
bool ParseAdtsFrameHeader(const uint8_t* h, AdtsFrameHeader& out);

// Size of an ID3v2 tag at `offset` (header, body and footer), 0 if none.
uint64_t Id3v2Size(ByteSource& src, uint64_t offset);

struct AdtsStream {
  AdtsFrameHeader first;            // header of the first frame
  std::vector<Mp4Packet> packets;   // payloads (duration left 0)
  std::vector<PacketBlocks> blocks; // the raw data blocks of each payload
};

// False when the data does not start (after any ID3v2 tags) with two
// consecutive ADTS frames, or one frame that ends the file.
bool ReadAdtsStream(ByteSource& src, AdtsStream& out);

}  // namespace audiolib
