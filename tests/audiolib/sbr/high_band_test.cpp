/*
 * Checks SBR high-band work in isolation: the transposed band is shaped to the envelope, the noise
 * floor fills silence, an added sinusoid lands in one subband, and the limiter holds back an
 * outlier; envelope decoding and the chirp factor are checked directly. Fixture builds the 44.1
 * kHz start 5 stop 9 tables with one high-resolution envelope and one noise floor, each spanning
 * borders 0 to 16. Each test fills the low band and sets envelope energies, then Run generates the
 * high band before adjusting it, because AdjustHighBand works on what GenerateHighBand left in the
 * channel state. EnergyOf then reads the adjusted output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "sbr_envelope.h"
#include "sbr_hf.h"

using namespace aac::sbr;

namespace {

// 44.1 kHz, start 5, stop 9: kx 14, 33 SBR subbands, 16 high / 8 low bands.
struct Fixture {
  SbrHeader header;
  FreqTables tables;
  std::unique_ptr<ChannelState> ch = std::make_unique<ChannelState>();
  ChannelFrame frame;

  // Each band is at most half its requested energy with 0 in LimiterCapsAnOutlyingGain, and gets
  // its full request with 3.
  explicit Fixture(int limiterGains = 3) {
    header.startFreq = 5;
    header.stopFreq = 9;
    header.limiterGains = limiterGains;
    // EXPECT, since a constructor cannot return early.
    EXPECT_TRUE(BuildFreqTables(header, 44100, tables));
    frame.numEnv = 1;
    frame.freqRes[0] = 1;
    frame.borders[0] = 0;
    frame.borders[1] = 16;
    frame.numNoise = 1;
    frame.noiseBorders[0] = 0;
    frame.noiseBorders[1] = 16;
  }

  void FillLowBand(float amplitude) {
    // A fixed seed makes the phases, and so the measured energies, repeat from run to run.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> phase(0, 6.2831853f);
    // Every sample has magnitude amplitude, so each low subband carries amplitude squared per
    // sample.
    for (auto& slot : ch->low)
      for (cfloat& x : slot) x = std::polar(amplitude, phase(rng));
  }

  void SetEnvelope(float energy, float noise) {
    for (int b = 0; b < tables.nHigh; ++b) ch->envOrig[0][b] = energy;
    for (int q = 0; q < tables.nQ; ++q) ch->noiseOrig[0][q] = noise;
  }

  void Run() {
    GenerateHighBand(tables, frame, *ch);
    AdjustHighBand(header, tables, frame, *ch);
  }

  // Mean energy per QMF sample of subband k over the frame.
  double EnergyOf(int k) const {
    double e = 0;
    // The frame's slots start kHfAdjust rows into adjusted.
    for (int i = 0; i < kSlots; ++i) e += std::norm(ch->adjusted[i + kHfAdjust][k]);
    return e / kSlots;
  }
};

}  // namespace

TEST(SbrHighBand, ShapesTheTransposedBandToTheEnvelope) {
  Fixture f;
  f.FillLowBand(1000.0f);
  f.SetEnvelope(0, 1e-9f);
  // Band b asks for 64 times 2 to the 10+b, so each band doubles the one below it and each subband
  // must land within 1 percent.
  for (int b = 0; b < f.tables.nHigh; ++b) f.ch->envOrig[0][b] = 64.0f * std::exp2(float(10 + b));
  f.Run();
  for (int b = 0; b < f.tables.nHigh; ++b)
    for (int k = f.tables.high[b]; k < f.tables.high[b + 1]; ++k)
      EXPECT_NEAR(f.EnergyOf(k) / f.ch->envOrig[0][b], 1.0, 0.01) << "subband " << k;
}

TEST(SbrHighBand, NoiseFloorFillsASilentBand) {
  Fixture f;
  f.FillLowBand(0.0f);
  f.SetEnvelope(1e6f, 1.0f);
  f.Run();
  double mean = 0;
  for (int k = f.tables.kx; k < f.tables.kx + f.tables.m; ++k) mean += f.EnergyOf(k);
  mean /= f.tables.m;
  EXPECT_NEAR(mean / 1e6, 1.0, 0.2);
}

TEST(SbrHighBand, AddsASinusoidInTheMiddleOfItsBand) {
  Fixture f;
  f.FillLowBand(0.0f);
  f.SetEnvelope(1e6f, 1e-9f);
  f.frame.addHarmonicFlag = true;
  f.frame.addHarmonic[4] = 1;
  f.Run();
  // The sinusoid carries the band's energy in one subband; the boost may
  // raise it by up to 4 dB towards the band's total.
  const int k = (f.tables.high[4] + f.tables.high[5]) / 2;
  EXPECT_GE(f.EnergyOf(k) / 1e6, 0.99);
  EXPECT_LE(f.EnergyOf(k) / 1e6, 2.52);
  for (int j = f.tables.kx; j < f.tables.kx + f.tables.m; ++j)
    if (j != k) EXPECT_LT(f.EnergyOf(j), 1e3) << "subband " << j;
}

// One subband asking for far more than the rest of its limiter band is
// held back by the limiter, unless the limiter is off.
TEST(SbrHighBand, LimiterCapsAnOutlyingGain) {
  struct Case {
    int limiterGains;
    double minRatio, maxRatio;
  };
  for (const Case c : {Case{3, 0.99, 1.01}, Case{0, 0.0, 0.5}}) {
    Fixture f(c.limiterGains);
    f.FillLowBand(1000.0f);
    f.SetEnvelope(1e6f, 1e-9f);
    // Band 8 asks for a million times the energy of the other bands.
    f.ch->envOrig[0][8] = 1e12f;
    f.Run();
    const int k = f.tables.high[8];
    const double ratio = f.EnergyOf(k) / 1e12;
    EXPECT_GE(ratio, c.minRatio) << "limiter gains " << c.limiterGains;
    EXPECT_LE(ratio, c.maxRatio) << "limiter gains " << c.limiterGains;
  }
}

TEST(SbrEnvelope, TimeDeltasFollowAChangeOfResolution) {
  FreqTables t;
  SbrHeader h;
  h.startFreq = 5;
  h.stopFreq = 9;
  ASSERT_TRUE(BuildFreqTables(h, 44100, t));
  SbrFrame frame;
  ChannelFrame& c = frame.ch[0];
  c.numEnv = 3;
  c.freqRes[0] = 1;
  c.freqRes[1] = 0;
  c.freqRes[2] = 1;
  // Envelope 0 codes frequency deltas; envelopes 1 and 2 code time deltas across a change of
  // resolution.
  c.dfEnv[0] = 0;
  c.dfEnv[1] = 1;
  c.dfEnv[2] = 1;
  c.env[0][0] = 10;
  for (int b = 1; b < t.nHigh; ++b) c.env[0][b] = 1;  // 10, 11, 12, ...
  c.numNoise = 1;
  auto ch = std::make_unique<ChannelState>();
  DecodeEnvelopes(t, frame, 1, ch.get());
  for (int b = 0; b < t.nLow; ++b) EXPECT_EQ(ch->env[1][b], 10 + 2 * b);  // low[b] = high[2b]
  for (int b = 0; b < t.nHigh; ++b) EXPECT_EQ(ch->env[2][b], 10 + 2 * (b / 2));
  // Value 10 gives 64 times 2 to the 10.
  EXPECT_FLOAT_EQ(ch->envOrig[0][0], 64.0f * 1024.0f);  // 3 dB steps: 64 * 2^10
}

TEST(SbrEnvelope, CoupledChannelsSplitTheLevelByBalance) {
  FreqTables t;
  SbrHeader h;
  h.startFreq = 5;
  h.stopFreq = 9;
  ASSERT_TRUE(BuildFreqTables(h, 44100, t));
  SbrFrame frame;
  frame.coupling = true;
  for (ChannelFrame& c : frame.ch) {
    c.numEnv = 1;
    c.freqRes[0] = 1;
    c.numNoise = 1;
  }
  frame.ch[0].env[0][0] = 10;
  // On the second channel 12 is the centre balance, which gives both channels the same level.
  frame.ch[1].env[0][0] = 12;  // centre
  // A balance value of 4 makes the first channel 16 times the second, while their sum stays at
  // twice the level.
  frame.ch[1].env[0][1] = 4;   // band 1: balance 16, towards the first channel
  auto ch = std::make_unique<ChannelState[]>(2);
  DecodeEnvelopes(t, frame, 2, ch.get());
  EXPECT_FLOAT_EQ(ch[0].envOrig[0][0], 64.0f * 1024.0f);
  EXPECT_FLOAT_EQ(ch[1].envOrig[0][0], 64.0f * 1024.0f);
  EXPECT_FLOAT_EQ(ch[0].envOrig[0][1] + ch[1].envOrig[0][1], 2 * 64.0f * 1024.0f);
  EXPECT_FLOAT_EQ(ch[0].envOrig[0][1] / ch[1].envOrig[0][1], 16.0f);
}

TEST(SbrChirp, FollowsTheInverseFilteringModes) {
  struct Case {
    int mode, prevMode;
    float prevBw, expected;
  };
  // Falling from mode 3 with a previous factor of 0.98 gives 0.25 times 0.98. A steady mode 2 with
  // 0.9 stays at 0.9. Mode 1 gives 0.6 after mode 0 but 0.75 after mode 1.
  const Case cases[] = {
      {0, 0, 0.0f, 0.0f},
      {3, 0, 0.0f, 0.90625f * 0.98f},
      {2, 2, 0.9f, 0.9f},
      {0, 3, 0.98f, 0.25f * 0.98f},  // falling: slow release
      {1, 0, 0.0f, 0.90625f * 0.6f},
      {1, 1, 0.75f, 0.75f},
      {3, 3, 0.99609375f, 0.98f * 0.75f + 0.99609375f * 0.25f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ChirpFactor(c.mode, c.prevMode, c.prevBw), c.expected, 1e-6f)
        << c.mode << " after " << c.prevMode;
}
