#include "imdct.h"

#include <cmath>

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
}

void Imdct::Run(const float* in, float* out) {
  const int m = n_ / 2;
  const int q = n_ / 4;
  float* re = re_.data();
  float* im = im_.data();
  const float* cr = rotRe_.data();
  const float* ci = rotIm_.data();
  // DCT-IV of the n/2 coefficients: rotate, FFT, rotate.
  const int* bitReverse = fft_.bitReverse();
  for (int k = 0; k < q; ++k) {
    const float xr = in[2 * k], xi = in[m - 1 - 2 * k];
    const int j = bitReverse[k];
    re[j] = xr * cr[k] - xi * ci[k];
    im[j] = xr * ci[k] + xi * cr[k];
  }
  fft_.Run(re, im);
  // Rotate back into the DCT-IV output u (u[2k] = a, u[m-1-2k] = b) and
  // unfold it at once into the n-sample IMDCT output:
  //   out[i] = u[i + h] (i < h), -u[3h - 1 - i] (h <= i < 3h), -u[i - 3h] (i >= 3h).
  const int h = m / 2;
  for (int k = 0; k < h / 2; ++k) {  // 2k < h <= m - 1 - 2k
    const float a = re[k] * cr[k] - im[k] * ci[k];
    const float b = -(re[k] * ci[k] + im[k] * cr[k]);
    out[3 * h + 2 * k] = -a;
    out[3 * h - 1 - 2 * k] = -a;
    out[h - 1 - 2 * k] = b;
    out[h + 2 * k] = -b;
  }
  for (int k = h / 2; k < q; ++k) {  // m - 1 - 2k < h <= 2k
    const float a = re[k] * cr[k] - im[k] * ci[k];
    const float b = -(re[k] * ci[k] + im[k] * cr[k]);
    out[2 * k - h] = a;
    out[3 * h - 1 - 2 * k] = -a;
    out[5 * h - 1 - 2 * k] = -b;
    out[h + 2 * k] = -b;
  }
}

}  // namespace aac
