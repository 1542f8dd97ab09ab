// Builds small MSB-first bitstreams for the parser tests.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

struct BitWriter {
  std::vector<uint8_t> bytes;
  size_t bits = 0;

  BitWriter& put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bits % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
      ++bits;
    }
    return *this;
  }
  // (value, width) pairs in order.
  BitWriter& fields(std::initializer_list<std::pair<uint32_t, int>> list) {
    for (auto [v, n] : list) put(v, n);
    return *this;
  }
};
