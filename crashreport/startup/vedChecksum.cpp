// The PE image checksum: a 16-bit one's-complement sum of the file's words
// without the checksum field, plus the file's length.
#include <cstring>

#include "vedStartup.h"

namespace crashreport {

uint16_t ImageChecksum(const void* data, size_t length, uint32_t startSum) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t sum = (startSum & 0xFFFF) + (startSum >> 16);
  size_t i = 0;
  for (; i + 1 < length; i += 2) {
    sum += bytes[i] | (bytes[i + 1] << 8);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  if (i < length) {
    sum += bytes[i];
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<uint16_t>((sum & 0xFFFF) + (sum >> 16));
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
