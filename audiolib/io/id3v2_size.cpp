/*
 * Measures an ID3v2 tag from its 10-byte header: four size bytes of seven bits each, plus ten more
 * when the footer flag is set.
 */
#include "id3v2_size.h"

namespace audiolib {

uint64_t Id3v2Size(ByteSource& src, uint64_t offset) {
  uint8_t h[10];
  if (!src.read(offset, h, 10) || h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF) return 0;
  if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;
  uint64_t body = uint64_t(h[6]) << 21 | uint64_t(h[7]) << 14 | uint64_t(h[8]) << 7 | h[9];
  return 10 + body + ((h[5] & 0x10) ? 10 : 0);
}

}  // namespace audiolib
