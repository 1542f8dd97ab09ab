// Scale factor band layout and TNS limits per sampling frequency index.
#pragma once
#include <cstdint>

namespace aac {

struct BandLayout {
  const uint16_t* offsets;  // numBands + 1 entries, last = window length
  int numBands;
};

BandLayout LongBands(int samplingIndex);   // 1024-sample windows
BandLayout ShortBands(int samplingIndex);  // 128-sample windows
int TnsMaxBandsLong(int samplingIndex);
int TnsMaxBandsShort(int samplingIndex);

}  // namespace aac
