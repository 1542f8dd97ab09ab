// ALAC decoding against ffmpeg's: generated signals of every shape the
// encoder treats differently, and the real-world files. Lossless means the
// same samples, bit for bit.
#include <gtest/gtest.h>

#include "alac/alac_decoder.h"
#include "fixtures.h"

using namespace audiotest;

namespace {

// `source` is an ffmpeg lavfi filter description. `options` are extra encoder arguments placed
// ahead of the ALAC codec choice.
struct AlacCase {
  const wchar_t* name;
  const char* source;
  std::vector<std::string> options;
};

class AlacGenerated : public ::testing::TestWithParam<AlacCase> {};

// Tolerance 0 in FirstDifference: a lossless decode must equal ffmpeg's PCM byte for byte, and the
// announced length must match before any decoding.
TEST_P(AlacGenerated, DecodesExactlyLikeFfmpeg) {
  const AlacCase& c = GetParam();
  testsupport::TempDir dir;
  std::vector<std::string> options = c.options;
  // The codec arguments come last, so a case's options cannot change the codec.
  options.insert(options.end(), {"-c:a", "alac"});
  std::wstring file = MakeFile(dir, c.name, c.source, options);
  ASSERT_FALSE(file.empty()) << "ffmpeg could not make the fixture";
  std::string expected = FfmpegPcm(file);
  ASSERT_FALSE(expected.empty());
  // Compared below as "rate,channels" against the stream's info.
  const std::string format = FfprobeFormat(file);

  HSTREAM h = OpenDecode(BASS_ALAC_StreamCreateFile, file);
  ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
  BASS_CHANNELINFO info;
  ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
  EXPECT_EQ(format, std::to_string(info.freq) + "," + std::to_string(info.chans));
  EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), expected.size());
  std::string ours = PullAll(h);
  EXPECT_EQ(ours.size(), expected.size());
  EXPECT_EQ(FirstDifference(ours, expected, 0), -1);

  // Seeking lands on the same bytes as decoding from the start.
  EXPECT_EQ(SeekMismatches(h, ours), "");
  BASS_StreamFree(h);
}

// The cases cover mono and stereo; rates from 6 kHz to 96 kHz; silence; isolated clicks; 32-bit
// planar input; 5.1; 10 ms of audio; and an odd length. Tests are named by their index.
INSTANTIATE_TEST_SUITE_P(
    Signals, AlacGenerated,
    ::testing::Values(
        AlacCase{L"sine44m.m4a", "sine=frequency=440:duration=1.3:sample_rate=44100", {}},
        AlacCase{L"noise48s.m4a", "anoisesrc=duration=1.1:sample_rate=48000:amplitude=0.8,aformat=channel_layouts=stereo", {}},
        AlacCase{L"sweep8k.m4a", "aevalsrc=0.7*sin(2*PI*(50+1500*t)*t):d=2:s=8000", {}},
        AlacCase{L"sweep6k.m4a", "aevalsrc=0.7*sin(2*PI*(50+1000*t)*t):d=1.5:s=6000", {}},
        AlacCase{L"silence96.m4a", "anullsrc=r=96000:cl=stereo:d=0.7", {}},
        AlacCase{L"clicks22.m4a", "aevalsrc=if(lt(mod(t\\,0.25)\\,0.002)\\,0.99\\,0.01*sin(900*t)):d=1.5:s=22050", {}},
        AlacCase{L"noise24bit.m4a", "anoisesrc=duration=0.8:sample_rate=44100:amplitude=0.5,aformat=channel_layouts=stereo", {"-sample_fmt", "s32p"}},
        AlacCase{L"surround51.m4a", "sine=frequency=300:duration=0.6,aformat=channel_layouts=5.1", {}},
        AlacCase{L"short.m4a", "sine=frequency=1000:duration=0.01", {}},
        // A length that is no whole number of milliseconds (the edit list's unit).
        AlacCase{L"odd.m4a", "sine=frequency=1000:duration=1.23456:sample_rate=44100", {}}),
    [](const ::testing::TestParamInfo<AlacCase>& info) { return std::to_string(info.index); });

