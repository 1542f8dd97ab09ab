// Envelope and noise floor codebooks.
#pragma once
#include <cstdint>

#include "../bit_reader.h"

namespace aac::sbr {

struct Codebook {
  const uint32_t* codes;
  const uint8_t* lengths;
  int count;    // number of symbols; symbol i decodes to i - offset
  int offset;
  const uint32_t* lookup;  // fast path over the leading bits (see DecodeSymbol)
};

enum CodebookId {
  kEnv15T, kEnv15F, kEnvBal15T, kEnvBal15F,
  kEnv30T, kEnv30F, kEnvBal30T, kEnvBal30F,
  kNoise30T, kNoiseBal30T,
  kCodebookCount
};

const Codebook& GetCodebook(CodebookId id);

// Size of the look-up table MakeCodebook fills.
constexpr int kCodebookLookup = 1 << 10;

// A codebook over MSB-first `codes` of `lengths` bits (at most 20), whose
// symbol i decodes to i - offset; `lookup` (kCodebookLookup entries) is
// filled and must live as long as the codebook.
Codebook MakeCodebook(const uint32_t* codes, const uint8_t* lengths, int count, int offset,
                      uint32_t* lookup);

// Decodes one value. False on a code that matches no symbol (or past the end).
bool DecodeSymbol(BitReader& br, const Codebook& book, int& value);

}  // namespace aac::sbr
