// MSB-first bit reader over a byte buffer. Reading past the end yields zero
// bits and sets `overrun`, so a decoder checks once per element instead of
// before every field.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace aac {

struct BitReader {
  const uint8_t* data = nullptr;
  size_t sizeBits = 0;
  size_t pos = 0;  // in bits
  bool overrun = false;

  BitReader() = default;
  BitReader(const uint8_t* bytes, size_t sizeBytes) : data(bytes), sizeBits(sizeBytes * 8) {}

  size_t left() const { return pos < sizeBits ? sizeBits - pos : 0; }

  // The next n bits (n <= 32) without consuming them; zeros past the end.
  uint32_t peek(unsigned n) const {
    if (n == 0) return 0;
    const unsigned shift = pos & 7;
    if (n <= 25 && pos + 32 <= sizeBits) {
      // One aligned 32-bit window holds shift + n <= 32 bits.
      uint32_t w;
      std::memcpy(&w, data + (pos >> 3), 4);
      return (__builtin_bswap32(w) << shift) >> (32 - n);
    }
    if (pos + 64 <= sizeBits) {
      uint64_t w;
      std::memcpy(&w, data + (pos >> 3), 8);
      w = __builtin_bswap64(w) << shift;
      return static_cast<uint32_t>(w >> (64 - n));
    }
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
      size_t p = pos + i;
      uint32_t b = p < sizeBits ? (data[p >> 3] >> (7 - (p & 7))) & 1u : 0u;
      v = (v << 1) | b;
    }
    return v;
  }
  // Up to 32 bits.
  uint32_t read(unsigned n) {
    uint32_t v = peek(n);
    skip(n);
    return v;
  }
  uint32_t bit() { return read(1); }
  void skip(size_t n) {
    pos += n;
    if (pos > sizeBits) overrun = true;
  }
  void byteAlign() { skip((8 - (pos & 7)) & 7); }
};

}  // namespace aac
