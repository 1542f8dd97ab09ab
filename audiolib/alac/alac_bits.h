// MSB-first bit reader over a buffer followed by at least 16 zero bytes, so
// that a peek never needs a bounds test beyond the "past the end" check.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace alac {

struct Bits {
  const uint8_t* data;
  size_t size;     // bytes of real data
  size_t pos = 0;  // bit position

  bool overrun() const { return pos > size * 8; }

  uint64_t peek64() const {
    size_t byte = pos >> 3;
    if (byte >= size) return 0;
    const uint8_t* q = data + byte;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | q[i];
    unsigned s = pos & 7;
    if (s) v = v << s | q[8] >> (8 - s);
    return v;
  }
  // 32 bits from the current position (five bytes loaded).
  uint32_t peek32() const {
    size_t byte = pos >> 3;
    if (byte >= size) return 0;
    const uint8_t* q = data + byte;
    uint32_t v;
    std::memcpy(&v, q, 4);
    v = __builtin_bswap32(v);
    unsigned s = pos & 7;
    if (s) v = v << s | q[4] >> (8 - s);
    return v;
  }
  // 1..32 bits.
  uint32_t read(unsigned n) {
    uint32_t v = n <= 32 - 7 ? peek32() >> (32 - n) : uint32_t(peek64() >> (64 - n));
    pos += n;
    return v;
  }
  void skip(size_t n) { pos += n; }
  void byteAlign() { pos = (pos + 7) & ~size_t(7); }
};

}  // namespace alac
