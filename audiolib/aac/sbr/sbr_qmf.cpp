#include "sbr_qmf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <xmmintrin.h>

#include "../fft.h"
#include "../sse_complex.h"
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
  alignas(16) float window[640];
  alignas(16) float dctRe[32];  // DCT-IV rotations, each with a 1/8 scale
  alignas(16) float dctIm[32];
  Fft fft32{32};
  // The DCT-IV rotations in all four lanes, and the 32-point FFT's
  // twiddles as Fft lays them out (the radix-4 pass of sizes 8 and 16,
  // four each, then the last radix-2 stage, sixteen), in all four lanes.
  __m128 dctReAll[32], dctImAll[32], fftReAll[24], fftImAll[24];
  // The synthesis window in the order v is kept in (see StoreValues).
  alignas(16) float windowInOrder[640];

  Tables() {
    for (int n = 0; n < 640; ++n) window[n] = float(kQmfWindow[n]);
    for (int k = 0; k < 32; ++k) {
      const double a = -kPi * (8 * k + 1) / (8.0 * 64);
      dctRe[k] = float(std::cos(a) / 8);
      dctIm[k] = float(std::sin(a) / 8);
    }
    int i = 0;
    for (int stage = 1; stage <= 2; ++stage)
      for (int j = 0; j < 4; ++j, ++i) {
        const double a = -2.0 * kPi * j / (stage * 8);
        fftReAll[i] = _mm_set1_ps(static_cast<float>(std::cos(a)));
        fftImAll[i] = _mm_set1_ps(static_cast<float>(std::sin(a)));
      }
    for (int j = 0; j < 16; ++j, ++i) {
      const double a = -2.0 * kPi * j / 32;
      fftReAll[i] = _mm_set1_ps(static_cast<float>(std::cos(a)));
      fftImAll[i] = _mm_set1_ps(static_cast<float>(std::sin(a)));
    }
    for (int k = 0; k < 32; ++k) {
      dctReAll[k] = _mm_set1_ps(dctRe[k]);
      dctImAll[k] = _mm_set1_ps(dctIm[k]);
    }
    for (int n = 0; n < 640; ++n) windowInOrder[n - n % 64 + ValueOrder(n % 64)] = window[n];
  }
  // Where value j of each 64 of v is kept: the even ones first, then the
  // odd ones from the top down.
  static int ValueOrder(int j) { return j % 2 == 0 ? j / 2 : 63 - j / 2; }
};

// u = DCT-IV of the 64 values of x, scaled by 1/64: rotate pairs
// x[2k] + i x[63-2k], a 32-point FFT, rotate back. Gives u as its even
// values a[k] = u[2k] and its odd ones from the top down b[k] = u[63-2k].
void DctIv64(const Tables& t, const float* x, float* a, float* b) {
  alignas(16) float pr[32], pi[32];
  // Four pairs at a time.
  for (int k = 0; k < 32; k += 4) Store4(pr + k, pi + k, Mul(EvenUpOddDown(x, 64, k), Load4(t.dctRe + k, t.dctIm + k)));
  alignas(16) float re[32], im[32];
  const int* rev = t.fft32.bitReverse();
  for (int k = 0; k < 32; ++k) {
    re[rev[k]] = pr[k];
    im[rev[k]] = pi[k];
  }
  t.fft32.Run(re, im);
  for (int k = 0; k < 32; k += 4) {
    const Complex4 y = Mul(Load4(re + k, im + k), Load4(t.dctRe + k, t.dctIm + k));
    _mm_store_ps(a + k, y.re);
    _mm_store_ps(b + k, _mm_xor_ps(y.im, _mm_set1_ps(-0.0f)));
  }
}

// Four k at once of the 128 new values of v, from the DCT-IVs of a slot (c
// of the real parts, d of the reversed imaginary parts, S[j] = (-1)^j d[j];
// each as DctIv64 gives it, even values a[k] = u[2k], odd ones b[k] =
// u[63-2k]):
//   v[j] = d[j] - c[j] (j even), -d[j] - c[j] (j odd), j < 64,
//   v[127-j] = c[j] + d[j] (j even), c[j] - d[j] (j odd).
// Each 64 of v is kept with its even values first, then its odd ones from
// the top down (ValueOrder), so that four k at a time are stored as they
// come; the window is kept in the same order and the outputs put back in
// theirs (Window).
inline void StoreValues(float* v, int k, __m128 cEven, __m128 dEven, __m128 cOdd, __m128 dOdd) {
  dOdd = _mm_xor_ps(dOdd, _mm_set1_ps(-0.0f));
  _mm_storeu_ps(v + k, _mm_sub_ps(dEven, cEven));       // v[2k]
  _mm_storeu_ps(v + 32 + k, _mm_sub_ps(dOdd, cOdd));    // v[63-2k]
  _mm_storeu_ps(v + 64 + k, _mm_add_ps(cOdd, dOdd));    // v[64+2k]
  _mm_storeu_ps(v + 96 + k, _mm_add_ps(cEven, dEven));  // v[127-2k]
}

