// Test helpers: ADTS streams split into frames, decoded with ours and with
// the host's ffmpeg as the reference.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "aac_decoder.h"
#include "adts_header.h"

namespace aactest {

struct AdtsFrame {
  aac::AdtsHeader header;
  const uint8_t* payload;  // raw data block
  size_t size;
};

// Frames of an ADTS stream: an ID3v2 tag in front is skipped, the first
// frame is the first sync whose successor also syncs, an incomplete last
// frame is dropped.
std::vector<AdtsFrame> SplitAdts(const std::string& bytes);

struct Decoded {
  bool initOk = false;
  int rate = 0;
  int channels = 0;
  int errors = 0;
  std::vector<int16_t> pcm;  // interleaved
};

Decoded DecodeWithOurs(const std::vector<AdtsFrame>& frames);

// ffmpeg (native) from its standard input; empty when it did not run.
std::string EncodeWithFfmpeg(const std::string& lavfiSource, const std::vector<std::string>& options);
std::vector<int16_t> DecodeWithFfmpeg(const std::string& adts);

struct Comparison {
  bool aligned = false;
  size_t skippedFrames = 0;  // whole frames the reference left out in front
  int maxDiff = 0;
  size_t ourSamples = 0, refSamples = 0;
};

// Aligns the reference (which may leave out up to two leading frames) and
// reports the largest sample difference.
Comparison Compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref, int channels);

}  // namespace aactest
