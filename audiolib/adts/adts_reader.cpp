#include "adts_reader.h"

#include <algorithm>

namespace audiolib {
namespace {

// How far past a damaged frame we look for the next sync word.
constexpr uint64_t kResyncWindow = 64 * 1024;

bool HeaderAt(ByteSource& src, uint64_t pos, aac::AdtsHeader& h) {
  uint8_t b[7];
  return src.read(pos, b, 7) && aac::ParseAdtsHeader(b, 7, h) && uint64_t(h.frameLength) <= src.size() - pos;
}

// The first frame at or after `from` (within the resync window) whose header
// is followed by another valid header, or that ends the data; kNoFrame when
// there is none.
// A lone sync word inside audio data or junk is rarely followed by a second
// header exactly one frame length on.
constexpr uint64_t kNoFrame = ~uint64_t(0);
uint64_t FindFrame(ByteSource& src, uint64_t from) {
  const uint64_t size = src.size();
  const uint64_t limit = std::min(size, from + kResyncWindow);
  aac::AdtsHeader h, next;
  uint8_t b;
  for (uint64_t p = from; p + 7 <= limit; ++p) {
    if (!src.read(p, &b, 1) || b != 0xFF) continue;
    if (HeaderAt(src, p, h) && (p + h.frameLength == size || HeaderAt(src, p + h.frameLength, next))) return p;
  }
  return kNoFrame;
}

}  // namespace

bool ReadAdtsStream(ByteSource& src, AdtsStream& out) {
  uint64_t pos = 0;
  for (uint64_t tag; (tag = Id3v2Size(src, pos)) != 0;) pos += tag;

  // A recording may start in the middle of a frame or after junk: the
  // stream starts at the first frame that another one follows.
  aac::AdtsHeader h;
  pos = FindFrame(src, pos);
  if (pos == kNoFrame || !HeaderAt(src, pos, h)) return false;
  out.first = h;
  out.packets.clear();
  out.blocks.clear();

  const uint64_t size = src.size();
  while (pos < size) {
    if (!HeaderAt(src, pos, h)) {
      // Lost sync (damage, or a trailing tag): look for the next frame that
      // is followed by another one, or give up.
      const uint64_t found = FindFrame(src, pos + 1);
      if (found == kNoFrame) break;
      pos = found;
      continue;
    }
    // Several blocks are split by the decoder, which knows where each ends;
    // in a protected frame a CRC follows each of them.
    out.packets.push_back({pos + uint64_t(h.headerLength), uint32_t(h.frameLength - h.headerLength), 0});
    out.blocks.push_back({uint8_t(h.rawBlocks), uint8_t(h.hasCrc && h.rawBlocks > 1 ? 2 : 0)});
    pos += h.frameLength;
  }
  return !out.packets.empty();
}

}  // namespace audiolib
