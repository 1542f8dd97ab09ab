/*
 * Builds the 44-byte PCM WAV header at fixed offsets. The RIFF and data size fields stay zero
 * until PatchWavSizes writes them from the final file size.
 */
#include "wav_header.h"

#include <cstring>

void PutLE16(uint8_t* at, uint16_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}

void PutLE32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

TWavHeader MakeWavHeader(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample) {
  TWavHeader h{};
  const uint16_t blockAlign = uint16_t(channels * bitsPerSample / 8);
  std::memcpy(&h[0], "RIFF", 4);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  PutLE32(&h[16], 16);
  PutLE16(&h[20], 1);
  PutLE16(&h[22], channels);
  PutLE32(&h[24], sampleRate);
  // Byte rate example: stereo 16-bit at 44100 Hz gives blockAlign 4 and 176400 bytes per second.
  PutLE32(&h[28], uint32_t(blockAlign) * sampleRate);
  PutLE16(&h[32], blockAlign);
  PutLE16(&h[34], bitsPerSample);
  std::memcpy(&h[36], "data", 4);
  return h;
}

uint32_t WavSizeField(uint64_t value) { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(value); }

void PatchWavSizes(TWavHeader& header, uint64_t fileSize) {
  // A 1,000,044-byte file gives 1,000,036 and 1,000,000; a file shorter than the header gives 0.
  PutLE32(&header[4], WavSizeField(fileSize >= 8 ? fileSize - 8 : 0));
  PutLE32(&header[40], WavSizeField(fileSize >= 44 ? fileSize - 44 : 0));
}
