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
// Analysis folds its 64 real values into two DCT-IVs of 32 points,
//   X[k] = 2 e^{-i 3 pi (2k+1)/256} (A[k] + i (-1)^k B[k]),
// A the DCT-IV of u[n] - u[63-n], B the DCT-IV of u[31-n] + u[32+n].
// Synthesis is two DCT-IVs of 64 points, C of Re X and S of Im X,
//   C[j] = sum_k Re X[k] cos(pi/64 (k+1/2)(j+1/2)),  S[j] likewise with sin,
// v[n] = (C[j] - S[j]) / 64 at j = n - 128, folded back into 0..63 by
// C[-1-j] = C[j], S[-1-j] = -S[j], C[j+128] = -C[j], S[j+128] = -S[j];
// S[j] is (-1)^j times the DCT-IV of Im X in reverse order.
struct Tables {
  float window[640];
  alignas(16) float dctRe[32];  // DCT-IV rotations, each with a 1/8 scale
  alignas(16) float dctIm[32];
  Fft fft32{32};

  Tables() {
    for (int n = 0; n < 640; ++n) window[n] = float(kQmfWindow[n]);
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
  alignas(16) float pr[32], pi[32];
  // Four pairs at a time: x[2k] are the even values, x[63-2k] the odd ones
  // from the top down.
  for (int k = 0; k < 32; k += 4) {
    const __m128 lo = _mm_loadu_ps(x + 2 * k), hi = _mm_loadu_ps(x + 2 * k + 4);
    const __m128 xr = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 top0 = _mm_loadu_ps(x + 56 - 2 * k), top1 = _mm_loadu_ps(x + 60 - 2 * k);
    const __m128 odd = _mm_shuffle_ps(top0, top1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 xi = _mm_shuffle_ps(odd, odd, _MM_SHUFFLE(0, 1, 2, 3));
    const __m128 c = _mm_load_ps(t.dctRe + k), sn = _mm_load_ps(t.dctIm + k);
    _mm_store_ps(pr + k, _mm_sub_ps(_mm_mul_ps(xr, c), _mm_mul_ps(xi, sn)));
    _mm_store_ps(pi + k, _mm_add_ps(_mm_mul_ps(xr, sn), _mm_mul_ps(xi, c)));
  }
  alignas(16) float re[32], im[32];
  const int* rev = t.fft32.bitReverse();
  for (int k = 0; k < 32; ++k) {
    re[rev[k]] = pr[k];
    im[rev[k]] = pi[k];
  }
  t.fft32.Run(re, im);
  // a[k] goes to u[2k], b[k] to u[63-2k].
  alignas(16) float a[32], b[32];
  for (int k = 0; k < 32; k += 4) {
    const __m128 r = _mm_load_ps(re + k), i = _mm_load_ps(im + k);
    const __m128 c = _mm_load_ps(t.dctRe + k), sn = _mm_load_ps(t.dctIm + k);
    _mm_store_ps(a + k, _mm_sub_ps(_mm_mul_ps(r, c), _mm_mul_ps(i, sn)));
    const __m128 sum = _mm_add_ps(_mm_mul_ps(r, sn), _mm_mul_ps(i, c));
    _mm_store_ps(b + k, _mm_xor_ps(sum, _mm_set1_ps(-0.0f)));
  }
  for (int m = 0; m < 8; ++m) {
    const __m128 even = _mm_load_ps(a + 4 * m);
    const __m128 up = _mm_load_ps(b + 28 - 4 * m);
    const __m128 odd = _mm_shuffle_ps(up, up, _MM_SHUFFLE(0, 1, 2, 3));
    _mm_storeu_ps(u + 8 * m, _mm_unpacklo_ps(even, odd));
    _mm_storeu_ps(u + 8 * m + 4, _mm_unpackhi_ps(even, odd));
  }
}

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

const float* QmfWindow() { return GetTables().window; }

namespace {

// The analysis bank's constants: its window (every other tap of the
// prototype), the rotations of its 32-point DCT-IVs and the last twiddle.
struct AnalysisTables {
  alignas(16) float window[320];
  alignas(16) float rotRe[16], rotIm[16];  // e^{-i pi (8j+1)/256}
  alignas(16) float postRe[32], postIm[32];  // 2 e^{-i 3 pi (2k+1)/256}: k = 2j first, then k = 31-2j

  AnalysisTables() {
    const float* w = QmfWindow();
    for (int n = 0; n < 320; ++n) window[n] = w[2 * n];
    for (int j = 0; j < 16; ++j) {
      const double a = -kPi * (8 * j + 1) / 256;
      rotRe[j] = float(std::cos(a));
      rotIm[j] = float(std::sin(a));
    }
    // postRe/postIm[j] hold k = 2j, [16 + j] hold k = 31 - 2j.
    for (int j = 0; j < 16; ++j) {
      for (int half = 0; half < 2; ++half) {
        const int k = half ? 31 - 2 * j : 2 * j;
        const double a = -3 * kPi * (2 * k + 1) / 256;
        postRe[16 * half + j] = float(2 * std::cos(a));
        postIm[16 * half + j] = float(2 * std::sin(a));
      }
    }
  }
};

const AnalysisTables& GetAnalysisTables() {
  static const AnalysisTables tables;
  return tables;
}

// The rotated 16-point transform of a DCT-IV of 32 points: v[j] = x[2j] +
// i x[31-2j] rotated, transformed, rotated back. The DCT-IV is then
// y[2j] = re[j], y[31-2j] = -im[j].
void DctIv32Core(const AnalysisTables& t, const float* x, float* re, float* im) {
  for (int j = 0; j < 16; j += 4) {
    const __m128 lo = _mm_load_ps(x + 2 * j), hi = _mm_load_ps(x + 2 * j + 4);
    const __m128 xr = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 top0 = _mm_load_ps(x + 24 - 2 * j), top1 = _mm_load_ps(x + 28 - 2 * j);
    const __m128 odd = _mm_shuffle_ps(top0, top1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 xi = _mm_shuffle_ps(odd, odd, _MM_SHUFFLE(0, 1, 2, 3));
    const __m128 c = _mm_load_ps(t.rotRe + j), sn = _mm_load_ps(t.rotIm + j);
    _mm_store_ps(re + j, _mm_sub_ps(_mm_mul_ps(xr, c), _mm_mul_ps(xi, sn)));
    _mm_store_ps(im + j, _mm_add_ps(_mm_mul_ps(xr, sn), _mm_mul_ps(xi, c)));
  }
  Fft16(re, im);
  for (int j = 0; j < 16; j += 4) {
    const __m128 r = _mm_load_ps(re + j), i = _mm_load_ps(im + j);
    const __m128 c = _mm_load_ps(t.rotRe + j), sn = _mm_load_ps(t.rotIm + j);
    _mm_store_ps(re + j, _mm_sub_ps(_mm_mul_ps(r, c), _mm_mul_ps(i, sn)));
    _mm_store_ps(im + j, _mm_add_ps(_mm_mul_ps(r, sn), _mm_mul_ps(i, c)));
  }
}

}  // namespace

void QmfAnalyze(QmfAnalysis& s, const float* in, cfloat* out) {
  const AnalysisTables& t = GetAnalysisTables();
  if (s.pos == 0) {
    std::memmove(s.x + 1024 + 32, s.x, 288 * sizeof(float));
    s.pos = 1024 + 32;
  }
  s.pos -= 32;
  float* x = s.x + s.pos;
  for (int n = 0; n < 32; ++n) x[31 - n] = in[n];
  // Four windowed sums at once, each in the same order as one at a time.
  alignas(16) float u[64];
  for (int n = 0; n < 64; n += 4) {
    __m128 acc = _mm_setzero_ps();
    for (int j = 0; j < 5; ++j)
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(x + n + 64 * j), _mm_load_ps(t.window + n + 64 * j)));
    _mm_store_ps(u + n, acc);
  }
  // a[n] = u[n] - u[63-n], b[n] = u[31-n] + u[32+n].
  alignas(16) float a[32], b[32];
  for (int n = 0; n < 32; n += 4) {
    const __m128 lo = _mm_load_ps(u + n), hi = _mm_load_ps(u + 60 - n);
    _mm_store_ps(a + n, _mm_sub_ps(lo, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(0, 1, 2, 3))));
    const __m128 down = _mm_load_ps(u + 28 - n), up = _mm_load_ps(u + 32 + n);
    _mm_store_ps(b + n, _mm_add_ps(_mm_shuffle_ps(down, down, _MM_SHUFFLE(0, 1, 2, 3)), up));
  }
  alignas(16) float ar[16], ai[16], br[16], bi[16];
  DctIv32Core(t, a, ar, ai);
  DctIv32Core(t, b, br, bi);
  // X[2j] = post (A[2j] + i B[2j]) = post (ar + i br);
  // X[31-2j] = post (A[31-2j] - i B[31-2j]) = post (-ai + i bi).
  alignas(16) float er[16], ei[16], orr[16], oi[16];
  for (int j = 0; j < 16; j += 4) {
    const __m128 evenRe = _mm_load_ps(ar + j), evenIm = _mm_load_ps(br + j);
    const __m128 pr = _mm_load_ps(t.postRe + j), pi = _mm_load_ps(t.postIm + j);
    const __m128 xr = _mm_sub_ps(_mm_mul_ps(evenRe, pr), _mm_mul_ps(evenIm, pi));
    const __m128 xi = _mm_add_ps(_mm_mul_ps(evenRe, pi), _mm_mul_ps(evenIm, pr));
    const __m128 oddRe = _mm_xor_ps(_mm_load_ps(ai + j), _mm_set1_ps(-0.0f)), oddIm = _mm_load_ps(bi + j);
    const __m128 qr = _mm_load_ps(t.postRe + 16 + j), qi = _mm_load_ps(t.postIm + 16 + j);
    const __m128 yr = _mm_sub_ps(_mm_mul_ps(oddRe, qr), _mm_mul_ps(oddIm, qi));
    const __m128 yi = _mm_add_ps(_mm_mul_ps(oddRe, qi), _mm_mul_ps(oddIm, qr));
    _mm_store_ps(er + j, xr);
    _mm_store_ps(ei + j, xi);
    _mm_store_ps(orr + j, yr);
    _mm_store_ps(oi + j, yi);
  }
  // out[8r..8r+7] = X[8r], X[8r+1], ...: the even ones from er/ei[4r..],
  // the odd ones X[31-2j] for j = 15-4r down to 12-4r.
  float* o = reinterpret_cast<float*>(out);
  for (int r = 0; r < 4; ++r) {
    const __m128 evenRe = _mm_load_ps(er + 4 * r), evenIm = _mm_load_ps(ei + 4 * r);
    const __m128 oddRe = _mm_shuffle_ps(_mm_load_ps(orr + 12 - 4 * r), _mm_load_ps(orr + 12 - 4 * r), _MM_SHUFFLE(0, 1, 2, 3));
    const __m128 oddIm = _mm_shuffle_ps(_mm_load_ps(oi + 12 - 4 * r), _mm_load_ps(oi + 12 - 4 * r), _MM_SHUFFLE(0, 1, 2, 3));
    const __m128 e01 = _mm_unpacklo_ps(evenRe, evenIm), e23 = _mm_unpackhi_ps(evenRe, evenIm);
    const __m128 o01 = _mm_unpacklo_ps(oddRe, oddIm), o23 = _mm_unpackhi_ps(oddRe, oddIm);
    _mm_storeu_ps(o + 16 * r, _mm_movelh_ps(e01, o01));
    _mm_storeu_ps(o + 16 * r + 4, _mm_movehl_ps(o01, e01));
    _mm_storeu_ps(o + 16 * r + 8, _mm_movelh_ps(e23, o23));
    _mm_storeu_ps(o + 16 * r + 12, _mm_movehl_ps(o23, e23));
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
  alignas(16) float real[64], imagReversed[64], c[64], d[64];
  const float* parts = reinterpret_cast<const float*>(in);  // re, im, re, im...
  for (int k = 0; k < 64; k += 4) {
    const __m128 lo = _mm_loadu_ps(parts + 2 * k), hi = _mm_loadu_ps(parts + 2 * k + 4);
    _mm_store_ps(real + k, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    // in[60-k..63-k]: the imaginary parts, last first.
    const __m128 tlo = _mm_loadu_ps(parts + 2 * (60 - k)), thi = _mm_loadu_ps(parts + 2 * (60 - k) + 4);
    const __m128 im = _mm_shuffle_ps(tlo, thi, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_store_ps(imagReversed + k, _mm_shuffle_ps(im, im, _MM_SHUFFLE(0, 1, 2, 3)));
  }
  DctIv64(t, real, c);
  DctIv64(t, imagReversed, d);  // S[j] = (-1)^j d[j]
  // v[j] = d[j] - c[j], v[j+1] = -d[j+1] - c[j+1]; from the top down,
  // v[127-j] = c[j] + d[j], v[126-j] = c[j+1] - d[j+1].
  const __m128 oddNegated = _mm_set_ps(-0.0f, 0.0f, -0.0f, 0.0f);
  for (int j = 0; j < 64; j += 4) {
    const __m128 cj = _mm_load_ps(c + j);
    const __m128 dj = _mm_xor_ps(_mm_load_ps(d + j), oddNegated);
    _mm_storeu_ps(v + j, _mm_sub_ps(dj, cj));
    const __m128 top = _mm_add_ps(cj, dj);
    _mm_storeu_ps(v + 124 - j, _mm_shuffle_ps(top, top, _MM_SHUFFLE(0, 1, 2, 3)));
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