// The 32-point FFT of four transforms at once, one in each lane, with
// Fft's passes and operations, so each lane rounds like Fft::Run: a radix-4
// first pass (the caller's, see DctIv64Two), a radix-4 pass joining the
// stages of sizes 8 and 16, and the radix-2 stage of size 32. Input
// bit-reversed, output in natural order.
void Fft32x4(const Tables& t, Complex4* z) {
  for (int start = 0; start < 32; start += 16) {
    Complex4* x = z + start;
    for (int j = 0; j < 4; ++j) {
      const Complex4 w{t.fftReAll[j], t.fftImAll[j]}, v{t.fftReAll[4 + j], t.fftImAll[4 + j]};
      Radix4Stage(x[j], x[4 + j], x[8 + j], x[12 + j], w, v);
    }
  }
  for (int j = 0; j < 16; ++j) {
    const Complex4 tw = Mul(z[16 + j], Complex4{t.fftReAll[8 + j], t.fftImAll[8 + j]});
    const Complex4 y = z[j];
    z[16 + j] = Sub(y, tw);
    z[j] = Add(y, tw);
  }
}

// The two DCT-IVs of two slots' inputs at once (the real parts, and the
// imaginary parts last first, of a, then of b), one in each lane: the same
// operations as DctIv64, so each result equals DctIv64's; their new values
// of v go to vA and vB (StoreValues).
void DctIv64Two(const Tables& t, const cfloat* inA, const cfloat* inB, float* vA, float* vB) {
  Complex4 z[32];
  const int* rev = t.fft32.bitReverse();
  const auto pair = [](const cfloat* in, int k) {
    // (in[2k], in[63-2k]) as re, im, re, im
    const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(in + 2 * k));
    return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(in + 63 - 2 * k));
  };
  // Pair k of the real parts is (Re in[2k], Re in[63-2k]), of the
  // reversed imaginary parts (Im in[63-2k], Im in[2k]); rotated, it goes
  // to place rev[k] of the FFT's input, where the first pass takes it in
  // fours. Places p..p+3 take the 4-point input in the order 0, 2, 1, 3;
  // in natural order it is rev[p], rev[p + 2], rev[p + 1], rev[p + 3].
  const auto rotated = [&](int k) {
    const __m128 pa = pair(inA, k), pb = pair(inB, k);
    const Complex4 x{_mm_shuffle_ps(pa, pb, _MM_SHUFFLE(3, 0, 3, 0)), _mm_shuffle_ps(pa, pb, _MM_SHUFFLE(1, 2, 1, 2))};
    return Mul(x, Complex4{t.dctReAll[k], t.dctImAll[k]});
  };
  for (int p = 0; p < 32; p += 4) {
    z[p] = rotated(rev[p]);
    z[p + 1] = rotated(rev[p + 2]);
    z[p + 2] = rotated(rev[p + 1]);
    z[p + 3] = rotated(rev[p + 3]);
    Dft4(z[p], z[p + 1], z[p + 2], z[p + 3]);
  }
  Fft32x4(t, z);
  for (int k = 0; k < 32; k += 4) {
    __m128 ak[4], bk[4];
    for (int j = 0; j < 4; ++j) {
      const Complex4 y = Mul(z[k + j], Complex4{t.dctReAll[k + j], t.dctImAll[k + j]});
      ak[j] = y.re;
      bk[j] = _mm_xor_ps(y.im, _mm_set1_ps(-0.0f));
    }
    _MM_TRANSPOSE4_PS(ak[0], ak[1], ak[2], ak[3]);
    _MM_TRANSPOSE4_PS(bk[0], bk[1], bk[2], bk[3]);
    StoreValues(vA, k, ak[0], ak[1], bk[0], bk[1]);
    StoreValues(vB, k, ak[2], ak[3], bk[2], bk[3]);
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
  for (int j = 0; j < 16; j += 4)
    Store4(re + j, im + j, Mul(EvenUpOddDown(x, 32, j), Load4(t.rotRe + j, t.rotIm + j)));
  Fft16(re, im);
  for (int j = 0; j < 16; j += 4)
    Store4(re + j, im + j, Mul(Load4(re + j, im + j), Load4(t.rotRe + j, t.rotIm + j)));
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
    const Complex4 even = Load4(ar + j, br + j);
    const Complex4 odd{_mm_xor_ps(_mm_load_ps(ai + j), _mm_set1_ps(-0.0f)), _mm_load_ps(bi + j)};
    Store4(er + j, ei + j, Mul(even, Load4(t.postRe + j, t.postIm + j)));
    Store4(orr + j, oi + j, Mul(odd, Load4(t.postRe + 16 + j, t.postIm + 16 + j)));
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

namespace {

// Where the bank's 128 new values go: just below the last ones; when the
// buffer's start is reached, the 1152 still needed move to its top.
float* NextValues(QmfSynthesis& s) {
  if (s.pos == 0) {
    std::memmove(s.v + 1280, s.v, 1152 * sizeof(float));
    s.pos = 1280;
  }
  s.pos -= 128;
  return s.v + s.pos;
}

// The 64 output samples from v (newest values first, in the bank's order).
void Window(const Tables& t, const float* v, float* out) {
  // Four outputs at once, each summed in the same order as one at a time.
  alignas(16) float sum[64];
  for (int j = 0; j < 64; j += 4) {
    __m128 acc = _mm_setzero_ps();
    for (int i = 0; i < 5; ++i) {
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(v + 256 * i + j), _mm_load_ps(t.windowInOrder + 128 * i + j)));
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(v + 256 * i + 192 + j),
                                       _mm_load_ps(t.windowInOrder + 128 * i + 64 + j)));
    }
    _mm_store_ps(sum + j, acc);
  }
  for (int m = 0; m < 8; ++m) {
    const __m128 even = _mm_load_ps(sum + 4 * m);
    const __m128 up = _mm_load_ps(sum + 60 - 4 * m);
    const __m128 odd = _mm_shuffle_ps(up, up, _MM_SHUFFLE(0, 1, 2, 3));
    _mm_storeu_ps(out + 8 * m, _mm_unpacklo_ps(even, odd));
    _mm_storeu_ps(out + 8 * m + 4, _mm_unpackhi_ps(even, odd));
  }
}

}  // namespace

