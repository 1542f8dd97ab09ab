// Four complex values at once, real and imaginary parts in their own SSE
// vectors, and the transform pieces built on them. Every helper does its
// float operations in one fixed order, so each caller rounds exactly as the
// operations written out would.
#pragma once

#include <xmmintrin.h>

namespace aac {

struct Complex4 {
  __m128 re, im;
};

inline Complex4 Load4(const float* re, const float* im) { return {_mm_load_ps(re), _mm_load_ps(im)}; }
inline Complex4 LoadU4(const float* re, const float* im) { return {_mm_loadu_ps(re), _mm_loadu_ps(im)}; }
inline void Store4(float* re, float* im, Complex4 z) {
  _mm_store_ps(re, z.re);
  _mm_store_ps(im, z.im);
}
inline void StoreU4(float* re, float* im, Complex4 z) {
  _mm_storeu_ps(re, z.re);
  _mm_storeu_ps(im, z.im);
}

inline Complex4 Add(Complex4 a, Complex4 b) { return {_mm_add_ps(a.re, b.re), _mm_add_ps(a.im, b.im)}; }
inline Complex4 Sub(Complex4 a, Complex4 b) { return {_mm_sub_ps(a.re, b.re), _mm_sub_ps(a.im, b.im)}; }

// a b = (a.re b.re - a.im b.im) + i (a.re b.im + a.im b.re).
inline Complex4 Mul(Complex4 a, Complex4 b) {
  return {_mm_sub_ps(_mm_mul_ps(a.re, b.re), _mm_mul_ps(a.im, b.im)),
          _mm_add_ps(_mm_mul_ps(a.re, b.im), _mm_mul_ps(a.im, b.re))};
}

// a - i b and a + i b.
inline Complex4 SubTimesI(Complex4 a, Complex4 b) { return {_mm_add_ps(a.re, b.im), _mm_sub_ps(a.im, b.re)}; }
inline Complex4 AddTimesI(Complex4 a, Complex4 b) { return {_mm_sub_ps(a.re, b.im), _mm_add_ps(a.im, b.re)}; }

// The 4-point DFT of x0..x3 (natural order), in place, lane by lane:
// t0, t1 = x0 +- x2; t2, t3 = x1 +- x3; X0, X2 = t0 +- t2; X1, X3 = t1 -+ i t3.
inline void Dft4(Complex4& x0, Complex4& x1, Complex4& x2, Complex4& x3) {
  const Complex4 t0 = Add(x0, x2), t1 = Sub(x0, x2);
  const Complex4 t2 = Add(x1, x3), t3 = Sub(x1, x3);
  x0 = Add(t0, t2);
  x2 = Sub(t0, t2);
  x1 = SubTimesI(t1, t3);
  x3 = AddTimesI(t1, t3);
}

// A radix-4 pass joining two radix-2 stages, in place, lane by lane: stage
// s (twiddle w) on the pairs (x0, x1) and (x2, x3), then stage 2s (twiddle
// v) joining x0 with x2 by v and x1 with x3 by -i v.
inline void Radix4Stage(Complex4& x0, Complex4& x1, Complex4& x2, Complex4& x3, Complex4 w, Complex4 v) {
  const Complex4 t1 = Mul(x1, w), t3 = Mul(x3, w);
  const Complex4 a0 = Add(x0, t1), a1 = Sub(x0, t1);
  const Complex4 a2 = Add(x2, t3), a3 = Sub(x2, t3);
  const Complex4 u = Mul(a2, v), d = Mul(a3, v);
  x0 = Add(a0, u);
  x2 = Sub(a0, u);
  x1 = SubTimesI(a1, d);
  x3 = AddTimesI(a1, d);
}

// From n values x (n a multiple of 8), four pairs k..k+3 (k a multiple of
// 4) of x[2k] + i x[n-1-2k]: the even values going up, the odd ones coming
// down from the top.
inline Complex4 EvenUpOddDown(const float* x, int n, int k) {
  const __m128 lo = _mm_loadu_ps(x + 2 * k), hi = _mm_loadu_ps(x + 2 * k + 4);
  const __m128 top0 = _mm_loadu_ps(x + n - 8 - 2 * k), top1 = _mm_loadu_ps(x + n - 4 - 2 * k);
  return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(top1, top0, _MM_SHUFFLE(1, 3, 1, 3))};
}

// Four rows of four turned into four columns: out[j] holds value j of each
// row, row r in lane r.
inline void Transpose4(__m128 r0, __m128 r1, __m128 r2, __m128 r3, __m128* out) {
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  out[0] = r0;
  out[1] = r1;
  out[2] = r2;
  out[3] = r3;
}

// The reverse: lane r of in[0..3] goes to row r, d0..d3 (unaligned).
inline void StoreTransposed(const __m128* in, float* d0, float* d1, float* d2, float* d3) {
  __m128 r0 = in[0], r1 = in[1], r2 = in[2], r3 = in[3];
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  _mm_storeu_ps(d0, r0);
  _mm_storeu_ps(d1, r1);
  _mm_storeu_ps(d2, r2);
  _mm_storeu_ps(d3, r3);
}

}  // namespace aac
