// Spectral band replication (HE-AAC) and parametric stereo (HE-AAC v2) for
// one AAC channel element.
//
// The AAC core hands over every EXT_SBR_DATA / EXT_SBR_DATA_CRC fill payload
// of the element and then calls Process() once per frame with its 1024
// time-domain samples per channel. Process() always writes 2048 samples per
// output channel: until a valid SBR header has been seen (or after bad SBR
// data) the core is only upsampled by the QMF banks, so the output rate never
// changes mid-stream.
//
// Sample scale: input and output floats use the core decoder's scale before
// 16-bit conversion, full scale = +-32768. The envelope energies in the
// bitstream are calibrated for that scale.
//
// The state is caller-owned: an SbrDecoder holds everything (about 150 KB),
// allocates once in its constructor and never during decoding.
#pragma once
#include <cstddef>
#include <memory>

#include "../bit_reader.h"

namespace aac::sbr {

struct SbrElementState;  // sbr_state.h

// Syntactic element the payload belongs to (the core's element ids).
enum class SbrElementType { Sce = 0, Cpe = 1 };

class SbrDecoder {
 public:
  static constexpr int kCoreSamples = 1024;
  static constexpr int kOutputSamples = 2048;
  // Output samples by which the output lags the core (counted at the output
  // rate): the filter banks plus the look-ahead of the high band grid.
  static constexpr int kDelay = 962;

  SbrDecoder();
  ~SbrDecoder();
  SbrDecoder(const SbrDecoder&) = delete;
  SbrDecoder& operator=(const SbrDecoder&) = delete;

  // Prepares for one element. `coreRate` is the AAC core rate,
  // `outputRate` must be twice that (single-rate SBR is not supported:
  // false). `channels` is 1 for an SCE, 2 for a CPE. `allowPs` lets a mono
  // element carry parametric stereo (HE-AAC v2, or implicit signalling).
  bool Init(int coreRate, int outputRate, int channels, bool allowPs);

  // Parses one fill payload: `br` is positioned just after the 4-bit
  // extension type, `payloadBits` bits belong to the payload (the reader is
  // left at its end whatever happens). `crc` is true for EXT_SBR_DATA_CRC;
  // its check bits are skipped, not verified.
  // False on bad data or before the first header: the next Process() then
  // upsamples the core only. A header with impossible band tables is
  // dropped until a valid one arrives.
  bool ParsePayload(BitReader& br, size_t payloadBits, SbrElementType type, bool crc);

  // One frame: `core[ch]` holds 1024 samples for each of the element's
  // channels, `out[ch]` receives 2048 samples for each of outputChannels().
  // `core` and `out` must not overlap.
  void Process(const float* const* core, float* const* out);

  // Forgets filter-bank and envelope history, after a seek. The last header
  // stays valid.
  void Reset();

  // True once an SBR header has been accepted.
  bool active() const;
  // True once parametric stereo data has been read in a mono element; from
  // then on outputChannels() is 2 and the stereo image is rebuilt from it.
  bool psActive() const;
  int outputChannels() const;

 private:
  std::unique_ptr<SbrElementState> state_;
};

}  // namespace aac::sbr
