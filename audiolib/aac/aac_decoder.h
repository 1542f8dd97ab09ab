// AAC decoder: one access unit (raw_data_block) in, 16-bit PCM out.
// The caller owns the state; nothing here allocates per frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio_config.h"

namespace aac {

struct DecoderState;  // defined with the decoder

enum class DecodeResult { Ok, Error, Unsupported };

class Decoder {
 public:
  Decoder();
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Prepares for a stream. False (and nothing decodes) for an object type
  // other than AAC-LC or an HE-AAC with an LC core.
  bool Init(const AudioSpecificConfig& config);

  // Decodes one access unit into `out` (interleaved, WAV channel order,
  // room for `capacity` samples in all). `samplesPerChannel` receives the
  // count written per channel (1024, or 2048 once SBR doubles the rate).
  DecodeResult DecodeFrame(const uint8_t* data, size_t size, int16_t* out, size_t capacity,
                           int& samplesPerChannel);

  // Bytes of `data` the last successful DecodeFrame read: its raw data block
  // up to the end element, byte-aligned. An ADTS frame holding several
  // blocks without positions continues there.
  size_t lastBlockBytes() const;

  // Forgets everything carried from one frame to the next (overlap, window
  // shape, spectral band replication state), after a seek; the output
  // format stays. Decoding the frame before the target first makes the
  // target decode exactly as it does from the start (the substituted
  // noise is seeded from each block itself). A frame that fails to decode
  // forgets the overlap as well, so the frames after it decode the same
  // with or without a seek.
  void Reset();

  // Output format; may change after the first frame when SBR or PS is found
  // implicitly. outputChannels() counts output channels (PS makes mono stereo);
  // for channel configuration 0 it is the config's program config count, or
  // what the first frame holds.
  int outputRate() const;
  int outputChannels() const;
  // Largest samples per channel one frame can produce (for buffer sizing).
  static constexpr int kMaxFrameSamples = 2048;
  static constexpr int kMaxChannels = 8;

 private:
  std::unique_ptr<DecoderState> state_;
};

}  // namespace aac
