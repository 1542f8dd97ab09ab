// Apple Lossless decoder: one packet (frame) in, interleaved 16-bit PCM out
// in WAV channel order. Sources of 20, 24 and 32 bits keep their top 16 bits.
// The caller owns the state; buffers are sized once, at Init.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace alac {

// The 24-byte configuration ("magic cookie") stored with the track.
struct Config {
  uint32_t frameLength = 0;  // samples per channel in a full frame
  int bitDepth = 0;          // 16, 20, 24 or 32
  int pb = 0, mb = 0, kb = 0;  // Rice coder tuning
  int channels = 0;          // 1..8
  uint32_t sampleRate = 0;
};

// False for a short cookie or values no decoder can honour (frame length 0
// or beyond kMaxFrameLength, unknown bit depth, 0 or more than 8 channels,
// a sample rate of 0 or above kMaxSampleRate).
bool ParseConfig(const uint8_t* data, size_t size, Config& out);

constexpr uint32_t kMaxFrameLength = 1u << 18;
// Apple Lossless takes any whole sample rate from 1 Hz to 384 kHz.
constexpr uint32_t kMaxSampleRate = 384000;

struct Decoder {
  Config config;
  std::vector<int32_t> predictor, mixU, mixV;
  std::vector<uint16_t> shiftBits;  // low bits split off before prediction, two per sample pair
  std::vector<uint8_t> padded;      // packet copy with zero bytes behind it

  bool Init(const Config& c);
  // Decodes one packet into `out` (room for frameLength * channels samples).
  // Returns the samples per channel written, or -1 for a damaged packet.
  int Decode(const uint8_t* data, size_t size, int16_t* out);
};

}  // namespace alac
