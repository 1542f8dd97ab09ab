#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bit_writer.h"
#include "ps_parse.h"
#include "ps_stereo.h"
#include "ps_tables.h"

using namespace aac::ps;
using aac::BitReader;

namespace {

enum Book { kIidDefaultF, kIidDefaultT, kIidFineF, kIidFineT, kIccF, kIccT };

// Writes `value` in one of the PS codebooks.
void PutCode(BitWriter& w, Book book, int value) {
  const CodebookData& d = kCodebookData[book];
  const int i = value + d.offset;
  w.put(d.codes[i], d.lengths[i]);
}

// Header: IID and ICC on in the given modes, no extension.
void PutHeader(BitWriter& w, int iidMode, int iccMode) {
  w.fields({{1, 1}, {1, 1}, {uint32_t(iidMode), 3}, {1, 1}, {uint32_t(iccMode), 3}, {0, 1}});
}

// One frequency-coded envelope of IID then ICC deltas.
void PutEnvelopes(BitWriter& w, const std::vector<std::vector<int>>& iid,
                  const std::vector<std::vector<int>>& icc) {
  for (const auto& env : iid) {
    w.put(0, 1);
    for (int v : env) PutCode(w, kIidDefaultF, v);
  }
  for (const auto& env : icc) {
    w.put(0, 1);
    for (int v : env) PutCode(w, kIccF, v);
  }
}

bool Read(const BitWriter& w, PsParseState& state, PsFrame& f) {
  BitReader br(w.bytes.data(), w.bytes.size());
  size_t used = 0;
  return ReadPsData(br, w.bits, state, f, used);
}

}  // namespace

// Variable borders that stop short of the frame end gain an envelope that
// holds the last values to it; frequency deltas accumulate, and the next
// frame's time deltas start from the last envelope.
TEST(PsData, BordersAndDeltas) {
  PsParseState state;
  BitWriter w;
  PutHeader(w, 0, 0);  // 10 bands each
  w.fields({{1, 1}, {0, 2}, {9, 5}});  // variable borders, one envelope ending at slot 9
  std::vector<int> iid(10, 0), icc(10, 0);
  iid[0] = 3;
  iid[4] = -5;
  icc[2] = 2;
  PutEnvelopes(w, {iid}, {icc});
  PsFrame f;
  ASSERT_TRUE(Read(w, state, f));
  ASSERT_EQ(f.numEnv, 2);
  EXPECT_EQ(f.borders[0], 9);
  EXPECT_EQ(f.borders[1], kSlots - 1);
  const int8_t iidWant[10] = {3, 3, 3, 3, -2, -2, -2, -2, -2, -2};
  for (int b = 0; b < 10; ++b) {
    EXPECT_EQ(f.iid[0][b], iidWant[b]) << b;
    EXPECT_EQ(f.iid[1][b], iidWant[b]) << b;
    EXPECT_EQ(f.icc[1][b], b >= 2 ? 2 : 0) << b;
  }

  // Next frame: no header, fixed borders, two envelopes of time deltas.
  BitWriter t;
  t.fields({{0, 1}, {0, 1}, {2, 2}});
  for (int e = 0; e < 2; ++e) {
    t.put(1, 1);
    for (int b = 0; b < 10; ++b) PutCode(t, kIidDefaultT, b == 9 ? 1 : 0);
  }
  for (int e = 0; e < 2; ++e) {
    t.put(1, 1);
    for (int b = 0; b < 10; ++b) PutCode(t, kIccT, 0);
  }
  ASSERT_TRUE(Read(t, state, f));
  ASSERT_EQ(f.numEnv, 2);
  EXPECT_EQ(f.borders[0], 15);
  EXPECT_EQ(f.borders[1], 31);
  EXPECT_EQ(f.iid[0][9], -1);
  EXPECT_EQ(f.iid[1][9], 0);
  EXPECT_EQ(f.iid[1][0], 3);
}

