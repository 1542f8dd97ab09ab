#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bit_writer.h"
#include "sbr_decoder.h"
#include "sbr_parse.h"
#include "sbr_qmf.h"

using namespace aac::sbr;
using aac::BitReader;

namespace {

bool Grid(BitWriter& w, ChannelFrame& c) {
  w.put(0, 8);  // room so the reader never runs short
  BitReader br(w.bytes.data(), w.bytes.size());
  return ReadGrid(br, c);
}

// A header: amp res 1, start 5, stop 9, crossover 0, both extra groups off.
void PutHeader(BitWriter& w, int start, int stop, int xover) {
  w.fields({{1, 1}, {uint32_t(start), 4}, {uint32_t(stop), 4}, {uint32_t(xover), 3}, {0, 2},
            {0, 1}, {0, 1}});
}

}  // namespace

TEST(SbrGrid, FixFixSplitsTheFrameEvenly) {
  BitWriter w;
  w.fields({{kFixFix, 2}, {1, 2}, {1, 1}});  // two envelopes, high resolution
  ChannelFrame c;
  ASSERT_TRUE(Grid(w, c));
  EXPECT_EQ(c.numEnv, 2);
  EXPECT_EQ(c.borders[0], 0);
  EXPECT_EQ(c.borders[1], 8);
  EXPECT_EQ(c.borders[2], 16);
  EXPECT_EQ(c.numNoise, 2);
  EXPECT_EQ(c.noiseBorders[1], 8);
  EXPECT_EQ(c.freqRes[1], 1);
  EXPECT_EQ(c.transientEnv, -1);
}

// VARVAR: lead border 1, trail border 16 + 2, one relative border each
// side, pointer 2 marks the transient envelope.
TEST(SbrGrid, VarVarBordersAndTransient) {
  BitWriter w;
  w.fields({{kVarVar, 2}, {1, 2}, {2, 2}, {1, 2}, {1, 2}, {1, 2}, {2, 2}, {2, 2},
            {1, 1}, {0, 1}, {1, 1}});
  ChannelFrame c;
  ASSERT_TRUE(Grid(w, c));
  ASSERT_EQ(c.numEnv, 3);
  EXPECT_EQ(c.borders[0], 1);
  EXPECT_EQ(c.borders[1], 5);   // 1 + (2*1+2)
  EXPECT_EQ(c.borders[2], 12);  // 18 - (2*2+2)
  EXPECT_EQ(c.borders[3], 18);
  EXPECT_EQ(c.transientEnv, 2);  // L + 1 - pointer
  EXPECT_EQ(c.noiseBorders[1], c.borders[2]);
  EXPECT_EQ(c.freqRes[0], 1);
  EXPECT_EQ(c.freqRes[1], 0);
}

TEST(SbrGrid, RejectsImpossibleGrids) {
  struct Case {
    const char* what;
    BitWriter bits;
  };
  Case cases[] = {
      {"eight FIXFIX envelopes", BitWriter().fields({{kFixFix, 2}, {3, 2}, {0, 1}})},
      {"seven VARVAR envelopes",
       BitWriter().fields({{kVarVar, 2}, {0, 2}, {0, 2}, {3, 2}, {3, 2}})},
      {"borders running backwards",
       BitWriter().fields({{kVarVar, 2}, {3, 2}, {0, 2}, {3, 2}, {0, 2},
                           {3, 2}, {3, 2}, {3, 2}, {0, 3}, {0, 4}})},
      {"pointer past the envelopes",
       BitWriter().fields({{kVarVar, 2}, {0, 2}, {0, 2}, {2, 2}, {1, 2},
                           {0, 2}, {0, 2}, {0, 2}, {7, 3}, {0, 4}})},
  };
  for (Case& c : cases) {
    ChannelFrame f;
    EXPECT_FALSE(Grid(c.bits, f)) << c.what;
  }
}

TEST(SbrDecoder, RejectsPayloadsItCannotUse) {
  SbrDecoder d;
  ASSERT_TRUE(d.Init(22050, 44100, 1, false));
  {
    // Frame data before any header.
    BitWriter w;
    w.put(0, 1).put(0, 64);
    BitReader br(w.bytes.data(), w.bytes.size());
    EXPECT_FALSE(d.ParsePayload(br, w.bits, SbrElementType::Sce, false));
    EXPECT_EQ(br.pos, w.bits);
  }
  {
    // Header whose stop band lies below its start band.
    BitWriter w;
    w.put(1, 1);
    PutHeader(w, 15, 0, 0);
    w.put(0, 64);
    BitReader br(w.bytes.data(), w.bytes.size());
    EXPECT_FALSE(d.ParsePayload(br, w.bits, SbrElementType::Sce, false));
    EXPECT_FALSE(d.active());
  }
  {
    // A good header on the wrong element type.
    BitWriter w;
    w.put(1, 1);
    PutHeader(w, 5, 9, 0);
    w.put(0, 64);
    BitReader br(w.bytes.data(), w.bytes.size());
    EXPECT_FALSE(d.ParsePayload(br, w.bits, SbrElementType::Cpe, false));
  }
  {
    // A good header cut short: the reader stops at the payload's end.
    BitWriter w;
    w.put(1, 1);
    PutHeader(w, 5, 9, 0);
    w.put(0, 64);
    BitReader br(w.bytes.data(), w.bytes.size());
    EXPECT_FALSE(d.ParsePayload(br, 10, SbrElementType::Sce, false));
    EXPECT_EQ(br.pos, 10u);
  }
  EXPECT_FALSE(d.Init(22050, 22050, 1, false));  // single-rate SBR
}

// Without usable SBR data a frame still comes out at twice the rate: the
// core, delayed by the filter banks.
TEST(SbrDecoder, UpsamplesTheCoreWithoutSbrData) {
  SbrDecoder d;
  ASSERT_TRUE(d.Init(24000, 48000, 1, false));
  const int frames = 6;
  std::vector<float> core(1024 * frames), out(2048 * frames);
  for (size_t n = 0; n < core.size(); ++n) core[n] = float(8000 * std::sin(0.05 * n));
  for (int f = 0; f < frames; ++f) {
    const float* in[1] = {&core[1024 * f]};
    float* o[2] = {&out[2048 * f], nullptr};
    d.Process(in, o);
  }
  EXPECT_EQ(d.outputChannels(), 1);
  double worst = 0;
  for (size_t n = 4000; n < out.size(); n += 2) {
    worst = std::max(worst, double(std::fabs(out[n] - core[(n - SbrDecoder::kDelay) / 2])));
  }
  EXPECT_LT(worst, 8000 * 0.01);
}
