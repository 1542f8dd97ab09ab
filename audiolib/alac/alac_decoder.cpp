/*
 * Decodes one Apple Lossless packet into interleaved 16-bit PCM. ParseConfig fills a Config from
 * the 24-byte cookie, and Decoder::Init sizes the per-frame buffers from it; Init must run before
 * Decode, which returns -1 while the buffers are smaller than frameLength. Decode walks the
 * packet's elements. For each single or paired element it reads Rice-coded residuals into
 * `predictor` (DecodeResiduals), undoes the adaptive prediction into mixU or mixV (Unpredict,
 * which calls a per-order AdaptFixed loop), then unmixes the pair, restores split-off low bits and
 * stores the top 16 bits at the slots kWavOrder gives. The buffers are reused by every element and
 * packet.
 */
#include "alac_decoder.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cstring>

#include "alac_bits.h"

namespace alac {
namespace {

// Three-bit element tags: Decode decodes kSce, kCpe and kLfe, skips kDse and kFil, stops at kEnd
// and rejects every other tag.
enum Element { kSce = 0, kCpe = 1, kCce = 2, kLfe = 3, kDse = 4, kPce = 5, kFil = 6, kEnd = 7 };

// Rice coder constants.
constexpr unsigned kQuantShift = 9;          // the running mean is kept in 1/512 units
// 512: DecodeResiduals starts a zero run when mb * 4 falls below this, that is when mb < 128.
constexpr uint32_t kQuant = 1u << kQuantShift;
// Prefixes of this length or longer are escapes, read as raw bits rather than as prefix * m +
// rest.
constexpr unsigned kMaxPrefix = 9;           // this many leading ones mean "escape"
// Value mb is reset to when a single decoded value n exceeds it.
constexpr uint32_t kMeanClamp = 0xFFFF;

// Output position of each decoded channel, per channel count: the
// bitstream's element order (C, L, R, ...) to WAV order (L, R, C, LFE, ...).
constexpr uint8_t kWavOrder[9][8] = {
    {},
    {0},
    {0, 1},
    {2, 0, 1},
    {2, 0, 1, 3},
    {2, 0, 1, 3, 4},
    {2, 0, 1, 4, 5, 3},
    {2, 0, 1, 5, 6, 4, 3},
    {2, 6, 7, 0, 1, 4, 5, 3},
};

// Defined for 0, which __builtin_clz leaves undefined.
inline int Clz(uint32_t v) { return v ? __builtin_clz(v) : 32; }
inline int32_t SignOf(int32_t v) { return (v > 0) - (v < 0); }
// Keeps the low 32 bits in two's complement, so 2^31 becomes INT32_MIN.
inline int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
// Keeps the low `bits` bits of v, sign-extended.
inline int32_t SignExtend(int32_t v, int bits) {
  // Widths of 32 or more keep v unchanged, which also avoids a negative shift; SignExtend(0xFFFF,
  // 16) is -1.
  if (bits >= 32) return v;
  unsigned s = 32 - bits;
  return int32_t(uint32_t(v) << s) >> s;
}

// One Rice-coded value: a unary prefix then k bits, or an escape holding
// the value in `escapeBits` bits. Prefix, stop bit and k <= 16 bits fit in
// one 32-bit peek.
inline uint32_t ReadRice(Bits& b, uint32_t m, int k, unsigned escapeBits) {
  uint32_t word = b.peek32();
  // `~word | 1` is never zero, so this counts the leading ones of word, capped at 31.
  unsigned prefix = unsigned(__builtin_clz(~word | 1));  // 31 at most: an escape either way
  if (prefix >= kMaxPrefix) {
    b.skip(kMaxPrefix);
    // escapeBits is 33 for a pair at 32-bit depth (see chanBits in Decode); the extra bit is
    // skipped and the low 32 bits are returned.
    if (escapeBits > 32) {  // 32-bit sources' side channel: the top bit is dropped
      b.skip(escapeBits - 32);
      escapeBits = 32;
    }
    return b.read(escapeBits);
  }
  // m is 2^k - 1, so each prefix one is worth m.
  uint32_t result = prefix * m;
  // The k bits after the zero stop bit.
  uint32_t v = (word << (prefix + 1)) >> (32 - k);
  // Example with k = 3 and prefix 2: bits 101 give v = 5, result 14 + 4 = 18, and 6 bits are used.
  // Bits 001 give v = 1, result 14, and only prefix, stop bit and k - 1 bits (5) are used.
  if (v >= 2) {
    result += v - 1;
    b.skip(prefix + 1 + k);
  } else {
    b.skip(prefix + k);
  }
  return result;
}

// Adaptive Rice decoding of one channel's residuals.
bool DecodeResiduals(Bits& b, int32_t* out, uint32_t count, unsigned chanBits, uint32_t mb0, uint32_t pb, int kb) {
  const uint32_t wb = (1u << kb) - 1;
  uint32_t mb = mb0, zmode = 0;
  uint32_t c = 0;
  while (c < count) {
    // k = floor(log2((mb >> 9) + 3)), capped at kb. For mb = 10 * 512 that is log2(13), giving 3.
    // It is never below 1.
    int k = std::min(31 - Clz((mb >> kQuantShift) + 3), kb);
    uint32_t n = ReadRice(b, (1u << k) - 1, k, chanBits);
    uint32_t nd = n + zmode;
    // -1 for odd nd, +1 for even.
    int32_t sign = -int32_t(nd & 1) | 1;
    // Maps nd 0, 1, 2, 3 to 0, -1, 1, -2.
    out[c++] = Wrap(int64_t((nd >> 1) + (nd & 1)) * sign);
    // mb moves toward the new value: it gains pb * value and loses pb * mb / 512.
    mb = pb * (n + zmode) + mb - ((pb * mb) >> kQuantShift);
    // The clamp tests n, not the updated mean.
    if (n > kMeanClamp) mb = kMeanClamp;
    zmode = 0;
    // A low mean with samples still to go means a zero-run length follows.
    if ((mb << 2) < kQuant && c < count) {
      zmode = 1;
      int kz = Clz(mb) - 24 + int((mb + 16) >> 6);
      uint32_t run = ReadRice(b, ((1u << kz) - 1) & wb, kz, 16);
      // A run longer than the samples left marks the packet as damaged.
      if (run > count - c) return false;
      std::fill(out + c, out + c + run, 0);
      c += run;
      // After a run of 65535 or more, the next value gets no zmode offset of 1.
      if (run >= 65535) zmode = 0;
      // The mean starts again from 0 after a run.
      mb = 0;
    }
    // Checked once per value: reads past the packet end the loop with false.
    if (b.overrun()) return false;
  }
  return true;
}

// The adaptive prediction loop, one for each order so that the compiler
// unrolls it. 32-bit arithmetic that wraps, coefficients of 16 bits.
template <int kOrder>
void AdaptFixed(const int32_t* in, int32_t* out, uint32_t count, int16_t* coefs, int chanBits, int denShift,
                int32_t half) {
  // Coefficients adapt in this local copy, which is written back at the end.
  int16_t c[kOrder];
  for (int k = 0; k < kOrder; ++k) c[k] = coefs[k];
  // Shifting left by keep, then arithmetically right, sign-extends each output to chanBits.
  const unsigned keep = chanBits >= 32 ? 0 : 32 - unsigned(chanBits);
  // The first order + 1 outputs come from Unpredict's warm-up.
  for (uint32_t j = kOrder + 1; j < count; ++j) {
    const int32_t* recent = out + j - 1;
    // The oldest sample of the window is the base subtracted from every term and added back to the
    // prediction.
    const uint32_t top = uint32_t(out[j - kOrder - 1]);
    uint32_t sum = 0;
    // c[0] weighs the newest sample, out[j - 1].
    for (int k = 0; k < kOrder; ++k) sum += uint32_t(c[k]) * (uint32_t(recent[-k]) - top);
    const int32_t residual = in[j];
    // Rounds by adding half before the shift by denShift.
    const int32_t predicted = int32_t((int64_t(int32_t(sum)) + half) >> denShift);
    out[j] = int32_t((uint32_t(residual) + top + uint32_t(predicted)) << keep) >> keep;
    // Sign-sign adaptation. It starts at the oldest term and moves each coefficient by one against
    // the sign of its difference. rest shrinks by that term's scaled size, weighted by its
    // position, and the loop stops once rest is no longer positive.
    if (residual > 0) {
      int32_t rest = residual;
      for (int k = kOrder - 1; k >= 0; --k) {
        const int32_t d = int32_t(top - uint32_t(recent[-k]));
        const int32_t s = SignOf(d);
        c[k] = int16_t(c[k] - s);
        rest = int32_t(uint32_t(rest) - uint32_t(kOrder - k) * uint32_t(int32_t(uint32_t(d) * uint32_t(s)) >> denShift));
        if (rest <= 0) break;
      }
    } else if (residual < 0) {
      int32_t rest = residual;
      for (int k = kOrder - 1; k >= 0; --k) {
        const int32_t d = int32_t(top - uint32_t(recent[-k]));
        const int32_t s = SignOf(d);
        c[k] = int16_t(c[k] + s);
        rest = int32_t(uint32_t(rest) - uint32_t(kOrder - k) * uint32_t(int32_t(uint32_t(d) * uint32_t(-s)) >> denShift));
        if (rest >= 0) break;
      }
    }
  }
  // The adapted coefficients go back to the caller's array.
  for (int k = 0; k < kOrder; ++k) coefs[k] = c[k];
}

using AdaptLoop = void (*)(const int32_t*, int32_t*, uint32_t, int16_t*, int, int, int32_t);
// Builds the table at compile time: slot 0 is null, since order 0 never reaches it, and slots
// 1..30 hold AdaptFixed<1..30>.
template <size_t... kLess>
constexpr std::array<AdaptLoop, 31> AdaptLoops(std::index_sequence<kLess...>) {
  return {nullptr, &AdaptFixed<int(kLess) + 1>...};
}
// The loop of each order 1..30, by order.
constexpr std::array<AdaptLoop, 31> kAdaptByOrder = AdaptLoops(std::make_index_sequence<30>());

// Undoes the adaptive FIR prediction; `coefs` adapt as it runs.
void Unpredict(const int32_t* in, int32_t* out, uint32_t count, int16_t* coefs, int order, int chanBits, int denShift) {
  // An empty frame writes nothing.
  if (count == 0) return;
  out[0] = in[0];
  // Order 0: the residuals are the samples. memmove is used because in may equal out.
  if (order == 0) {
    std::memmove(out + 1, in + 1, (count - 1) * sizeof(int32_t));
    return;
  }
  // Decode also uses this path as a pre-pass when a channel's mode is not 0.
  if (order == 31) {  // first-order difference, done in place when in == out
    int32_t prev = out[0];
    for (uint32_t j = 1; j < count; ++j) {
      prev = SignExtend(Wrap(int64_t(in[j]) + prev), chanBits);
      out[j] = prev;
    }
    return;
  }
  // Rounding term for the shift in AdaptFixed; it is 0 when denShift is 0.
  const int32_t half = denShift > 0 ? 1 << (denShift - 1) : 0;
  // The first order + 1 samples are plain running sums, bounded by count for short frames.
  uint32_t warm = std::min<uint32_t>(uint32_t(order) + 1, count);
  for (uint32_t j = 1; j < warm; ++j) out[j] = SignExtend(Wrap(int64_t(in[j]) + out[j - 1]), chanBits);
  // order is 1..30 here, since it is read in 5 bits and 0 and 31 return earlier.
  kAdaptByOrder[order](in, out, count, coefs, chanBits, denShift, half);
}

// One channel's prediction header. coefs holds up to 31 entries, the most a 5-bit order allows.
struct ChannelParams {
  int mode, denShift, pbFactor, order;
  int16_t coefs[32];
};

// Field widths 4, 4, 3 and 5 bits, then `order` signed 16-bit coefficients.
void ReadChannelParams(Bits& b, ChannelParams& p) {
  p.mode = int(b.read(4));
  p.denShift = int(b.read(4));
  p.pbFactor = int(b.read(3));
  p.order = int(b.read(5));
  for (int i = 0; i < p.order; ++i) p.coefs[i] = int16_t(b.read(16));
}

}  // namespace

// Fields are big-endian. Byte 4 and bytes 10..19 are not read. `out` is written only when every
// check passes.
bool ParseConfig(const uint8_t* d, size_t size, Config& out) {
  if (size < 24) return false;
  Config c;
  c.frameLength = uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
  c.bitDepth = d[5];
  c.pb = d[6];
  c.mb = d[7];
  c.kb = d[8];
  c.channels = d[9];
  c.sampleRate = uint32_t(d[20]) << 24 | uint32_t(d[21]) << 16 | uint32_t(d[22]) << 8 | d[23];
  if (c.frameLength == 0 || c.frameLength > kMaxFrameLength) return false;
  if (c.bitDepth != 16 && c.bitDepth != 20 && c.bitDepth != 24 && c.bitDepth != 32) return false;
  if (c.channels < 1 || c.channels > 8 || c.kb < 1 || c.kb > 16) return false;
  if (c.sampleRate == 0 || c.sampleRate > kMaxSampleRate) return false;
  out = c;
  return true;
}

// Never fails. shiftBits has two entries per sample because pairs store them interleaved.
bool Decoder::Init(const Config& c) {
  config = c;
  predictor.assign(c.frameLength, 0);
  mixU.assign(c.frameLength, 0);
  mixV.assign(c.frameLength, 0);
  shiftBits.assign(size_t(c.frameLength) * 2, 0);
  return true;
}

int Decoder::Decode(const uint8_t* data, size_t size, int16_t* out) {
  const Config& cfg = config;
  // Catches a Decode without a matching Init.
  if (mixU.size() < cfg.frameLength) return -1;
  // Sixteen zero bytes after the copy let peek32 read past the end safely. Bits gets the real size
  // so that overrun() notices.
  padded.assign(size + 16, 0);
  if (size) std::memcpy(padded.data(), data, size);
  Bits b{padded.data(), size};

  const int outChannels = cfg.channels;
  const uint8_t* order = kWavOrder[outChannels];
  int channel = 0;
  // -1 until the first audio element.
  int frameSamples = -1;  // per channel, the same for every element

  for (;;) {
    if (b.overrun()) return -1;
    int tag = int(b.read(3));
    if (tag == kEnd) break;
    // Data stream element: 4 instance bits, an align flag, then a byte count (255 extends it by a
    // further byte), then that many bytes are skipped.
    if (tag == kDse) {
      b.skip(4);
      bool align = b.read(1);
      uint32_t count = b.read(8);
      if (count == 255) count += b.read(8);
      if (align) b.byteAlign();
      b.skip(size_t(count) * 8);
      continue;
    }
    if (tag == kFil) {
      uint32_t count = b.read(4);
      // Fill element: a count of 15 adds the next byte minus 1, so 15 then 20 skips 34 bytes.
      if (count == 15) count += b.read(8) - 1;
      b.skip(size_t(count) * 8);
      continue;
    }
    if (tag != kSce && tag != kCpe && tag != kLfe) return -1;

    const int pair = tag == kCpe ? 2 : 1;
    // More channels than the config declares is damage.
    if (channel + pair > outChannels) return -1;
    b.skip(4);  // element instance
    // These 12 bits must be zero.
    if (b.read(12) != 0) return -1;
    uint32_t header = b.read(4);
    // Header bits from the top: partial frame, two bits of bytes shifted, escape.
    bool partial = header >> 3;
    int bytesShifted = int((header >> 1) & 3);
    bool escape = header & 1;
    if (bytesShifted == 3) return -1;
    uint32_t samples = cfg.frameLength;
    if (partial) samples = b.read(32);
    // Every element of a packet must have the same sample count, between 1 and frameLength.
    if (samples == 0 || samples > cfg.frameLength) return -1;
    if (frameSamples >= 0 && uint32_t(frameSamples) != samples) return -1;
    frameSamples = int(samples);

    int shift = bytesShifted * 8;
    int mixBits = 0, mixRes = 0;
    if (!escape) {
      mixBits = int(b.read(8));
      // mixRes is signed.
      mixRes = int8_t(b.read(8));
      ChannelParams params[2];
      for (int ch = 0; ch < pair; ++ch) ReadChannelParams(b, params[ch]);
      // Splitting off all the bits, or more, leaves nothing to predict.
      if (shift >= cfg.bitDepth) return -1;
      // Split-off bits below the 16 bits kept are never heard: skipped.
      if (shift > cfg.bitDepth - 16) {
        // One value per sample and channel, interleaved for pairs (2i and 2i + 1).
        for (size_t i = 0; i < size_t(samples) * pair; ++i) shiftBits[i] = uint16_t(b.read(unsigned(shift)));
      } else {
        // Skipped bits would be dropped by the shift to 16 bits anyway.
        b.skip(size_t(samples) * pair * unsigned(shift));
      }
      // One more bit for a pair. For example, 24-bit audio with shift 8 in a pair gives 17.
      const int chanBits = cfg.bitDepth - shift + (pair - 1);
      for (int ch = 0; ch < pair; ++ch) {
        const ChannelParams& p = params[ch];
        int32_t* dst = ch == 0 ? mixU.data() : mixV.data();
        // pbFactor scales pb in quarters: pb 40 with factor 4 gives 40.
        uint32_t pb = uint32_t(cfg.pb * p.pbFactor) / 4;
        if (!DecodeResiduals(b, predictor.data(), samples, unsigned(chanBits), uint32_t(cfg.mb), pb, cfg.kb))
          return -1;
        int16_t coefs[32];
        std::copy(p.coefs, p.coefs + p.order, coefs);
        // A mode other than 0 adds an in-place first-difference pass before the main prediction.
        if (p.mode != 0) Unpredict(predictor.data(), predictor.data(), samples, nullptr, 31, chanBits, 0);
        // The predictor output lands in mixU for the first channel and mixV for the second.
        Unpredict(predictor.data(), dst, samples, coefs, p.order, chanBits, p.denShift);
      }
    } else {
      // Uncompressed: every sample at full depth, channels interleaved.
      shift = 0;
      // Depths above 16 are read as 16 high bits, then the rest.
      for (uint32_t i = 0; i < samples; ++i) {
        for (int ch = 0; ch < pair; ++ch) {
          int32_t v;
          if (cfg.bitDepth <= 16) {
            v = SignExtend(int32_t(b.read(unsigned(cfg.bitDepth))), cfg.bitDepth);
          } else {
            uint32_t hi = b.read(16);
            uint32_t lo = b.read(unsigned(cfg.bitDepth - 16));
            v = SignExtend(int32_t(hi << (cfg.bitDepth - 16) | lo), cfg.bitDepth);
          }
          (ch == 0 ? mixU : mixV)[i] = v;
        }
      }
    }
    // Any read past the packet, in either branch, rejects it.
    if (b.overrun()) return -1;
    // mixBits is used as a shift below.
    if (mixBits > 31) return -1;

    // Undo the channel mixing, restore the split-off low bits, keep the top
    // 16 bits, and place the samples in WAV order.
    int down = cfg.bitDepth - 16;
    // Example at 24 bits: with shift 8, down becomes 0 and mixU already holds the top 16 bits.
    // With shift 16 (> 8), the stored low bits are restored and the result is shifted down 8.
    if (shift <= down) {  // the low bits fall below the 16 kept
      down -= shift;
      shift = 0;
    }
    const int stride = outChannels;
    if (pair == 1) {
      int16_t* dst = out + order[channel];
      for (uint32_t i = 0; i < samples; ++i) {
        int32_t v = int32_t(uint32_t(mixU[i]) << shift | (shift ? shiftBits[i] : 0));
        dst[size_t(i) * stride] = int16_t(v >> down);
      }
    } else {
      int16_t* left = out + order[channel];
      int16_t* right = out + order[channel + 1];
      for (uint32_t i = 0; i < samples; ++i) {
        int32_t u = mixU[i], v = mixV[i], l, r;
        if (mixRes != 0) {
          // Unmixing: l = u + v - (mixRes * v >> mixBits), then r = l - v. A mixRes of 0 means the
          // channels were stored as they are.
          l = Wrap(int64_t(u) + v - ((int64_t(mixRes) * v) >> mixBits));
          r = Wrap(int64_t(l) - v);
        } else {
          l = u;
          r = v;
        }
        // shift is non-zero only when shiftBits were read.
        if (shift) {
          l = int32_t(uint32_t(l) << shift | shiftBits[2 * i]);
          r = int32_t(uint32_t(r) << shift | shiftBits[2 * i + 1]);
        }
        left[size_t(i) * stride] = int16_t(l >> down);
        right[size_t(i) * stride] = int16_t(r >> down);
      }
    }
    // Advances to the next output slot in kWavOrder.
    channel += pair;
  }
  // A packet with no audio element, or one whose elements cover fewer channels than the config, is
  // rejected.
  if (frameSamples < 0 || channel != outChannels) return -1;
  // Samples per channel; every element agreed on it.
  return frameSamples;
}

}  // namespace alac
