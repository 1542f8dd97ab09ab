#include "sbr_qmf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <xmmintrin.h>

#include "../fft.h"
#include "sbr_tables.h"

namespace aac::sbr {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Both banks follow the format's modulations,
//   analysis   X[k] = 2 sum_n u[n] exp(i pi (k+1/2)(2n - 1/2)/64)
//   synthesis  v[n] = 1/64 sum_k Re(X[k] exp(i pi (k+1/2)(2n - 255)/128)).
// Analysis is an exp(+i) DFT between pre- and post-twiddles:
//   X[k] = 2 e^{-i pi (k+1/2)/128} sum_n u[n] e^{i pi n/64} e^{i 2 pi n k/64}.
// Synthesis is two DCT-IVs of 64 points, C of Re X and S of Im X,
//   C[j] = sum_k Re X[k] cos(pi/64 (k+1/2)(j+1/2)),  S[j] likewise with sin,
// v[n] = (C[j] - S[j]) / 64 at j = n - 128, folded back into 0..63 by
// C[-1-j] = C[j], S[-1-j] = -S[j], C[j+128] = -C[j], S[j+128] = -S[j];
// S[j] is (-1)^j times the DCT-IV of Im X in reverse order.
struct Tables {
  float window[640];
  float anaWindow[320];  // every other tap: the analysis bank's window
  cfloat anaPre[64], anaPost[32];
  float dctRe[32], dctIm[32];  // DCT-IV rotations, each with a 1/8 scale
  Fft fft64{64}, fft32{32};

  Tables() {
    for (int n = 0; n < 640; ++n) window[n] = float(kQmfWindow[n]);
    for (int n = 0; n < 320; ++n) anaWindow[n] = window[2 * n];
    auto unit = [](double phase) { return cfloat(float(std::cos(phase)), float(std::sin(phase))); };
    for (int n = 0; n < 64; ++n) anaPre[n] = unit(kPi * n / 64);
    for (int k = 0; k < 32; ++k) anaPost[k] = 2.0f * unit(-kPi * (k + 0.5) * 0.5 / 64);
    for (int k = 0; k < 32; ++k) {
      const double a = -kPi * (8 * k + 1) / (8.0 * 64);
      dctRe[k] = float(std::cos(a) / 8);
      dctIm[k] = float(std::sin(a) / 8);
    }
  }
};

// u = DCT-IV of the 64 values of x, scaled by 1/64: rotate pairs
// x[2k] + i x[63-2k], a 32-point FFT, rotate back.
void DctIv64(const Tables& t, const float* x, float* u) {
  float re[32], im[32];
  const int* rev = t.fft32.bitReverse();
  for (int k = 0; k < 32; ++k) {
    const float xr = x[2 * k], xi = x[63 - 2 * k];
    re[rev[k]] = xr * t.dctRe[k] - xi * t.dctIm[k];
    im[rev[k]] = xr * t.dctIm[k] + xi * t.dctRe[k];
  }
  t.fft32.Run(re, im);
  for (int k = 0; k < 32; ++k) {
    u[2 * k] = re[k] * t.dctRe[k] - im[k] * t.dctIm[k];
    u[63 - 2 * k] = -(re[k] * t.dctIm[k] + im[k] * t.dctRe[k]);
  }
}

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
  if (s.pos == 0) {
    std::memmove(s.x + 1024 + 32, s.x, 288 * sizeof(float));
    s.pos = 1024 + 32;
  }
  s.pos -= 32;
  float* x = s.x + s.pos;
  for (int n = 0; n < 32; ++n) x[31 - n] = in[n];
  float re[64], im[64];
  const int* rev = t.fft64.bitReverse();
  // Four windowed sums at once, each in the same order as one at a time.
  for (int n = 0; n < 64; n += 4) {
    __m128 acc = _mm_setzero_ps();
    for (int j = 0; j < 5; ++j)
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(x + n + 64 * j), _mm_loadu_ps(t.anaWindow + n + 64 * j)));
    alignas(16) float sum[4];
    _mm_store_ps(sum, acc);
    for (int i = 0; i < 4; ++i) {
      re[rev[n + i]] = t.anaPre[n + i].imag() * sum[i];
      im[rev[n + i]] = t.anaPre[n + i].real() * sum[i];
    }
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
  float real[64], imagReversed[64], c[64], d[64];
  for (int k = 0; k < 64; ++k) {
    real[k] = in[k].real();
    imagReversed[k] = in[63 - k].imag();
  }
  DctIv64(t, real, c);
  DctIv64(t, imagReversed, d);  // S[j] = (-1)^j d[j]
  for (int j = 0; j < 64; j += 2) {
    v[j] = d[j] - c[j];
    v[j + 1] = -d[j + 1] - c[j + 1];
    v[127 - j] = c[j] + d[j];
    v[126 - j] = c[j + 1] - d[j + 1];
  }
  // Four outputs at once, each summed in the same order as one at a time.
  for (int j = 0; j < 64; j += 4) {
    __m128 acc = _mm_setzero_ps();
    for (int i = 0; i < 5; ++i) {
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(v + 256 * i + j), _mm_loadu_ps(t.window + 128 * i + j)));
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(v + 256 * i + 192 + j), _mm_loadu_ps(t.window + 128 * i + 64 + j)));
    }
    _mm_storeu_ps(out + j, acc);
  }
}

}  // namespace aac::sbr
