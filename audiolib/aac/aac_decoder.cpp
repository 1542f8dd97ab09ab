/*
 * Decodes raw data blocks of an MPEG-4 AAC stream with an LC core into interleaved 16-bit PCM:
 * 1024 samples per channel, or 2048 when spectral band replication is built in with AAC_WITH_SBR
 * and in use. Init checks the config and fixes the sampling index, layout and output format.
 * DecodeFrame then runs DecoderState::Parse, which reads every element of a block into the
 * per-channel streams, then Synthesize, which applies noise, M/S, intensity, TNS and the filter
 * bank into one float buffer per channel. After that it runs RunSbr when SBR is on, and
 * InterleaveToPcm. Overlap and window shapes carry from frame to frame; Reset and any block that
 * fails to parse clear them.
 */
#include "aac_decoder.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <memory>

#include "bit_reader.h"
#include "channel_layout.h"
#include "channel_stream.h"
#include "filterbank.h"
#include "program_config.h"

#ifdef AAC_WITH_SBR
#include "sbr/sbr_decoder.h"
#endif

namespace aac {

namespace {

// The 3-bit element ids read at the start of each element; kEnd closes the raw data block.
enum ElementId { kSce = 0, kCpe = 1, kCce = 2, kLfe = 3, kDse = 4, kPce = 5, kFil = 6, kEnd = 7 };
// Extension types of a fill element that carry SBR data, without and with a CRC.
constexpr int kExtSbrData = 13;
constexpr int kExtSbrDataCrc = 14;

constexpr int kMaxElements = 8;
constexpr int kChannels = Decoder::kMaxChannels;

// Sampling index whose band tables serve an explicitly given rate.
int IndexOfRate(int rate) {
  // Walks the bounds from the top and takes the first one not above the rate: 44100 passes 46009
  // and stops at 37566, giving index 4. Rates under 9391, and negative ones, give 11.
  static const int kLowerBounds[12] = {92017, 75132, 55426, 46009, 37566, 27713,
                                       23004, 18783, 13856, 11502, 9391,  0};
  for (int i = 0; i < 12; ++i)
    if (rate >= kLowerBounds[i]) return i;
  return 11;
}

// One channel element as parsed, before any synthesis.
struct ParsedElement {
  ElementKind kind = ElementKind::Sce;
  int msMaskPresent = 0;
  // M/S flags by window group and scale-factor band, filled only for a pair with a common window.
  uint8_t msUsed[8][kMaxBands] = {};
  // Point into DecoderState::streams; right stays null for single-channel elements.
  ChannelStream* left = nullptr;
  ChannelStream* right = nullptr;
  // Extension payloads that follow the element, as bit ranges of the frame.
  int sbrCount = 0;
  // At most two SBR payloads per element are kept. sbrPos is the bit just after the extension
  // type, and sbrBits is the payload length without those 4 type bits.
  size_t sbrPos[2] = {};
  size_t sbrBits[2] = {};
  bool sbrCrc[2] = {};
};

// True when a channel of the block fills a band with noise.
bool UsesNoise(const ParsedElement* elements, int count) {
  // Lets DecodeFrame skip the seed hash when no band of any group of any channel is a noise band.
  for (int i = 0; i < count; ++i) {
    for (const ChannelStream* cs : {elements[i].left, elements[i].right}) {
      if (!cs) continue;
      for (int g = 0; g < cs->info.numGroups; ++g)
        for (int b = 0; b < cs->info.maxSfb; ++b)
          if (cs->bandType[g][b] == kNoiseBand) return true;
    }
  }
  return false;
}

// Rounds to nearest (ties to even, as the FPU does) and saturates.
void InterleaveToPcm(const float* const* channels, int count, int samples, int16_t* out) {
  // Each float is clamped to the 16-bit range before conversion, so the converted integers already
  // fit 16 bits.
  const __m128 hi = _mm_set1_ps(32767.0f);
  const __m128 lo = _mm_set1_ps(-32768.0f);
  auto convert4 = [&](const float* src) {
    const __m128 v = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(src), hi), lo);
    return _mm_cvtps_epi32(v);
  };
  if (count == 1) {
    // Mono converts eight samples per step, two groups of four packed into one store; the 1024 or
    // 2048 samples passed here are multiples of eight.
    for (int n = 0; n < samples; n += 8) {
      const __m128i a = _mm_packs_epi32(convert4(channels[0] + n), convert4(channels[0] + n + 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), a);
    }
    return;
  }
  if (count == 2) {
    for (int n = 0; n < samples; n += 4) {
      const __m128i l = convert4(channels[0] + n);
      const __m128i r = convert4(channels[1] + n);
      // Unpacking pairs the left and right samples as l0 r0 l1 r1 and l2 r2 l3 r3 before packing
      // them to 16 bits, giving four stereo frames per store.
      const __m128i lr = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * n), lr);
    }
    return;
  }
  for (int c = 0; c < count; ++c) {
    const float* src = channels[c];
    // Other counts write each channel's samples every `count` slots: with 6 channels, sample n of
    // channel c goes to out[n*6+c].
    for (int n = 0; n < samples; n += 4) {
      alignas(16) int32_t v[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(v), convert4(src + n));
      for (int i = 0; i < 4; ++i)
        out[(n + i) * count + c] = static_cast<int16_t>(v[i] > 32767 ? 32767 : (v[i] < -32768 ? -32768 : v[i]));
    }
  }
}