TEST(AlacRealWorld, SharedFilesDecodeExactlyLikeFfmpeg) {
  TONWICK_REQUIRE_SHARED_AUDIO(dir);
  for (const wchar_t* name : {L"alac_16bit_44k_stereo_qaac-coreaudio.m4a", L"alac_16bit_44k_stereo_itunes10.m4a",
                              L"alac_16bit_8k_stereo.m4a"}) {
    std::wstring file = dir + L"\\" + name;
    std::string expected = FfmpegPcm(file);
    HSTREAM h = OpenDecode(BASS_ALAC_StreamCreateFile, file);
    ASSERT_NE(h, 0u) << testsupport::Utf8(name) << " error " << BASS_ErrorGetCode();
    std::string ours = PullAll(h);
    EXPECT_EQ(ours.size(), expected.size()) << testsupport::Utf8(name);
    EXPECT_EQ(FirstDifference(ours, expected, 0), -1) << testsupport::Utf8(name);
    EXPECT_EQ(SeekMismatches(h, ours), "") << testsupport::Utf8(name);
    BASS_StreamFree(h);
  }
}

}  // namespace

namespace {

// MSB-first bit writer for hand-made frames.
struct BitWriter {
  // `bits` counts every bit written, so bits % 8 is the next free position in the last byte.
  std::vector<uint8_t> bytes;
  size_t bits = 0;
  // Writes the low n bits of value, most significant first. A zero byte is appended at each byte
  // boundary before its bits are set. For example, put(0b101, 3) on an empty writer gives 0xA0
  // with bits = 3.
  void put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bits % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
      ++bits;
    }
  }
};

// Any whole rate from 1 Hz to 384 kHz is a rate of the format.
TEST(AlacConfig, TakesEveryRateOfTheFormat) {
  // Both edges of the range: 0 and 384001 are refused, while 1 and 384000 are taken.
  const struct {
    uint32_t rate;
    bool valid;
  } cases[] = {{0, false}, {1, true}, {6000, true}, {7999, true}, {384000, true}, {384001, false}};
  for (const auto& c : cases) {
    uint8_t cookie[24] = {0, 0, 0x10, 0, 0, 16, 40, 10, 14, 2};  // 4096 samples, 16 bits, stereo
    // Big-endian rate in cookie bytes 20 to 23. For example, 384000 = 0x0005DC00 is stored as 00
    // 05 DC 00.
    for (int i = 0; i < 4; ++i) cookie[20 + i] = uint8_t(c.rate >> (24 - 8 * i));
    alac::Config config;
    EXPECT_EQ(alac::ParseConfig(cookie, sizeof cookie, config), c.valid) << c.rate << " Hz";
    if (c.valid) EXPECT_EQ(config.sampleRate, c.rate);
  }
}

// Uncompressed ("escape") frames carry every sample at full depth; the
// decoder keeps the top 16 bits of 20-, 24- and 32-bit sources.
TEST(AlacEscapeFrames, KeepTheTop16BitsOfEveryDepth) {
  for (int depth : {16, 20, 24, 32}) {
    for (int channels : {1, 2}) {
      uint8_t cookie[24] = {0, 0, 0x10, 0};  // 4096 samples per frame
      cookie[5] = uint8_t(depth);
      cookie[6] = 40, cookie[7] = 10, cookie[8] = 14;
      cookie[9] = uint8_t(channels);
      cookie[22] = 0xAC, cookie[23] = 0x44;  // 44100 Hz
      alac::Config config;
      ASSERT_TRUE(alac::ParseConfig(cookie, sizeof cookie, config));
      alac::Decoder decoder;
      decoder.Init(config);

      const int samples = 5;
      // 0, 1, -1 and the extremes at each depth. At 16 bits the extremes are 32767 and -32768.
      const int64_t values[samples] = {0, 1, -1, (int64_t(1) << (depth - 1)) - 1, -(int64_t(1) << (depth - 1))};
      BitWriter w;
      w.put(channels == 2 ? 1 : 0, 3);  // element: single or pair
      w.put(0, 4);
      w.put(0, 12);
      w.put(0b1001, 4);  // partial frame, no shift, escape
      w.put(samples, 32);
      for (int i = 0; i < samples; ++i)
        for (int c = 0; c < channels; ++c) w.put(uint32_t(values[(i + c) % samples]), depth);
      w.put(7, 3);  // end
      std::vector<int16_t> out(4096 * channels);
      // Decode returns samples per channel, which here is the 5 stated in the frame.
      ASSERT_EQ(decoder.Decode(w.bytes.data(), w.bytes.size(), out.data()), samples) << depth << " bits";
      for (int i = 0; i < samples; ++i)
        for (int c = 0; c < channels; ++c)
          EXPECT_EQ(out[i * channels + c], int16_t(values[(i + c) % samples] >> (depth - 16)))
              << depth << " bits, sample " << i << ", channel " << c;
    }
  }
}

}  // namespace
