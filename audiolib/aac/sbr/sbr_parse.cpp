/*
 * Parses the SBR header and per-frame payload from a BitReader into SbrHeader and ChannelFrame
 * fields, using the band counts in FreqTables to know how many values each part holds. ReadFrame
 * drives the order: time grid, delta-direction bits, inverse filtering modes, envelopes, noise
 * floors, sinusoid flags, then extension data. Envelope and noise values are stored as read: the
 * first value of a frequency-coded row is absolute, the rest are decoded symbols, and nothing here
 * sums them. Most readers rely on the final br.overrun check rather than testing the reader after
 * every field.
 */
#include "sbr_parse.h"

#include "sbr_huffman.h"

namespace aac::sbr {
namespace {

// Smallest bit count whose power of two reaches v: 3 and 4 give 2, 5 gives 3, and anything up to 1
// gives 0.
int CeilLog2(int v) {
  int bits = 0;
  while ((1 << bits) < v) ++bits;
  return bits;
}

// A 0 bit makes ReadEnvelope or ReadNoise code that row across frequency (absolute start value,
// then freqBook symbols); a 1 bit codes every band with timeBook.
void ReadDtdf(BitReader& br, ChannelFrame& c) {
  for (int e = 0; e < c.numEnv; ++e) c.dfEnv[e] = uint8_t(br.bit());
  for (int n = 0; n < c.numNoise; ++n) c.dfNoise[n] = uint8_t(br.bit());
}

void ReadInvf(BitReader& br, const FreqTables& t, ChannelFrame& c) {
  for (int n = 0; n < t.nQ; ++n) c.invf[n] = int(br.read(2));
}

bool ReadEnvelope(BitReader& br, const FreqTables& t, bool balance, ChannelFrame& c) {
  // ampRes 1 selects the 3.0 books and a 6-bit start value, 0 the 1.5 books and 7 bits; balance
  // data takes one bit fewer.
  const bool coarse = c.ampRes == 1;
  const Codebook& timeBook = GetCodebook(balance ? (coarse ? kEnvBal30T : kEnvBal15T)
                                                 : (coarse ? kEnv30T : kEnv15T));
  const Codebook& freqBook = GetCodebook(balance ? (coarse ? kEnvBal30F : kEnvBal15F)
                                                 : (coarse ? kEnv30F : kEnv15F));
  const int startBits = (coarse ? 6 : 7) - (balance ? 1 : 0);
  // Balance values count in steps of two.
  const int step = balance ? 2 : 1;
  for (int e = 0; e < c.numEnv; ++e) {
    const int bands = t.bandCount(c.freqRes[e]);
    int v = 0;
    if (c.dfEnv[e] == 0) {
      c.env[e][0] = int16_t(step * int(br.read(startBits)));
      for (int b = 1; b < bands; ++b) {
        if (!DecodeSymbol(br, freqBook, v)) return false;
        c.env[e][b] = int16_t(step * v);
      }
    } else {
      for (int b = 0; b < bands; ++b) {
        if (!DecodeSymbol(br, timeBook, v)) return false;
        c.env[e][b] = int16_t(step * v);
      }
    }
  }
  return true;
}

bool ReadNoise(BitReader& br, const FreqTables& t, bool balance, ChannelFrame& c) {
  const Codebook& timeBook = GetCodebook(balance ? kNoiseBal30T : kNoise30T);
  // Frequency-coded noise rows reuse the 3.0 envelope frequency books; only the time direction has
  // noise books of its own.
  const Codebook& freqBook = GetCodebook(balance ? kEnvBal30F : kEnv30F);
  const int step = balance ? 2 : 1;
  for (int n = 0; n < c.numNoise; ++n) {
    int v = 0;
    if (c.dfNoise[n] == 0) {
      c.noise[n][0] = int16_t(step * int(br.read(5)));
      for (int b = 1; b < t.nQ; ++b) {
        if (!DecodeSymbol(br, freqBook, v)) return false;
        c.noise[n][b] = int16_t(step * v);
      }
    } else {
      for (int b = 0; b < t.nQ; ++b) {
        if (!DecodeSymbol(br, timeBook, v)) return false;
        c.noise[n][b] = int16_t(step * v);
      }
    }
  }
  return true;
}

void ReadSinusoids(BitReader& br, const FreqTables& t, ChannelFrame& c) {
  c.addHarmonicFlag = br.bit() != 0;
  // All 64 flags are cleared first, so bands past nHigh, and every band when the flag bit is 0,
  // read as no sinusoid.
  for (int b = 0; b < 64; ++b) c.addHarmonic[b] = 0;
  if (c.addHarmonicFlag)
    for (int b = 0; b < t.nHigh; ++b) c.addHarmonic[b] = uint8_t(br.bit());
}

constexpr int kExtensionPs = 2;

// Reads the extended data: parametric stereo into `ps` when given, the
// rest skipped. Bad PS data leaves `ps` untouched and the frame valid.
void ReadExtensions(BitReader& br, PsTarget* ps) {
  if (!br.bit()) return;
  // The size is in bytes; 15 escapes to eight more bits, so at most 15 + 255 = 270 bytes.
  size_t count = br.read(4);
  if (count == 15) count += br.read(8);
  size_t bitsLeft = 8 * count;
  const size_t end = br.pos + bitsLeft;
  // Fewer than eight bits cannot hold an id plus data; any id other than PS, or PS that fails or
  // was already read this frame, ends the loop.
  while (bitsLeft > 7 && !br.overrun) {
    const int id = int(br.read(2));
    bitsLeft -= 2;
    size_t used = 0;
    if (id == kExtensionPs && ps && !ps->read &&
        ps::ReadPsData(br, bitsLeft, *ps->state, *ps->frame, used)) {
      ps->read = true;
      br.skip(used);
      bitsLeft -= used;
      continue;
    }
    break;
  }
  // Jumping to the end computed from the size skips whatever was not parsed, so unknown or bad
  // extensions never shift the following fields.
  br.pos = end;
  if (br.pos > br.sizeBits) br.overrun = true;
}

}  // namespace

void ReadHeader(BitReader& br, SbrHeader& h) {
  h.ampRes = int(br.bit());
  h.startFreq = int(br.read(4));
  h.stopFreq = int(br.read(4));
  h.xoverBand = int(br.read(3));
  // Two bits between the crossover band and the optional-part flags are not kept.
  br.skip(2);
  const bool extra1 = br.bit();
  const bool extra2 = br.bit();
  // Defaults are written back whenever an optional part is absent, so no value survives from an
  // earlier header.
  h.freqScale = 2;
  h.alterScale = 1;
  h.noiseBands = 2;
  if (extra1) {
    h.freqScale = int(br.read(2));
    h.alterScale = int(br.bit());
    h.noiseBands = int(br.read(2));
  }
  h.limiterBands = 2;
  h.limiterGains = 2;
  h.interpolFreq = 1;
  h.smoothingMode = 1;
  if (extra2) {
    h.limiterBands = int(br.read(2));
    h.limiterGains = int(br.read(2));
    h.interpolFreq = int(br.bit());
    h.smoothingMode = int(br.bit());
  }
}

bool ReadGrid(BitReader& br, ChannelFrame& c) {
  c.frameClass = int(br.read(2));
  int absLead = 0, absTrail = kTimeSlots, numRelLead = 0, numRelTrail = 0;
  int relLead[4] = {}, relTrail[4] = {};
  switch (c.frameClass) {
    case kFixFix: {
      c.numEnv = 1 << br.read(2);
      // Two bits give 1, 2, 4 or 8 envelopes; 8 is rejected.
      if (c.numEnv > 4) return false;
      const int res = int(br.bit());
      for (int e = 0; e < c.numEnv; ++e) c.freqRes[e] = res;
      numRelLead = c.numEnv - 1;
      // Rounded even split, e.g. with kTimeSlots of 15 and two envelopes, step = (15 + 1) / 2 = 8.
      const int step = (kTimeSlots + c.numEnv / 2) / c.numEnv;
      for (int i = 0; i < numRelLead; ++i) relLead[i] = step;
      c.pointer = 0;
      break;
    }
    case kFixVar: {
      absTrail = int(br.read(2)) + kTimeSlots;
      numRelTrail = int(br.read(2));
      for (int i = 0; i < numRelTrail; ++i) relTrail[i] = 2 * int(br.read(2)) + 2;
      c.numEnv = numRelTrail + 1;
      c.pointer = int(br.read(CeilLog2(c.numEnv + 1)));
      // Resolution bits of a FixVar grid arrive from the last envelope backwards.
      for (int e = 0; e < c.numEnv; ++e) c.freqRes[c.numEnv - 1 - e] = int(br.bit());
      break;
    }
    case kVarFix: {
      absLead = int(br.read(2));
      numRelLead = int(br.read(2));
      for (int i = 0; i < numRelLead; ++i) relLead[i] = 2 * int(br.read(2)) + 2;
      c.numEnv = numRelLead + 1;
      c.pointer = int(br.read(CeilLog2(c.numEnv + 1)));
      for (int e = 0; e < c.numEnv; ++e) c.freqRes[e] = int(br.bit());
      break;
    }
    default: {
      absLead = int(br.read(2));
      absTrail = int(br.read(2)) + kTimeSlots;
      numRelLead = int(br.read(2));
      numRelTrail = int(br.read(2));
      c.numEnv = numRelLead + numRelTrail + 1;
      // Up to 3 + 3 + 1 = 7 envelopes can be signalled, so the count is checked against the
      // arrays' capacity.
      if (c.numEnv > kMaxEnvelopes) return false;
      for (int i = 0; i < numRelLead; ++i) relLead[i] = 2 * int(br.read(2)) + 2;
      for (int i = 0; i < numRelTrail; ++i) relTrail[i] = 2 * int(br.read(2)) + 2;
      c.pointer = int(br.read(CeilLog2(c.numEnv + 1)));
      for (int e = 0; e < c.numEnv; ++e) c.freqRes[e] = int(br.bit());
      break;
    }
  }
  const int L = c.numEnv;
  if (c.pointer > L + 1) return false;
  c.numNoise = L > 1 ? 2 : 1;

  c.borders[0] = absLead;
  c.borders[L] = absTrail;
  for (int l = 1; l <= numRelLead; ++l) c.borders[l] = c.borders[l - 1] + relLead[l - 1];
  // Trailing steps are laid back from the end; with L = 3, relLead {2} and relTrail {4}: borders
  // 0, 2, kTimeSlots - 4, kTimeSlots.
  for (int i = 0; i < numRelTrail; ++i) c.borders[L - 1 - i] = c.borders[L - i] - relTrail[i];
  // Strictly rising borders rule out empty envelopes and lead and trail steps that cross.
  for (int l = 0; l < L; ++l)
    if (c.borders[l + 1] <= c.borders[l]) return false;

  switch (c.frameClass) {
    case kFixFix: c.transientEnv = -1; break;
    case kVarFix: c.transientEnv = c.pointer > 1 ? c.pointer - 1 : -1; break;
    // A pointer of 1 gives transientEnv = L, one past the last envelope; AdjustHighBand then
    // carries the transient into the next frame's first envelope.
    default: c.transientEnv = c.pointer == 0 ? -1 : L + 1 - c.pointer; break;
  }
  int middle;
  switch (c.frameClass) {
    case kFixFix: middle = L / 2; break;
    case kVarFix: middle = c.pointer == 0 ? 1 : c.pointer == 1 ? L - 1 : c.pointer - 1; break;
    default: middle = c.pointer > 1 ? L + 1 - c.pointer : L - 1; break;
  }
  c.noiseBorders[0] = c.borders[0];
  if (c.numNoise == 1) {
    c.noiseBorders[1] = c.borders[L];
  } else {
    // The split between two noise floors must fall on an inner border, or the second floor would
    // be empty.
    if (middle <= 0 || middle >= L) return false;
    c.noiseBorders[1] = c.borders[middle];
    c.noiseBorders[2] = c.borders[L];
  }
  return !br.overrun;
}

bool ReadFrame(BitReader& br, const SbrHeader& h, const FreqTables& t, bool stereo,
               SbrFrame& f, PsTarget* ps) {
  f.coupling = false;
  // Reserved bits: eight in a channel pair, four in a single channel.
  if (br.bit()) br.skip(stereo ? 8 : 4);  // reserved data
  if (!stereo) {
    ChannelFrame& c = f.ch[0];
    if (!ReadGrid(br, c)) return false;
    c.ampRes = (c.frameClass == kFixFix && c.numEnv == 1) ? 0 : h.ampRes;
    ReadDtdf(br, c);
    ReadInvf(br, t, c);
    if (!ReadEnvelope(br, t, false, c) || !ReadNoise(br, t, false, c)) return false;
    ReadSinusoids(br, t, c);
    ReadExtensions(br, ps);
    return !br.overrun;
  }
  f.coupling = br.bit() != 0;
  ChannelFrame& a = f.ch[0];
  ChannelFrame& b = f.ch[1];
  if (f.coupling) {
    if (!ReadGrid(br, a)) return false;
    // The pair shares one grid: copying the whole frame before the per-channel fields are read
    // gives b the grid, and later reads overwrite the rest.
    b = a;
    a.ampRes = b.ampRes = (a.frameClass == kFixFix && a.numEnv == 1) ? 0 : h.ampRes;
    ReadDtdf(br, a);
    ReadDtdf(br, b);
    ReadInvf(br, t, a);
    // Both channels share one set of inverse filtering modes; five entries cover kMaxNoiseBands.
    for (int n = 0; n < 5; ++n) b.invf[n] = a.invf[n];
    if (!ReadEnvelope(br, t, false, a) || !ReadNoise(br, t, false, a)) return false;
    // The second coupled channel carries balance values, read with the balance books and step 2.
    if (!ReadEnvelope(br, t, true, b) || !ReadNoise(br, t, true, b)) return false;
  } else {
    if (!ReadGrid(br, a) || !ReadGrid(br, b)) return false;
    a.ampRes = (a.frameClass == kFixFix && a.numEnv == 1) ? 0 : h.ampRes;
    b.ampRes = (b.frameClass == kFixFix && b.numEnv == 1) ? 0 : h.ampRes;
    ReadDtdf(br, a);
    ReadDtdf(br, b);
    ReadInvf(br, t, a);
    ReadInvf(br, t, b);
    if (!ReadEnvelope(br, t, false, a) || !ReadEnvelope(br, t, false, b)) return false;
    if (!ReadNoise(br, t, false, a) || !ReadNoise(br, t, false, b)) return false;
  }
  ReadSinusoids(br, t, a);
  ReadSinusoids(br, t, b);
  // No PS target is passed for a channel pair, so its extension data is always skipped.
  ReadExtensions(br, nullptr);
  return !br.overrun;
}

}  // namespace aac::sbr