void ApplyMidSide(ParsedElement& e) {
  ChannelStream& l = *e.left;
  ChannelStream& r = *e.right;
  const IcsInfo& info = l.info;
  const uint16_t* offsets = info.bands.offsets;
  int window = 0;
  for (int g = 0; g < info.numGroups; ++g) {
    for (int b = 0; b < info.maxSfb; ++b) {
      // Noise and intensity bands, whose types run from kNoiseBand up, are left to their own
      // steps; only flagged bands are decoded here.
      if (!e.msUsed[g][b] || l.bandType[g][b] >= kNoiseBand || r.bandType[g][b] >= kNoiseBand)
        continue;
      for (int w = 0; w < info.groupLength[g]; ++w) {
        float* a = l.spec + (window + w) * 128;
        float* c = r.spec + (window + w) * 128;
        // Bands are short (4 to 32 lines): four at a time, without the
        // compiler's checks for overlap.
        int k = offsets[b];
        for (; k + 4 <= offsets[b + 1]; k += 4) {
          const __m128 m = _mm_loadu_ps(a + k), s = _mm_loadu_ps(c + k);
          _mm_storeu_ps(a + k, _mm_add_ps(m, s));
          _mm_storeu_ps(c + k, _mm_sub_ps(m, s));
        }
        for (; k < offsets[b + 1]; ++k) {
          const float m = a[k], s = c[k];
          // Left becomes mid plus side and right becomes mid minus side, in place.
          a[k] = m + s;
          c[k] = m - s;
        }
      }
    }
    window += info.groupLength[g];
  }
}

void ApplyIntensity(ParsedElement& e) {
  ChannelStream& l = *e.left;
  ChannelStream& r = *e.right;
  const IcsInfo& info = r.info;
  const uint16_t* offsets = info.bands.offsets;
  int window = 0;
  for (int g = 0; g < info.numGroups; ++g) {
    for (int b = 0; b < info.maxSfb; ++b) {
      const int cb = r.bandType[g][b];
      if (cb != kIntensityBand && cb != kIntensityBand2) continue;
      // The right channel's scale factor sets the gain to 0.5^(scale/4): scale 4 gives 0.5, and
      // scale −4 gives 2.
      float scale = static_cast<float>(std::pow(0.5, 0.25 * r.scale[g][b]));
      if (cb == kIntensityBand2) scale = -scale;
      // The two sign flips cancel when a band is both kIntensityBand2 and M/S-flagged.
      if (e.msMaskPresent && e.msUsed[g][b]) scale = -scale;  // mask 2 counts as all set
      for (int w = 0; w < info.groupLength[g]; ++w) {
        const float* a = l.spec + (window + w) * 128;
        float* c = r.spec + (window + w) * 128;
        // The right channel's band is replaced by the left's lines times the gain.
        for (int k = offsets[b]; k < offsets[b + 1]; ++k) c[k] = a[k] * scale;
      }
    }
    window += info.groupLength[g];
  }
}

}  // namespace

