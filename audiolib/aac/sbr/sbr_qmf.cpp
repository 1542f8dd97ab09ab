#include "sbr_qmf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "../fft.h"
#include "sbr_tables.h"

namespace aac::sbr {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Both banks follow the format's modulations,
//   analysis   X[k] = 2 sum_n u[n] exp(i pi (k+1/2)(2n - 1/2)/64)
//   synthesis  v[n] = 1/64 sum_k Re(X[k] exp(i pi (k+1/2)(2n - 255)/128)),
// computed as an exp(+i) DFT between pre- and post-twiddles:
//   analysis   X[k] = 2 e^{-i pi (k+1/2)/128} sum_n u[n] e^{i pi n/64} e^{i 2 pi n k/64}
//   synthesis  v[n] = Re e^{i pi n/128} sum_k Z[k] e^{i 2 pi n k/128},
//              Z[k] = X[k] e^{-i pi (k+1/2) 255/128} / 64
struct Tables {
  float window[640];
  cfloat anaPre[64], anaPost[32];
  cfloat synPre[64], synPost[128];
  Fft fft64{64}, fft128{128};

  Tables() {
    for (int n = 0; n < 640; ++n) window[n] = float(kQmfWindow[n]);
    auto unit = [](double phase) { return cfloat(float(std::cos(phase)), float(std::sin(phase))); };
    for (int n = 0; n < 64; ++n) anaPre[n] = unit(kPi * n / 64);
    for (int k = 0; k < 32; ++k) anaPost[k] = 2.0f * unit(-kPi * (k + 0.5) * 0.5 / 64);
    for (int k = 0; k < 64; ++k) synPre[k] = unit(-kPi * (k + 0.5) * 255 / 128) / 64.0f;
    for (int n = 0; n < 128; ++n) synPost[n] = unit(kPi * n / 128);
  }
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

const float* QmfWindow() { return GetTables().window; }

// The banks need exp(+i) transforms: with real and imaginary parts swapped
// on the way in and out, the forward FFT computes one.

void QmfAnalyze(QmfAnalysis& s, const float* in, cfloat* out) {
  const Tables& t = GetTables();
  std::memmove(s.x + 32, s.x, 288 * sizeof(float));
  for (int n = 0; n < 32; ++n) s.x[31 - n] = in[n];
  float re[64], im[64];
  const int* rev = t.fft64.bitReverse();
  for (int n = 0; n < 64; ++n) {
    float acc = 0;
    for (int j = 0; j < 5; ++j) acc += s.x[n + 64 * j] * t.window[2 * (n + 64 * j)];
    re[rev[n]] = t.anaPre[n].imag() * acc;
    im[rev[n]] = t.anaPre[n].real() * acc;
  }
  t.fft64.Run(re, im);
  for (int k = 0; k < 32; ++k) {
    const cfloat p = t.anaPost[k];
    out[k] = cfloat(im[k] * p.real() - re[k] * p.imag(), im[k] * p.imag() + re[k] * p.real());
  }
}

void QmfSynthesize(QmfSynthesis& s, const cfloat* in, float* out) {
  const Tables& t = GetTables();
  // The newest 128 values go just below the last ones; when the buffer's
  // start is reached, the 1152 still needed move to its top.
  if (s.pos == 0) {
    std::memmove(s.v + 1280, s.v, 1152 * sizeof(float));
    s.pos = 1280;
  }
  s.pos -= 128;
  float* v = s.v + s.pos;
  float re[128], im[128];
  const int* rev = t.fft128.bitReverse();
  for (int k = 0; k < 64; ++k) {
    const cfloat z = in[k] * t.synPre[k];
    re[rev[k]] = z.imag();
    im[rev[k]] = z.real();
  }
  for (int k = 64; k < 128; ++k) re[rev[k]] = im[rev[k]] = 0;
  t.fft128.Run(re, im);
  for (int n = 0; n < 128; ++n) v[n] = im[n] * t.synPost[n].real() - re[n] * t.synPost[n].imag();
  for (int j = 0; j < 64; ++j) {
    float acc = 0;
    for (int i = 0; i < 5; ++i) {
      acc += v[256 * i + j] * t.window[128 * i + j];
      acc += v[256 * i + 192 + j] * t.window[128 * i + 64 + j];
    }
    out[j] = acc;
  }
}

}  // namespace aac::sbr
