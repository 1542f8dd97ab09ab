/*
 * Checks ParseAudioSpecificConfig against a table of hex-encoded configs, and ParseAdtsHeader with
 * ConfigOfAdts against hand-built headers, including ones it must reject.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adts_header.h"
#include "audio_config.h"

namespace {

// Reads two hex digits per byte and ignores an odd trailing digit; std::stoi throws on a non-hex
// pair.
std::vector<uint8_t> Hex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(std::stoi(s.substr(i, 2), nullptr, 16));
  return out;
}

struct AscCase {
  const char* hex;
  bool ok;
  int objectType, coreObjectType, sampleRate, channelConfig, frameLength;
  bool sbr, ps;
  int extensionRate;
  // Defaults to 0, so only rows with a program config need to give it.
  int programChannels = 0;
};

TEST(AudioSpecificConfig, ParsesCoreAndSbrSignalling) {
  const AscCase cases[] = {
      {"1210", true, 2, 2, 44100, 2, 1024, false, false, 0},
      {"1188", true, 2, 2, 48000, 1, 1024, false, false, 0},
      {"1214", true, 2, 2, 44100, 2, 960, false, false, 0},
      {"2d0b8800", true, 5, 2, 11025, 1, 1024, true, false, 22050},
      {"ed0b8800", true, 29, 2, 11025, 1, 1024, true, true, 22050},
      {"138856e5a54800", true, 2, 2, 22050, 1, 1024, true, false, 44100},
      // Channel configuration 0 with a program config: C, L/R, back L/R, LFE.
      {"118004c8050001088000", true, 2, 2, 48000, 0, 1024, false, false, 0, 6},
      // Explicit rate through index 15.
      {"17801f4008", true, 2, 2, 16000, 1, 1024, false, false, 0},
      {"12", false, 0, 0, 0, 0, 0, false, false, 0},         // truncated
      {"1688", false, 0, 0, 0, 0, 0, false, false, 0},       // reserved sampling index 13
      {"f9484000", false, 0, 0, 0, 0, 0, false, false, 0},   // USAC (42)
  };
  for (const AscCase& c : cases) {
    SCOPED_TRACE(c.hex);
    std::vector<uint8_t> bytes = Hex(c.hex);
    aac::AudioSpecificConfig asc;
    // For a row expected to fail, only the return value is checked; its zero fields are never
    // compared.
    ASSERT_EQ(aac::ParseAudioSpecificConfig(bytes.data(), bytes.size(), asc), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(asc.objectType, c.objectType);
    EXPECT_EQ(asc.coreObjectType, c.coreObjectType);
    EXPECT_EQ(asc.sampleRate, c.sampleRate);
    EXPECT_EQ(asc.channelConfig, c.channelConfig);
    EXPECT_EQ(asc.frameLength, c.frameLength);
    EXPECT_EQ(asc.sbrPresent, c.sbr);
    EXPECT_EQ(asc.psPresent, c.ps);
    EXPECT_EQ(asc.extensionSampleRate, c.extensionRate);
    EXPECT_EQ(asc.programChannels, c.programChannels);
  }
}

// The same AdtsHeader is reused, so each group of checks relies on the latest successful parse
// having overwritten every field it reads.
TEST(AdtsHeader, ParsesFieldsAndRejectsBadHeaders) {
  // MPEG-4, no CRC, LC, 44.1 kHz, stereo, 371-byte frame, one block.
  std::vector<uint8_t> h = Hex("fff15080"  "2e7ffc");
  aac::AdtsHeader a;
  ASSERT_TRUE(aac::ParseAdtsHeader(h.data(), h.size(), a));
  EXPECT_FALSE(a.mpeg2);
  EXPECT_FALSE(a.hasCrc);
  EXPECT_EQ(a.profile, 1);
  EXPECT_EQ(a.samplingIndex, 4);
  EXPECT_EQ(a.channelConfig, 2);
  EXPECT_EQ(a.frameLength, 371);
  EXPECT_EQ(a.headerLength, 7);
  EXPECT_EQ(a.rawBlocks, 1);
  // The header's profile 1 becomes object type 2, and sampling index 4 becomes 44100.
  aac::AudioSpecificConfig asc = aac::ConfigOfAdts(a);
  EXPECT_EQ(asc.objectType, 2);
  EXPECT_EQ(asc.sampleRate, 44100);
  EXPECT_EQ(asc.channelConfig, 2);

  // MPEG-2 with CRC: nine header bytes.
  std::vector<uint8_t> crc = Hex("fff850802e7ffc0000");
  ASSERT_TRUE(aac::ParseAdtsHeader(crc.data(), crc.size(), a));
  EXPECT_TRUE(a.mpeg2);
  EXPECT_TRUE(a.hasCrc);
  EXPECT_EQ(a.headerLength, 9);
  // Three blocks with CRC: the positions of two more blocks, then the CRC.
  std::vector<uint8_t> three = Hex("fff850802e7ffe");
  ASSERT_TRUE(aac::ParseAdtsHeader(three.data(), three.size(), a));
  EXPECT_EQ(a.rawBlocks, 3);
  // 13 bytes are the 7 fixed bytes, plus two bytes for each of the two extra block positions, plus
  // two CRC bytes.
  EXPECT_EQ(a.headerLength, 13);

  const char* bad[] = {
      "fef15080" "2e7ffc",  // no sync
      "fff17c80" "2e7ffc",  // sampling index 15
      "fff35080" "2e7ffc",  // layer 1
      "fff15080" "00dffc",  // frame shorter than its header
  };
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    std::vector<uint8_t> bytes = Hex(b);
    EXPECT_FALSE(aac::ParseAdtsHeader(bytes.data(), bytes.size(), a));
  }
  // Six bytes are fewer than the seven a header needs, so parsing must fail even though the bytes
  // are valid.
  EXPECT_FALSE(aac::ParseAdtsHeader(h.data(), 6, a));
}

}  // namespace
