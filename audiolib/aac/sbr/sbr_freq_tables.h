// Frequency band tables of one SBR header: master table, high/low
// resolution envelope bands, noise floor bands, limiter bands and the
// patches that copy the low band up.
#pragma once

namespace aac::sbr {

struct SbrHeader {
  int ampRes = 1;
  int startFreq = 0;
  int stopFreq = 0;
  int xoverBand = 0;
  int freqScale = 2;
  int alterScale = 1;
  int noiseBands = 2;
  int limiterBands = 2;
  int limiterGains = 2;
  int interpolFreq = 1;
  int smoothingMode = 1;

  // The fields that change the band tables (a change resets the decoder).
  bool sameBands(const SbrHeader& o) const {
    return startFreq == o.startFreq && stopFreq == o.stopFreq && xoverBand == o.xoverBand &&
           freqScale == o.freqScale && alterScale == o.alterScale && noiseBands == o.noiseBands;
  }
};

constexpr int kMaxPatches = 5;
constexpr int kMaxNoiseBands = 5;
constexpr int kMaxLimiterBands = 32;  // generous: low bands + patch borders

struct FreqTables {
  int k0 = 0, k2 = 0;   // master table start and stop subband
  int kx = 0, m = 0;    // first SBR subband and number of SBR subbands
  int nMaster = 0, nHigh = 0, nLow = 0, nQ = 0, nLim = 0;
  int master[65] = {};
  int high[65] = {};
  int low[65] = {};
  int noise[kMaxNoiseBands + 1] = {};
  int limiter[kMaxLimiterBands + 1] = {};  // absolute subband borders
  int numPatches = 0;
  int patchSubbands[kMaxPatches + 1] = {};
  int patchStart[kMaxPatches + 1] = {};

  // Envelope band table for a frequency resolution (1 = high).
  const int* bands(int res) const { return res ? high : low; }
  int bandCount(int res) const { return res ? nHigh : nLow; }
};

// Builds every table for `header` at output rate `outputRate`. False when
// the header asks for something the format does not allow (start above
// stop, too wide a range for the rate, crossover beyond the table, more
// than five noise bands or patches).
bool BuildFreqTables(const SbrHeader& header, int outputRate, FreqTables& out);

}  // namespace aac::sbr
