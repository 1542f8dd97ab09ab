// The whole SBR chain through the public interface, with a header whose
// tables leave one envelope band and one noise band: such frames carry no
// Huffman-coded values, so they are complete with raw fields only.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bit_writer.h"
#include "sbr_decoder.h"

using namespace aac::sbr;
using aac::BitReader;

namespace {

constexpr int kCoreRate = 22050;
constexpr int kFrames = 12;

// 44.1 kHz output, start 5, stop 4, linear bands of two, crossover 6:
// SBR subbands 26..30 fed by one patch from subbands 8..12 (18 subbands,
// about 6.2 kHz, higher).
std::vector<uint8_t> Payload(bool header, int envelope, int& bits) {
  BitWriter w;
  w.put(header, 1);
  if (header)
    w.fields({{0, 1}, {5, 4}, {4, 4}, {6, 3}, {0, 2}, {1, 1}, {0, 1}, {0, 2}, {1, 1}, {2, 2}});
  w.fields({{0, 1},                     // no reserved data
            {0, 2}, {0, 2}, {0, 1},     // FIXFIX, one envelope, low resolution
            {0, 1}, {0, 1},             // frequency-coded envelope and noise
            {0, 2},                     // no inverse filtering
            {uint32_t(envelope), 7},    // the single band's level, 1.5 dB steps
            {31, 5},                    // noise floor far down
            {0, 1}, {0, 1}});           // no sinusoids, no extension
  bits = int(w.bits);
  return w.bytes;
}

// Decodes a 3.5 kHz tone; `envelope` < 0 sends no SBR data at all.
std::vector<float> Decode(int envelope) {
  SbrDecoder d;
  EXPECT_TRUE(d.Init(kCoreRate, 2 * kCoreRate, 1, false));
  std::vector<float> core(1024 * kFrames), out(2048 * kFrames);
  for (size_t n = 0; n < core.size(); ++n)
    core[n] = float(10000 * std::sin(2 * M_PI * 3500.0 * n / kCoreRate));
  for (int f = 0; f < kFrames; ++f) {
    if (envelope >= 0) {
      int bits = 0;
      const std::vector<uint8_t> payload = Payload(f % 4 == 0, envelope, bits);
      BitReader br(payload.data(), payload.size());
      EXPECT_TRUE(d.ParsePayload(br, size_t(bits), SbrElementType::Sce, false)) << "frame " << f;
    }
    const float* in[1] = {&core[1024 * f]};
    float* o[1] = {&out[2048 * f]};
    d.Process(in, o);
  }
  return out;
}

// Power at `hz` over the last 8192 output samples (a plain DFT bin).
double PowerAt(const std::vector<float>& x, double hz) {
  const size_t n = 8192, start = x.size() - n;
  double re = 0, im = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
    re += w * x[start + i] * std::cos(2 * M_PI * hz * i / (2 * kCoreRate));
    im += w * x[start + i] * std::sin(2 * M_PI * hz * i / (2 * kCoreRate));
  }
  return re * re + im * im;
}

// The strongest power between lo and hi Hz, in 20 Hz steps.
double PeakIn(const std::vector<float>& x, double lo, double hi) {
  double best = 0;
  for (double f = lo; f <= hi; f += 20) best = std::max(best, PowerAt(x, f));
  return best;
}

}  // namespace

TEST(SbrPipeline, RebuildsTheHighBandAtTheTransmittedLevel) {
  const std::vector<float> plain = Decode(-1);
  const std::vector<float> soft = Decode(60);
  const std::vector<float> loud = Decode(80);  // 20 steps of 1.5 dB higher

  // The transposed tone sits 18 subbands (6.2 kHz) above the core's.
  const double hfPlain = PeakIn(plain, 9000, 10500);
  const double hfSoft = PeakIn(soft, 9000, 10500);
  const double hfLoud = PeakIn(loud, 9000, 10500);
  EXPECT_GT(hfSoft, 1e6 * hfPlain + 1.0);
  EXPECT_NEAR(10 * std::log10(hfLoud / hfSoft), 30.0, 1.0);

  // The core's band is left alone.
  const double lowPlain = PowerAt(plain, 3500), lowLoud = PowerAt(loud, 3500);
  EXPECT_NEAR(10 * std::log10(lowLoud / lowPlain), 0.0, 0.1);
}

// After Reset the decoder behaves as a fresh one: same output for the same
// input.
TEST(SbrPipeline, ResetForgetsTheHistory) {
  std::vector<float> core(1024);
  for (size_t n = 0; n < core.size(); ++n) core[n] = float(5000 * std::sin(0.3 * n));
  std::vector<float> noise(1024);
  for (size_t n = 0; n < noise.size(); ++n) noise[n] = float((n * 7919 % 2001) - 1000);
  std::vector<float> a(2048), b(2048);
  const float* in[1];
  float* out[1];

  SbrDecoder used, fresh;
  ASSERT_TRUE(used.Init(kCoreRate, 2 * kCoreRate, 1, false));
  ASSERT_TRUE(fresh.Init(kCoreRate, 2 * kCoreRate, 1, false));
  in[0] = noise.data();
  out[0] = a.data();
  for (int i = 0; i < 3; ++i) used.Process(in, out);
  used.Reset();
  in[0] = core.data();
  used.Process(in, out);
  out[0] = b.data();
  fresh.Process(in, out);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
}
