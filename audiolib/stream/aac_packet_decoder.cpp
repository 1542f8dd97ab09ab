#include "../aac/aac_decoder.h"
#include "packet_decoder.h"

namespace audiolib {
namespace {

class AacPacketDecoder : public PacketDecoder {
 public:
  bool init(const aac::AudioSpecificConfig& c) { return decoder_.Init(c); }
  // Raw data blocks carry no lengths: each ends where the decoder stopped
  // reading it.
  int decode(const uint8_t* data, size_t size, PacketBlocks blocks, int16_t* out) override {
    const size_t capacity = size_t(aac::Decoder::kMaxFrameSamples) * aac::Decoder::kMaxChannels;
    int total = 0;
    size_t pos = 0;
    for (int b = 0; b < blocks.count; ++b) {
      int samples = 0;
      if (pos >= size ||
          decoder_.DecodeFrame(data + pos, size - pos, out + size_t(total) * decoder_.outputChannels(), capacity,
                               samples) != aac::DecodeResult::Ok)
        return b == 0 ? -1 : total;
      total += samples;
      pos += decoder_.lastBlockBytes() + blocks.gap;
    }
    return total;
  }
  // The output format stays what the first frames established.
  void reset() override { decoder_.Reset(); }
  int rate() const override { return decoder_.outputRate(); }
  int channels() const override { return decoder_.outputChannels(); }
  int maxFrameSamples() const override { return aac::Decoder::kMaxFrameSamples; }
  // The first half of each frame's output overlaps the second half of the
  // previous frame's, windowed with that frame's shape: decoding one frame
  // before the target restores both.
  int preroll() const override { return 1; }

 private:
  aac::Decoder decoder_;
};

}  // namespace

std::unique_ptr<PacketDecoder> MakeAacDecoder(const AacStreamConfig& config, bool& unsupportedCodec) {
  unsupportedCodec = false;
  aac::AudioSpecificConfig asc;
  if (!config.audioSpecificConfig.empty()) {
    const std::vector<uint8_t>& a = config.audioSpecificConfig;
    if (!aac::ParseAudioSpecificConfig(a.data(), a.size(), asc)) {
      // Some muxers cut the config after its first two bytes even when a
      // flag announces more (a core coder delay); the core fields suffice.
      int objectType = a.size() >= 2 ? a[0] >> 3 : 0;
      int index = a.size() >= 2 ? (a[0] & 7) << 1 | a[1] >> 7 : 15;
      if (objectType != 2 || index > 12) {
        unsupportedCodec = true;
        return nullptr;
      }
      asc = aac::AudioSpecificConfig();
      asc.objectType = asc.coreObjectType = objectType;
      asc.samplingIndex = index;
      asc.sampleRate = aac::SampleRateOfIndex(index);
      asc.channelConfig = (a[1] >> 3) & 0xF;
      asc.frameLength = (a[1] & 4) ? 960 : 1024;
    }
  } else {
    asc.objectType = asc.coreObjectType = config.objectType;
    asc.samplingIndex = config.samplingIndex;
    asc.sampleRate = aac::SampleRateOfIndex(config.samplingIndex);
    asc.channelConfig = config.channelConfig;
  }
  auto d = std::make_unique<AacPacketDecoder>();
  if (!d->init(asc)) {
    unsupportedCodec = true;
    return nullptr;
  }
  return d;
}

}  // namespace audiolib
