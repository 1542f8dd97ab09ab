/*
 * Converts bytes to and from standard Base64 text with "=" padding. Encoding packs three bytes at
 * a time into a 24-bit value and emits four alphabet characters, padding a short last group.
 * Decoding maps each character back to six bits through SextetOf, packs four of them into three
 * bytes, and stops at the first character outside the alphabet. The string forms pass the string's
 * bytes and length to the buffer forms.
 */
#include "cipher.h"

namespace crashkit {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet: the character's index there, or -1 for anything else, including the "="
// padding and line breaks.
int SextetOf(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64EncodeBuffer(const void* data, int length) {
  if (!data || length <= 0) return {};
  const auto* in = static_cast<const uint8_t*>(data);
  std::string out;
  // Four characters per started group of three bytes, so 4 input bytes give 8 characters.
  out.reserve(4 * ((static_cast<size_t>(length) + 2) / 3));
  for (int i = 0; i < length; i += 3) {
    const int rest = length - i;
    // Missing bytes of a short last group count as zero: for the single byte "M" (0x4D), v is
    // 0x4D0000, which gives indices 19 and 16 and the output "TQ==".
    const uint32_t v = uint32_t{in[i]} << 16 | (rest > 1 ? uint32_t{in[i + 1]} << 8 : 0) | (rest > 2 ? in[i + 2] : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out += rest > 2 ? kAlphabet[v & 63] : '=';
  }
  return out;
}

std::string Base64EncodeString(const std::string& data) {
  return Base64EncodeBuffer(data.data(), static_cast<int>(data.size()));
}

std::string Base64DecodeBuffer(const void* data, int length) {
  // Null, empty or partial-group input gives an empty string before any character is read.
  if (!data || length < 1 || length % 4 != 0) return {};
  const auto* in = static_cast<const uint8_t*>(data);
  std::string out;
  out.reserve(length / 4 * 3);
  for (int group = 0; group < length; group += 4) {
    uint32_t value = 0;
    for (int place = 0; place < 4; ++place) {
      const int sextet = SextetOf(in[group + place]);
      // Example: for "QQ==", value is 16<<6|16 = 1040 when "=" is met at place 2, and
      // (1040<<6)>>10 = 65, the byte "A".
      if (sextet < 0) {
        // The stop character ends decoding. Three characters hold two
        // bytes; in an earlier place the group still gives one byte, the
        // first of what was read (a zero byte for an empty group).
        if (place < 3) out += static_cast<char>((value << 6) >> 10);
        // Three sextets give 18 bits; shifting down by 10 and by 2 yields the top two bytes.
        if (place == 3) {
          out += static_cast<char>(value >> 10);
          out += static_cast<char>(value >> 2);
        }
        return out;
      }
      value = value << 6 | static_cast<uint32_t>(sextet);
    }
    // A full group gives three bytes, high to low; each cast keeps the low 8 bits of its shift.
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
  }
  return out;
}

std::string Base64DecodeString(const std::string& data) {
  return Base64DecodeBuffer(data.data(), static_cast<int>(data.size()));
}

}  // namespace crashkit
