#include "sbr_huffman.h"

#include "sbr_tables.h"

namespace aac::sbr {
namespace {

// Codes of up to kLookupBits bits decode with one table look-up; longer
// ones continue with a search over the codes of their length.
constexpr int kLookupBits = 10;
constexpr int kMaxCodeBits = 20;

static_assert(kCodebookLookup == 1 << kLookupBits);

struct Books {
  Codebook books[kCodebookCount];
  uint32_t lookup[kCodebookCount][kCodebookLookup];
  Books() {
    for (int b = 0; b < kCodebookCount; ++b) {
      const CodebookData& d = kCodebookData[b];
      books[b] = MakeCodebook(d.codes, d.lengths, d.count, d.offset, lookup[b]);
    }
  }
};

const Books& AllBooks() {
  static const Books books;
  return books;
}

}  // namespace

const Codebook& GetCodebook(CodebookId id) { return AllBooks().books[id]; }

// The look-up holds, per leading kLookupBits bits, symbol + 1 in the low
// 16 bits and the code length above, or 0 when the code is longer.
Codebook MakeCodebook(const uint32_t* codes, const uint8_t* lengths, int count, int offset,
                      uint32_t* lookup) {
  for (int i = 0; i < kCodebookLookup; ++i) lookup[i] = 0;
  for (int i = 0; i < count; ++i) {
    const int len = lengths[i];
    if (len > kLookupBits) continue;
    const uint32_t first = codes[i] << (kLookupBits - len);
    for (uint32_t j = 0; j < (1u << (kLookupBits - len)); ++j)
      lookup[first + j] = uint32_t(i + 1) | uint32_t(len) << 16;
  }
  return {codes, lengths, count, offset, lookup};
}

bool DecodeSymbol(BitReader& br, const Codebook& book, int& value) {
  const uint32_t e = book.lookup[br.peek(kLookupBits)];
  if (e != 0) {
    br.skip(e >> 16);
    if (br.overrun) return false;
    value = int(e & 0xFFFF) - 1 - book.offset;
    return true;
  }
  const uint32_t bits = br.peek(kMaxCodeBits);
  for (int i = 0; i < book.count; ++i) {
    const int len = book.lengths[i];
    if (len > kLookupBits && (bits >> (kMaxCodeBits - len)) == book.codes[i]) {
      br.skip(len);
      if (br.overrun) return false;
      value = i - book.offset;
      return true;
    }
  }
  return false;
}

}  // namespace aac::sbr
