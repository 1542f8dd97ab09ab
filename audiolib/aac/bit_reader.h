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
    // Near the end: the bytes that are there, then zeros from sizeBits on.
    if (pos >= sizeBits) return 0;
    const size_t first = pos >> 3, bytes = (sizeBits + 7) >> 3;
    uint64_t w = 0;
    for (size_t i = 0; i < 8; ++i) w = (w << 8) | (first + i < bytes ? data[first + i] : 0u);
    w <<= shift;
    const size_t avail = sizeBits - pos;
    if (avail < 64) w &= ~uint64_t{0} << (64 - avail);
    return static_cast<uint32_t>(w >> (64 - n));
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
