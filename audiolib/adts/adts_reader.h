// ADTS (.aac) streams: frames found by their sync words after an optional
// ID3v2 tag, each frame's payload one packet of one to four raw data
// blocks. The length of the stream is found by walking every frame header
// once.
#pragma once
#include <cstdint>
#include <vector>

#include "../aac/adts_header.h"
#include "../io/byte_source.h"
#include "../mp4/mp4_track.h"
#include "../stream/packet_decoder.h"

namespace audiolib {

// Size of an ID3v2 tag at `offset` (header, body and footer), 0 if none.
uint64_t Id3v2Size(ByteSource& src, uint64_t offset);

struct AdtsStream {
  aac::AdtsHeader first;            // header of the first frame
  std::vector<Mp4Packet> packets;   // payloads (duration left 0)
  std::vector<PacketBlocks> blocks; // the raw data blocks of each payload
};

// False when the data does not start (after any ID3v2 tags) with two
// consecutive ADTS frames, or one frame that ends the file.
bool ReadAdtsStream(ByteSource& src, AdtsStream& out);

}  // namespace audiolib
