/*
 * Implements the Blowfish block cipher on 8-byte blocks and the string helpers built on it.
 * BlowfishKey derives the P-array and S-boxes from a password and runs the 16 rounds in either
 * direction. BlowfishBuffer builds a key on each call and walks the buffer block by block, either
 * as ECB in standard or legacy byte order or as a counter-mode keystream XORed in. DecipherString
 * adds padding removal after deciphering.
 */
#include <cstring>

#include "blowfish_tables.h"
#include "cipher.h"

namespace crashkit {
namespace {

struct BlowfishKey {
  uint32_t p[18];
  uint32_t s[4][256];

  // Round function: the four bytes of x, high to low, index the four boxes, and the outputs are
  // combined by add, XOR, add, modulo 2^32.
  uint32_t F(uint32_t x) const {
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xFF]) ^ s[2][(x >> 8) & 0xFF]) + s[3][x & 0xFF];
  }

  void Encipher(uint32_t& left, uint32_t& right) const { Run(left, right, false); }
  void Decipher(uint32_t& left, uint32_t& right) const { Run(left, right, true); }

  // Deciphering is the same network with the subkeys reversed: round i uses p[17 - i], and the
  // output whitening uses p[1] and p[0] instead of p[16] and p[17].
  void Run(uint32_t& left, uint32_t& right, bool reverse) const {
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; ++i) {
      l ^= p[reverse ? 17 - i : i];
      r ^= F(l);
      const uint32_t t = l;
      l = r;
      r = t;
    }
    // Undoes the swap made at the end of the sixteenth round.
    const uint32_t t = l;
    l = r;
    r = t;
    r ^= p[reverse ? 1 : 16];
    l ^= p[reverse ? 0 : 17];
    left = l;
    right = r;
  }

  explicit BlowfishKey(const std::string& password) {
    std::memcpy(p, detail::kBlowfishInitialP, sizeof p);
    std::memcpy(s, detail::kBlowfishInitialS, sizeof s);
    const size_t n = password.size();
    size_t k = 0;
    for (uint32_t& word : p) {
      uint32_t key = 0;
      // Password bytes repeat cyclically, big-endian into 32-bit words; n is never 0 because
      // BlowfishBuffer rejects an empty password first. With "abc", the first word comes from
      // "abca" and the second from "bcab".
      for (int b = 0; b < 4; ++b) key = (key << 8) | static_cast<uint8_t>(password[k++ % n]);
      word ^= key;
    }
    // Starting from an all-zero block, each encipherment uses the tables as changed so far, and
    // its output replaces the next two entries: 9 blocks for P, 512 for the boxes.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
      Encipher(l, r);
      p[i] = l;
      p[i + 1] = r;
    }
    for (auto& box : s)
      for (int i = 0; i < 256; i += 2) {
        Encipher(l, r);
        box[i] = l;
        box[i + 1] = r;
      }
  }
};

uint32_t LoadBig(const uint8_t* b) { return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]; }
void StoreBig(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint32_t LoadLittle(const uint8_t* b) {
  return uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
}
void StoreLittle(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Adds 1 with byte 7 as the least significant byte, carrying toward byte 0.
void IncrementCounter(uint8_t counter[8]) {
  for (int i = 7; i >= 0; --i)
    if (++counter[i] != 0) break;
}

}  // namespace

bool BlowfishBuffer(void* buffer, size_t length, bool encipher, bool legacy, uint32_t ivFirst, uint32_t ivSecond,
                    const std::string& password) {
  if (password.empty()) return false;
  // Fewer than 8 bytes hold no whole block, so nothing changes and the call still reports success.
  if (length < 8) return true;
  const BlowfishKey key(password);
  auto* block = static_cast<uint8_t*>(buffer);
  const size_t blocks = length / 8;

  if (ivFirst != 0 || ivSecond != 0) {
    uint8_t counter[8];
    // IV 1, 0 gives counter bytes 01 00 00 00 00 00 00 00, which the first increment turns into 01
    // 00 00 00 00 00 00 01.
    StoreLittle(counter, ivFirst);
    StoreLittle(counter + 4, ivSecond);
    for (size_t b = 0; b < blocks; ++b, block += 8) {
      IncrementCounter(counter);
      uint32_t l = LoadBig(counter), r = LoadBig(counter + 4);
      key.Encipher(l, r);
      uint8_t stream[8];
      StoreBig(stream, l);
      StoreBig(stream + 4, r);
      // Only the keystream depends on the key, so the same XOR enciphers and deciphers; the
      // encipher flag is not read on this path.
      for (int i = 0; i < 8; ++i) block[i] ^= stream[i];
    }
    return true;
  }

  for (size_t b = 0; b < blocks; ++b, block += 8) {
    // Legacy order takes bytes 4..7 as the left word and 0..3 as the right, each little-endian,
    // and stores them back the same way.
    uint32_t l = legacy ? LoadLittle(block + 4) : LoadBig(block);
    uint32_t r = legacy ? LoadLittle(block) : LoadBig(block + 4);
    if (encipher)
      key.Encipher(l, r);
    else
      key.Decipher(l, r);
    if (legacy) {
      StoreLittle(block + 4, l);
      StoreLittle(block, r);
    } else {
      StoreBig(block, l);
      StoreBig(block + 4, r);
    }
  }
  return true;
}

void DecipherString(std::string& text, const std::string& password, uint32_t ivFirst, uint32_t ivSecond) {
  if (text.empty()) return;
  const bool counterMode = ivFirst != 0 || ivSecond != 0;
  // In ECB the false flag deciphers; counter mode ignores it. An empty password leaves the text,
  // padding included, as it is.
  if (!BlowfishBuffer(text.data(), text.size(), counterMode, false, ivFirst, ivSecond, password)) return;
  const size_t length = text.size();
  const uint8_t n = static_cast<uint8_t>(text.back());
  if (n == 1) {
    text.pop_back();
  } else if (n >= 2 && n <= 8 && length >= n) {
    for (size_t i = length - n; i < length - 1; ++i)
      if (static_cast<uint8_t>(text[i]) != n) return;
    text.resize(length - n);
  }
}

void LegacyEncipherString(std::string& text, const std::string& password) {
  BlowfishBuffer(text.data(), text.size(), true, true, 0, 0, password);
}

void LegacyDecipherString(std::string& text, const std::string& password) {
  BlowfishBuffer(text.data(), text.size(), false, true, 0, 0, password);
}

}  // namespace crashkit
