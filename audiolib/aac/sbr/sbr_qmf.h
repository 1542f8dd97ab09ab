// The complex 32-band analysis bank (at the core rate) and the 64-band
// synthesis bank (at the output rate).
#pragma once
#include <complex>

namespace aac::sbr {

using cfloat = std::complex<float>;

// Delay, in output samples, of the core through analysis and synthesis.
constexpr int kQmfDelay = 578;

struct QmfAnalysis {
  // The last 320 input samples, newest first, from x + pos; new samples go
  // just below them until the buffer's start, then the 288 still needed
  // move to its top.
  float x[1024 + 320] = {};
  int pos = 1024;
};

struct QmfSynthesis {
  // The last 1280 values of v, newest first, from v + pos (each 64 of
  // them in the order the bank keeps them in).
  float v[1280 + 1152] = {};
  int pos = 1280;
};

// 32 new input samples in, 32 subband samples out.
void QmfAnalyze(QmfAnalysis& s, const float* in, cfloat* out);

// 64 subband samples in, 64 output samples out.
void QmfSynthesize(QmfSynthesis& s, const cfloat* in, float* out);

// Two QmfSynthesize calls in one (the same output): a slot of each of two
// channels, a and b two different banks.
void QmfSynthesizeTwo(QmfSynthesis& a, const cfloat* inA, float* outA, QmfSynthesis& b, const cfloat* inB,
                      float* outB);

// The 640-tap prototype window.
const float* QmfWindow();

}  // namespace aac::sbr
