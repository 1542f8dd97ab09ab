// The Huffman codebooks of AAC as data, and the lookup tables built from
// them for decoding.
#pragma once
#include <cstdint>

#include "bit_reader.h"

namespace aac {

struct HuffmanCode {
  uint32_t code;
  uint8_t length;
};

// Index 1..11; index 0 is unused.
extern const HuffmanCode* const kSpectralBooks[12];
extern const int kSpectralBookSizes[12];
// 121 entries: scale factor difference + 60.
extern const HuffmanCode* const kScaleFactorCodes;

// Two-level lookup: the first kRootBits bits index the root; a longer code
// continues in a sub-table that follows the root.
class HuffmanTable {
 public:
  static constexpr unsigned kRootBits = 9;

  void Build(const HuffmanCode* codes, int count);

  // Bits DecodeWord looks at: enough for any spectral codeword with its
  // sign bits.
  static constexpr unsigned kWordBits = 25;

  // Decodes from `w`, the next kWordBits bits of the stream; `length`
  // receives the codeword's length. -1 as for Decode.
  int DecodeWord(uint32_t w, unsigned& length) const {
    const Entry e = entries_[w >> (kWordBits - kRootBits)];
    if (e.subBits == 0) {
      length = e.length;
      return e.symbol;
    }
    const uint32_t sub = (w >> (kWordBits - kRootBits - e.subBits)) & ((1u << e.subBits) - 1);
    const Entry s = entries_[e.symbol + sub];
    length = kRootBits + s.length;
    return s.symbol;
  }

  // The decoded index, or -1 when no codeword matches (cannot happen for a
  // complete code, kept for safety).
  int Decode(BitReader& br) const {
    const Entry e = entries_[br.peek(kRootBits)];
    if (e.subBits == 0) {
      br.skip(e.length);
      return e.symbol;
    }
    br.skip(kRootBits);
    const Entry s = entries_[e.symbol + br.peek(e.subBits)];
    br.skip(s.length);
    return s.symbol;
  }

 private:
  struct Entry {
    int16_t symbol;   // index, or the sub-table start for subBits > 0
    uint8_t length;   // bits to consume
    uint8_t subBits;  // bits indexing the sub-table, 0 for a leaf
  };
  Entry entries_[1 << 13];
  int used_ = 0;
};

// Spectral decoding in one look: an entry covers a codeword together with
// the sign bits that follow it, when both fit in kBits bits, and holds the
// signed values. Entries with length 0 need the two-level table above.
class SpectralLookup {
 public:
  static constexpr unsigned kBits = 10;

  // `book` 1..11; the codewords' digits come from their index.
  void Build(int book, const HuffmanCode* codes, int count);

  // Bits 0-4: bits to consume (0: not covered); bits 8 + 6i up: value i as
  // a 6-bit two's complement number (i < 4 for books 1-4, i < 2 after).
  uint32_t Find(uint32_t bits) const { return entries_[bits]; }
  static int Length(uint32_t e) { return static_cast<int>(e & 31u); }
  static int Value(uint32_t e, int i) {
    return static_cast<int32_t>(e << (18 - 6 * i)) >> 26;
  }

 private:
  uint32_t entries_[1u << kBits];
};

const HuffmanTable& SpectralTable(int book);  // 1..11
const SpectralLookup& SpectralSignedLookup(int book);  // 1..11
const HuffmanTable& ScaleFactorTable();

}  // namespace aac