TEST(PsData, RejectsDataTheFormatDoesNotAllow) {
  struct Case {
    const char* what;
    bool header;       // a valid header frame first
    BitWriter bits;
  };
  std::vector<Case> cases;
  cases.push_back({"no header yet", false, BitWriter().fields({{0, 1}, {0, 1}, {0, 2}})});
  cases.push_back({"reserved IID mode", false, BitWriter().fields({{1, 1}, {1, 1}, {6, 3}})});
  cases.push_back({"reserved ICC mode", false,
                   BitWriter().fields({{1, 1}, {0, 1}, {1, 1}, {7, 3}, {0, 1}})});
  {
    BitWriter w;  // variable borders running backwards
    w.fields({{0, 1}, {1, 1}, {1, 2}, {20, 5}, {12, 5}});
    cases.push_back({"borders running backwards", true, w});
  }
  {
    BitWriter w;  // IID deltas summing past +7
    w.fields({{0, 1}, {0, 1}, {1, 2}, {0, 1}});
    PutCode(w, kIidDefaultF, 6);
    PutCode(w, kIidDefaultF, 6);
    cases.push_back({"IID index out of range", true, w});
  }
  {
    BitWriter w;  // ICC deltas going below 0
    w.fields({{0, 1}, {0, 1}, {1, 2}, {0, 1}});
    for (int b = 0; b < 10; ++b) PutCode(w, kIidDefaultF, 0);
    w.put(0, 1);
    PutCode(w, kIccF, -1);
    cases.push_back({"ICC index below zero", true, w});
  }
  {
    BitWriter w;  // a frame cut in its envelope data
    w.fields({{0, 1}, {0, 1}, {1, 2}, {0, 1}});
    PutCode(w, kIidDefaultF, 1);
    cases.push_back({"data cut short", true, w});
  }
  for (Case& c : cases) {
    PsParseState state;
    if (c.header) {
      BitWriter h;
      PutHeader(h, 0, 0);
      h.fields({{0, 1}, {0, 2}});  // no envelopes
      PsFrame f;
      ASSERT_TRUE(Read(h, state, f)) << c.what;
    }
    const PsParseState before = state;
    PsFrame f;
    EXPECT_FALSE(Read(c.bits, state, f)) << c.what;
    EXPECT_EQ(state.header.seen, before.header.seen) << c.what;
    EXPECT_EQ(state.haveLast, before.haveLast) << c.what;
  }
}

// With equal levels and full coherence both sides carry the input: the
// hybrid filters of each split band sum back to the band, for both
// layouts, and the decorrelated signal is not mixed in.
TEST(PsStereo, FullCoherenceGivesTheInputOnBothSides) {
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    PsHeader h;
    h.seen = h.enableIid = h.enableIcc = true;
    h.iidMode = h.iccMode = mode;
    PsFrame f;
    f.numEnv = 1;
    f.borders[0] = kSlots - 1;
    PsStereo stereo;
    std::vector<cfloat> signal(kQmfBands * (kSlots * 4 + kHybridDelay));
    for (size_t i = 0; i < signal.size(); ++i)
      signal[i] = cfloat(float(std::sin(0.37 * i) * 1000), float(std::cos(0.11 * i) * 700));
    auto at = [&](int slot, int band) { return signal[size_t(slot) * kQmfBands + band]; };
    static cfloat in[kSlots][kQmfBands], left[kSlots][kQmfBands], right[kSlots][kQmfBands];
    cfloat ahead[kSlots][kSplitBands];
    double worst = 0;
    for (int frame = 0; frame < 4; ++frame) {
      for (int n = 0; n < kSlots; ++n) {
        for (int b = 0; b < kQmfBands; ++b) in[n][b] = at(frame * kSlots + n, b);
        for (int b = 0; b < kSplitBands; ++b) ahead[n][b] = at(frame * kSlots + n + kHybridDelay, b);
      }
      stereo.Process(h, f, in, ahead, left, right);
      if (frame == 0) continue;  // filter history fills
      for (int n = 0; n < kSlots; ++n)
        for (int b = 0; b < kQmfBands; ++b) {
          worst = std::max(worst, double(std::abs(left[n][b] - in[n][b])));
          worst = std::max(worst, double(std::abs(right[n][b] - in[n][b])));
        }
    }
    EXPECT_LT(worst, 0.05);
  }
}