// Everything the decoder keeps between frames, plus the scratch space of one frame; DecodeFrame
// works on it through Parse, Synthesize and RunSbr.
struct DecoderState {
  AudioSpecificConfig config;
  bool ready = false;
  // Index into the band tables, taken from the config or, for an index above 12, from IndexOfRate.
  int samplingIndex = 0;
  ChannelLayout layout;  // fixed, or learnt from the first good frame for config 0
  bool layoutKnown = false;
  Filterbank filterbank;
  ChannelStream streams[kChannels];
  ParsedElement elements[kMaxElements];
  ChannelStream couplingScratch;
  // What each output channel's filter bank carries into the next frame; previousShape holds the
  // window shape that channel ended on.
  float overlap[kChannels][1024] = {};
  int previousShape[kChannels] = {};
  // The core's time signal per output channel before 16-bit conversion;
  // the spectral band replication works on this.
  float core[kChannels][1024] = {};
  uint32_t noiseSeed = 0;
  int outputRate = 0;
  int outputChannels = 0;
  // Bytes the last good block took, rounded up; 0 after a failed frame or a Reset.
  size_t lastBlockBytes = 0;
#ifdef AAC_WITH_SBR
  bool sbrEnabled = false;  // output at twice the core rate
  bool sbrDecided = false;  // implicit signalling is settled by the first frame
  bool monoToStereo = false;
  std::unique_ptr<sbr::SbrDecoder> sbr[kMaxElements];
  bool sbrFailed[kMaxElements] = {};
  // Per-channel output at twice the core rate, 2048 samples per frame.
  float sbrOut[kChannels][2048] = {};
  float sbrScratch[2048] = {};
#endif

  // Forgets what the last frame left for the next one to overlap.
  void ForgetOverlap() {
    std::memset(overlap, 0, sizeof(overlap));
    for (int& shape : previousShape) shape = 0;
  }
  DecodeResult Parse(BitReader& br, int& elementCount);
  void Synthesize(int elementCount);
#ifdef AAC_WITH_SBR
  void RunSbr(BitReader& br, int elementCount);
#endif
};

