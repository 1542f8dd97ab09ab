#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bit_reader.h"

namespace {

// Bit p of the stream as the format defines it: MSB first, zero past the limit.
uint32_t BitAt(const std::vector<uint8_t>& bytes, size_t limit, size_t p) {
  return p < limit ? (bytes[p >> 3] >> (7 - (p & 7))) & 1u : 0u;
}

// Every window the reader can take, from every position of short buffers
// whose limit falls anywhere in their last bytes (payloads end mid-byte),
// against the stream read one bit at a time.
TEST(BitReader, PeekMatchesTheStreamBitByBitUpToAndPastTheLimit) {
  std::mt19937 rng(5);
  for (size_t size = 1; size <= 12; ++size) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    for (size_t limit = size * 8 > 16 ? size * 8 - 16 : 0; limit <= size * 8; ++limit) {
      aac::BitReader br(bytes.data(), size);
      br.sizeBits = limit;
      for (size_t pos = 0; pos <= limit + 8; ++pos) {
        for (unsigned n : {1u, 7u, 13u, 25u, 32u}) {
          br.pos = pos;
          uint32_t want = 0;
          for (unsigned i = 0; i < n; ++i) want = (want << 1) | BitAt(bytes, limit, pos + i);
          ASSERT_EQ(br.peek(n), want) << "size " << size << " limit " << limit << " pos " << pos << " n " << n;
        }
      }
    }
  }
}

}  // namespace
