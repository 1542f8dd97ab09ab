/*
 * Computes CRC-32 with the reflected polynomial 0xEDB88320 through a 256-entry table built at
 * compile time. Crc32Add folds bytes into a running value, and Crc32Of applies the initial and
 * final complements.
 */
#include <array>

#include "packing.h"

namespace crashkit {
namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();
// Checks the generated table against the standard entry for index 1.
static_assert(kCrcTable[1] == 0x77073096u);

}  // namespace

uint32_t Crc32Add(uint32_t crc, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// An empty buffer gives ~0xFFFFFFFF, that is 0.
uint32_t Crc32Of(const void* data, size_t length) { return ~Crc32Add(0xFFFFFFFFu, data, length); }

}  // namespace crashkit
