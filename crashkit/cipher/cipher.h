// Blowfish cipher (three block modes) and Base64.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace crashkit {

// Transforms the buffer in place; only whole 8-byte blocks are touched (a
// tail of up to 7 bytes stays as it is). The mode:
//   IV zero, legacy false: plain Blowfish ECB, halves big-endian;
//   IV zero, legacy true:  ECB with each half read as a little-endian word,
//                          the left half from bytes 4..7;
//   IV not zero: counter mode (its own inverse); the counter block starts as
//                the IV's memory image and is incremented before each block.
// Every call runs the key schedule afresh. An empty password would give no
// key at all: the buffer is left alone and the result is false.
bool BlowfishBuffer(void* buffer, size_t length, bool encipher, bool legacy, uint32_t ivFirst, uint32_t ivSecond,
                    const std::string& password);

// Deciphers in place (counter mode when the IV is not zero, else ECB) and
// removes block padding (a last byte n of 2..8 preceded by n-1 more bytes n;
// a last byte 1 alone).
void DecipherString(std::string& text, const std::string& password, uint32_t ivFirst, uint32_t ivSecond);
// Legacy-order ECB without IV and without padding.
void LegacyEncipherString(std::string& text, const std::string& password);
void LegacyDecipherString(std::string& text, const std::string& password);

// RFC 4648 Base64 with "=" padding and no line breaks.
std::string Base64EncodeBuffer(const void* data, int length);
std::string Base64EncodeString(const std::string& data);
// Decodes groups of four characters. An input whose length is not a positive
// multiple of 4 gives an empty result; the first character outside the
// alphabet (normally the "=" padding) ends decoding, keeping the whole bytes
// its group had gathered.
std::string Base64DecodeBuffer(const void* data, int length);
std::string Base64DecodeString(const std::string& data);

}  // namespace crashkit
