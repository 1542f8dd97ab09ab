#include "sbr_qmf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace aac::sbr {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Modulation phase offsets matching the window's centre: analysis and
// synthesis together reconstruct the core with a delay of kQmfDelay
// output samples.
constexpr double kAnaOff = -0.5, kSynOff = -255;

// Root-raised-cosine lowpass (roll-off 1, period 128 taps) under a Kaiser
// window, centred on tap 320 with tap 0 zero. Its square is close to a
// Nyquist filter, so neighbouring bands add up to a flat response. The
// sign of every other 128-tap block is flipped so the folded sums of the
// banks below need no per-block sign.
struct Tables {
  float window[640];
  cfloat analysis[32][64];
  float synthesis[128][64];
  float synthesisSin[128][64];

  Tables() {
    const double T = 128.0;
    double sum = 0;
    double raw[640];
    for (int n = 0; n < 640; ++n) {
      const double t = n - 320.0;
      double h;
      if (std::fabs(std::fabs(t) - T / 4) < 1e-9) {
        h = 1.0;  // limit of the closed form at |t| = T/4
      } else {
        h = 4 * std::cos(2 * kPi * t / T) / (kPi * (1 - 16 * t * t / (T * T)));
      }
      const double a = t / 320.0;
      const double beta = 2.0;
      const double w = std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1 - a * a))) /
                       std::cyl_bessel_i(0.0, beta);
      raw[n] = n == 0 ? 0.0 : h * w;
      sum += raw[n];
    }
    for (int n = 0; n < 640; ++n) {
      const double sign = ((n / 128) & 1) ? -1.0 : 1.0;
      window[n] = float(sign * raw[n] * 64.0 / sum);
    }
    for (int k = 0; k < 32; ++k)
      for (int n = 0; n < 64; ++n)
        analysis[k][n] = cfloat(float(2 * std::cos(kPi * (k + 0.5) * (2 * n - kAnaOff) / 64)),
                                float(2 * std::sin(kPi * (k + 0.5) * (2 * n - kAnaOff) / 64)));
    for (int n = 0; n < 128; ++n) {
      for (int k = 0; k < 64; ++k) {
        synthesis[n][k] = float(std::cos(kPi * (k + 0.5) * (2 * n - kSynOff) / 128) / 32);
        synthesisSin[n][k] = float(std::sin(kPi * (k + 0.5) * (2 * n - kSynOff) / 128) / 32);
      }
    }
  }
};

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
  float u[64];
  for (int n = 0; n < 64; ++n) {
    float acc = 0;
    for (int j = 0; j < 5; ++j) acc += s.x[n + 64 * j] * t.window[2 * (n + 64 * j)];
    u[n] = acc;
  }
  for (int k = 0; k < 32; ++k) {
    float re = 0, im = 0;
    for (int n = 0; n < 64; ++n) {
      re += u[n] * t.analysis[k][n].real();
      im += u[n] * t.analysis[k][n].imag();
    }
    out[k] = cfloat(re, im);
  }
}

void QmfSynthesize(QmfSynthesis& s, const cfloat* in, float* out) {
  const Tables& t = GetTables();
  std::memmove(s.v + 128, s.v, 1152 * sizeof(float));
  // Re(X e^{i phi}) = re cos(phi) - im sin(phi).
  float re[64], im[64];
  for (int k = 0; k < 64; ++k) {
    re[k] = in[k].real();
    im[k] = in[k].imag();
  }
  for (int n = 0; n < 128; ++n) {
    float acc = 0;
    for (int k = 0; k < 64; ++k) acc += re[k] * t.synthesis[n][k] - im[k] * t.synthesisSin[n][k];
    s.v[n] = acc;
  }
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