// Reads every element of one raw data block into `elements`/`streams`
// without touching the filter-bank state.
DecodeResult DecoderState::Parse(BitReader& br, int& elementCount) {
  elementCount = 0;
  int channelsUsed = 0;
  ChannelLayout seen;  // what this frame holds, to learn config 0 layouts
  for (;;) {
    const int id = static_cast<int>(br.read(3));
    // A read past the end makes the block an error before the id is used.
    if (br.overrun) return DecodeResult::Error;
    if (id == kEnd) break;
    switch (id) {
      case kSce:
      case kLfe:
      case kCpe: {
        br.skip(4);  // instance tag: elements map by order
        const ElementKind kind =
            id == kCpe ? ElementKind::Cpe : (id == kLfe ? ElementKind::Lfe : ElementKind::Sce);
        // More than kMaxElements channel elements, or one that does not match the kind of its slot
        // in a known layout, makes the block an error.
        if (elementCount >= kMaxElements) return DecodeResult::Error;
        if (layoutKnown) {
          if (elementCount >= layout.count || layout.slots[elementCount].kind != kind)
            return DecodeResult::Error;
        }
        const int need = kind == ElementKind::Cpe ? 2 : 1;
        // A block may not use more than kChannels output channels in total.
        if (channelsUsed + need > kChannels) return DecodeResult::Error;
        ParsedElement& e = elements[elementCount];
        e.kind = kind;
        e.sbrCount = 0;
        e.msMaskPresent = 0;
        e.left = &streams[channelsUsed];
        e.right = need == 2 ? &streams[channelsUsed + 1] : nullptr;
        // Recorded so that a config-0 stream without a program config can take this block's
        // layout.
        seen.slots[elementCount] = {kind, channelsUsed, need == 2 ? channelsUsed + 1 : -1};
        channelsUsed += need;
        StreamStatus st;
        if (kind == ElementKind::Cpe) {
          // With a common window, one ics_info serves both channels and is followed by the M/S
          // mask: 0 means none, 1 one bit per band, 2 all bands, and 3 is rejected.
          const bool common = br.bit() != 0;
          if (common) {
            if ((st = ReadIcsInfo(br, samplingIndex, e.left->info)) != StreamStatus::Ok)
              return st == StreamStatus::Unsupported ? DecodeResult::Unsupported
                                                     : DecodeResult::Error;
            e.right->info = e.left->info;
            e.msMaskPresent = static_cast<int>(br.read(2));
            if (e.msMaskPresent == 3) return DecodeResult::Error;
            const IcsInfo& info = e.left->info;
            for (int g = 0; g < info.numGroups; ++g)
              for (int b = 0; b < info.maxSfb; ++b)
                e.msUsed[g][b] = e.msMaskPresent == 2 ? 1 : (e.msMaskPresent == 1 ? br.bit() : 0);
          }
          // st holds whichever read failed, so an unsupported feature is told apart from corrupt
          // data.
          if ((st = ReadChannelStream(br, samplingIndex, common, *e.left)) != StreamStatus::Ok ||
              (st = ReadChannelStream(br, samplingIndex, common, *e.right)) != StreamStatus::Ok)
            return st == StreamStatus::Unsupported ? DecodeResult::Unsupported
                                                   : DecodeResult::Error;
        } else {
          if ((st = ReadChannelStream(br, samplingIndex, false, *e.left)) != StreamStatus::Ok)
            return st == StreamStatus::Unsupported ? DecodeResult::Unsupported
                                                   : DecodeResult::Error;
          if (kind == ElementKind::Lfe && e.left->info.windowSequence == kEightShort)
            return DecodeResult::Error;
        }
        ++elementCount;
        break;
      }
      case kCce: {
        // Coupling is read past, its gains not applied: the coupled
        // channels keep their own signal.
        const StreamStatus st = SkipCouplingChannel(br, samplingIndex, couplingScratch);
        if (st != StreamStatus::Ok)
          return st == StreamStatus::Unsupported ? DecodeResult::Unsupported : DecodeResult::Error;
        break;
      }
      // Data stream: a tag, a byte-align flag and a byte count, where 255 adds a second 8-bit
      // count for at most 510 bytes; all of it is skipped.
      case kDse: {
        br.skip(4);
        const bool align = br.bit() != 0;
        int count = static_cast<int>(br.read(8));
        if (count == 255) count += static_cast<int>(br.read(8));
        if (align) br.byteAlign();
        br.skip(static_cast<size_t>(count) * 8);
        break;
      }
      case kPce: {
        ProgramConfig pce;
        if (!ParseProgramConfig(br, pce)) return DecodeResult::Error;
        // Without a fixed configuration, a program config ahead of the
        // channel elements sets the layout, elements in its order.
        if (config.channelConfig == 0 && elementCount == 0 && pce.elementCount <= kMaxElements &&
            pce.channels() <= kChannels && pce.elementCount > 0) {
          ChannelLayout fromPce;
          int next = 0;
          for (int k = 0; k < pce.elementCount; ++k) {
            const ProgramConfig::Element& pe = pce.elements[k];
            const ElementKind kind =
                pe.isLfe ? ElementKind::Lfe : (pe.isCpe ? ElementKind::Cpe : ElementKind::Sce);
            fromPce.slots[k] = {kind, next, pe.isCpe ? next + 1 : -1};
            next += pe.isCpe ? 2 : 1;
          }
          fromPce.count = pce.elementCount;
          fromPce.channels = next;
          layout = fromPce;
          layoutKnown = true;
        }
        // A program config with a fixed configuration, after a channel element, or too large for
        // the limits is read and otherwise ignored.
        break;
      }
      case kFil: {
        int count = static_cast<int>(br.read(4));
        // Count 15 is an escape: the next 8 bits add to it, less one, so an extra 20 gives 34
        // bytes.
        if (count == 15) count += static_cast<int>(br.read(8)) - 1;
        // The end is taken before the type is read, so pos is set to the element's end whatever
        // its payload.
        const size_t end = br.pos + static_cast<size_t>(count) * 8;
        if (count > 0) {
          const int type = static_cast<int>(br.read(4));
          // SBR data belongs to the channel element before it; with no element before it, the
          // payload is dropped.
          if ((type == kExtSbrData || type == kExtSbrDataCrc) && elementCount > 0) {
            ParsedElement& e = elements[elementCount - 1];
            if (e.sbrCount < 2) {
              e.sbrPos[e.sbrCount] = br.pos;
              // A 10-byte payload gives 80 bits, of which 76 follow the type.
              e.sbrBits[e.sbrCount] = static_cast<size_t>(count) * 8 - 4;
              e.sbrCrc[e.sbrCount] = type == kExtSbrDataCrc;
              ++e.sbrCount;
            }
          }
          // Other payloads (fill, dynamic range, data) do not change the output.
        }
        br.pos = end;
        if (br.pos > br.sizeBits) br.overrun = true;
        break;
      }
    }
    if (br.overrun) return DecodeResult::Error;
  }
  // A known layout must be filled exactly; otherwise this block's own elements become the layout,
  // checked against programChannels when the config gives it.
  if (layoutKnown) {
    if (elementCount != layout.count) return DecodeResult::Error;
  } else {
    if (elementCount == 0) return DecodeResult::Error;
    if (config.programChannels > 0 && channelsUsed != config.programChannels)
      return DecodeResult::Error;
    seen.count = elementCount;
    seen.channels = channelsUsed;
    layout = seen;
  }
  return DecodeResult::Ok;
}

