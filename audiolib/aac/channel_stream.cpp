/*
 * Decodes one channel's individual stream into 1024 spectral coefficients: window info, section
 * codebooks, differential scale factors, optional pulse and TNS data, then Huffman-coded spectral
 * values dequantised as |q|^(4/3) times 2^((sf - 100) / 4). Without pulses the values are scaled
 * into cs.spec as they are decoded; with pulses the integers go to cs.quant first and are
 * dequantised after the pulses are added. Noise and intensity bands are left zero; FillNoiseBands
 * later fills the noise bands and ApplyTns filters cs.spec in place with the TNS data read here.
 * The power and unpacking tables are built once, on first use.
 */
#include "channel_stream.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "huffman_codebooks.h"

namespace aac {

namespace {

// Largest quantised magnitude: the longest escape, 2^12 plus twelve bits, is 4096 + 4095 = 8191,
// and pulses may not push a value past it, so the power tables need 8192 entries.
constexpr int kMaxQuant = 8191;

struct DequantTables {
  float pow43[kMaxQuant + 1];
  float signedPow43Table[2 * kMaxQuant + 1];  // sign(v) * |v|^(4/3) at v + kMaxQuant
  float gain[256];  // 2^((sf - 100) / 4)
  // Points at the middle of the signed table so a value from -8191 to 8191 indexes it directly.
  const float* signedPow43() const { return signedPow43Table + kMaxQuant; }
  DequantTables() {
    for (int i = 0; i <= kMaxQuant; ++i) pow43[i] = static_cast<float>(std::pow(i, 4.0 / 3.0));
    for (int i = 0; i <= kMaxQuant; ++i) {
      signedPow43Table[kMaxQuant + i] = pow43[i];
      signedPow43Table[kMaxQuant - i] = -pow43[i];
    }
    // Index 100 gives gain 1 and every 4 steps double it, so 104 gives 2; ReadScaleFactors keeps
    // spectral scale factors in 0..255, inside this table.
    for (int i = 0; i < 256; ++i) gain[i] = static_cast<float>(std::pow(2.0, 0.25 * (i - 100)));
  }
};

const DequantTables& Dequant() {
  // Built on the first call; C++ runs a function-local static's initialisation once even when
  // first calls race.
  static const DequantTables tables;
  return tables;
}

StreamStatus ReadSectionData(BitReader& br, ChannelStream& cs) {
  const IcsInfo& info = cs.info;
  // Section lengths are coded in 3-bit steps for eight short windows and 5-bit steps otherwise;
  // the all-ones step means another step follows, so with 5 bits the steps 31 then 4 give a length
  // of 35.
  const unsigned bits = info.windowSequence == kEightShort ? 3 : 5;
  const int escape = (1 << bits) - 1;
  for (int g = 0; g < info.numGroups; ++g) {
    int k = 0;
    while (k < info.maxSfb) {
      const int cb = static_cast<int>(br.read(4));
      if (cb == kReservedBand) return StreamStatus::Error;
      int len = 0;
      for (;;) {
        const int incr = static_cast<int>(br.read(bits));
        len += incr;
        if (incr != escape) break;
        // Past the buffer end reads are zero, which ends the loop; the bound stops an endless run
        // of escapes inside the data.
        if (br.overrun || len > kMaxBands) return StreamStatus::Error;
      }
      // A section may not reach past maxSfb. A zero-length section leaves k unchanged and reads
      // again, so a run of them ends only when the bits run out and the overrun check fails it.
      if (br.overrun || k + len > info.maxSfb) return StreamStatus::Error;
      for (int i = 0; i < len; ++i) cs.bandType[g][k + i] = static_cast<uint8_t>(cb);
      k += len;
    }
    // Bands above maxSfb are marked zero in every group, so a band above this channel's maxSfb
    // reads as zero, as when FillNoiseBands checks the other channel of a pair.
    for (int i = info.maxSfb; i < kMaxBands; ++i) cs.bandType[g][i] = kZeroBand;
  }
  return StreamStatus::Ok;
}

// Intensity positions and noise energies beyond +-255 would take their gains
// out of the float range; no sensible stream comes near.
int16_t ClampGainIndex(int v) { return static_cast<int16_t>(v < -255 ? -255 : (v > 255 ? 255 : v)); }

StreamStatus ReadScaleFactors(BitReader& br, ChannelStream& cs) {
  const HuffmanTable& table = ScaleFactorTable();
  // Three independent differential chains: spectral scale factors start at the global gain,
  // intensity positions at 0 and noise energies at global gain minus 90; each Huffman value is
  // offset by 60, so a decoded 60 means no change.
  int sf = cs.globalGain;
  int isPosition = 0;
  int noise = cs.globalGain - 90;
  bool firstNoise = true;
  for (int g = 0; g < cs.info.numGroups; ++g) {
    for (int b = 0; b < cs.info.maxSfb; ++b) {
      switch (cs.bandType[g][b]) {
        case kZeroBand:
          cs.scale[g][b] = 0;
          break;
        case kIntensityBand:
        case kIntensityBand2: {
          const int d = table.Decode(br);
          if (d < 0) return StreamStatus::Error;
          isPosition += d - 60;
          cs.scale[g][b] = ClampGainIndex(isPosition);
          break;
        }
        case kNoiseBand:
          if (firstNoise) {
            // The first noise band carries a raw 9-bit delta biased by 256 instead of a codeword:
            // global gain 100 and raw 266 give 100 - 90 + 10 = 20.
            noise += static_cast<int>(br.read(9)) - 256;
            firstNoise = false;
          } else {
            const int d = table.Decode(br);
            if (d < 0) return StreamStatus::Error;
            noise += d - 60;
          }
          cs.scale[g][b] = ClampGainIndex(noise);
          break;
        default: {
          const int d = table.Decode(br);
          if (d < 0) return StreamStatus::Error;
          sf += d - 60;
          // Outside 0..255 the value would index past the gain table.
          if (sf < 0 || sf > 255) return StreamStatus::Error;
          cs.scale[g][b] = static_cast<int16_t>(sf);
          break;
        }
      }
    }
  }
  return br.overrun ? StreamStatus::Error : StreamStatus::Ok;
}

// count stays 0 when the stream signals no pulse data, which ReadChannelStream uses to choose the
// direct-scaling path.
struct PulseData {
  int count = 0;
  int startBand = 0;
  int offset[4] = {};
  int amp[4] = {};
};

void ReadPulseData(BitReader& br, PulseData& p) {
  // One to four pulses; each offset is relative to the previous pulse's position, the first to the
  // start of startBand.
  p.count = static_cast<int>(br.read(2)) + 1;
  p.startBand = static_cast<int>(br.read(6));
  for (int i = 0; i < p.count; ++i) {
    p.offset[i] = static_cast<int>(br.read(5));
    p.amp[i] = static_cast<int>(br.read(4));
  }
}

// The reflection coefficient of each quantised value -8..7 at a resolution
// of 3 or 4 bits, indexed by value + 8.
const double* TnsReflections(int resBits) {
  struct Table {
    double values[2][16];
    Table() {
      for (int res = 3; res <= 4; ++res) {
        // For 4-bit resolution iqfacPos is 7.5 / (pi / 2), about 4.77, so value 1 maps to
        // sin(0.209), about 0.208; negative values divide by the slightly larger iqfacNeg.
        const double iqfacPos = ((1 << (res - 1)) - 0.5) / (3.14159265358979323846 / 2.0);
        const double iqfacNeg = ((1 << (res - 1)) + 0.5) / (3.14159265358979323846 / 2.0);
        for (int c = -8; c < 8; ++c) values[res - 3][c + 8] = std::sin(c / (c >= 0 ? iqfacPos : iqfacNeg));
      }
    }
  };
  static const Table table;
  return table.values[resBits - 3];
}

StreamStatus ReadTnsData(BitReader& br, ChannelStream& cs) {
  const bool isShort = cs.info.windowSequence == kEightShort;
  TnsData& tns = cs.tns;
  for (int w = 0; w < cs.info.numWindows; ++w) {
    // Up to three filters per long window and at most one per short window.
    tns.filterCount[w] = static_cast<int>(br.read(isShort ? 1 : 2));
    if (tns.filterCount[w] == 0) continue;
    // The coefficient resolution is read once per window and holds for all its filters.
    const int coefRes = static_cast<int>(br.bit());
    for (int f = 0; f < tns.filterCount[w]; ++f) {
      TnsFilter& flt = tns.filters[w][f];
      flt.length = static_cast<int>(br.read(isShort ? 4 : 6));
      flt.order = static_cast<int>(br.read(isShort ? 3 : 5));
      // Short windows allow orders up to 7; rejecting larger orders also keeps the index into
      // TnsRunOrder's table in range.
      if (flt.order > (isShort ? 7 : kMaxTnsOrder)) return StreamStatus::Error;
      // An order-0 filter reads nothing more, yet its length still counts in ApplyTns.
      if (flt.order == 0) continue;
      flt.down = br.bit() != 0;
      const int compress = static_cast<int>(br.bit());
      const int resBits = coefRes + 3;
      // The compress bit drops one bit, so coefficients are 2 to 4 bits wide.
      const int coefBits = resBits - compress;
      // Quantised reflection coefficients to a direct-form predictor.
      const double* quantised = TnsReflections(resBits);
      double refl[kMaxTnsOrder];
      for (int i = 0; i < flt.order; ++i) {
        int c = static_cast<int>(br.read(coefBits));
        // Sign-extends a coefBits-wide two's complement value: with 3 bits, 5 (binary 101) becomes
        // -3.
        if (c & (1 << (coefBits - 1))) c -= 1 << coefBits;
        refl[i] = quantised[c + 8];
      }
      double a[kMaxTnsOrder + 1] = {1.0};
      double b[kMaxTnsOrder + 1];
      // Step-up recursion from reflection to predictor coefficients, with b holding the new values
      // so each a[m - i] is read before it is replaced. For order 2, after m = 1 a is {1, k1},
      // after m = 2 it is {1, k1 + k2 k1, k2}.
      for (int m = 1; m <= flt.order; ++m) {
        for (int i = 1; i < m; ++i) b[i] = a[i] + refl[m - 1] * a[m - i];
        for (int i = 1; i < m; ++i) a[i] = b[i];
        a[m] = refl[m - 1];
      }
      for (int i = 0; i <= flt.order; ++i) flt.lpc[i] = static_cast<float>(a[i]);
    }
  }
  return br.overrun ? StreamStatus::Error : StreamStatus::Ok;
}

// Reads a book-11 escape: a prefix of ones, a zero, then prefix+4 bits.
inline int ReadEscape(BitReader& br, int value) {
  // Values other than 16 pass through. Each leading 1 adds a bit; after the closing 0, n bits
  // follow and the result is 2^n plus them, so prefix 0 then 0101 gives 16 + 5 = 21. More than
  // eight 1s, beyond 8191, is an error.
  if (value != 16) return value;
  int n = 4;
  while (br.bit()) {
    if (++n > 12) return -1;
  }
  return (1 << n) + static_cast<int>(br.read(n));
}

// The bit `used` places into `word` (the next kWordBits bits of the stream).
inline unsigned SignBitAt(uint32_t word, unsigned used) {
  // Shifts out the bits already used and keeps the top bit of the kWordBits-wide word.
  return ((word << used) >> (HuffmanTable::kWordBits - 1)) & 1u;
}

// Codebook indexes split into their unsigned digits.
struct UnpackTables {
  // Base-3 digits of indexes 0..80, most significant first: 50 unpacks to 1, 2, 1, 2.
  int8_t quad[81][4];
  int8_t pair[4][289][2];  // radix 9, 8, 13 and 17
  UnpackTables() {
    for (int i = 0; i < 81; ++i) {
      quad[i][0] = static_cast<int8_t>(i / 27);
      quad[i][1] = static_cast<int8_t>((i / 9) % 3);
      quad[i][2] = static_cast<int8_t>((i / 3) % 3);
      quad[i][3] = static_cast<int8_t>(i % 3);
    }
    const int radix[4] = {9, 8, 13, 17};
    for (int r = 0; r < 4; ++r)
      for (int i = 0; i < radix[r] * radix[r]; ++i) {
        // Index i splits into i / radix and i % radix, so with radix 17 index 35 gives 2 and 1;
        // every row is sized for the largest radix, 17 * 17 = 289.
        pair[r][i][0] = static_cast<int8_t>(i / radix[r]);
        pair[r][i][1] = static_cast<int8_t>(i % radix[r]);
      }
  }
};

const UnpackTables& Unpack() {
  static const UnpackTables tables;
  return tables;
}

// Decodes the spectral codewords. With `Sink` = QuantSink the integers go to
// cs.quant (for pulse data, applied before dequantisation); with ScaledSink
// the dequantised, scaled values go straight to cs.spec.
struct QuantSink {
  int32_t* q;
  // Clears all of cs.quant so uncoded bands dequantise to zero; band() needs no gain since scaling
  // comes later.
  explicit QuantSink(ChannelStream& cs) : q(cs.quant) { std::memset(q, 0, sizeof(cs.quant)); }
  void band(int, int) {}
  void put(int k, int v) { q[k] = v; }
};

struct ScaledSink {
  float* spec;
  const float* pow43;
  const DequantTables& t;
  const ChannelStream& cs;
  float gain = 0;
  explicit ScaledSink(ChannelStream& c)
      : spec(c.spec), pow43(Dequant().signedPow43()), t(Dequant()), cs(c) {
    // Clears cs.spec so zero, noise and intensity bands stay zero until filled elsewhere.
    std::memset(spec, 0, sizeof(c.spec));
  }
  void band(int g, int b) { gain = t.gain[cs.scale[g][b]]; }
  // v must lie in -8191..8191 to stay inside signedPow43.
  void put(int k, int v) { spec[k] = pow43[v] * gain; }
};

template <typename Sink>
StreamStatus ReadSpectralData(BitReader& br, ChannelStream& cs) {
  const UnpackTables& unpack = Unpack();
  const IcsInfo& info = cs.info;
  const uint16_t* offsets = info.bands.offsets;
  Sink sink(cs);
  // Counts the windows used by earlier groups; short window w starts at w * 128, while long
  // windows form one group of one window starting at 0.
  int window = 0;
  for (int g = 0; g < info.numGroups; ++g) {
    const int groupLen = info.groupLength[g];
    for (int b = 0; b < info.maxSfb; ++b) {
      const int cb = cs.bandType[g][b];
      // Bands of type kNoiseBand and above are skipped with the zero bands and read no spectral
      // bits.
      if (cb == kZeroBand || cb >= kNoiseBand) continue;
      const HuffmanTable& table = SpectralTable(cb);
      const SpectralLookup& lookup = SpectralSignedLookup(cb);
      sink.band(g, b);
      const int start = offsets[b];
      const int end = offsets[b + 1];
      for (int w = 0; w < groupLen; ++w) {
        const int dst = (window + w) * 128;
        // Books up to 4 code four values per codeword, books 1 and 2 as signed digits (0..2 minus
        // 1), books 3 and 4 as magnitudes with sign bits; higher books code pairs.
        if (cb <= 4) {
          const bool isSigned = cb <= 2;
          // One look at the stream covers a codeword and its sign bits.
          for (int k = start; k < end; k += 4) {
            const uint32_t word = br.peek(HuffmanTable::kWordBits);
            const int d = dst + k;
            // The fast table, indexed by the word's leading kBits bits, gives a nonzero length
            // when a codeword and its sign bits fit within them, with the values already signed.
            const uint32_t e = lookup.Find(word >> (HuffmanTable::kWordBits - SpectralLookup::kBits));
            if (SpectralLookup::Length(e) != 0) {
              br.skip(SpectralLookup::Length(e));
              for (int i = 0; i < 4; ++i) sink.put(d + i, SpectralLookup::Value(e, i));
              continue;
            }
            // Slow path: DecodeWord sets used to the codeword length, and sign bits are then taken
            // from the same peeked word.
            unsigned used = 0;
            const int idx = table.DecodeWord(word, used);
            if (idx < 0) return StreamStatus::Error;
            const int8_t* v = unpack.quad[idx];
            if (isSigned) {
              for (int i = 0; i < 4; ++i) sink.put(d + i, v[i] - 1);
            } else {
              // A sign bit follows each nonzero value; no branch on it.
              for (int i = 0; i < 4; ++i) {
                const int x = v[i];
                const unsigned nonzero = x != 0;
                const int neg = -static_cast<int>(nonzero & SignBitAt(word, used));
                used += nonzero;
                // neg is -1 for a nonzero value whose sign bit is 1, else 0, and (x ^ neg) - neg
                // negates only then: 2 with neg -1 gives -3 + 1 = -2. Zero values have no sign
                // bit, so used advances only for nonzero ones.
                sink.put(d + i, (x ^ neg) - neg);
              }
            }
            br.skip(used);
          }
        } else {
          // Pair books 5 and 6 use radix 9, 7 and 8 radix 8, 9 and 10 radix 13, and higher books
          // radix 17.
          const int mod = cb <= 6 ? 9 : (cb <= 8 ? 8 : (cb <= 10 ? 13 : 17));
          const int8_t (*pairs)[2] = unpack.pair[mod == 9 ? 0 : (mod == 8 ? 1 : (mod == 13 ? 2 : 3))];
          // Books 5 and 6 are signed, digits 0..8 minus 4 giving -4..4; the others are magnitudes
          // with sign bits.
          const bool isSigned = cb <= 6;
          for (int k = start; k < end; k += 2) {
            const uint32_t word = br.peek(HuffmanTable::kWordBits);
            const uint32_t e = lookup.Find(word >> (HuffmanTable::kWordBits - SpectralLookup::kBits));
            if (SpectralLookup::Length(e) != 0) {
              br.skip(SpectralLookup::Length(e));
              int y = SpectralLookup::Value(e, 0), z = SpectralLookup::Value(e, 1);
              // In the escape book a magnitude of 16 from the fast table means escape bits follow,
              // y's before z's, and the escape replaces the magnitude while keeping the sign.
              if (cb == kEscBand && (y == 16 || y == -16 || z == 16 || z == -16)) {
                // 16 stands for an escape; its sign came with the codeword.
                const int ay = ReadEscape(br, y < 0 ? -y : y);
                const int az = ReadEscape(br, z < 0 ? -z : z);
                if (ay < 0 || az < 0) return StreamStatus::Error;
                y = y < 0 ? -ay : ay;
                z = z < 0 ? -az : az;
              }
              sink.put(dst + k, y);
              sink.put(dst + k + 1, z);
              continue;
            }
            unsigned used = 0;
            const int idx = table.DecodeWord(word, used);
            if (idx < 0) return StreamStatus::Error;
            int y = pairs[idx][0], z = pairs[idx][1];
            if (isSigned) {
              y -= 4;
              z -= 4;
              br.skip(used);
            } else {
              const unsigned yNonzero = y != 0;
              const int ny = -static_cast<int>(yNonzero & SignBitAt(word, used));
              used += yNonzero;
              const unsigned zNonzero = z != 0;
              const int nz = -static_cast<int>(zNonzero & SignBitAt(word, used));
              used += zNonzero;
              br.skip(used);
              if (cb == kEscBand) {
                y = ReadEscape(br, y);
                z = ReadEscape(br, z);
                if (y < 0 || z < 0) return StreamStatus::Error;
              }
              y = (y ^ ny) - ny;
              z = (z ^ nz) - nz;
            }
            sink.put(dst + k, y);
            sink.put(dst + k + 1, z);
          }
        }
      }
    }
    window += groupLen;
  }
  // Overrun is checked once at the end; reads past the buffer return zeros meanwhile.
  return br.overrun ? StreamStatus::Error : StreamStatus::Ok;
}

// Used on the pulse path only: turns cs.quant into cs.spec with the same per-band gain as
// ScaledSink, restoring the sign after the power lookup. Magnitudes stay within 8191, checked
// after the pulses are added.
void DequantizeSpectrum(ChannelStream& cs) {
  const DequantTables& t = Dequant();
  const IcsInfo& info = cs.info;
  const uint16_t* offsets = info.bands.offsets;
  std::memset(cs.spec, 0, sizeof(cs.spec));
  int window = 0;
  for (int g = 0; g < info.numGroups; ++g) {
    for (int b = 0; b < info.maxSfb; ++b) {
      const int cb = cs.bandType[g][b];
      if (cb == kZeroBand || cb >= kNoiseBand) continue;
      const float gain = t.gain[cs.scale[g][b]];
      for (int w = 0; w < info.groupLength[g]; ++w) {
        const int base = (window + w) * 128;
        for (int k = offsets[b]; k < offsets[b + 1]; ++k) {
          const int32_t v = cs.quant[base + k];
          const float m = t.pow43[v < 0 ? -v : v] * gain;
          cs.spec[base + k] = v < 0 ? -m : m;
        }
      }
    }
    window += info.groupLength[g];
  }
}

}  // namespace

StreamStatus ReadIcsInfo(BitReader& br, int samplingIndex, IcsInfo& info) {
  // A set reserved bit fails the element.
  if (br.bit()) return StreamStatus::Error;  // reserved bit
  info.windowSequence = static_cast<int>(br.read(2));
  info.windowShape = static_cast<int>(br.bit());
  if (info.windowSequence == kEightShort) {
    info.bands = ShortBands(samplingIndex);
    info.maxSfb = static_cast<int>(br.read(4));
    // Bits 6 down to 0 belong to windows 1..7; a set bit adds the window to the current group, a
    // clear one starts a new group, so grouping 0x60 gives six groups of lengths 3, 1, 1, 1, 1, 1.
    const int grouping = static_cast<int>(br.read(7));
    info.numWindows = 8;
    info.numGroups = 1;
    info.groupLength[0] = 1;
    for (int w = 1; w < 8; ++w) {
      if (grouping & (1 << (7 - w)))
        ++info.groupLength[info.numGroups - 1];
      else
        info.groupLength[info.numGroups++] = 1;
    }
  } else {
    info.bands = LongBands(samplingIndex);
    info.maxSfb = static_cast<int>(br.read(6));
    info.numWindows = 1;
    info.numGroups = 1;
    info.groupLength[0] = 1;
    if (br.bit()) return StreamStatus::Unsupported;  // prediction (AAC Main)
  }
  // maxSfb must fit the layout, for example 14 short bands at index 3, or the band loops would
  // read past the offsets.
  if (info.maxSfb > info.bands.numBands) return StreamStatus::Error;
  return br.overrun ? StreamStatus::Error : StreamStatus::Ok;
}

// With commonWindow the caller must already have placed the pair's shared window info in cs.info;
// otherwise it is read here.
StreamStatus ReadChannelStream(BitReader& br, int samplingIndex, bool commonWindow,
                               ChannelStream& cs) {
  cs.globalGain = static_cast<int>(br.read(8));
  StreamStatus st;
  if (!commonWindow && (st = ReadIcsInfo(br, samplingIndex, cs.info)) != StreamStatus::Ok)
    return st;
  if ((st = ReadSectionData(br, cs)) != StreamStatus::Ok) return st;
  if ((st = ReadScaleFactors(br, cs)) != StreamStatus::Ok) return st;

  const bool isShort = cs.info.windowSequence == kEightShort;
  PulseData pulse;
  if (br.bit()) {
    // Pulse data is valid only for long windows.
    if (isShort) return StreamStatus::Error;
    ReadPulseData(br, pulse);
    if (pulse.startBand >= cs.info.bands.numBands) return StreamStatus::Error;
  }
  cs.tns.present = br.bit() != 0;
  if (cs.tns.present && (st = ReadTnsData(br, cs)) != StreamStatus::Ok) return st;
  if (br.bit()) return StreamStatus::Unsupported;  // gain control (AAC SSR)
  // Without pulses values are scaled as decoded; with them the integers are needed first so the
  // pulses are added before the power law.
  if (pulse.count == 0) return ReadSpectralData<ScaledSink>(br, cs);
  if ((st = ReadSpectralData<QuantSink>(br, cs)) != StreamStatus::Ok) return st;
  {
    // Pulse positions accumulate from the start of startBand; a position at or past 1024 fails.
    int k = cs.info.bands.offsets[pulse.startBand];
    for (int i = 0; i < pulse.count; ++i) {
      k += pulse.offset[i];
      if (k >= 1024) return StreamStatus::Error;
      int32_t& v = cs.quant[k];
      // The amplitude moves the value away from zero, and a zero value goes negative: 0 with
      // amplitude 3 becomes -3.
      v += v > 0 ? pulse.amp[i] : -pulse.amp[i];
      if (v > kMaxQuant || v < -kMaxQuant) return StreamStatus::Error;
    }
  }
  DequantizeSpectrum(cs);
  return StreamStatus::Ok;
}

// Parses a coupling channel element only to move past it: its stream is decoded into scratch,
// overwriting what it held, and its gains are decoded and dropped.
StreamStatus SkipCouplingChannel(BitReader& br, int samplingIndex, ChannelStream& scratch) {
  br.skip(4);  // instance tag
  const bool independent = br.bit() != 0;
  const int coupled = static_cast<int>(br.read(3)) + 1;
  int gainLists = 0;
  for (int c = 0; c < coupled; ++c) {
    ++gainLists;
    const bool targetIsPair = br.bit() != 0;
    br.skip(4);  // target tag
    if (targetIsPair) {
      const bool left = br.bit() != 0;
      const bool right = br.bit() != 0;
      // Each target adds one gain list, and a pair target with both channels coupled adds a
      // second: two targets, the second such a pair, give three lists.
      if (left && right) ++gainLists;
    }
  }
  br.skip(1 + 1 + 2);  // domain, gain sign, gain scale
  StreamStatus st = ReadChannelStream(br, samplingIndex, false, scratch);
  if (st != StreamStatus::Ok) return st;
  const HuffmanTable& table = ScaleFactorTable();
  // The first list has no gains read here; each further list is either one common gain or one gain
  // per non-zero band of scratch, and independently switched coupling always uses the common form.
  for (int c = 1; c < gainLists; ++c) {
    const bool common = independent || br.bit() != 0;
    if (common) {
      if (table.Decode(br) < 0) return StreamStatus::Error;
      continue;
    }
    for (int g = 0; g < scratch.info.numGroups; ++g)
      for (int b = 0; b < scratch.info.maxSfb; ++b)
        if (scratch.bandType[g][b] != kZeroBand && table.Decode(br) < 0) return StreamStatus::Error;
  }
  return br.overrun ? StreamStatus::Error : StreamStatus::Ok;
}

// Fills the kNoiseBand bands of cs.spec after ReadChannelStream. seed carries over between calls,
// so the caller sets the sequence. With correlatedWith and msUsed given, a band flagged in msUsed
// where the other channel also has noise copies that channel's noise, so the other channel must be
// filled first.
void FillNoiseBands(ChannelStream& cs, uint32_t& seed, const ChannelStream* correlatedWith,
                    const uint8_t (*msUsed)[kMaxBands]) {
  const IcsInfo& info = cs.info;
  const uint16_t* offsets = info.bands.offsets;
  int window = 0;
  for (int g = 0; g < info.numGroups; ++g) {
    for (int b = 0; b < info.maxSfb; ++b) {
      if (cs.bandType[g][b] != kNoiseBand) continue;
      const int width = offsets[b + 1] - offsets[b];
      const bool shared = correlatedWith && msUsed && msUsed[g][b] &&
                          correlatedWith->bandType[g][b] == kNoiseBand;
      // Noise is scaled so the band's root sum of squares equals 2^(scale / 4): scale 8 gives 4,
      // so the squares sum to 16.
      const float target = static_cast<float>(std::pow(2.0, 0.25 * cs.scale[g][b]));
      for (int w = 0; w < info.groupLength[g]; ++w) {
        float* dst = cs.spec + (window + w) * 128 + offsets[b];
        if (shared) {
          // The same noise as the left channel, at this channel's energy.
          const float* src = correlatedWith->spec + (window + w) * 128 + offsets[b];
          const float ratio = static_cast<float>(
              std::pow(2.0, 0.25 * (cs.scale[g][b] - correlatedWith->scale[g][b])));
          for (int i = 0; i < width; ++i) dst[i] = src[i] * ratio;
          continue;
        }
        float energy = 0;
        for (int i = 0; i < width; ++i) {
          // One 32-bit linear congruential step per coefficient, read as signed so the noise is
          // centred on zero.
          seed = seed * 1664525u + 1013904223u;
          const float r = static_cast<float>(static_cast<int32_t>(seed));
          dst[i] = r;
          energy += r * r;
        }
        // An all-zero draw gives energy 0; dividing by 1 then leaves the zeros as they are.
        const float scale = target / std::sqrt(energy > 0 ? energy : 1.0f);
        for (int i = 0; i < width; ++i) dst[i] *= scale;
      }
    }
    window += info.groupLength[g];
  }
}

namespace {

// y[m] = x[m] - sum lpc[i] y[m - i], i = 1..Order, on spec[pos], spec[pos +
// inc], ... The first outputs see a shorter past. Then the older terms go
// on two running sums, the newest output last, so that one output waits on
// the one before it for a single step; with the order fixed the sums are
// unrolled.
template <int Order>
void TnsRun(float* spec, int pos, int inc, int size, const float* lpc) {
  // Because spec is filtered in place, the past terms are already outputs, making this an all-pole
  // filter; warm-up never reads before the first sample of the region.
  const int warm = Order < size ? Order : size;
  for (int m = 0; m < warm; ++m, pos += inc) {
    float y = spec[pos];
    for (int i = 1; i <= m; ++i) y -= lpc[i] * spec[pos - i * inc];
    spec[pos] = y;
  }
  float c[Order + 1];
  for (int i = 0; i <= Order; ++i) c[i] = lpc[i];
  for (int m = warm; m < size; ++m, pos += inc) {
    const float* past = spec + pos;
    float a = 0, b = 0;
    int i = Order;
    // Pairs terms from Order down: Order 5 adds c5 and c4, then c3 and c2, stopping at i = 1;
    // Order 4 adds c4 and c3 and leaves i at 2 for one more term.
    for (; i >= 3; i -= 2) {
      a += c[i] * past[-i * inc];
      b += c[i - 1] * past[-(i - 1) * inc];
    }
    if (i == 2) a += c[2] * past[-2 * inc];
    spec[pos] = (spec[pos] - (a + b)) - c[1] * past[-inc];
  }
}

template <int... Orders>
void TnsRunOrder(int order, float* spec, int pos, int inc, int size, const float* lpc,
                 std::integer_sequence<int, Orders...>) {
  using Run = void (*)(float*, int, int, int, const float*);
  // TnsRun<1> up to TnsRun<kMaxTnsOrder>, built at compile time.
  static constexpr Run runs[] = {&TnsRun<Orders + 1>...};
  // order must be 1..kMaxTnsOrder: ReadTnsData rejects larger orders and ApplyTns skips 0.
  runs[order - 1](spec, pos, inc, size, lpc);
}

}  // namespace

void ApplyTns(ChannelStream& cs, int samplingIndex) {
  if (!cs.tns.present) return;
  const IcsInfo& info = cs.info;
  const bool isShort = info.windowSequence == kEightShort;
  const int maxBands = isShort ? TnsMaxBandsShort(samplingIndex) : TnsMaxBandsLong(samplingIndex);
  const int limit = maxBands < info.maxSfb ? maxBands : info.maxSfb;
  const uint16_t* offsets = info.bands.offsets;
  for (int w = 0; w < info.numWindows; ++w) {
    float* spec = cs.spec + w * 128;
    // Filters are laid out downward from the top band: each covers length bands below where the
    // previous one ended, clamped at 0.
    int top = info.bands.numBands;
    for (int f = 0; f < cs.tns.filterCount[w]; ++f) {
      const TnsFilter& flt = cs.tns.filters[w][f];
      const int bottom = top - flt.length > 0 ? top - flt.length : 0;
      const int order = flt.order;
      // The range is also cut at limit: at index 3 with maxSfb 45, limit is 40, a first filter of
      // length 20 covers bands 29..40, coefficients 320 to 672, and a second of length 30 covers
      // bands 0..29.
      const int startBand = bottom < limit ? bottom : limit;
      const int endBand = top < limit ? top : limit;
      // top moves before the order test so an order-0 filter still uses up its bands.
      top = bottom;
      if (order == 0) continue;
      const int start = offsets[startBand];
      const int end = offsets[endBand];
      const int size = end - start;
      if (size <= 0) continue;
      // Downward filters start at the last coefficient of the range and step back by one.
      TnsRunOrder(order, spec, flt.down ? end - 1 : start, flt.down ? -1 : 1, size, flt.lpc,
                  std::make_integer_sequence<int, kMaxTnsOrder>{});
    }
  }
}

}  // namespace aac
