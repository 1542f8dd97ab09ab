// What the PCM stream needs from a codec: packets in, 16-bit interleaved
// samples in WAV channel order out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "../io/packets.h"

namespace audiolib {

class PacketDecoder {
 public:
  virtual ~PacketDecoder() = default;
  // Samples per channel written to `out` (room for maxFrameSamples() *
  // blocks.count * channels() samples), or -1 when the packet cannot be
  // decoded. A unit that fails ends the packet: the samples before it count.
  virtual int decode(const uint8_t* data, size_t size, PacketBlocks blocks, int16_t* out) = 0;
  // Forgets state carried between packets (after a seek).
  virtual void reset() = 0;
  virtual int rate() const = 0;
  virtual int channels() const = 0;
  virtual int maxFrameSamples() const = 0;
  // Packets to decode and drop before a seek target so that its output
  // equals that of decoding from the start.
  virtual int preroll() const = 0;
};

// ALAC from its cookie; null when the cookie is unusable.
std::unique_ptr<PacketDecoder> MakeAlacDecoder(const std::vector<uint8_t>& cookie);

struct AacStreamConfig {
  std::vector<uint8_t> audioSpecificConfig;  // from MP4
  // From an ADTS header when there is no AudioSpecificConfig.
  int objectType = 0, samplingIndex = 0, channelConfig = 0;
};
// Null when AAC decoding is not built in or the configuration is not one it
// decodes (unsupportedCodec tells the two kinds of failure apart).
std::unique_ptr<PacketDecoder> MakeAacDecoder(const AacStreamConfig& config, bool& unsupportedCodec);

}  // namespace audiolib
