/*
 * Derives a frame's frequency band tables from the header and the rate passed in (the decoder
 * passes its output rate): the start and stop QMF bands, a master table of band borders, the high
 * and low resolution envelope tables, the noise floor bands, the patches that copy low subbands
 * upward, and the limiter bands. Each step reads the tables built before it, so the order in
 * BuildFreqTables is needed. Any impossible geometry returns false; the tables are cleared first,
 * so a failure leaves no old values behind.
 */
#include "sbr_freq_tables.h"

#include <algorithm>
#include <cmath>

#include "sbr_tables.h"

namespace aac::sbr {
namespace {

int RateClass(int fs) {
  switch (fs) {
    case 16000: return 0;
    case 22050: return 1;
    case 24000: return 2;
    case 32000: return 3;
    case 44100: case 48000: case 64000: return 4;
    case 88200: case 96000: return 5;
    default: return -1;
  }
}

// Rounds halves upward: 2.5 gives 3 and -0.5 gives 0.
int Nint(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// Widths between the rounded points of a geometric series from a to b in
// n steps, sorted ascending. False when a width is not positive.
bool GeometricWidths(int a, int b, int n, int* widths) {
  // Example: a = 16, b = 32, n = 2 gives points 16, 23, 32, so widths 7 and 9.
  for (int k = 0; k < n; ++k) {
    widths[k] = Nint(a * std::pow(double(b) / a, double(k + 1) / n)) -
                Nint(a * std::pow(double(b) / a, double(k) / n));
  }
  std::sort(widths, widths + n);
  return n > 0 && widths[0] > 0;
}

bool BuildMaster(const SbrHeader& h, int k0, int k2, FreqTables& t) {
  if (h.freqScale == 0) {
    const int dk = h.alterScale ? 2 : 1;
    // Bands of two round to the nearest pair count, bands of one truncate.
    const int numBands = dk == 2 ? 2 * ((k2 - k0 + 2) / 4) : 2 * ((k2 - k0) / 2);
    if (numBands <= 0 || numBands > 64) return false;
    int widths[64];
    for (int k = 0; k < numBands; ++k) widths[k] = dk;
    int diff = k2 - (k0 + numBands * dk);
    // Spread the rounding difference from the top (too few) or bottom.
    int k = diff < 0 ? 0 : numBands - 1;
    const int incr = diff < 0 ? 1 : -1;
    while (diff != 0) {
      widths[k] -= incr;
      k += incr;
      diff += incr;
      // Running past either end of the band list fails instead of writing outside it.
      if (k < 0 || k >= numBands) return false;
    }
    t.master[0] = k0;
    for (int i = 1; i <= numBands; ++i) {
      if (widths[i - 1] <= 0) return false;
      t.master[i] = t.master[i - 1] + widths[i - 1];
    }
    t.nMaster = numBands;
    return true;
  }
  static constexpr int kBandsPerOctave[3] = {12, 10, 8};
  // freqScale 1 to 3 picks 12, 10 or 8 bands per octave.
  const int bands = kBandsPerOctave[h.freqScale - 1];
  const double warp = h.alterScale ? 1.3 : 1.0;
  const bool twoRegions = double(k2) / k0 > 2.2449;
  const int k1 = twoRegions ? 2 * k0 : k2;
  // Band counts are kept even: 12 bands per octave from 16 to 32 gives 2 * Nint(6) = 12.
  const int numBands0 = 2 * Nint(bands * std::log(double(k1) / k0) / (2 * std::log(2.0)));
  if (numBands0 <= 0 || numBands0 > 64) return false;
  int dk0[64];
  if (!GeometricWidths(k0, k1, numBands0, dk0)) return false;
  t.master[0] = k0;
  for (int k = 1; k <= numBands0; ++k) t.master[k] = t.master[k - 1] + dk0[k - 1];
  t.nMaster = numBands0;
  if (!twoRegions) return true;
  // The warp of 1.3 lowers the upper region's band count.
  const int numBands1 = 2 * Nint(bands * std::log(double(k2) / k1) / (2 * std::log(2.0) * warp));
  if (numBands1 <= 0 || numBands0 + numBands1 > 64) return false;
  int dk1[64];
  if (!GeometricWidths(k1, k2, numBands1, dk1)) return false;
  // The upper region's bands may not be narrower than the lower region's.
  if (dk1[0] < dk0[numBands0 - 1]) {
    const int change = dk0[numBands0 - 1] - dk1[0];
    dk1[0] += change;
    dk1[numBands1 - 1] -= change;
    std::sort(dk1, dk1 + numBands1);
    // Moving width from the top band may empty it; a band of zero or less makes the table
    // unusable.
    if (dk1[0] <= 0) return false;
  }
  for (int k = 1; k <= numBands1; ++k)
    t.master[numBands0 + k] = t.master[numBands0 + k - 1] + dk1[k - 1];
  t.nMaster = numBands0 + numBands1;
  return true;
}

bool BuildPatches(int outputRate, FreqTables& t) {
  // Example: an output rate of 44100 gives Nint(46.44) = 46.
  const int goalSb = Nint(2.048e6 / outputRate);
  int k = t.nMaster;
  if (goalSb < t.kx + t.m) {
    k = 0;
    while (k < t.nMaster && t.master[k] < goalSb) ++k;
  }
  int msb = t.k0, usb = t.kx, sb = 0;
  t.numPatches = 0;
  // The guard bounds the loop; it otherwise ends only when a patch reaches kx + m exactly.
  for (int guard = 0; guard < 64; ++guard) {
    int j = k + 1, odd = 0;
    do {
      if (--j < 0) return false;
      sb = t.master[j];
      odd = (sb - 2 + t.k0) % 2;
    } while (sb > t.k0 - 1 + msb - odd);
    const int width = std::max(sb - usb, 0);
    if (width > 0) {
      if (t.numPatches == kMaxPatches) return false;
      t.patchSubbands[t.numPatches] = width;
      t.patchStart[t.numPatches] = t.k0 - odd - width;
      if (t.patchStart[t.numPatches] < 1) return false;
      usb = sb;
      msb = sb;
      ++t.numPatches;
    } else {
      msb = t.kx;
    }
    // When less than three bands would remain below master[k], the next patch aims at the top of
    // the table.
    if (t.master[k] - sb < 3) k = t.nMaster;
    if (sb == t.kx + t.m) {
      // A trailing patch narrower than three bands is dropped when others remain.
      if (t.numPatches > 1 && t.patchSubbands[t.numPatches - 1] < 3) --t.numPatches;
      return t.numPatches > 0;
    }
  }
  return false;
}

void BuildLimiter(const SbrHeader& h, FreqTables& t) {
  if (h.limiterBands == 0) {
    t.limiter[0] = t.low[0];
    t.limiter[1] = t.low[t.nLow];
    t.nLim = 1;
    return;
  }
  const double limBands = kLimiterBandsPerOctave[h.limiterBands - 1];
  int borders[kMaxPatches + 1];
  borders[0] = t.kx;
  for (int p = 0; p < t.numPatches; ++p) borders[p + 1] = borders[p] + t.patchSubbands[p];
  int table[65 + kMaxPatches];
  int n = 0;
  for (int i = 0; i <= t.nLow; ++i) table[n++] = t.low[i];
  for (int p = 1; p < t.numPatches; ++p) table[n++] = borders[p];
  std::sort(table, table + n);
  auto isBorder = [&](int v) {
    for (int p = 0; p <= t.numPatches; ++p)
      if (borders[p] == v) return true;
    return false;
  };
  int k = 1;
  while (k < n) {
    const double octaves = std::log2(double(table[k]) / table[k - 1]);
    if (octaves * limBands >= 0.49) {
      ++k;
      continue;
    }
    int remove;
    // Of two borders closer than the threshold, the upper one goes unless it is a patch border
    // (duplicates always go), else the lower one unless it is; two patch borders both stay.
    if (table[k] == table[k - 1] || !isBorder(table[k])) {
      remove = k;
    } else if (!isBorder(table[k - 1])) {
      remove = k - 1;
    } else {
      ++k;
      continue;
    }
    std::copy(table + remove + 1, table + n, table + remove);
    --n;
  }
  t.nLim = std::min(n - 1, kMaxLimiterBands);
  for (int i = 0; i <= t.nLim; ++i) t.limiter[i] = table[i];
}

}  // namespace

bool BuildFreqTables(const SbrHeader& h, int fs, FreqTables& t) {
  t = FreqTables{};
  const int cls = RateClass(fs);
  if (cls < 0) return false;
  // Example: fs = 44100 gives startMin Nint(11.61) = 12 and stopMin Nint(23.22) = 23.
  const int startMin = Nint((fs < 32000 ? 3000.0 : fs < 64000 ? 4000.0 : 5000.0) * 128 / fs);
  const int stopMin = Nint((fs < 32000 ? 6000.0 : fs < 64000 ? 8000.0 : 10000.0) * 128 / fs);
  // The mask keeps the start index within the 16 offsets of a rate class row.
  const int k0 = startMin + kStartOffset[cls][h.startFreq & 15];
  int k2;
  if (h.stopFreq == 14) {
    k2 = std::min(64, 2 * k0);
  } else if (h.stopFreq == 15) {
    k2 = std::min(64, 3 * k0);
  } else {
    int widths[13];
    if (!GeometricWidths(stopMin, 64, 13, widths)) return false;
    k2 = stopMin;
    // The stop band is stopMin plus the first stopFreq of the 13 sorted widths up to band 64.
    for (int i = 0; i < h.stopFreq; ++i) k2 += widths[i];
    k2 = std::min(64, k2);
  }
  if (k0 <= 0 || k2 <= k0) return false;
  const int maxSpan = fs <= 32000 ? 48 : fs == 44100 ? 35 : 32;
  if (k2 - k0 > maxSpan) return false;
  t.k0 = k0;
  t.k2 = k2;
  if (!BuildMaster(h, k0, k2, t)) return false;
  // The crossover must leave at least one master band for the high table.
  if (h.xoverBand >= t.nMaster) return false;

  t.nHigh = t.nMaster - h.xoverBand;
  for (int i = 0; i <= t.nHigh; ++i) t.high[i] = t.master[i + h.xoverBand];
  t.kx = t.high[0];
  t.m = t.high[t.nHigh] - t.kx;
  // The low band holds 32 subbands, so the high band can start no higher than 32.
  if (t.kx > 32 || t.m <= 0 || t.kx + t.m > 64) return false;

  t.nLow = (t.nHigh + 1) / 2;
  const int odd = t.nHigh & 1;
  t.low[0] = t.high[0];
  // For odd nHigh the first low band spans one high band and the rest two: nHigh = 5 gives
  // high[0], high[1], high[3], high[5].
  for (int i = 1; i <= t.nLow; ++i) t.low[i] = t.high[2 * i - odd];

  const double octaves = std::log2(double(k2) / t.kx);
  t.nQ = h.noiseBands == 0 ? 1 : std::max(1, Nint(h.noiseBands * octaves));
  if (t.nQ > kMaxNoiseBands) return false;
  int idx = 0;
  t.noise[0] = t.low[0];
  for (int k = 1; k <= t.nQ; ++k) {
    // Spreads the noise borders over the low table: nLow = 8, nQ = 2 steps idx by 4, then 4,
    // giving low[0], low[4], low[8].
    idx += (t.nLow - idx) / (t.nQ + 1 - k);
    t.noise[k] = t.low[idx];
  }

  // Patches need kx, m, k0 and the master table; the limiter then needs the patches and the low
  // table.
  if (!BuildPatches(fs, t)) return false;
  BuildLimiter(h, t);
  return true;
}

}  // namespace aac::sbr
