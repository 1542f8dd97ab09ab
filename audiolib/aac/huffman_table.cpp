/*
 * Builds the decoding tables from the codebook data. HuffmanTable::Build lays out a 512-entry root
 * indexed by nine bits, followed by one sub-table per root prefix of longer codes.
 * SpectralLookup::Build expands each spectral codeword with its sign bits into a ten-bit direct
 * table of signed values. AllTables builds books 1..11 and the scale factor table once, through a
 * function-local static, on the first accessor call.
 */
#include <cassert>

#include "huffman_codebooks.h"

namespace aac {

void HuffmanTable::Build(const HuffmanCode* codes, int count) {
  const int rootSize = 1 << kRootBits;
  // Root slots that no code reaches decode to -1 and consume one bit.
  for (int i = 0; i < rootSize; ++i) entries_[i] = Entry{-1, 1, 0};
  used_ = rootSize;
  // Short codes fill every root slot they prefix.
  int subBits[1 << kRootBits] = {};
  for (int s = 0; s < count; ++s) {
    const unsigned len = codes[s].length;
    if (len <= kRootBits) {
      // A code of length len fills 2^(9-len) slots; for example, len 3 with code 101 starts at
      // slot 320 and fills 64.
      const unsigned first = codes[s].code << (kRootBits - len);
      for (unsigned j = 0; j < (1u << (kRootBits - len)); ++j)
        entries_[first + j] = Entry{static_cast<int16_t>(s), static_cast<uint8_t>(len), 0};
    } else {
      const unsigned root = codes[s].code >> (len - kRootBits);
      const int need = static_cast<int>(len - kRootBits);
      // A sub-table is as wide as the longest remainder among the codes sharing its root prefix.
      if (need > subBits[root]) subBits[root] = need;
    }
  }
  // Long codes: one sub-table per root prefix, as wide as its longest code.
  for (int root = 0; root < rootSize; ++root) {
    if (subBits[root] == 0) continue;
    const int start = used_;
    used_ += 1 << subBits[root];
    assert(used_ <= static_cast<int>(sizeof(entries_) / sizeof(entries_[0])));
    // Unmatched sub-table slots give -1 and consume nothing beyond the nine root bits.
    for (int i = start; i < used_; ++i) entries_[i] = Entry{-1, 0, 0};
    // The root entry's symbol holds the sub-table start, which fits int16_t because entries_ has
    // 8192 slots.
    entries_[root] = Entry{static_cast<int16_t>(start), static_cast<uint8_t>(kRootBits),
                           static_cast<uint8_t>(subBits[root])};
    for (int s = 0; s < count; ++s) {
      const unsigned len = codes[s].length;
      if (len <= kRootBits || static_cast<int>(codes[s].code >> (len - kRootBits)) != root) continue;
      const unsigned rest = len - kRootBits;
      const unsigned tail = codes[s].code & ((1u << rest) - 1);
      // Shorter remainders repeat; for example, width 3 and rest 2 fill two slots from tail << 1,
      // and the stored length counts only the rest.
      const unsigned first = tail << (subBits[root] - rest);
      for (unsigned j = 0; j < (1u << (subBits[root] - rest)); ++j)
        entries_[start + first + j] = Entry{static_cast<int16_t>(s), static_cast<uint8_t>(rest), 0};
    }
  }
}

void SpectralLookup::Build(int book, const HuffmanCode* codes, int count) {
  for (uint32_t& e : entries_) e = 0;
  const bool quad = book <= 4;
  const bool isSigned = book <= 2 || book == 5 || book == 6;
  const int radix = quad ? 3 : (book <= 6 ? 9 : (book <= 8 ? 8 : (book <= 10 ? 13 : 17)));
  const int offset = !isSigned ? 0 : (quad ? 1 : 4);
  const int digits = quad ? 4 : 2;
  for (int s = 0; s < count; ++s) {
    int v[4] = {};
    // Digits come most significant first, so book 11 index 18 gives (1, 1) and book 1 index 0
    // gives (-1, -1, -1, -1).
    for (int i = digits - 1, rest = s; i >= 0; --i, rest /= radix) v[i] = rest % radix - offset;
    int signs = 0;
    if (!isSigned)
      for (int i = 0; i < digits; ++i) signs += v[i] != 0;
    const unsigned len = codes[s].length;
    const unsigned total = len + static_cast<unsigned>(signs);
    // Codewords longer than ten bits together with their sign bits keep entry 0, and Length
    // reports 0 for them.
    if (total > kBits) continue;
    // One entry group per combination of sign bits; the first nonzero value
    // takes the first sign bit.
    for (unsigned m = 0; m < (1u << signs); ++m) {
      uint32_t e = total;
      int bit = signs;
      for (int i = 0; i < digits; ++i) {
        int x = v[i];
        // The first nonzero value takes m's highest bit, the one read right after the codeword; a
        // set bit negates it.
        if (!isSigned && x != 0 && ((m >> --bit) & 1u)) x = -x;
        e |= (static_cast<uint32_t>(x) & 63u) << (8 + 6 * i);
      }
      // The key is the codeword, then the sign bits, left-aligned in ten bits, with every
      // continuation of the unused low bits filled.
      const unsigned first = ((codes[s].code << signs) | m) << (kBits - total);
      for (unsigned j = 0; j < (1u << (kBits - total)); ++j) entries_[first + j] = e;
    }
  }
}

namespace {

struct AllTables {
  HuffmanTable spectral[12];
  SpectralLookup lookup[12];
  HuffmanTable scaleFactor;
  AllTables() {
    for (int b = 1; b <= 11; ++b) {
      spectral[b].Build(kSpectralBooks[b], kSpectralBookSizes[b]);
      lookup[b].Build(b, kSpectralBooks[b], kSpectralBookSizes[b]);
    }
    scaleFactor.Build(kScaleFactorCodes, 121);
  }
};

const AllTables& Tables() {
  static const AllTables tables;
  return tables;
}

}  // namespace

const HuffmanTable& SpectralTable(int book) { return Tables().spectral[book]; }
const SpectralLookup& SpectralSignedLookup(int book) { return Tables().lookup[book]; }
const HuffmanTable& ScaleFactorTable() { return Tables().scaleFactor; }

}  // namespace aac
