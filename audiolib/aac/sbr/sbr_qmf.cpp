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
//   synthesis  v[n] = 1/64 sum_k Re(X[k] exp(i pi (k+1/2)(2n - 255)/128)),
// computed as an exp(+i) DFT between pre- and post-twiddles:
//   analysis   X[k] = 2 e^{-i pi (k+1/2)/128} sum_n u[n] e^{i pi n/64} e^{i 2 pi n k/64}
//   synthesis  v[n] = Re e^{i pi n/128} sum_k Z[k] e^{i 2 pi n k/128},
//              Z[k] = X[k] e^{-i pi (k+1/2) 255/128} / 64
struct Tables {
  float window[640];
  float anaWindow[320];  // every other tap: the analysis bank's window
  cfloat anaPre[64], anaPost[32];
  cfloat synPre[64];
  float synPostRe[128], synPostIm[128];
  Fft fft64{64}, fft128{128};

  Tables() {
    for (int n = 0; n < 640; ++n) window[n] = float(kQmfWindow[n]);
    for (int n = 0; n < 320; ++n) anaWindow[n] = window[2 * n];
    auto unit = [](double phase) { return cfloat(float(std::cos(phase)), float(std::sin(phase))); };
    for (int n = 0; n < 64; ++n) anaPre[n] = unit(kPi * n / 64);
    for (int k = 0; k < 32; ++k) anaPost[k] = 2.0f * unit(-kPi * (k + 0.5) * 0.5 / 64);
    for (int k = 0; k < 64; ++k) synPre[k] = unit(-kPi * (k + 0.5) * 255 / 128) / 64.0f;
    for (int n = 0; n < 128; ++n) {
      const cfloat post = unit(kPi * n / 128);
      synPostRe[n] = post.real();
      synPostIm[n] = post.imag();
    }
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
  float re[128], im[128];
  const int* rev = t.fft128.bitReverse();
  for (int k = 0; k < 64; ++k) {
    // in[k] * synPre[k], written out.
    const float xr = in[k].real(), xi = in[k].imag();
    const float pr = t.synPre[k].real(), pi = t.synPre[k].imag();
    re[rev[k]] = xr * pi + xi * pr;
    im[rev[k]] = xr * pr - xi * pi;
  }
  t.fft128.RunUpperHalfZero(re, im);
  for (int n = 0; n < 128; n += 4) {
    const __m128 c = _mm_loadu_ps(t.synPostRe + n), s = _mm_loadu_ps(t.synPostIm + n);
    _mm_storeu_ps(v + n, _mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(im + n), c), _mm_mul_ps(_mm_loadu_ps(re + n), s)));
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
