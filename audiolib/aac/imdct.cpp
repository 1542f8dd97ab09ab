#include "imdct.h"

#include <cmath>

namespace aac {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

Imdct::Imdct(int n) : n_(n) {
  const int m = n / 2;     // DCT-IV size
  const int q = n / 4;     // FFT size
  twiddle_.resize(q);
  // The 2/n output scale is folded into the pre-rotation.
  const double scale = std::sqrt(2.0 / n);
  for (int k = 0; k < q; ++k) {
    const double a = -kPi * (8 * k + 1) / (8.0 * m);
    twiddle_[k] = std::complex<float>(static_cast<float>(std::cos(a) * scale),
                                      static_cast<float>(std::sin(a) * scale));
  }
  roots_.resize(q / 2);
  for (int k = 0; k < q / 2; ++k) {
    const double a = -2.0 * kPi * k / q;
    roots_[k] = std::complex<float>(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
  }
  bitReverse_.resize(q);
  int bits = 0;
  while ((1 << bits) < q) ++bits;
  for (int i = 0; i < q; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    bitReverse_[i] = r;
  }
  work_.resize(q);
  dct_.resize(m);
}

void Imdct::Fft(std::complex<float>* z) const {
  const int q = n_ / 4;
  for (int size = 2; size <= q; size <<= 1) {
    const int half = size >> 1;
    const int step = q / size;
    for (int start = 0; start < q; start += size) {
      for (int j = 0; j < half; ++j) {
        const std::complex<float> w = roots_[j * step];
        std::complex<float>& a = z[start + j];
        std::complex<float>& b = z[start + j + half];
        const float tr = b.real() * w.real() - b.imag() * w.imag();
        const float ti = b.real() * w.imag() + b.imag() * w.real();
        b = std::complex<float>(a.real() - tr, a.imag() - ti);
        a = std::complex<float>(a.real() + tr, a.imag() + ti);
      }
    }
  }
}

void Imdct::Run(const float* in, float* out) {
  const int m = n_ / 2;
  const int q = n_ / 4;
  std::complex<float>* z = work_.data();
  // DCT-IV of the n/2 coefficients.
  for (int k = 0; k < q; ++k) {
    const std::complex<float> t(in[2 * k], in[m - 1 - 2 * k]);
    const std::complex<float> w = twiddle_[k];
    z[bitReverse_[k]] = std::complex<float>(t.real() * w.real() - t.imag() * w.imag(),
                                            t.real() * w.imag() + t.imag() * w.real());
  }
  Fft(z);
  float* u = dct_.data();
  for (int k = 0; k < q; ++k) {
    const std::complex<float> w = twiddle_[k];
    const float yr = z[k].real() * w.real() - z[k].imag() * w.imag();
    const float yi = z[k].real() * w.imag() + z[k].imag() * w.real();
    u[2 * k] = yr;
    u[m - 1 - 2 * k] = -yi;
  }
  // Unfold the DCT-IV into the n-sample IMDCT output.
  const int h = m / 2;
  for (int i = 0; i < h; ++i) out[i] = u[i + h];
  for (int i = h; i < 3 * h; ++i) out[i] = -u[3 * h - 1 - i];
  for (int i = 3 * h; i < n_; ++i) out[i] = -u[i - 3 * h];
}

}  // namespace aac
