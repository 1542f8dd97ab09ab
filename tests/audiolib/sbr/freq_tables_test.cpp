#include "sbr_freq_tables.h"

#include <gtest/gtest.h>

#include <vector>

using namespace aac::sbr;

namespace {

SbrHeader Header(int start, int stop, int scale, int alter, int xover, int noiseBands,
                 int limiterBands) {
  SbrHeader h;
  h.startFreq = start;
  h.stopFreq = stop;
  h.freqScale = scale;
  h.alterScale = alter;
  h.xoverBand = xover;
  h.noiseBands = noiseBands;
  h.limiterBands = limiterBands;
  return h;
}

std::vector<int> Of(const int* v, int count) { return std::vector<int>(v, v + count); }

}  // namespace

// Worked by hand: 44.1 kHz, start 5, stop 9, 10 bands per octave with the
// warped upper region (two regions since k2/k0 > 2.2449).
TEST(SbrFreqTables, LogarithmicTwoRegions) {
  FreqTables t;
  ASSERT_TRUE(BuildFreqTables(Header(5, 9, 2, 1, 0, 2, 2), 44100, t));
  EXPECT_EQ(t.k0, 14);
  EXPECT_EQ(t.k2, 47);
  EXPECT_EQ(Of(t.master, t.nMaster + 1),
            (std::vector<int>{14, 15, 16, 17, 18, 19, 20, 22, 24, 26, 28, 30, 33, 36, 39, 43, 47}));
  EXPECT_EQ(t.kx, 14);
  EXPECT_EQ(t.m, 33);
  EXPECT_EQ(Of(t.low, t.nLow + 1), (std::vector<int>{14, 16, 18, 20, 24, 28, 33, 39, 47}));
  EXPECT_EQ(Of(t.noise, t.nQ + 1), (std::vector<int>{14, 18, 28, 47}));
  ASSERT_EQ(t.numPatches, 3);
  EXPECT_EQ(Of(t.patchStart, 3), (std::vector<int>{2, 4, 2}));
  EXPECT_EQ(Of(t.patchSubbands, 3), (std::vector<int>{12, 10, 11}));
  EXPECT_EQ(Of(t.limiter, t.nLim + 1), (std::vector<int>{14, 18, 26, 36, 47}));
}

// Worked by hand: 22.05 kHz, linear bands of two: 22 subbands round to
// twelve bands, one too many, so the lowest two narrow to one subband;
// crossover 1 (odd high band count), one noise band.
TEST(SbrFreqTables, LinearWithCrossover) {
  FreqTables t;
  ASSERT_TRUE(BuildFreqTables(Header(4, 2, 0, 1, 1, 1, 0), 22050, t));
  EXPECT_EQ(Of(t.master, t.nMaster + 1),
            (std::vector<int>{16, 17, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38}));
  EXPECT_EQ(t.kx, 17);
  EXPECT_EQ(t.m, 21);
  EXPECT_EQ(t.nHigh, 11);
  EXPECT_EQ(Of(t.low, t.nLow + 1), (std::vector<int>{17, 18, 22, 26, 30, 34, 38}));
  EXPECT_EQ(Of(t.noise, t.nQ + 1), (std::vector<int>{17, 38}));
  ASSERT_EQ(t.numPatches, 2);
  EXPECT_EQ(Of(t.patchStart, 2), (std::vector<int>{3, 8}));
  EXPECT_EQ(Of(t.patchSubbands, 2), (std::vector<int>{13, 8}));
  EXPECT_EQ(Of(t.limiter, t.nLim + 1), (std::vector<int>{17, 38}));
}

TEST(SbrFreqTables, RejectsHeadersOutsideTheFormat) {
  struct Case {
    const char* what;
    SbrHeader header;
    int rate;
    bool ok;
  };
  const Case cases[] = {
      {"stop below start", Header(15, 0, 2, 1, 0, 2, 2), 44100, false},
      {"range too wide for 44.1 kHz", Header(0, 13, 2, 1, 0, 2, 2), 44100, false},
      {"crossover past the master table", Header(15, 8, 3, 0, 4, 2, 2), 48000, false},
      {"first SBR band above the core's 32", Header(15, 8, 3, 0, 1, 2, 2), 48000, false},
      {"crossover 0 on the same table", Header(15, 8, 3, 0, 0, 2, 2), 48000, true},
      {"six noise bands", Header(0, 5, 2, 1, 0, 3, 2), 22050, false},
      {"four noise bands", Header(0, 5, 2, 1, 0, 2, 2), 22050, true},
      {"rate without SBR tables", Header(5, 9, 2, 1, 0, 2, 2), 8000, false},
  };
  for (const Case& c : cases) {
    FreqTables t;
    EXPECT_EQ(BuildFreqTables(c.header, c.rate, t), c.ok) << c.what;
  }
}

// Every accepted header keeps its tables inside the 64 subbands and its
// patches inside the low band (a last patch under three subbands is
// dropped, so the patches may stop short of the top).
TEST(SbrFreqTables, AcceptedTablesStayInRange) {
  for (int rate : {16000, 22050, 24000, 32000, 44100, 48000, 96000})
    for (int start = 0; start < 16; ++start)
      for (int stop = 0; stop < 16; ++stop)
        for (int scale = 0; scale < 4; ++scale)
          for (int xover = 0; xover < 8; xover += 3) {
            FreqTables t;
            if (!BuildFreqTables(Header(start, stop, scale, 1, xover, 2, 2), rate, t)) continue;
            ASSERT_LE(t.kx, 32);
            ASSERT_LE(t.kx + t.m, 64);
            ASSERT_LE(t.nQ, 5);
            int k = t.kx;
            for (int p = 0; p < t.numPatches; ++p) {
              ASSERT_GE(t.patchStart[p], 1);
              ASSERT_LE(t.patchStart[p] + t.patchSubbands[p], t.k0);
              k += t.patchSubbands[p];
            }
            ASSERT_LE(k, t.kx + t.m) << rate << " " << start << " " << stop;
            ASSERT_GT(k, t.kx + t.m - 3) << rate << " " << start << " " << stop;
            for (int i = 0; i < t.nLim; ++i) ASSERT_LT(t.limiter[i], t.limiter[i + 1]);
          }
}
