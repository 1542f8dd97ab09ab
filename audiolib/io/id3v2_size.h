// The ID3v2 tags that may stand before an ADTS stream (and hold its tags).
#pragma once
#include <cstdint>

#include "byte_source.h"

namespace audiolib {

// Size of an ID3v2 tag at `offset` (header, body and footer), 0 if none.
uint64_t Id3v2Size(ByteSource& src, uint64_t offset);

}  // namespace audiolib
