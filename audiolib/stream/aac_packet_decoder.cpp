#include "../aac/aac_decoder.h"
#include "packet_decoder.h"

namespace audiolib {
namespace {

class AacPacketDecoder : public PacketDecoder {
 public:
  bool init(const aac::AudioSpecificConfig& c) { return decoder_.Init(c); }
  int decode(const uint8_t* data, size_t size, int16_t* out) override {
    int samples = 0;
    size_t capacity = size_t(aac::Decoder::kMaxFrameSamples) * aac::Decoder::kMaxChannels;
    if (decoder_.DecodeFrame(data, size, out, capacity, samples) != aac::DecodeResult::Ok) return -1;
    return samples;
  }
  void reset() override { decoder_.Reset(); }
  int rate() const override { return decoder_.outputRate(); }
  int channels() const override { return decoder_.outputChannels(); }
  int maxFrameSamples() const override { return aac::Decoder::kMaxFrameSamples; }
  // The first half of each frame's output overlaps the previous frame.
  int preroll() const override { return 1; }

 private:
  aac::Decoder decoder_;
};

}  // namespace

std::unique_ptr<PacketDecoder> MakeAacDecoder(const AacStreamConfig& config, bool& unsupportedCodec) {
  unsupportedCodec = false;
  aac::AudioSpecificConfig asc;
  if (!config.audioSpecificConfig.empty()) {
    if (!aac::ParseAudioSpecificConfig(config.audioSpecificConfig.data(), config.audioSpecificConfig.size(), asc)) {
      unsupportedCodec = true;
      return nullptr;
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
