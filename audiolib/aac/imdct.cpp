#include "imdct.h"

#include <cmath>

namespace aac {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

Imdct::Imdct(int n) : n_(n) {
  const int m = n / 2;  // DCT-IV size
  const int q = n / 4;  // FFT size
  rotRe_.resize(q);
  rotIm_.resize(q);
  const double scale = std::sqrt(2.0 / n);  // applied twice: 2/n in all
  for (int k = 0; k < q; ++k) {
    const double a = -kPi * (8 * k + 1) / (8.0 * m);
    rotRe_[k] = static_cast<float>(std::cos(a) * scale);
    rotIm_[k] = static_cast<float>(std::sin(a) * scale);
  }
  // Twiddles for the passes from block size 8 up: a radix-4 pass joins the
  // radix-2 stages of sizes s and 2s (w_s^j and w_2s^j, j < s/2); a last
  // lone stage keeps its radix-2 twiddles. Each pass is contiguous.
  int size = 8;
  for (; 2 * size <= q; size *= 4) {
    for (int j = 0; j < size / 2; ++j) {
      const double a1 = -2.0 * kPi * j / size;
      const double a2 = -2.0 * kPi * j / (2 * size);
      twRe_.push_back(static_cast<float>(std::cos(a1)));
      twIm_.push_back(static_cast<float>(std::sin(a1)));
      twRe_.push_back(static_cast<float>(std::cos(a2)));
      twIm_.push_back(static_cast<float>(std::sin(a2)));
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
  re_.resize(q);
  im_.resize(q);
  dct_.resize(m);
}

// In-place forward FFT of bit-reversed input: a radix-4 first pass, radix-4
// passes joining pairs of radix-2 stages, and a radix-2 stage when one is
// left over.
void Imdct::Fft() {
  const int q = n_ / 4;
  float* re = re_.data();
  float* im = im_.data();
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
  const float* twr = twRe_.data();
  const float* twi = twIm_.data();
  int size = 8;
  for (; 2 * size <= q; size *= 4) {
    const int half = size >> 1;
    for (int start = 0; start < q; start += 2 * size) {
      float* r0 = re + start;
      float* i0 = im + start;
      float* r1 = r0 + half;
      float* i1 = i0 + half;
      float* r2 = r0 + size;
      float* i2 = i0 + size;
      float* r3 = r2 + half;
      float* i3 = i2 + half;
      for (int j = 0; j < half; ++j) {
        const float w1r = twr[2 * j], w1i = twi[2 * j];
        const float w2r = twr[2 * j + 1], w2i = twi[2 * j + 1];
        // Stage s on both halves.
        const float t1r = r1[j] * w1r - i1[j] * w1i, t1i = r1[j] * w1i + i1[j] * w1r;
        const float t3r = r3[j] * w1r - i3[j] * w1i, t3i = r3[j] * w1i + i3[j] * w1r;
        const float a0r = r0[j] + t1r, a0i = i0[j] + t1i;
        const float a1r = r0[j] - t1r, a1i = i0[j] - t1i;
        const float a2r = r2[j] + t3r, a2i = i2[j] + t3i;
        const float a3r = r2[j] - t3r, a3i = i2[j] - t3i;
        // Stage 2s: w_2s^j on the first pair, -i * w_2s^j on the second.
        const float ur = a2r * w2r - a2i * w2i, ui = a2r * w2i + a2i * w2r;
        const float vr = a3r * w2r - a3i * w2i, vi = a3r * w2i + a3i * w2r;
        r0[j] = a0r + ur;
        i0[j] = a0i + ui;
        r2[j] = a0r - ur;
        i2[j] = a0i - ui;
        r1[j] = a1r + vi;
        i1[j] = a1i - vr;
        r3[j] = a1r - vi;
        i3[j] = a1i + vr;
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
      for (int j = 0; j < half; ++j) {
        const float tr = br[j] * twr[j] - bi[j] * twi[j];
        const float ti = br[j] * twi[j] + bi[j] * twr[j];
        br[j] = ar[j] - tr;
        bi[j] = ai[j] - ti;
        ar[j] += tr;
        ai[j] += ti;
      }
    }
    twr += half;
    twi += half;
  }
}

void Imdct::Run(const float* in, float* out) {
  const int m = n_ / 2;
  const int q = n_ / 4;
  float* re = re_.data();
  float* im = im_.data();
  const float* cr = rotRe_.data();
  const float* ci = rotIm_.data();
  // DCT-IV of the n/2 coefficients: rotate, FFT, rotate.
  for (int k = 0; k < q; ++k) {
    const float xr = in[2 * k], xi = in[m - 1 - 2 * k];
    const int j = bitReverse_[k];
    re[j] = xr * cr[k] - xi * ci[k];
    im[j] = xr * ci[k] + xi * cr[k];
  }
  Fft();
  float* u = dct_.data();
  for (int k = 0; k < q; ++k) {
    u[2 * k] = re[k] * cr[k] - im[k] * ci[k];
    u[m - 1 - 2 * k] = -(re[k] * ci[k] + im[k] * cr[k]);
  }
  // Unfold the DCT-IV into the n-sample IMDCT output.
  const int h = m / 2;
  for (int i = 0; i < h; ++i) out[i] = u[i + h];
  for (int i = h; i < 3 * h; ++i) out[i] = -u[3 * h - 1 - i];
  for (int i = 3 * h; i < n_; ++i) out[i] = -u[i - 3 * h];
}

}  // namespace aac
