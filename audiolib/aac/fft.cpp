#include "fft.h"

#include <cmath>
#include <xmmintrin.h>

#include "sse_complex.h"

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
    Complex4 y0 = LoadU4(inRe + b, inIm + b), y1 = LoadU4(inRe + b + quarter, inIm + b + quarter);
    Complex4 y2 = LoadU4(inRe + b + half, inIm + b + half);
    Complex4 y3 = LoadU4(inRe + b + half + quarter, inIm + b + half + quarter);
    Dft4(y0, y1, y2, y3);
    _MM_TRANSPOSE4_PS(y0.re, y1.re, y2.re, y3.re);
    _MM_TRANSPOSE4_PS(y0.im, y1.im, y2.im, y3.im);
    const int* rev = bitReverse_.data() + b;
    StoreU4(re + rev[0], im + rev[0], y0);
    StoreU4(re + rev[1], im + rev[1], y1);
    StoreU4(re + rev[2], im + rev[2], y2);
    StoreU4(re + rev[3], im + rev[3], y3);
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
        Complex4 x0 = LoadU4(r0 + j, i0 + j), x1 = LoadU4(r1 + j, i1 + j);
        Complex4 x2 = LoadU4(r2 + j, i2 + j), x3 = LoadU4(r3 + j, i3 + j);
        // Stage s with w_s^j on both halves; stage 2s with w_2s^j.
        Radix4Stage(x0, x1, x2, x3, LoadU4(twr + j, twi + j), LoadU4(w2r + j, w2i + j));
        StoreU4(r0 + j, i0 + j, x0);
        StoreU4(r1 + j, i1 + j, x1);
        StoreU4(r2 + j, i2 + j, x2);
        StoreU4(r3 + j, i3 + j, x3);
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
        const Complex4 t = Mul(LoadU4(br + j, bi + j), LoadU4(twr + j, twi + j));
        const Complex4 y = LoadU4(ar + j, ai + j);
        StoreU4(br + j, bi + j, Sub(y, t));
        StoreU4(ar + j, ai + j, Add(y, t));
      }
    }
    twr += half;
    twi += half;
  }
}

namespace {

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
  Complex4 x0 = Load4(re, im), x1 = Load4(re + 4, im + 4), x2 = Load4(re + 8, im + 8), x3 = Load4(re + 12, im + 12);
  Dft4(x0, x1, x2, x3);
  x1 = Mul(x1, Load4(tw.re[0], tw.im[0]));
  x2 = Mul(x2, Load4(tw.re[1], tw.im[1]));
  x3 = Mul(x3, Load4(tw.re[2], tw.im[2]));
  _MM_TRANSPOSE4_PS(x0.re, x1.re, x2.re, x3.re);
  _MM_TRANSPOSE4_PS(x0.im, x1.im, x2.im, x3.im);
  Dft4(x0, x1, x2, x3);
  Store4(re, im, x0);
  Store4(re + 4, im + 4, x1);
  Store4(re + 8, im + 8, x2);
  Store4(re + 12, im + 12, x3);
}

}  // namespace aac
