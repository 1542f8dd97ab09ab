// The 44-byte RIFF/WAVE header of 16-bit PCM, for WAV files and for the
// WAV stream an encoder reads, and the little-endian writers it is made with.
#pragma once
#include <array>
#include <cstdint>

using TWavHeader = std::array<uint8_t, 44>;

void PutLE16(uint8_t* at, uint16_t v);
void PutLE32(uint8_t* at, uint32_t v);

// Header for PCM with the given layout; both size fields hold 0 until
// PatchWavSizes fills them in.
TWavHeader MakeWavHeader(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample);

// A 32-bit size field: the value, or 0xFFFFFFFF when it does not fit (a
// reader then reads to the end of the file).
uint32_t WavSizeField(uint64_t value);

// The RIFF size (file size - 8) and data size (file size - 44) fields for
// a whole file of fileSize bytes, at offsets 4 and 40.
void PatchWavSizes(TWavHeader& header, uint64_t fileSize);
