#include "sbr_decoder.h"

#include <algorithm>
#include <cstring>
#include <complex>
#include <xmmintrin.h>

#include "sbr_envelope.h"
#include "sbr_hf.h"
#include "sbr_parse.h"
#include "sbr_state.h"

namespace aac::sbr {
namespace {

void ResetChannel(ChannelState& ch, bool keepFilterBanks) {
  const QmfAnalysis analysis = ch.analysis;
  const QmfSynthesis synthesis = ch.synthesis;
  cfloat low[kBufferSlots][32];
  std::memcpy(low, ch.low, sizeof(low));
  ch = ChannelState{};
  if (keepFilterBanks) {
    ch.analysis = analysis;
    ch.synthesis = synthesis;
    std::memcpy(ch.low, low, sizeof(low));
  }
}

// Subband rows are short: copied and cleared inline, two values at a time,
// rather than through the runtime library's calls.
void CopyBands(cfloat* to, const cfloat* from, int count) {
  float* d = reinterpret_cast<float*>(to);
  const float* s = reinterpret_cast<const float*>(from);
  int i = 0;
  for (; i + 2 <= count; i += 2) _mm_storeu_ps(d + 2 * i, _mm_loadu_ps(s + 2 * i));
  if (i < count) to[i] = from[i];
}

void ZeroBands(cfloat* to, int count) {
  float* d = reinterpret_cast<float*>(to);
  int i = 0;
  for (; i + 2 <= count; i += 2) _mm_storeu_ps(d + 2 * i, _mm_setzero_ps());
  if (i < count) to[i] = 0;
}

// Aligns the frame's first border with where the previous frame ended.
// False when the grid cannot follow on.
bool FollowOn(ChannelFrame& f, const ChannelState& ch) {
  const int start = ch.adjustedValid ? ch.prevEnd - kTimeSlots : 0;
  f.borders[0] = start;
  f.noiseBorders[0] = start;
  return f.borders[1] > start && (f.numNoise == 1 || f.noiseBorders[1] > start);
}

}  // namespace

SbrDecoder::SbrDecoder() : state_(std::make_unique<SbrElementState>()) {}
SbrDecoder::~SbrDecoder() = default;

bool SbrDecoder::Init(int coreRate, int outputRate, int channels, bool allowPs) {
  *state_ = SbrElementState{};
  if (coreRate <= 0 || outputRate != 2 * coreRate || channels < 1 || channels > 2) return false;
  state_->coreRate = coreRate;
  state_->outputRate = outputRate;
  state_->channels = channels;
  state_->allowPs = allowPs && channels == 1;
  return true;
}

bool SbrDecoder::ParsePayload(BitReader& br, size_t payloadBits, SbrElementType type, bool crc) {
  SbrElementState& s = *state_;
  const size_t end = br.pos + payloadBits;
  BitReader r = br;
  r.sizeBits = std::min(br.sizeBits, end);
  br.skip(payloadBits);
  s.frameReady = false;
  if (s.outputRate == 0) return false;
  if ((type == SbrElementType::Cpe) != (s.channels == 2)) return false;

  if (crc) r.skip(10);
  if (r.bit()) {
    SbrHeader h;
    ReadHeader(r, h);
    if (r.overrun) return false;
    if (!s.headerValid || !h.sameBands(s.header)) {
      FreqTables t;
      if (!BuildFreqTables(h, s.outputRate, t)) {
        s.headerValid = false;
        return false;
      }
      s.tables = t;
      for (ChannelState& ch : s.ch) ResetChannel(ch, true);
    }
    s.header = h;
    s.headerValid = true;
  }
  if (!s.headerValid) return false;

  SbrFrame frame;
  PsTarget ps;
  ps.state = &s.psParse;
  ps.frame = &s.psFrame;
  if (!ReadFrame(r, s.header, s.tables, s.channels == 2, frame, s.allowPs ? &ps : nullptr))
    return false;
  s.frame = frame;
  s.frameReady = true;
  if (ps.read) {
    s.psSeen = true;
    s.psReady = true;
  }
  return true;
}

void SbrDecoder::Process(const float* const* core, float* const* out) {
  SbrElementState& s = *state_;
  const FreqTables& t = s.tables;
  bool useSbr = s.frameReady && s.headerValid;
  if (useSbr) {
    for (int c = 0; c < s.channels; ++c) useSbr = useSbr && FollowOn(s.frame.ch[c], s.ch[c]);
  }
  if (useSbr) DecodeEnvelopes(t, s.frame, s.channels, s.ch);

  for (int c = 0; c < s.channels; ++c) {
    ChannelState& ch = s.ch[c];
    // Keep the last kHfGen slots of low band and analyse the new frame.
    std::memmove(ch.low[0], ch.low[kSlots], sizeof(cfloat) * 32 * kHfGen);
    for (int slot = 0; slot < kSlots; ++slot)
      QmfAnalyze(ch.analysis, core[c] + 32 * slot, ch.low[kHfGen + slot]);

    int kx = 32, m = 0;
    if (useSbr) {
      const ChannelFrame& f = s.frame.ch[c];
      GenerateHighBand(t, f, ch);
      AdjustHighBand(s.header, t, f, ch);
      ch.prevEnd = f.borders[f.numEnv];
      ch.adjustedValid = true;
      kx = t.kx;
      m = t.m;
    } else if (ch.adjustedValid) {
      // No data this frame: play out the carried tail, then plain upsampling.
      ch.adjustedValid = false;
      ch.historyValid = false;
      ch.prevEnd = kTimeSlots;
    }

    const bool stereo = s.channels == 1 && s.psSeen;
    for (int slot = 0; slot < kSlots; ++slot) {
      const int n = slot + kHfAdjust;
      cfloat* x = s.mono[slot];
      CopyBands(x, ch.low[n], kx);
      CopyBands(x + kx, ch.adjusted[n] + kx, m);
      ZeroBands(x + kx + m, 64 - kx - m);
      if (!stereo) QmfSynthesize(ch.synthesis, x, out[c] + 64 * slot);
    }
    if (stereo) {
      // Without new parameters the last ones hold.
      const ps::PsFrame frame = s.psReady ? s.psFrame : ps::HoldFrame(s.psParse);
      // The hybrid filters read the lowest bands ahead, from the low band
      // the output has not reached yet (they all lie below kx).
      for (int slot = 0; slot < kSlots; ++slot)
        for (int b = 0; b < ps::kSplitBands; ++b)
          s.ahead[slot][b] = ch.low[slot + kHfAdjust + ps::kHybridDelay][b];
      s.stereo.Process(s.psParse.header, frame, s.mono, s.ahead, s.left, s.right);
      for (int slot = 0; slot < kSlots; ++slot)
        QmfSynthesizeTwo(ch.synthesis, s.left[slot], out[0] + 64 * slot, s.synthesisRight, s.right[slot],
                         out[1] + 64 * slot);
    }
    // Slots past the frame end belong to the next frame. Only the bands of
    // the current tables are ever read back (new tables reset the state),
    // so only they are cleared.
    std::memmove(ch.adjusted[0], ch.adjusted[kSlots], sizeof(cfloat) * 64 * kHfGen);
    if (s.headerValid)
      for (int n = kHfGen; n < kBufferSlots; ++n) ZeroBands(ch.adjusted[n] + t.kx, t.m);
  }
  s.frameReady = false;
  s.psReady = false;
}

void SbrDecoder::Reset() {
  SbrElementState& s = *state_;
  for (ChannelState& ch : s.ch) ResetChannel(ch, false);
  s.frameReady = false;
  s.psReady = false;
  s.stereo.Reset();
  s.synthesisRight = QmfSynthesis{};
}

bool SbrDecoder::active() const { return state_->headerValid; }
bool SbrDecoder::psActive() const { return state_->psSeen; }
int SbrDecoder::outputChannels() const { return state_->psSeen ? 2 : state_->channels; }

}  // namespace aac::sbr
