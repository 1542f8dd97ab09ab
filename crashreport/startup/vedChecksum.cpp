// The PE image checksum: a 16-bit one's-complement sum of the file's words
// without the checksum field, plus the file's length.
#include <cstring>

#include "vedStartup.h"

namespace crashreport {

uint16_t ImageChecksum(const void* data, size_t length, uint32_t startSum) {
  // 2^16 is 1 modulo 0xFFFF, so the 32-bit little-endian word hi:lo adds
  // what its two 16-bit words add: the words are summed 32 bits at a time
  // into a wide total that is folded once at the end. A fold never turns a
  // non-zero total into 0, so the result is the end-around-carry sum.
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t sum = uint64_t{startSum & 0xFFFF} + (startSum >> 16);
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    uint32_t word;
    std::memcpy(&word, bytes + i, 4);
    sum += word;
  }
  if (i + 2 <= length) {
    sum += bytes[i] | (bytes[i + 1] << 8);
    i += 2;
  }
  // An odd last byte is a word of its own.
  if (i < length) sum += bytes[i];
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

bool PeFileChecksum(const void* data, size_t length, uint32_t& checksum, uint32_t& stored) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (length < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  uint32_t ntOffset = 0;
  std::memcpy(&ntOffset, bytes + 0x3C, 4);
  // The optional header's CheckSum: after the signature (4), the file
  // header (20) and 64 bytes of the optional header.
  const size_t field = static_cast<size_t>(ntOffset) + 4 + 20 + 64;
  if (ntOffset > length || field + 4 > length || std::memcmp(bytes + ntOffset, "PE\0\0", 4) != 0) return false;
  // Words on both sides of the field stay paired only when it starts on an
  // even offset, as the loader's alignment of the headers makes sure.
  if (field % 2) return false;
  std::memcpy(&stored, bytes + field, 4);
  const uint16_t head = ImageChecksum(bytes, field, 0);
  const uint16_t sum = ImageChecksum(bytes + field + 4, length - field - 4, head);
  checksum = sum + static_cast<uint32_t>(length);
  return true;
}

}  // namespace crashreport
