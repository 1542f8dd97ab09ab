// Parametric stereo synthesis: a mono element's 64-band QMF signal and one
// frame of parameters in, the left and right QMF signals out. Splits the
// lowest QMF bands further (hybrid analysis), derives a decorrelated
// signal (all-pass links, delays, transient reduction) and mixes the two
// with matrices interpolated between the envelope borders. The hybrid
// filters are centred on the slot they filter: they read the lowest QMF
// bands kHybridDelay slots ahead, so the output keeps the input's timing.
#pragma once
#include <complex>

#include "ps_parse.h"

namespace aac::ps {

using cfloat = std::complex<float>;

constexpr int kQmfBands = 64;
constexpr int kHybridDelay = 6;
constexpr int kSplitBands = 5;  // QMF bands the hybrid filters may split
constexpr int kMaxBands = 91;  // hybrid plus QMF bands of the 34-band layout
constexpr int kAllpassRoom = 52;  // all-pass bands of the 34-band layout, to a multiple of four
// Room for every band k in fours, also when counted from an even band
// past the last four-band step.
constexpr int kBandRoom = 96;
constexpr int kParRoom = 36;  // parameter bands to a multiple of four

class PsStereo {
 public:
  PsStereo();
  // One frame of kSlots slots of `in`; `ahead[n]` holds QMF bands
  // 0..kSplitBands-1 of slot n + kHybridDelay. The inputs and outputs must
  // not overlap.
  void Process(const PsHeader& h, const PsFrame& f, const cfloat (*in)[kQmfBands],
               const cfloat (*ahead)[kSplitBands], cfloat (*left)[kQmfBands],
               cfloat (*right)[kQmfBands]);
  // Forgets all history (filters, decorrelator, mixing state).
  void Reset();

 private:
  struct Mix {
    cfloat h11, h12, h21, h22;
  };
  // The four mixing coefficients of every band k, real and imaginary parts
  // apart, band innermost (h11, h12, h21, h22).
  struct MixBands {
    float re[4][kBandRoom], im[4][kBandRoom];
  };
  void ResetDecorrelator();
  void ResetMixing();
  void Matrices(const PsHeader& h, const PsFrame& f, int env, MixBands& perBand);

  bool use34_ = false;
  // The last 12 slots read ahead of QMF bands 0..4 (hybrid filter history).
  cfloat history_[kSplitBands][12];
  // Decorrelator state per band k, real and imaginary parts apart, band k
  // innermost, so that four bands filter at once: the all-pass links' past
  // inputs and outputs (per link and position: input real, imaginary,
  // output real, imaginary), and the long delay line. The last frame's
  // last two slots of the mono signal (the all-pass bands' two-slot delay,
  // the other bands' one-slot delay) are kept in mono_.
  float link_[3][5][4][kAllpassRoom];
  int linkPos_[3];
  float longRe_[14][kBandRoom], longIm_[14][kBandRoom];
  int longPos_ = 0;
  float peakDecay_[kParRoom], smoothPower_[kParRoom], smoothPeakDiff_[kParRoom];
  // The mono signal per slot and band k (real, then imaginary parts): the
  // last frame's last two slots, then this frame's. Scratch of one frame:
  // each slot's power, then gain, per parameter band, and its gain per
  // band k.
  float mono_[2 + kSlots][2][kBandRoom];
  float gain_[kSlots][kParRoom];
  float bandGain_[kSlots][kBandRoom];
  // Mixing matrices reached at the end of the previous frame.
  MixBands last_;
  bool lastComplex_ = false;  // last_ holds phases
  // Phase history per parameter band: the previous two envelopes' IPD and OPD.
  int8_t ipdHist_[2][kMaxPhaseBands], opdHist_[2][kMaxPhaseBands];
};

}  // namespace aac::ps