void DecoderState::Synthesize(int elementCount) {
  for (int i = 0; i < elementCount; ++i) {
    ParsedElement& e = elements[i];
    const LayoutSlot& slot = layout.slots[i];
    // Noise bands are filled first, ahead of M/S and intensity, which skip those bands; the right
    // channel is given the left stream and the mask when an M/S mask is present.
    FillNoiseBands(*e.left, noiseSeed, nullptr, nullptr);
    if (e.right) {
      FillNoiseBands(*e.right, noiseSeed, e.msMaskPresent ? e.left : nullptr, e.msUsed);
      if (e.msMaskPresent) ApplyMidSide(e);
      // Intensity reads the left spectrum, so it runs after M/S has rebuilt it.
      ApplyIntensity(e);
    }
    ChannelStream* parts[2] = {e.left, e.right};
    const int outs[2] = {slot.first, slot.second};
    // Stops after one channel for a single-channel element, whose right is null.
    for (int c = 0; c < 2 && parts[c]; ++c) {
      ChannelStream& cs = *parts[c];
      ApplyTns(cs, samplingIndex);
      const int ch = outs[c];
      filterbank.Synthesize(cs.spec, cs.info.windowSequence, cs.info.windowShape,
                            previousShape[ch], overlap[ch], core[ch]);
      // Kept per output channel for the next frame's window.
      previousShape[ch] = cs.info.windowShape;
    }
  }
}

