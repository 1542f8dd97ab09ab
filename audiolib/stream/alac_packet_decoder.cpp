/*
 * Adapts the ALAC decoder to PacketDecoder. The factory parses the cookie into a config and builds
 * the decoder from it. Rate, channels and frame length all come from that config, and no state
 * needs clearing between packets.
 */
#include "../alac/alac_decoder.h"
#include "packet_decoder.h"

namespace audiolib {
namespace {

class AlacPacketDecoder : public PacketDecoder {
 public:
  explicit AlacPacketDecoder(const alac::Config& c) { decoder_.Init(c); }
  // Each packet holds one ALAC frame, so the block layout is ignored.
  int decode(const uint8_t* data, size_t size, PacketBlocks, int16_t* out) override {
    return decoder_.Decode(data, size, out);
  }
  void reset() override {}
  int rate() const override { return int(decoder_.config.sampleRate); }
  int channels() const override { return decoder_.config.channels; }
  int maxFrameSamples() const override { return int(decoder_.config.frameLength); }
  int preroll() const override { return 0; }

 private:
  alac::Decoder decoder_;
};

}  // namespace

std::unique_ptr<PacketDecoder> MakeAlacDecoder(const std::vector<uint8_t>& cookie) {
  alac::Config c;
  if (!alac::ParseConfig(cookie.data(), cookie.size(), c)) return nullptr;
  return std::make_unique<AlacPacketDecoder>(c);
}

}  // namespace audiolib
