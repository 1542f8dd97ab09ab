// One individual channel stream: side information and spectrum of one
// channel of one frame, and the tools that work on the spectrum.
#pragma once
#include <cstdint>

#include "band_tables.h"
#include "bit_reader.h"
#include "filterbank.h"

namespace aac {

enum BandType : uint8_t {
  kZeroBand = 0,
  kEscBand = 11,
  kReservedBand = 12,
  kNoiseBand = 13,
  kIntensityBand2 = 14,  // out of phase
  kIntensityBand = 15,   // in phase
};

constexpr int kMaxBands = 64;
constexpr int kMaxTnsOrder = 12;

struct IcsInfo {
  int windowSequence = 0;
  int windowShape = 0;
  int maxSfb = 0;
  int numWindows = 1;
  int numGroups = 1;
  int groupLength[8] = {1};
  BandLayout bands{};  // of the window length in use
};

struct TnsFilter {
  int length = 0;
  int order = 0;
  bool down = false;
  float lpc[kMaxTnsOrder + 1] = {};
};

struct TnsData {
  bool present = false;
  int filterCount[8] = {};
  TnsFilter filters[8][4];
};

struct ChannelStream {
  IcsInfo info;
  int globalGain = 0;
  uint8_t bandType[8][kMaxBands] = {};
  // Scale factor, intensity position or noise energy, by band type.
  int16_t scale[8][kMaxBands] = {};
  TnsData tns;
  alignas(16) float spec[1024] = {};
  int32_t quant[1024] = {};
};

enum class StreamStatus { Ok, Error, Unsupported };

// ics_info(): false on an invalid field.
StreamStatus ReadIcsInfo(BitReader& br, int samplingIndex, IcsInfo& info);

// individual_channel_stream(): everything after ics_info up to the
// dequantised, scaled spectrum (noise and intensity bands left at zero).
StreamStatus ReadChannelStream(BitReader& br, int samplingIndex, bool commonWindow,
                               ChannelStream& cs);

// coupling_channel_element(), read past: its channel stream lands in
// `scratch` and the gains are checked but not applied.
StreamStatus SkipCouplingChannel(BitReader& br, int samplingIndex, ChannelStream& scratch);

// Perceptual noise substitution for the noise bands of one channel.
// `seed` is the generator state, advanced per value.
void FillNoiseBands(ChannelStream& cs, uint32_t& seed, const ChannelStream* correlatedWith,
                    const uint8_t (*msUsed)[kMaxBands]);

// Temporal noise shaping, applied in place.
void ApplyTns(ChannelStream& cs, int samplingIndex);

}  // namespace aac