#ifdef AAC_WITH_SBR
void DecoderState::RunSbr(BitReader& br, int elementCount) {
  for (int i = 0; i < elementCount; ++i) {
    ParsedElement& e = elements[i];
    const LayoutSlot& slot = layout.slots[i];
    const bool pair = e.kind == ElementKind::Cpe;
    // A decoder per element is made on first use; one whose Init fails is marked and not retried
    // until Decoder::Init clears the marks.
    if (!sbr[i] && !sbrFailed[i]) {
      sbr[i] = std::make_unique<sbr::SbrDecoder>();
      // An LFE gets no payloads: its decoder only resamples it.
      if (!sbr[i]->Init(config.sampleRate, config.sampleRate * 2, pair ? 2 : 1,
                        monoToStereo && elementCount == 1)) {
        sbr[i].reset();
        sbrFailed[i] = true;
      }
    }
    const int channels = pair ? 2 : 1;
    if (!sbr[i]) {
      // No usable SBR for this element: hold each core sample twice.
      for (int c = 0; c < channels; ++c) {
        const int ch = c == 0 ? slot.first : slot.second;
        // Core sample n goes to output samples 2n and 2n+1, which keeps the doubled rate.
        for (int n = 0; n < 1024; ++n) sbrOut[ch][2 * n] = sbrOut[ch][2 * n + 1] = core[ch][n];
      }
    } else {
      for (int p = 0; p < e.sbrCount; ++p) {
        // A copy of the reader is moved to each payload, leaving the block's reader where Parse
        // left it.
        BitReader sub = br;
        sub.pos = e.sbrPos[p];
        sub.overrun = false;
        sbr[i]->ParsePayload(sub, e.sbrBits[p], pair ? sbr::SbrElementType::Cpe : sbr::SbrElementType::Sce,
                             e.sbrCrc[p]);
      }
      // A mono stream may turn stereo through PS: its second output is
      // channel 1; other single channels get a scratch second output.
      const bool monoStream = monoToStereo && elementCount == 1;
      const float* in[2] = {core[slot.first], pair ? core[slot.second] : nullptr};
      float* out[2] = {sbrOut[slot.first],
                       pair ? sbrOut[slot.second] : (monoStream ? sbrOut[1] : sbrScratch)};
      sbr[i]->Process(in, out);
      // When the SBR decoder reports one output channel, the second output copies the first.
      if (monoStream && sbr[i]->outputChannels() == 1)
        std::memcpy(sbrOut[1], sbrOut[0], sizeof(sbrOut[0]));
    }
    // The held-sample fallback also needs the mono-to-stereo copy.
    if (!sbr[i] && monoToStereo && elementCount == 1)
      std::memcpy(sbrOut[1], sbrOut[0], sizeof(sbrOut[0]));
  }
}
#endif

// The state, with its per-channel buffers, lives on the heap behind state_.
Decoder::Decoder() : state_(std::make_unique<DecoderState>()) {}
Decoder::~Decoder() = default;

bool Decoder::Init(const AudioSpecificConfig& config) {
  DecoderState& s = *state_;
  // Cleared first, so a rejected config leaves the decoder answering frames with Unsupported until
  // a later Init succeeds.
  s.ready = false;
  // A core coder delay only matters to scalable profiles; LC ignores it.
  if (config.coreObjectType != 2 || config.frameLength != 1024) return false;
  // Only the MPEG-4 Audio object types AAC LC (2), SBR (5) and PS (29) are decoded.
  if (config.objectType != 2 && config.objectType != 5 && config.objectType != 29) return false;
  if (config.sampleRate <= 0 || config.channelConfig < 0 || config.channelConfig > 7) return false;
  s.config = config;
  s.samplingIndex = config.samplingIndex <= 12 ? config.samplingIndex : IndexOfRate(config.sampleRate);
  // When LayoutOfConfig gives no layout, the layout stays open until a program config or the first
  // good frame, and meanwhile the output count comes from programChannels.
  s.layoutKnown = LayoutOfConfig(config.channelConfig, s.layout);
  s.outputRate = config.sampleRate;
  s.outputChannels = s.layoutKnown ? s.layout.channels : config.programChannels;
#ifdef AAC_WITH_SBR
  for (auto& d : s.sbr) d.reset();
  for (bool& f : s.sbrFailed) f = false;
  s.sbrEnabled = config.sbrPresent;
  // Explicit SBR signalling, or an object type other than plain LC, settles the question now; a
  // plain LC stream waits for its first frame.
  s.sbrDecided = config.sbrPresent || config.objectType != 2;
  s.monoToStereo = s.sbrEnabled && config.channelConfig == 1;
  if (s.sbrEnabled) {
    s.outputRate = config.sampleRate * 2;
    if (s.monoToStereo) s.outputChannels = 2;
  }
#endif
  s.ready = true;
  Reset();
  return true;
}

