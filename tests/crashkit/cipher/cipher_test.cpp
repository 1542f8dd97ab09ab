// Blowfish against the published vectors and its block modes; Base64 per
// RFC 4648 and the decoder's stop rule.
#include "cipher/cipher.h"

#include <gtest/gtest.h>

#include <string>

namespace crashkit {
namespace {

std::string Hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string Reversed(std::string s) { return std::string(s.rbegin(), s.rend()); }

std::string Ecb(std::string data, const std::string& key, bool encipher, bool legacy = false) {
  EXPECT_TRUE(BlowfishBuffer(data.data(), data.size(), encipher, legacy, 0, 0, key));
  return data;
}

TEST(Blowfish, PublishedEcbVectors) {
  const struct { const char *key, *plain, *cipher; } vectors[] = {
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
      {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(Ecb(Hex(v.plain), Hex(v.key), true), Hex(v.cipher)) << v.key;
    EXPECT_EQ(Ecb(Hex(v.cipher), Hex(v.key), false), Hex(v.plain)) << v.key;
  }
}

TEST(Blowfish, OnlyWholeBlocksChange) {
  const std::string key = "secret";
  const std::string twelve = "ABCDEFGHIJKL";
  const std::string out = Ecb(twelve, key, true);
  EXPECT_EQ(out.substr(0, 8), Ecb("ABCDEFGH", key, true));
  EXPECT_EQ(out.substr(8), "IJKL");
  EXPECT_EQ(Ecb("ABCDEFG", key, true), "ABCDEFG");
  std::string data = "ABCDEFGH";
  EXPECT_FALSE(BlowfishBuffer(data.data(), data.size(), true, false, 0, 0, ""));  // no key, no change
  EXPECT_EQ(data, "ABCDEFGH");
}

TEST(Blowfish, LegacyOrderIsStandardOnReversedBlocks) {
  const std::string key = Hex("0123456789abcdef");
  for (const char* plain : {"0000000000000000", "0123456789abcdef", "fedcba9876543210"}) {
    const std::string block = Hex(plain);
    const std::string legacy = Ecb(block, key, true, true);
    EXPECT_EQ(legacy, Reversed(Ecb(Reversed(block), key, true))) << plain;
    std::string text = block + "tail";
    LegacyEncipherString(text, key);
    EXPECT_EQ(text, legacy + "tail");
    LegacyDecipherString(text, key);
    EXPECT_EQ(text, block + "tail");
  }
}

TEST(Blowfish, CounterModeStartsAtIvPlusOne) {
  // With the counter one below FEDCBA9876543210, the first block meets the
  // published CFB/OFB vector (both encipher the IV for their first block).
  const std::string key = Hex("0123456789abcdeff0e1d2c3b4a59687");
  std::string data = std::string("7654321 Now is the time for ") + '\0';
  const std::string plain = data;
  // Counter memory image FE DC BA 98 76 54 32 0F.
  ASSERT_TRUE(BlowfishBuffer(data.data(), data.size(), true, false, 0x98BADCFE, 0x0F325476, key));
  EXPECT_EQ(data.substr(0, 8), Hex("e73214a2822139ca"));
  // Later blocks use the following counters; the tail of 5 bytes stays.
  const std::string stream2 = Ecb(Hex("fedcba9876543211"), key, true);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(data[8 + i], static_cast<char>(plain[8 + i] ^ stream2[i]));
  EXPECT_EQ(data.substr(24), plain.substr(24));
  // Its own inverse.
  ASSERT_TRUE(BlowfishBuffer(data.data(), data.size(), false, false, 0x98BADCFE, 0x0F325476, key));
  EXPECT_EQ(data, plain);
}

TEST(Blowfish, CounterCarriesAcrossBytes) {
  const std::string key = "carry";
  std::string zeros(8, '\0');
  // Memory image 00 00 00 00 01 02 03 FF: incremented to ... 01 02 04 00.
  ASSERT_TRUE(BlowfishBuffer(zeros.data(), 8, true, false, 0, 0xFF030201, key));
  EXPECT_EQ(zeros, Ecb(Hex("0000000001020400"), key, true));
}

TEST(Blowfish, DecipherStringRemovesValidPaddingOnly) {
  const std::string key = "report password";
  const struct { std::string plain, expected; } cases[] = {
      {std::string("data") + "\x04\x04\x04\x04", "data"},
      {std::string("datax") + "\x04\x04\x04", std::string("datax") + "\x04\x04\x04"},  // mismatch
      {std::string("1234567") + "\x09", std::string("1234567") + "\x09"},
      {std::string("1234567") + "\x01", "1234567"},
      {std::string(8, '\x08') + "ABCDEFG" + "\x01", std::string(8, '\x08') + "ABCDEFG"},
      {std::string("abcdefgh") + std::string(8, '\x08'), "abcdefgh"},
      {std::string("abcdefg") + '\0', std::string("abcdefg") + '\0'},
  };
  for (const auto& c : cases) {
    std::string text = Ecb(c.plain, key, true);
    DecipherString(text, key, 0, 0);
    EXPECT_EQ(text, c.expected);
  }
  // Counter mode, and a short string that the cipher leaves alone.
  std::string text = "Secret!!" + std::string(2, '\x02');
  const std::string plain = text;
  BlowfishBuffer(text.data(), text.size(), true, false, 1, 2, key);
  EXPECT_NE(text, plain);
  DecipherString(text, key, 1, 2);
  EXPECT_EQ(text, "Secret!!");
  std::string shortText = std::string("ab") + "\x02\x02";
  DecipherString(shortText, key, 0, 0);
  EXPECT_EQ(shortText, "ab");
  std::string empty;
  DecipherString(empty, key, 0, 0);
  EXPECT_EQ(empty, "");
}

TEST(Base64, Rfc4648Vectors) {
  const struct { std::string plain, encoded; } vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(Base64EncodeString(v.plain), v.encoded);
    EXPECT_EQ(Base64DecodeString(v.encoded), v.plain);
  }
  const std::string long_(100, 'x');
  EXPECT_EQ(Base64EncodeString(long_).find('\n'), std::string::npos);  // no line breaks
  EXPECT_EQ(Base64EncodeString(long_).size(), 136u);
  EXPECT_EQ(Base64EncodeBuffer("abc", 0), "");
  EXPECT_EQ(Base64EncodeBuffer("abc", -1), "");
}

TEST(Base64, BadInputStopsDecoding) {
  const struct { std::string encoded, decoded; } cases[] = {
      {"Zm9vY", ""},                // not a multiple of 4
      {"Zm9v\nYmFy", ""},
      {"Zm9vYmFy\r\n==", std::string("foobar\0", 7)},  // a line break ends decoding
      {"Zm8=Zm9v", "fo"},             // nothing after the padding counts
      // A stop in the first or second place still gives one byte: zero for
      // an empty group, else the bits read so far.
      {"Zm9v====", std::string("foo\0", 4)},
      {"Zm9vZ===", "foo\x01"},
      {"Zm 9", "f"},                 // two characters hold one byte
  };
  for (const auto& c : cases) EXPECT_EQ(Base64DecodeString(c.encoded), c.decoded) << c.encoded;
  EXPECT_EQ(Base64DecodeBuffer(nullptr, 4), "");
}

}  // namespace
}  // namespace crashkit
