/*
 * Holds the scale factor band edges for long and short windows and the TNS band limits, each
 * chosen by sampling frequency index. Each edge table ascends from 0 to the window length, 1024 or
 * 128, so band b spans offsets[b] up to offsets[b + 1], and Layout derives the band count as
 * entries minus one. Several indexes share one table, and every accessor clamps its index to 0..12
 * first, so no index reads outside the arrays.
 */
#include "band_tables.h"

namespace aac {

namespace {

const uint16_t kLong96[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,
                            56,  64,  72,  80,  88,  96,  108, 120, 132, 144, 156, 172, 188, 212,
                            240, 276, 320, 384, 448, 512, 576, 640, 704, 768, 832, 896, 960, 1024};
const uint16_t kLong64[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,
                            48,  52,  56,  64,  72,  80,  88,  100, 112, 124, 140, 156,
                            172, 192, 216, 240, 268, 304, 344, 384, 424, 464, 504, 544,
                            584, 624, 664, 704, 744, 784, 824, 864, 904, 944, 984, 1024};
const uint16_t kLong48[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,
                            64,  72,  80,  88,  96,  108, 120, 132, 144, 160, 176, 196, 216,
                            240, 264, 292, 320, 352, 384, 416, 448, 480, 512, 544, 576, 608,
                            640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 1024};
const uint16_t kLong32[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,
                            64,  72,  80,  88,  96,  108, 120, 132, 144, 160, 176, 196, 216,
                            240, 264, 292, 320, 352, 384, 416, 448, 480, 512, 544, 576, 608,
                            640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 960, 992, 1024};
const uint16_t kLong24[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,
                            52,  60,  68,  76,  84,  92,  100, 108, 116, 124, 136, 148,
                            160, 172, 188, 204, 220, 240, 260, 284, 308, 336, 364, 396,
                            432, 468, 508, 552, 600, 652, 704, 768, 832, 896, 960, 1024};
const uint16_t kLong16[] = {0,   8,   16,  24,  32,  40,  48,  56,  64,  72,  80,
                            88,  100, 112, 124, 136, 148, 160, 172, 184, 196, 212,
                            228, 244, 260, 280, 300, 320, 344, 368, 396, 424, 456,
                            492, 532, 572, 616, 664, 716, 772, 832, 896, 960, 1024};
const uint16_t kLong8[] = {0,   12,  24,  36,  48,  60,  72,  84,  96,  108, 120, 132, 144, 156,
                           172, 188, 204, 220, 236, 252, 268, 288, 308, 328, 348, 372, 396, 420,
                           448, 476, 508, 544, 580, 620, 664, 712, 764, 820, 880, 944, 1024};

const uint16_t kShort96[] = {0, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 92, 128};
const uint16_t kShort48[] = {0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112, 128};
const uint16_t kShort24[] = {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 64, 76, 92, 108, 128};
const uint16_t kShort16[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 60, 72, 88, 108, 128};
const uint16_t kShort8[] = {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 60, 72, 88, 108, 128};

// N is deduced from the array type, so kShort48 with its 15 entries yields 14 bands.
template <std::size_t N>
constexpr BandLayout Layout(const uint16_t (&t)[N]) {
  return BandLayout{t, static_cast<int>(N) - 1};
}

// One entry per sampling index 0..12, neighbouring rates sharing a table: indexes 3 and 4 both use
// kLong48 with 49 bands, indexes 8 to 10 all use kLong16.
const BandLayout kLongLayouts[13] = {Layout(kLong96), Layout(kLong96), Layout(kLong64),
                                     Layout(kLong48), Layout(kLong48), Layout(kLong32),
                                     Layout(kLong24), Layout(kLong24), Layout(kLong16),
                                     Layout(kLong16), Layout(kLong16), Layout(kLong8),
                                     Layout(kLong8)};
// Short windows share more widely, indexes 0 to 2 all using kShort96.
const BandLayout kShortLayouts[13] = {Layout(kShort96), Layout(kShort96), Layout(kShort96),
                                      Layout(kShort48), Layout(kShort48), Layout(kShort48),
                                      Layout(kShort24), Layout(kShort24), Layout(kShort16),
                                      Layout(kShort16), Layout(kShort16), Layout(kShort8),
                                      Layout(kShort8)};

// Per sampling index, the band count above which TNS filtering stops; ApplyTns caps it further at
// the stream's maxSfb. For index 3 the long limit is 40 of kLong48's 49 bands.
const uint8_t kTnsMaxLong[13] = {31, 31, 34, 40, 42, 51, 46, 46, 42, 42, 42, 39, 39};
const uint8_t kTnsMaxShort[13] = {9, 9, 10, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14};

// Negative indexes map to 0 and anything above 12 to 12, so index 15, which an explicitly given
// rate keeps, gets the tables of index 12.
int Clamp(int index) { return index < 0 ? 0 : (index > 12 ? 12 : index); }

}  // namespace

// Returns a copy of a static entry; its offsets pointer stays valid for the whole program.
BandLayout LongBands(int samplingIndex) { return kLongLayouts[Clamp(samplingIndex)]; }
BandLayout ShortBands(int samplingIndex) { return kShortLayouts[Clamp(samplingIndex)]; }
int TnsMaxBandsLong(int samplingIndex) { return kTnsMaxLong[Clamp(samplingIndex)]; }
int TnsMaxBandsShort(int samplingIndex) { return kTnsMaxShort[Clamp(samplingIndex)]; }

}  // namespace aac
