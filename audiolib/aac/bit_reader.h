// MSB-first bit reader over a byte buffer. Reading past the end yields zero
// bits and sets `overrun`, so a decoder checks once per element instead of
// before every field.
#pragma once
#include <cstddef>
#include <cstdint>

namespace aac {

struct BitReader {
  const uint8_t* data = nullptr;
  size_t sizeBits = 0;
  size_t pos = 0;  // in bits
  bool overrun = false;

  BitReader() = default;
  BitReader(const uint8_t* bytes, size_t sizeBytes) : data(bytes), sizeBits(sizeBytes * 8) {}

  size_t left() const { return pos < sizeBits ? sizeBits - pos : 0; }

  // Up to 32 bits.
  uint32_t read(unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  uint32_t bit() {
    if (pos >= sizeBits) {
      overrun = true;
      ++pos;
      return 0;
    }
    uint32_t b = (data[pos >> 3] >> (7 - (pos & 7))) & 1u;
    ++pos;
    return b;
  }
  uint32_t peek(unsigned n) const {
    BitReader copy = *this;
    return copy.read(n);
  }
  void skip(size_t n) {
    pos += n;
    if (pos > sizeBits) overrun = true;
  }
  void byteAlign() { skip((8 - (pos & 7)) & 7); }
};

}  // namespace aac
