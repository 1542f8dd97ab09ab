#include "fft.h"

#include <cmath>
#include <xmmintrin.h>

namespace aac {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

Fft::Fft(int q) : size_(q) {
  // Twiddles for the passes from block size 8 up: a radix-4 pass joins the
  // radix-2 stages of sizes s and 2s (all w_s^j, then all w_2s^j, j < s/2);
  // a last lone stage keeps its radix-2 twiddles. Each pass is contiguous.
  int size = 8;
  for (; 2 * size <= q; size *= 4) {
    for (int stage = 1; stage <= 2; ++stage) {
      for (int j = 0; j < size / 2; ++j) {
        const double a = -2.0 * kPi * j / (stage * size);
        twRe_.push_back(static_cast<float>(std::cos(a)));
        twIm_.push_back(static_cast<float>(std::sin(a)));
      }
    }
  }
  for (; size <= q; size *= 2) {
    for (int j = 0; j < size / 2; ++j) {
      const double a = -2.0 * kPi * j / size;
      twRe_.push_back(static_cast<float>(std::cos(a)));
      twIm_.push_back(static_cast<float>(std::sin(a)));
    }
  }
  bitReverse_.resize(q);
  int bits = 0;
  while ((1 << bits) < q) ++bits;
  for (int i = 0; i < q; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    bitReverse_[i] = r;
  }
}

// In-place forward FFT of bit-reversed input: a radix-4 first pass, radix-4
// passes joining pairs of radix-2 stages, and a radix-2 stage when one is
// left over.
void Fft::Run(float* re, float* im) const {
  const int q = size_;
  for (int i = 0; i < q; i += 4) {
    const float ar = re[i] + re[i + 1], ai = im[i] + im[i + 1];
    const float br = re[i] - re[i + 1], bi = im[i] - im[i + 1];
    const float cr = re[i + 2] + re[i + 3], ci = im[i + 2] + im[i + 3];
    const float dr = re[i + 2] - re[i + 3], di = im[i + 2] - im[i + 3];
    re[i] = ar + cr;
    im[i] = ai + ci;
    re[i + 2] = ar - cr;
    im[i + 2] = ai - ci;
    // (dr + i di) * -i = di - i dr
    re[i + 1] = br + di;
    im[i + 1] = bi - dr;
    re[i + 3] = br - di;
    im[i + 3] = bi + dr;
  }
  LaterPasses(re, im);
}

// Input position i of Run holds x[rev(i)]; for i = rev(b) (b < size/4) the
// four of a first-pass block are x[b], x[b + size/2], x[b + size/4] and
// x[b + 3 size/4]. Four b at a time, one block in each lane; a transpose
// turns the lanes into the blocks' four outputs.
void Fft::RunNatural(const float* inRe, const float* inIm, float* re, float* im) const {
  const int q = size_;
  const int quarter = q >> 2, half = q >> 1;
  for (int b = 0; b < quarter; b += 4) {
    const __m128 x0r = _mm_loadu_ps(inRe + b), x0i = _mm_loadu_ps(inIm + b);
    const __m128 x1r = _mm_loadu_ps(inRe + b + half), x1i = _mm_loadu_ps(inIm + b + half);
    const __m128 x2r = _mm_loadu_ps(inRe + b + quarter), x2i = _mm_loadu_ps(inIm + b + quarter);
    const __m128 x3r = _mm_loadu_ps(inRe + b + half + quarter), x3i = _mm_loadu_ps(inIm + b + half + quarter);
    const __m128 ar = _mm_add_ps(x0r, x1r), ai = _mm_add_ps(x0i, x1i);
    const __m128 br = _mm_sub_ps(x0r, x1r), bi = _mm_sub_ps(x0i, x1i);
    const __m128 cr = _mm_add_ps(x2r, x3r), ci = _mm_add_ps(x2i, x3i);
    const __m128 dr = _mm_sub_ps(x2r, x3r), di = _mm_sub_ps(x2i, x3i);
    __m128 y0r = _mm_add_ps(ar, cr), y0i = _mm_add_ps(ai, ci);
    __m128 y2r = _mm_sub_ps(ar, cr), y2i = _mm_sub_ps(ai, ci);
    __m128 y1r = _mm_add_ps(br, di), y1i = _mm_sub_ps(bi, dr);
    __m128 y3r = _mm_sub_ps(br, di), y3i = _mm_add_ps(bi, dr);
    _MM_TRANSPOSE4_PS(y0r, y1r, y2r, y3r);
    _MM_TRANSPOSE4_PS(y0i, y1i, y2i, y3i);
    const int* rev = bitReverse_.data() + b;
    _mm_storeu_ps(re + rev[0], y0r);
    _mm_storeu_ps(im + rev[0], y0i);
    _mm_storeu_ps(re + rev[1], y1r);
    _mm_storeu_ps(im + rev[1], y1i);
    _mm_storeu_ps(re + rev[2], y2r);
    _mm_storeu_ps(im + rev[2], y2i);
    _mm_storeu_ps(re + rev[3], y3r);
    _mm_storeu_ps(im + rev[3], y3i);
  }
  LaterPasses(re, im);
}

void Fft::LaterPasses(float* re, float* im) const {
  const int q = size_;
  const float* twr = twRe_.data();
  const float* twi = twIm_.data();
  // Every pass below works on blocks of at least four: four lanes at once.
  int size = 8;
  for (; 2 * size <= q; size *= 4) {
    const int half = size >> 1;
    const float* w2r = twr + half;
    const float* w2i = twi + half;
    for (int start = 0; start < q; start += 2 * size) {
      float* r0 = re + start;
      float* i0 = im + start;
      float* r1 = r0 + half;
      float* i1 = i0 + half;
      float* r2 = r0 + size;
      float* i2 = i0 + size;
      float* r3 = r2 + half;
      float* i3 = i2 + half;
      for (int j = 0; j < half; j += 4) {
        const __m128 w1r = _mm_loadu_ps(twr + j), w1i = _mm_loadu_ps(twi + j);
        const __m128 v2r = _mm_loadu_ps(w2r + j), v2i = _mm_loadu_ps(w2i + j);
        const __m128 x0r = _mm_loadu_ps(r0 + j), x0i = _mm_loadu_ps(i0 + j);
        const __m128 x1r = _mm_loadu_ps(r1 + j), x1i = _mm_loadu_ps(i1 + j);
        const __m128 x2r = _mm_loadu_ps(r2 + j), x2i = _mm_loadu_ps(i2 + j);
        const __m128 x3r = _mm_loadu_ps(r3 + j), x3i = _mm_loadu_ps(i3 + j);
        // Stage s on both halves.
        const __m128 t1r = _mm_sub_ps(_mm_mul_ps(x1r, w1r), _mm_mul_ps(x1i, w1i));
        const __m128 t1i = _mm_add_ps(_mm_mul_ps(x1r, w1i), _mm_mul_ps(x1i, w1r));
        const __m128 t3r = _mm_sub_ps(_mm_mul_ps(x3r, w1r), _mm_mul_ps(x3i, w1i));
        const __m128 t3i = _mm_add_ps(_mm_mul_ps(x3r, w1i), _mm_mul_ps(x3i, w1r));
        const __m128 a0r = _mm_add_ps(x0r, t1r), a0i = _mm_add_ps(x0i, t1i);
        const __m128 a1r = _mm_sub_ps(x0r, t1r), a1i = _mm_sub_ps(x0i, t1i);
        const __m128 a2r = _mm_add_ps(x2r, t3r), a2i = _mm_add_ps(x2i, t3i);
        const __m128 a3r = _mm_sub_ps(x2r, t3r), a3i = _mm_sub_ps(x2i, t3i);
        // Stage 2s: w_2s^j on the first pair, -i * w_2s^j on the second.
        const __m128 ur = _mm_sub_ps(_mm_mul_ps(a2r, v2r), _mm_mul_ps(a2i, v2i));
        const __m128 ui = _mm_add_ps(_mm_mul_ps(a2r, v2i), _mm_mul_ps(a2i, v2r));
        const __m128 vr = _mm_sub_ps(_mm_mul_ps(a3r, v2r), _mm_mul_ps(a3i, v2i));
        const __m128 vi = _mm_add_ps(_mm_mul_ps(a3r, v2i), _mm_mul_ps(a3i, v2r));
        _mm_storeu_ps(r0 + j, _mm_add_ps(a0r, ur));
        _mm_storeu_ps(i0 + j, _mm_add_ps(a0i, ui));
        _mm_storeu_ps(r2 + j, _mm_sub_ps(a0r, ur));
        _mm_storeu_ps(i2 + j, _mm_sub_ps(a0i, ui));
        _mm_storeu_ps(r1 + j, _mm_add_ps(a1r, vi));
        _mm_storeu_ps(i1 + j, _mm_sub_ps(a1i, vr));
        _mm_storeu_ps(r3 + j, _mm_sub_ps(a1r, vi));
        _mm_storeu_ps(i3 + j, _mm_add_ps(a1i, vr));
      }
    }
    twr += size;
    twi += size;
  }
  for (; size <= q; size <<= 1) {
    const int half = size >> 1;
    for (int start = 0; start < q; start += size) {
      float* ar = re + start;
      float* ai = im + start;
      float* br = ar + half;
      float* bi = ai + half;
      for (int j = 0; j < half; j += 4) {
        const __m128 wr = _mm_loadu_ps(twr + j), wi = _mm_loadu_ps(twi + j);
        const __m128 xr = _mm_loadu_ps(br + j), xi = _mm_loadu_ps(bi + j);
        const __m128 yr = _mm_loadu_ps(ar + j), yi = _mm_loadu_ps(ai + j);
        const __m128 tr = _mm_sub_ps(_mm_mul_ps(xr, wr), _mm_mul_ps(xi, wi));
        const __m128 ti = _mm_add_ps(_mm_mul_ps(xr, wi), _mm_mul_ps(xi, wr));
        _mm_storeu_ps(br + j, _mm_sub_ps(yr, tr));
        _mm_storeu_ps(bi + j, _mm_sub_ps(yi, ti));
        _mm_storeu_ps(ar + j, _mm_add_ps(yr, tr));
        _mm_storeu_ps(ai + j, _mm_add_ps(yi, ti));
      }
    }
    twr += half;
    twi += half;
  }
}

namespace {

// Four 4-point transforms at once, lane by lane: rows a = 0..3 in, rows
// k = 0..3 out.
inline void Dft4Rows(__m128* r, __m128* i) {
  const __m128 t0r = _mm_add_ps(r[0], r[2]), t0i = _mm_add_ps(i[0], i[2]);
  const __m128 t1r = _mm_sub_ps(r[0], r[2]), t1i = _mm_sub_ps(i[0], i[2]);
  const __m128 t2r = _mm_add_ps(r[1], r[3]), t2i = _mm_add_ps(i[1], i[3]);
  const __m128 t3r = _mm_sub_ps(r[1], r[3]), t3i = _mm_sub_ps(i[1], i[3]);
  r[0] = _mm_add_ps(t0r, t2r);
  i[0] = _mm_add_ps(t0i, t2i);
  r[2] = _mm_sub_ps(t0r, t2r);
  i[2] = _mm_sub_ps(t0i, t2i);
  // t1 -+ i t3
  r[1] = _mm_add_ps(t1r, t3i);
  i[1] = _mm_sub_ps(t1i, t3r);
  r[3] = _mm_sub_ps(t1r, t3i);
  i[3] = _mm_add_ps(t1i, t3r);
}

// e^{-2 pi i b k / 16} for rows k = 1..3, lanes b = 0..3.
struct Fft16Twiddles {
  alignas(16) float re[3][4], im[3][4];
  Fft16Twiddles() {
    for (int k = 1; k < 4; ++k)
      for (int b = 0; b < 4; ++b) {
        const double a = -2.0 * kPi * b * k / 16;
        re[k - 1][b] = static_cast<float>(std::cos(a));
        im[k - 1][b] = static_cast<float>(std::sin(a));
      }
  }
};

}  // namespace

// x[4a + b] sits in row a, lane b. A 4-point transform over the rows gives
// Y[k1][b]; after the twiddles w16^{b k1} and a transpose (row b, lane k1),
// a second one over the rows gives X[k1 + 4 k2] in row k2, lane k1.
void Fft16(float* re, float* im) {
  static const Fft16Twiddles tw;
  __m128 r[4], i[4];
  for (int a = 0; a < 4; ++a) {
    r[a] = _mm_load_ps(re + 4 * a);
    i[a] = _mm_load_ps(im + 4 * a);
  }
  Dft4Rows(r, i);
  for (int k = 1; k < 4; ++k) {
    const __m128 wr = _mm_load_ps(tw.re[k - 1]), wi = _mm_load_ps(tw.im[k - 1]);
    const __m128 xr = r[k], xi = i[k];
    r[k] = _mm_sub_ps(_mm_mul_ps(xr, wr), _mm_mul_ps(xi, wi));
    i[k] = _mm_add_ps(_mm_mul_ps(xr, wi), _mm_mul_ps(xi, wr));
  }
  _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
  _MM_TRANSPOSE4_PS(i[0], i[1], i[2], i[3]);
  Dft4Rows(r, i);
  for (int k = 0; k < 4; ++k) {
    _mm_store_ps(re + 4 * k, r[k]);
    _mm_store_ps(im + 4 * k, i[k]);
  }
}

}  // namespace aac
