// Everything an SBR element carries from frame to frame.
#pragma once
#include <cstdint>

#include "../ps/ps_parse.h"
#include "../ps/ps_stereo.h"
#include "sbr_frame.h"
#include "sbr_freq_tables.h"
#include "sbr_qmf.h"

namespace aac::sbr {

constexpr int kHfAdjust = 2;   // QMF slots between the low band and the SBR grid
constexpr int kHfGen = 8;      // QMF slots of low band kept from the previous frame
static_assert(kHfAdjust + ps::kHybridDelay <= kHfGen, "the hybrid filters read ahead in the low band");
constexpr int kSlots = kTimeSlots * kRate;  // 32 QMF slots per frame
constexpr int kBufferSlots = kSlots + kHfGen;  // 40
constexpr int kSmoothLength = 4;

struct ChannelState {
  QmfAnalysis analysis;
  QmfSynthesis synthesis;
  cfloat low[kBufferSlots][32] = {};    // analysis output, oldest slot first
  cfloat high[kBufferSlots][64] = {};   // transposed high band
  cfloat adjusted[kBufferSlots][64] = {};  // envelope-adjusted high band

  // Decoded data of the current frame.
  int env[kMaxEnvelopes][64] = {};
  int noise[2][5] = {};
  float envOrig[kMaxEnvelopes][64] = {};
  float noiseOrig[2][5] = {};

  // History.
  int prevEnd = kTimeSlots;  // last envelope border of the previous frame
  int prevEnv[64] = {};
  int prevEnvRes = 1;
  int prevNoise[5] = {};
  int prevInvf[5] = {};
  float prevBw[5] = {};
  bool prevTransientAtEnd = false;
  uint8_t prevSine[64] = {};  // sinusoid present in the last envelope, per subband
  int noiseIndex = 0;
  int sineIndex = 0;
  // The last kSmoothLength + 1 slots' gains and noise levels, a ring: the
  // newest in row historyNewest, the one j slots older j rows further on.
  float gainHistory[kSmoothLength + 1][64] = {};
  float noiseHistory[kSmoothLength + 1][64] = {};
  int historyNewest = 0;
  bool historyValid = false;
  bool adjustedValid = false;  // adjusted[] holds a carried-over tail
};

struct SbrElementState {
  int coreRate = 0;
  int outputRate = 0;
  int channels = 1;
  bool allowPs = false;
  bool psSeen = false;

  bool headerValid = false;
  SbrHeader header;
  FreqTables tables;

  bool frameReady = false;  // `frame` holds parsed data for the next Process()
  SbrFrame frame;
  ChannelState ch[2];

  // Parametric stereo of a mono element: parser state, this frame's
  // parameters (when psReady), the stereo synthesis, the right channel's
  // synthesis bank and the QMF slots it works on.
  ps::PsParseState psParse;
  ps::PsFrame psFrame;
  bool psReady = false;
  ps::PsStereo stereo;
  QmfSynthesis synthesisRight;
  cfloat mono[kSlots][64] = {};
  cfloat ahead[kSlots][ps::kSplitBands] = {};
  cfloat left[kSlots][64] = {};
  cfloat right[kSlots][64] = {};
};

}  // namespace aac::sbr
