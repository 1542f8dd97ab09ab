#include "sbr_qmf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace aac::sbr;

namespace {

// Runs `in` through analysis and synthesis with the upper 32 bands empty.
std::vector<float> RoundTrip(const std::vector<float>& in) {
  QmfAnalysis a;
  QmfSynthesis s;
  std::vector<float> out(in.size() * 2);
  cfloat x[64];
  for (size_t b = 0; b + 32 <= in.size(); b += 32) {
    QmfAnalyze(a, &in[b], x);
    for (int k = 32; k < 64; ++k) x[k] = 0;
    QmfSynthesize(s, x, &out[2 * b]);
  }
  return out;
}

}  // namespace

// An impulse comes out as one peak kQmfDelay output samples later.
TEST(SbrQmf, ImpulseAppearsAfterTheBankDelay) {
  std::vector<float> in(32 * 64, 0.0f);
  in[320] = 1.0f;
  const std::vector<float> out = RoundTrip(in);
  size_t peak = 0;
  for (size_t i = 0; i < out.size(); ++i)
    if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
  EXPECT_EQ(int(peak), 2 * 320 + kQmfDelay);
  EXPECT_NEAR(out[peak], 1.0f, 0.02f);
}

// Band-limited noise at the core rate is reconstructed at twice the rate:
// every even output sample matches the delayed input.
TEST(SbrQmf, ReconstructsBandLimitedNoise) {
  std::mt19937 rng(7);
  std::normal_distribution<float> dist(0.0f, 1000.0f);
  std::vector<float> white(32 * 300), in(32 * 300, 0.0f);
  for (float& v : white) v = dist(rng);
  // Keep below 0.45 of the core Nyquist band: a short windowed-sinc lowpass.
  const int taps = 63;
  for (size_t n = taps; n < in.size(); ++n) {
    double acc = 0;
    for (int j = 0; j < taps; ++j) {
      const double t = j - (taps - 1) / 2.0;
      const double h = (t == 0 ? 0.9 : std::sin(0.9 * M_PI * t) / (M_PI * t)) *
                       (0.54 + 0.46 * std::cos(2 * M_PI * t / taps));
      acc += h * white[n - j];
    }
    in[n] = float(acc);
  }
  const std::vector<float> out = RoundTrip(in);
  double signal = 0, error = 0;
  for (size_t n = 2000; n + kQmfDelay < out.size() && n < in.size() * 2 - 2000; n += 2) {
    if ((n - kQmfDelay) % 2) continue;
    const float ref = in[(n - kQmfDelay) / 2];
    signal += double(ref) * ref;
    error += double(out[n] - ref) * (out[n] - ref);
  }
  ASSERT_GT(signal, 0);
  EXPECT_GT(10 * std::log10(signal / error), 45.0);
}

// Every analysis slot equals the bank's defining sum over the last 320
// input samples, across the history buffer's moves.
TEST(SbrQmf, AnalysisMatchesTheDefiningSum) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> in(32 * 80);
  for (float& v : in) v = dist(rng);
  const float* c = QmfWindow();
  QmfAnalysis a;
  double worst = 0;
  for (int slot = 0; slot < 80; ++slot) {
    cfloat x[32];
    QmfAnalyze(a, &in[32 * slot], x);
    const int newest = 32 * slot + 31;
    double u[64] = {};
    for (int n = 0; n < 320; ++n) {
      const int t = newest - n;
      if (t >= 0) u[n % 64] += double(in[t]) * c[2 * n];
    }
    for (int k = 0; k < 32; ++k) {
      std::complex<double> ref = 0;
      for (int n = 0; n < 64; ++n) ref += 2.0 * u[n] * std::polar(1.0, M_PI * (k + 0.5) * (2 * n - 0.5) / 64);
      worst = std::max(worst, std::abs(std::complex<double>(x[k]) - ref));
    }
  }
  EXPECT_LT(worst, 1e-5);
}

// Two channels' slots synthesised together give exactly what one at a
// time gives, also after single slots (a stream whose parametric stereo
// starts late) and across the banks' buffer moves.
TEST(SbrQmf, TwoChannelsAtOnceMatchOneAtATime) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> dist(-30000.0f, 30000.0f);
  QmfSynthesis oneLeft, oneRight, twoLeft, twoRight;
  for (int slot = 0; slot < 40; ++slot) {
    cfloat left[64], right[64];
    for (int k = 0; k < 64; ++k) {
      left[k] = cfloat(dist(rng), dist(rng));
      right[k] = cfloat(dist(rng), dist(rng));
    }
    float expectLeft[64], expectRight[64], gotLeft[64], gotRight[64];
    QmfSynthesize(oneLeft, left, expectLeft);
    QmfSynthesize(oneRight, right, expectRight);
    if (slot < 5) {
      QmfSynthesize(twoLeft, left, gotLeft);
      QmfSynthesize(twoRight, right, gotRight);
    } else {
      QmfSynthesizeTwo(twoLeft, left, gotLeft, twoRight, right, gotRight);
    }
    for (int n = 0; n < 64; ++n) {
      ASSERT_EQ(gotLeft[n], expectLeft[n]) << "slot " << slot << ", sample " << n;
      ASSERT_EQ(gotRight[n], expectRight[n]) << "slot " << slot << ", sample " << n;
    }
  }
}
