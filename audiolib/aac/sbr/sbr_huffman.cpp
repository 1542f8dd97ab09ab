#include "sbr_huffman.h"

namespace aac::sbr {
namespace {

// The ten codebooks (codes MSB-first with their lengths). They are not
// entered yet: while they are empty, envelope data cannot be read and the
// decoder keeps to plain upsampling.
constexpr Codebook kBooks[kCodebookCount] = {
    {nullptr, nullptr, 0, 60}, {nullptr, nullptr, 0, 60},
    {nullptr, nullptr, 0, 24}, {nullptr, nullptr, 0, 24},
    {nullptr, nullptr, 0, 31}, {nullptr, nullptr, 0, 31},
    {nullptr, nullptr, 0, 12}, {nullptr, nullptr, 0, 12},
    {nullptr, nullptr, 0, 31}, {nullptr, nullptr, 0, 12},
};

}  // namespace

const Codebook& GetCodebook(CodebookId id) { return kBooks[id]; }

bool CodebooksAvailable() {
  for (const Codebook& b : kBooks)
    if (b.count == 0) return false;
  return true;
}

bool DecodeSymbol(BitReader& br, const Codebook& book, int& value) {
  uint32_t code = 0;
  for (int len = 1; len <= 20; ++len) {
    code = (code << 1) | br.bit();
    if (br.overrun) return false;
    for (int i = 0; i < book.count; ++i) {
      if (book.lengths[i] == len && book.codes[i] == code) {
        value = i - book.offset;
        return true;
      }
    }
  }
  return false;
}

}  // namespace aac::sbr
