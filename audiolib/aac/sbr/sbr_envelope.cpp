/*
 * Undoes the delta coding of each channel's envelopes and noise floors into ChannelState, then
 * turns the integers into linear energies in envOrig and noiseOrig. All channels are delta decoded
 * before any energy is computed, because a coupled pair needs both channels' values: channel 0
 * then carries the level and channel 1 the balance. The last envelope and noise floor are kept as
 * the starting point for the next frame's time deltas.
 */
#include "sbr_envelope.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace aac::sbr {
namespace {

// 2^x with the exponent kept to a range where floats stay finite. The
// coded values make x a whole or half number: 2^floor(x), times the square
// root of two for a half, built straight from the exponent bits.
float Pow2(double x) {
  // The clamp keeps the exponent far inside the double range, so the bits built below stay a
  // normal number.
  x = std::clamp(x, -100.0, 60.0);
  const int halves = int(2 * x);
  if (double(halves) != 2 * x) return float(std::exp2(x));
  // An arithmetic shift floors negative values too: x = -1.5 gives halves = -3, whole = -2, so
  // 0.25 times the square root of two.
  const int whole = halves >> 1;  // floor(x)
  // The biased exponent with a zero mantissa is exactly 2^whole; x = 3.5 gives 8, then 11.31.
  const uint64_t bits = uint64_t(whole + 1023) << 52;
  double p;
  std::memcpy(&p, &bits, sizeof p);
  return float((halves & 1) ? p * 1.4142135623730950488 : p);
}

void DeltaDecode(const FreqTables& t, const ChannelFrame& c, ChannelState& s) {
  for (int l = 0; l < c.numEnv; ++l) {
    const int res = c.freqRes[l];
    const int n = t.bandCount(res);
    int* cur = s.env[l];
    if (c.dfEnv[l] == 0) {
      cur[0] = c.env[l][0];
      for (int b = 1; b < n; ++b) cur[b] = cur[b - 1] + c.env[l][b];
      continue;
    }
    // Time deltas for the first envelope refer to the last frame's final envelope, later ones to
    // the envelope before.
    const int prevRes = l == 0 ? s.prevEnvRes : c.freqRes[l - 1];
    const int* prev = l == 0 ? s.prevEnv : s.env[l - 1];
    for (int b = 0; b < n; ++b) {
      int i = b;
      // When the resolutions differ, index i maps band b to the previous table's band covering the
      // same frequencies.
      if (res != prevRes) {
        if (res == 0) {
          // Low resolution now: the high band starting where this one starts.
          i = 0;
          while (i < t.nHigh && t.high[i] != t.low[b]) ++i;
        } else {
          i = 0;
          while (i + 1 < t.nLow && t.low[i + 1] <= t.high[b]) ++i;
        }
        // When no border matches, the search ends past the table; the clamp keeps the read inside
        // the 64 kept values.
        i = std::min(i, 63);
      }
      cur[b] = prev[i] + c.env[l][b];
    }
  }
  for (int q = 0; q < c.numNoise; ++q) {
    int* cur = s.noise[q];
    const int* prev = q == 0 ? s.prevNoise : s.noise[q - 1];
    if (c.dfNoise[q] == 0) {
      cur[0] = c.noise[q][0];
      for (int b = 1; b < t.nQ; ++b) cur[b] = cur[b - 1] + c.noise[q][b];
    } else {
      for (int b = 0; b < t.nQ; ++b) cur[b] = prev[b] + c.noise[q][b];
    }
  }
  // Keep the last envelope in high resolution form for the next frame.
  const int last = c.numEnv - 1;
  s.prevEnvRes = c.freqRes[last];
  // All 64 values are copied, whatever the band count.
  std::copy(s.env[last], s.env[last] + 64, s.prevEnv);
  std::copy(s.noise[c.numNoise - 1], s.noise[c.numNoise - 1] + 5, s.prevNoise);
}

}  // namespace

void DecodeEnvelopes(const FreqTables& t, const SbrFrame& frame, int channels,
                     ChannelState* ch) {
  for (int c = 0; c < channels; ++c) DeltaDecode(t, frame.ch[c], ch[c]);

  if (channels == 2 && frame.coupling) {
    const ChannelFrame& f = frame.ch[0];
    const double a = f.ampRes ? 1.0 : 2.0;
    // With equal balance (env1 equal to pan) both divisors are 2, so each channel gets half the
    // level: ampRes 1, env0 = 10 gives level 131072 and 65536 each.
    const double pan = 12.0 * a;
    for (int l = 0; l < f.numEnv; ++l) {
      for (int b = 0; b < t.bandCount(f.freqRes[l]); ++b) {
        const float level = 64.0f * Pow2(ch[0].env[l][b] / a + 1);
        ch[0].envOrig[l][b] = level / (1 + Pow2((pan - ch[1].env[l][b]) / a));
        ch[1].envOrig[l][b] = level / (1 + Pow2((ch[1].env[l][b] - pan) / a));
      }
    }
    for (int q = 0; q < f.numNoise; ++q) {
      for (int b = 0; b < t.nQ; ++b) {
        const float level = Pow2(6 - ch[0].noise[q][b] + 1);
        ch[0].noiseOrig[q][b] = level / (1 + Pow2(12 - ch[1].noise[q][b]));
        ch[1].noiseOrig[q][b] = level / (1 + Pow2(ch[1].noise[q][b] - 12));
      }
    }
    // Coupled energies are complete; the independent conversion below would overwrite them.
    return;
  }
  for (int c = 0; c < channels; ++c) {
    const ChannelFrame& f = frame.ch[c];
    const double a = f.ampRes ? 1.0 : 2.0;
    for (int l = 0; l < f.numEnv; ++l)
      for (int b = 0; b < t.bandCount(f.freqRes[l]); ++b)
        ch[c].envOrig[l][b] = 64.0f * Pow2(ch[c].env[l][b] / a);
    for (int q = 0; q < f.numNoise; ++q)
      for (int b = 0; b < t.nQ; ++b) ch[c].noiseOrig[q][b] = Pow2(6 - ch[c].noise[q][b]);
  }
}

}  // namespace aac::sbr
