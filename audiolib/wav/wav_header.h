// The 44-byte RIFF/WAVE header of our PCM output.
#pragma once
#include <array>
#include <cstdint>

using TWavHeader = std::array<uint8_t, 44>;

// Header for PCM with the given layout; both size fields hold 0 until
// PatchWavSizes fills them in.
TWavHeader MakeWavHeader(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample);

// A 32-bit size field: the value, or 0xFFFFFFFF when it does not fit (a
// reader then reads to the end of the file).
uint32_t WavSizeField(uint64_t value);

// The RIFF size (file size - 8) and data size (file size - 44) fields for
// a whole file of fileSize bytes, at offsets 4 and 40.
void PatchWavSizes(TWavHeader& header, uint64_t fileSize);