void QmfSynthesize(QmfSynthesis& s, const cfloat* in, float* out) {
  const Tables& t = GetTables();
  alignas(16) float real[64], imagReversed[64];
  const float* parts = reinterpret_cast<const float*>(in);  // re, im, re, im...
  for (int k = 0; k < 64; k += 4) {
    const __m128 lo = _mm_loadu_ps(parts + 2 * k), hi = _mm_loadu_ps(parts + 2 * k + 4);
    _mm_store_ps(real + k, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    // in[60-k..63-k]: the imaginary parts, last first.
    const __m128 tlo = _mm_loadu_ps(parts + 2 * (60 - k)), thi = _mm_loadu_ps(parts + 2 * (60 - k) + 4);
    const __m128 im = _mm_shuffle_ps(tlo, thi, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_store_ps(imagReversed + k, _mm_shuffle_ps(im, im, _MM_SHUFFLE(0, 1, 2, 3)));
  }
  alignas(16) float ac[32], bc[32], ad[32], bd[32];
  DctIv64(t, real, ac, bc);
  DctIv64(t, imagReversed, ad, bd);
  float* v = NextValues(s);
  for (int k = 0; k < 32; k += 4)
    StoreValues(v, k, _mm_load_ps(ac + k), _mm_load_ps(ad + k), _mm_load_ps(bc + k), _mm_load_ps(bd + k));
  Window(t, v, out);
}

void QmfSynthesizeTwo(QmfSynthesis& a, const cfloat* inA, float* outA, QmfSynthesis& b, const cfloat* inB,
                      float* outB) {
  const Tables& t = GetTables();
  float* vA = NextValues(a);
  float* vB = NextValues(b);
  DctIv64Two(t, inA, inB, vA, vB);
  Window(t, vA, outA);
  Window(t, vB, outB);
}

}  // namespace aac::sbr
