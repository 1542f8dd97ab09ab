// ADTS (.aac) streams: frames found by their sync words after an optional
// ID3v2 tag, each frame's payload one packet of one to four raw data
// blocks. The length of the stream is found by walking every frame header
// once.
#pragma once
#include <cstdint>
#include <vector>

#include "../aac/adts_header.h"
#include "../io/byte_source.h"
#include "../io/id3v2_size.h"
#include "../io/packets.h"

namespace audiolib {

struct AdtsStream {
  aac::AdtsHeader first;            // header of the first frame
  std::vector<Mp4Packet> packets;   // payloads (duration left 0)
  std::vector<PacketBlocks> blocks; // the raw data blocks of each payload
};

// False when the data does not start (after any ID3v2 tags) with two
// consecutive ADTS frames, or one frame that ends the file.
bool ReadAdtsStream(ByteSource& src, AdtsStream& out);

}  // namespace audiolib
