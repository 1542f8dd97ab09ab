#include "sbr_qmf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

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
  cfloat twiddle[64];       // e^{i 2 pi j/128}
  cfloat anaPre[64], anaPost[32];
  cfloat synPre[64], synPost[128];
  uint8_t rev64[64], rev128[128];

  Tables() {
    for (int n = 0; n < 640; ++n) window[n] = float(kQmfWindow[n]);
    auto unit = [](double phase) { return cfloat(float(std::cos(phase)), float(std::sin(phase))); };
    for (int j = 0; j < 64; ++j) twiddle[j] = unit(2 * kPi * j / 128);
    for (int n = 0; n < 64; ++n) anaPre[n] = unit(kPi * n / 64);
    for (int k = 0; k < 32; ++k) anaPost[k] = 2.0f * unit(-kPi * (k + 0.5) * 0.5 / 64);
    for (int k = 0; k < 64; ++k) synPre[k] = unit(-kPi * (k + 0.5) * 255 / 128) / 64.0f;
    for (int n = 0; n < 128; ++n) synPost[n] = unit(kPi * n / 128);
    for (int i = 0; i < 128; ++i) {
      int r = 0;
      for (int b = 0; b < 7; ++b) r |= ((i >> b) & 1) << (6 - b);
      rev128[i] = uint8_t(r);
      if (i < 64) rev64[i] = uint8_t(r >> 1);
    }
  }
};

// In-place exp(+i) DFT of size 64 or 128 (unnormalised), radix 2.
void Dft(cfloat* a, int n, const uint8_t* rev, const cfloat* twiddle) {
  for (int i = 0; i < n; ++i)
    if (i < rev[i]) std::swap(a[i], a[rev[i]]);
  for (int len = 2; len <= n; len <<= 1) {
    const int half = len >> 1, step = 128 / len;
    for (int i = 0; i < n; i += len)
      for (int j = 0; j < half; ++j) {
        const cfloat w = twiddle[j * step];
        const cfloat x = a[i + j], y = a[i + j + half];
        const cfloat wy(w.real() * y.real() - w.imag() * y.imag(),
                        w.real() * y.imag() + w.imag() * y.real());
        a[i + j] = cfloat(x.real() + wy.real(), x.imag() + wy.imag());
        a[i + j + half] = cfloat(x.real() - wy.real(), x.imag() - wy.imag());
      }
  }
}

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

const float* QmfWindow() { return GetTables().window; }

void QmfAnalyze(QmfAnalysis& s, const float* in, cfloat* out) {
  const Tables& t = GetTables();
  std::memmove(s.x + 32, s.x, 288 * sizeof(float));
  for (int n = 0; n < 32; ++n) s.x[31 - n] = in[n];
  cfloat a[64];
  for (int n = 0; n < 64; ++n) {
    float acc = 0;
    for (int j = 0; j < 5; ++j) acc += s.x[n + 64 * j] * t.window[2 * (n + 64 * j)];
    a[n] = t.anaPre[n] * acc;
  }
  Dft(a, 64, t.rev64, t.twiddle);
  for (int k = 0; k < 32; ++k) out[k] = a[k] * t.anaPost[k];
}

void QmfSynthesize(QmfSynthesis& s, const cfloat* in, float* out) {
  const Tables& t = GetTables();
  std::memmove(s.v + 128, s.v, 1152 * sizeof(float));
  cfloat z[128];
  for (int k = 0; k < 64; ++k) z[k] = in[k] * t.synPre[k];
  for (int k = 64; k < 128; ++k) z[k] = 0;
  Dft(z, 128, t.rev128, t.twiddle);
  for (int n = 0; n < 128; ++n)
    s.v[n] = z[n].real() * t.synPost[n].real() - z[n].imag() * t.synPost[n].imag();
  for (int j = 0; j < 64; ++j) {
    float acc = 0;
    for (int i = 0; i < 5; ++i) {
      acc += s.v[256 * i + j] * t.window[128 * i + j];
      acc += s.v[256 * i + 192 + j] * t.window[128 * i + 64 + j];
    }
    out[j] = acc;
  }
}

}  // namespace aac::sbr
