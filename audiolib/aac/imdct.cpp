#include "imdct.h"

#include <cmath>
#include <xmmintrin.h>

#include "sse_complex.h"

namespace aac {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

Imdct::Imdct(int n) : n_(n), fft_(n / 4) {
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
  re_.resize(q);
  im_.resize(q);
  a_.resize(q);
  b_.resize(q);
}

void Imdct::Run(const float* in, float* out) {
  const int m = n_ / 2;
  const int q = n_ / 4;
  float* re = re_.data();
  float* im = im_.data();
  float* a = a_.data();
  float* b = b_.data();
  const float* cr = rotRe_.data();
  const float* ci = rotIm_.data();
  const __m128 sign = _mm_set1_ps(-0.0f);
  // DCT-IV of the n/2 coefficients: rotate four at a time (x = in[2k] +
  // i in[m-1-2k]) into a and b, FFT (from natural order) into re and im,
  // rotate back.
  for (int k = 0; k < q; k += 4) StoreU4(a + k, b + k, Mul(EvenUpOddDown(in, m, k), LoadU4(cr + k, ci + k)));
  fft_.RunNatural(a, b, re, im);
  // The DCT-IV output u: u[2k] = a[k], u[m-1-2k] = b[k].
  for (int k = 0; k < q; k += 4) {
    const Complex4 u = Mul(LoadU4(re + k, im + k), LoadU4(cr + k, ci + k));
    _mm_storeu_ps(a + k, u.re);
    _mm_storeu_ps(b + k, _mm_xor_ps(sign, u.im));
  }
  // Unfold u into the n-sample IMDCT output, a quarter at a time:
  //   out[i] = u[i + h] (i < h), -u[3h - 1 - i] (h <= i < 3h), -u[i - 3h] (i >= 3h).
  // Quarter Q interleaves a run of a (or b) forwards with a run of b (or a)
  // backwards.
  const int h = m / 2;
  const int hq = h / 2;
  auto interleave = [&](float* dst, const float* forward, const float* backEnd, bool negForward, bool negBack) {
    const __m128 nf = negForward ? sign : _mm_setzero_ps();
    const __m128 nb = negBack ? sign : _mm_setzero_ps();
    for (int j = 0; j < hq; j += 4) {
      const __m128 f = _mm_xor_ps(nf, _mm_loadu_ps(forward + j));
      __m128 r = _mm_loadu_ps(backEnd - 4 - j);
      r = _mm_xor_ps(nb, _mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 1, 2, 3)));
      _mm_storeu_ps(dst + 2 * j, _mm_unpacklo_ps(f, r));
      _mm_storeu_ps(dst + 2 * j + 4, _mm_unpackhi_ps(f, r));
    }
  };
  interleave(out, a + hq, b + hq, false, false);              // a[hq + j], b[hq - 1 - j]
  interleave(out + h, b, a + h, true, true);                  // -b[j], -a[h - 1 - j]
  interleave(out + 2 * h, b + hq, a + hq, true, true);        // -b[hq + j], -a[hq - 1 - j]
  interleave(out + 3 * h, a, b + h, true, true);              // -a[j], -b[h - 1 - j]
}

}  // namespace aac