// Indices read on the fine IID grid and held after a header that selects
// the default grid count as the default grid's extreme, not past it.
TEST(PsStereo, HeldValuesFollowAChangeOfGrid) {
  PsParseState state;
  BitWriter fine;
  PutHeader(fine, 3, 0);  // fine grid, 10 bands
  fine.fields({{0, 1}, {1, 2}, {0, 1}});
  for (int b = 0; b < 10; ++b) PutCode(fine, kIidFineF, b == 0 ? 12 : 0);
  fine.put(0, 1);
  for (int b = 0; b < 10; ++b) PutCode(fine, kIccF, 0);
  PsFrame f;
  ASSERT_TRUE(Read(fine, state, f));
  ASSERT_EQ(f.iid[0][9], 12);

  BitWriter hold;
  PutHeader(hold, 0, 0);  // default grid, no envelopes: the last values hold
  hold.fields({{0, 1}, {0, 2}});
  ASSERT_TRUE(Read(hold, state, f));
  ASSERT_EQ(f.iid[0][9], 12);

  PsStereo stereo;
  static cfloat in[kSlots][kQmfBands], left[kSlots][kQmfBands], right[kSlots][kQmfBands];
  cfloat ahead[kSlots][kSplitBands] = {};
  for (int n = 0; n < kSlots; ++n)
    for (int b = 0; b < kQmfBands; ++b) in[n][b] = cfloat(100, 0);
  stereo.Process(state.header, f, in, ahead, left, right);
  // A band well inside the last parameter band, at the frame end.
  const double ratio = std::abs(left[kSlots - 1][40]) / std::abs(right[kSlots - 1][40]);
  EXPECT_NEAR(ratio, kIidDefault[14], 1e-3 * kIidDefault[14]);
}

// Phase parameters held over several frames turn each side by its own
// angle: with equal levels and full coherence, left is the input turned by
// the OPD and right by the OPD less the IPD, in the bands that carry
// phases; the bands above them pass unturned.
TEST(PsStereo, HeldPhasesTurnEachSide) {
  PsHeader h;
  h.seen = h.enableIid = h.enableIcc = true;
  h.iidMode = h.iccMode = 1;  // 20 bands, 11 with phases
  PsFrame f;
  f.numEnv = 1;
  f.borders[0] = kSlots - 1;
  f.ipdopd = true;
  for (int b = 0; b < kMaxPhaseBands; ++b) {
    f.ipd[0][b] = 2;  // pi/2
    f.opd[0][b] = 1;  // pi/4
  }
  PsStereo stereo;
  static cfloat in[kSlots][kQmfBands], left[kSlots][kQmfBands], right[kSlots][kQmfBands];
  cfloat ahead[kSlots][kSplitBands];
  for (int n = 0; n < kSlots; ++n) {
    for (int b = 0; b < kQmfBands; ++b) in[n][b] = cfloat(float(std::sin(0.3 * n + b) * 1000), float(b * 10 - n));
    for (int b = 0; b < kSplitBands; ++b) ahead[n][b] = in[n][b];
  }
  for (int frame = 0; frame < 4; ++frame) stereo.Process(h, f, in, ahead, left, right);
  const cfloat turnLeft = std::polar(1.0f, float(M_PI / 4)), turnRight = std::polar(1.0f, float(-M_PI / 4));
  struct Case {
    int band;
    cfloat left, right;
  };
  for (const Case& c : {Case{3, turnLeft, turnRight}, Case{5, turnLeft, turnRight}, Case{6, 1, 1}, Case{40, 1, 1}}) {
    SCOPED_TRACE(c.band);
    for (int n = 0; n < kSlots; ++n) {
      const cfloat s = in[n][c.band];
      EXPECT_LT(std::abs(left[n][c.band] - s * c.left), 1e-3 * std::abs(s) + 1e-3) << n;
      EXPECT_LT(std::abs(right[n][c.band] - s * c.right), 1e-3 * std::abs(s) + 1e-3) << n;
    }
  }
}
