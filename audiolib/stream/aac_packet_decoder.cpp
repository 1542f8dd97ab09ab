#include "../aac/aac_decoder.h"
#include "packet_decoder.h"

namespace audiolib {
namespace {

class AacPacketDecoder : public PacketDecoder {
 public:
  bool init(const aac::AudioSpecificConfig& c) {
    config_ = c;
    return decoder_->Init(c);
  }
  int decode(const uint8_t* data, size_t size, int16_t* out) override {
    int samples = 0;
    size_t capacity = size_t(aac::Decoder::kMaxFrameSamples) * aac::Decoder::kMaxChannels;
    if (decoder_->DecodeFrame(data, size, out, capacity, samples) != aac::DecodeResult::Ok) return -1;
    return samples;
  }
  // A fresh decoder rather than Decoder::Reset(): after a seek the output
  // must equal that of decoding from the start, bit for bit, and a new
  // decoder carries nothing over. The output format stays what the first
  // frames established (implicit SBR is found again on the next frame).
  void reset() override {
    auto fresh = std::make_unique<aac::Decoder>();
    if (fresh->Init(config_)) decoder_ = std::move(fresh);
  }
  int rate() const override { return decoder_->outputRate(); }
  int channels() const override { return decoder_->outputChannels(); }
  int maxFrameSamples() const override { return aac::Decoder::kMaxFrameSamples; }
  // The first half of each frame's output overlaps the previous frame.
  int preroll() const override { return 1; }

 private:
  std::unique_ptr<aac::Decoder> decoder_ = std::make_unique<aac::Decoder>();
  aac::AudioSpecificConfig config_;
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