void Decoder::Reset() {
  DecoderState& s = *state_;
  s.ForgetOverlap();
  s.lastBlockBytes = 0;
#ifdef AAC_WITH_SBR
  for (auto& d : s.sbr)
    if (d) d->Reset();
#endif
}

size_t Decoder::lastBlockBytes() const { return state_->lastBlockBytes; }
int Decoder::outputRate() const { return state_->outputRate; }
int Decoder::outputChannels() const { return state_->outputChannels; }

DecodeResult Decoder::DecodeFrame(const uint8_t* data, size_t size, int16_t* out, size_t capacity,
                                  int& samplesPerChannel) {
  // Stays zero on every return except success.
  samplesPerChannel = 0;
  DecoderState& s = *state_;
  if (!s.ready) return DecodeResult::Unsupported;
  if (data == nullptr || size == 0) return DecodeResult::Error;
  BitReader br(data, size);
  int elementCount = 0;
  s.lastBlockBytes = 0;
  const DecodeResult r = s.Parse(br, elementCount);
  if (r != DecodeResult::Ok) {
    // The frame is lost, and with it what the previous frame left to
    // overlap: the next frame starts afresh, exactly as after a seek.
    s.ForgetOverlap();
    return r;
  }
  // Bits used, rounded up to bytes: 8001 bits give 1001.
  const size_t blockBytes = (br.pos + 7) / 8;
  // The substituted noise is seeded from the block itself, so a block
  // decodes the same whether or not the blocks before it were decoded
  // (seeking), and whatever follows it in the same frame.
  // Only a block with noise bands needs it.
  if (UsesNoise(s.elements, elementCount)) {
    uint32_t seed = 2166136261u;
    // Each byte is XORed in and then multiplied, so the seed depends on every byte of the block.
    for (size_t i = 0; i < blockBytes; ++i) seed = (seed ^ data[i]) * 16777619u;
    s.noiseSeed = seed;
  }
  const int channels = s.layout.channels;
  int frameSamples = 1024;
  int outChannels = channels;
#ifdef AAC_WITH_SBR
  if (!s.sbrDecided) {
    // Implicit signalling: SBR payloads in the first frame double the rate.
    s.sbrDecided = true;
    bool found = false;
    // Any element with an SBR payload turns SBR on for the whole stream; a single-channel layout
    // then also outputs two channels.
    for (int i = 0; i < elementCount; ++i) found |= s.elements[i].sbrCount > 0;
    if (found) {
      s.sbrEnabled = true;
      s.monoToStereo = channels == 1;
      s.outputRate = s.config.sampleRate * 2;
    }
  }
  if (s.sbrEnabled) {
    frameSamples = 2048;
    if (s.monoToStereo) outChannels = 2;
  }
#endif
  // Capacity is counted in 16-bit samples over all channels, so stereo with SBR needs 4096;
  // layoutKnown and lastBlockBytes are only set once this check passes.
  if (static_cast<size_t>(frameSamples) * outChannels > capacity || out == nullptr)
    return DecodeResult::Error;
  // From the first good frame on, the layout is fixed and later blocks must match it.
  s.layoutKnown = true;
  s.outputChannels = outChannels;
  s.lastBlockBytes = blockBytes;
  s.Synthesize(elementCount);
#ifdef AAC_WITH_SBR
  if (s.sbrEnabled) {
    s.RunSbr(br, elementCount);
    const float* planes[kChannels];
    for (int c = 0; c < outChannels; ++c) planes[c] = s.sbrOut[c];
    InterleaveToPcm(planes, outChannels, frameSamples, out);
    samplesPerChannel = frameSamples;
    return DecodeResult::Ok;
  }
#endif
  // Without SBR the core signal is written directly, 1024 samples per channel.
  const float* planes[kChannels];
  for (int c = 0; c < channels; ++c) planes[c] = s.core[c];
  InterleaveToPcm(planes, channels, 1024, out);
  samplesPerChannel = 1024;
  return DecodeResult::Ok;
}

}  // namespace aac
