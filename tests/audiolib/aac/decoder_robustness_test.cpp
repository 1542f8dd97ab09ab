// Damaged and unexpected input: the decoder reports it and goes on.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "adts_stream.h"

namespace {

using aac::DecodeResult;

// A short stereo and a short mono stream, made once.
const std::string& StereoStream() {
  // Built on the first call and kept for the whole run, so ffmpeg encodes it once. Half a second
  // at 44.1 kHz gives roughly 22 frames of 1024 samples, which is more than the 8 the truncation
  // test asks for.
  static const std::string s = aactest::EncodeWithFfmpeg(
      "aevalsrc=sin(2*PI*440*t)|0.5*sin(2*PI*660*t):s=44100:d=0.5", {"-aac_pns", "0", "-b:a", "128k"});
  return s;
}
const std::string& MonoStream() {
  // Half a second at 32 kHz gives about 16 frames. Each 0.1 s period starts with a 4 ms burst at 3
  // kHz over a quiet 300 Hz tone.
  static const std::string s = aactest::EncodeWithFfmpeg(
      "aevalsrc=if(lt(mod(t\\,0.1)\\,0.004)\\,0.8*sin(2*PI*3000*t)\\,0.05*sin(2*PI*300*t)):s=32000:d=0.5",
      {"-b:a", "96k"});
  return s;
}

// Centre, then a front pair: an SCE followed by a CPE in every frame.
const std::string& CentreAndPairStream() {
  // Three channels (c=3.0), 0.3 s at 48 kHz: about 14 frames, of which only frame 1 is decoded.
  static const std::string s = aactest::EncodeWithFfmpeg(
      "aevalsrc=0.3*sin(2*PI*300*t)|0.3*sin(2*PI*500*t)|0.3*sin(2*PI*700*t):s=48000:d=0.3:c=3.0",
      {"-b:a", "128k"});
  return s;
}

// Sampling index 4 is 44100 Hz in the AAC table. Setting both object types alike means only the
// case that overrides coreObjectType exercises a core that differs from the object type.
aac::AudioSpecificConfig Config(int objectType, int channelConfig) {
  aac::AudioSpecificConfig c;
  c.objectType = c.coreObjectType = objectType;
  c.samplingIndex = 4;
  c.sampleRate = 44100;
  c.channelConfig = channelConfig;
  return c;
}

// The frame is a valid LC stereo frame, so the Unsupported result must come from the refused Init
// and not from the frame's contents. Every case must also leave n at 0.
TEST(AacDecoderRobustness, RejectsStreamsItCannotDecode) {
  struct Case {
    const char* what;
    aac::AudioSpecificConfig config;
  };
  // Starts from LC stereo (object type 2), so the 960-sample frame length is the only thing left
  // to refuse.
  aac::AudioSpecificConfig frame960 = Config(2, 2);
  frame960.frameLength = 960;
  // Object type 5 over a Main core: the refusal has to come from the core type.
  aac::AudioSpecificConfig sbrOverMain = Config(5, 2);
  sbrOverMain.coreObjectType = 1;
  const Case cases[] = {
      {"AAC Main", Config(1, 2)},      {"AAC SSR", Config(3, 2)},   {"AAC LTP", Config(4, 2)},
      {"ER AAC LC", Config(17, 2)},    {"USAC", Config(42, 2)},     {"960-sample frames", frame960},
      {"SBR over Main", sbrOverMain},  {"channel config 8", Config(2, 8)},
  };
  const std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(StereoStream());
  ASSERT_FALSE(frames.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    aac::Decoder dec;
    EXPECT_FALSE(dec.Init(c.config));
    int16_t out[2048 * 8];
    // n starts at -1, so the later check for 0 proves that DecodeFrame wrote it.
    int n = -1;
    EXPECT_EQ(dec.DecodeFrame(frames[0].payload, frames[0].size, out, 2048 * 8, n),
              DecodeResult::Unsupported);
    EXPECT_EQ(n, 0);
  }
}

// Each stream's own ADTS header supplies the rate and object type, and only the channel
// configuration is overwritten. Init accepts the result, so the mismatch can only show up while
// parsing elements. DecodeFrame must then return Error rather than Unsupported, with no samples.
TEST(AacDecoderRobustness, ElementsAgainstTheChannelConfigurationAreErrors) {
  struct Case {
    const char* what;
    const std::string* stream;
    int channelConfig;
  };
  // Config 3 expects an SCE then a CPE; config 2 a CPE; config 1 an SCE.
  const Case cases[] = {
      {"single channel followed by a pair in a mono stream", &CentreAndPairStream(), 1},
      {"single channel followed by a pair in a stereo stream", &CentreAndPairStream(), 2},
      {"pair where a single channel is due", &StereoStream(), 1},
      {"pair where centre then pair are due", &StereoStream(), 3},
      {"single channel where a pair is due", &MonoStream(), 2},
      {"single channel without the pair that must follow", &MonoStream(), 3},
      {"single channel without the rest of 5.1", &MonoStream(), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(*c.stream);
    ASSERT_FALSE(frames.empty());
    aac::AudioSpecificConfig config = aac::ConfigOfAdts(frames[0].header);
    config.channelConfig = c.channelConfig;
    aac::Decoder dec;
    ASSERT_TRUE(dec.Init(config));
    std::vector<int16_t> out(2048 * 8);
    int n = -1;
    EXPECT_EQ(dec.DecodeFrame(frames[1].payload, frames[1].size, out.data(), out.size(), n),
              DecodeResult::Error);
    EXPECT_EQ(n, 0);
  }
}

TEST(AacDecoderRobustness, TruncatedFramesFailAndDecodingResumes) {
  for (const std::string* stream : {&StereoStream(), &MonoStream()}) {
    const std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(*stream);
    // More than 8 frames ensures intact frames exist past the two compared only loosely after the
    // cut.
    ASSERT_GT(frames.size(), 8u);
    // The reference is every frame decoded intact by a separate decoder.
    const aactest::Decoded whole = aactest::DecodeWithOurs(frames);
    ASSERT_EQ(whole.errors, 0);
    const int channels = whole.channels;
    for (double cut : {0.0, 0.1, 0.5, 0.9}) {
      SCOPED_TRACE(cut);
      aac::Decoder dec;
      ASSERT_TRUE(dec.Init(aac::ConfigOfAdts(frames[0].header)));
      std::vector<int16_t> out(2048 * 8);
      int n = 0;
      // Frames 0..4 intact, frame 5 cut, the rest intact again.
      std::vector<int16_t> pcm;
      for (size_t i = 0; i < frames.size(); ++i) {
        size_t size = frames[i].size;
        // For example, a 300-byte frame with cut 0.5 keeps 150 bytes. A cut of 0.0 keeps 1 byte
        // rather than an empty buffer.
        if (i == 5) size = static_cast<size_t>(size * cut) + (cut > 0 ? 0 : 1);
        // Copy so nothing past the cut is readable.
        std::vector<uint8_t> copy(frames[i].payload, frames[i].payload + size);
        const DecodeResult r = dec.DecodeFrame(copy.data(), copy.size(), out.data(), out.size(), n);
        if (i == 5) {
          EXPECT_EQ(r, DecodeResult::Error);
          EXPECT_EQ(n, 0);
          continue;
        }
        ASSERT_EQ(r, DecodeResult::Ok) << "frame " << i;
        // n counts samples per channel, and out is interleaved, so n * channels values are kept.
        pcm.insert(pcm.end(), out.begin(), out.begin() + n * channels);
      }
      // Before the cut the output is the intact decode; two frames after it
      // the overlap has washed out and it is again.
      const size_t frameValues = 1024u * channels;
      for (size_t i = 0; i < 5 * frameValues; ++i) ASSERT_EQ(pcm[i], whole.pcm[i]) << i;
      // Frame 5 contributed nothing, so pcm frame k (k ≥ 5) came from input frame k+1. The check
      // starts at pcm frame 7, which is input frame 8, so the outputs of frames 6 and 7 go
      // unchecked.
      for (size_t i = 7 * frameValues; i < pcm.size(); ++i)
        ASSERT_EQ(pcm[i], whole.pcm[i + frameValues]) << i;
    }
  }
}

// One decoder is used for all 3000 inputs, so whatever a bad frame leaves behind must not break
// the frames after it. Even iterations feed 1 to 800 random bytes, and odd ones feed a real frame
// with 1 to 8 flipped bits.
TEST(AacDecoderRobustness, RandomAndMutatedFramesNeverCrash) {
  const std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(StereoStream());
  ASSERT_FALSE(frames.empty());
  // The fixed seed repeats the same inputs on every run, so a failure reproduces.
  std::mt19937 rng(12345);
  aac::Decoder dec;
  ASSERT_TRUE(dec.Init(aac::ConfigOfAdts(frames[0].header)));
  std::vector<int16_t> out(2048 * 8);
  int ok = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    std::vector<uint8_t> data;
    if (iter % 2 == 0) {
      data.resize(1 + rng() % 800);
      for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    } else {
      const aactest::AdtsFrame& f = frames[rng() % frames.size()];
      data.assign(f.payload, f.payload + f.size);
      // Each flip XORs one random bit of a random byte. The same bit can be picked twice and
      // cancel out.
      for (int flips = 1 + rng() % 8; flips > 0; --flips) data[rng() % data.size()] ^= 1 << (rng() % 8);
    }
    int n = -1;
    const DecodeResult r = dec.DecodeFrame(data.data(), data.size(), out.data(), out.size(), n);
    if (r == DecodeResult::Ok) {
      ++ok;
      EXPECT_EQ(n, 1024);
    } else {
      EXPECT_EQ(n, 0);
    }
  }
  // Some mutated frames still decode; most random ones must not.
  EXPECT_GT(ok, 0);
  // 2000 of the 3000 iterations.
  EXPECT_LT(ok, 2000);
}

TEST(AacDecoderRobustness, SmallOutputBufferIsAnError) {
  const std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(StereoStream());
  ASSERT_FALSE(frames.empty());
  aac::Decoder dec;
  ASSERT_TRUE(dec.Init(aac::ConfigOfAdts(frames[0].header)));
  // A stereo frame needs 1024 × 2 = 2048 interleaved values, so 2047 is one short. The decoder
  // must report Error and write no samples.
  std::vector<int16_t> out(2047);
  int n = -1;
  EXPECT_EQ(dec.DecodeFrame(frames[0].payload, frames[0].size, out.data(), out.size(), n),
            DecodeResult::Error);
  EXPECT_EQ(n, 0);
}

}  // namespace
