// Our decoder against ffmpeg's on streams its encoder makes from generated
// signals, each switching on a coding tool, and on real-world ADTS files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "adts_stream.h"
#include "test_support.h"

namespace {

using aactest::Compare;
using aactest::Comparison;
using aactest::Decoded;

struct Fixture {
  const char* name;
  const char* source;  // lavfi
  std::vector<std::string> options;
  int channels;
  int rate;
};

// Noise substitution is off except where it is the subject: its noise is
// random by definition, so sample comparisons need it absent.
const Fixture kFixtures[] = {
    {"tone mono 44.1k", "sine=frequency=440:sample_rate=44100:duration=1",
     {"-aac_pns", "0", "-b:a", "96k"}, 1, 44100},
    {"sweep stereo M/S 48k",
     "aevalsrc=sin(2*PI*(200+4000*t)*t)|0.7*sin(2*PI*(300+2000*t)*t):s=48000:d=2",
     {"-aac_pns", "0", "-aac_ms", "1", "-aac_is", "0", "-b:a", "160k"}, 2, 48000},
    {"transients short windows 44.1k",
     "aevalsrc=if(lt(mod(t\\,0.25)\\,0.003)\\,0.9*sin(2*PI*3000*t)\\,0.01*sin(2*PI*200*t)):s=44100:d=2",
     {"-aac_pns", "0", "-b:a", "128k"}, 1, 44100},
    {"TNS on modulated tone 44.1k", "aevalsrc=(1+sin(2*PI*30*t))*0.3*sin(2*PI*3000*t):s=44100:d=2",
     {"-aac_pns", "0", "-aac_tns", "1", "-b:a", "128k"}, 1, 44100},
    {"intensity stereo 44.1k",
     "aevalsrc=0.5*sin(2*PI*440*t)+0.2*sin(2*PI*9000*t)|0.3*sin(2*PI*440*t)-0.1*sin(2*PI*9000*t):s=44100:d=2",
     {"-aac_pns", "0", "-aac_is", "1", "-aac_ms", "0", "-b:a", "48k"}, 2, 44100},
    {"intensity with full M/S 44.1k",
     "aevalsrc=sin(2*PI*440*t)+0.1*random(0)|sin(2*PI*440*t)+0.1*random(1):s=44100:d=2",
     {"-aac_pns", "0", "-aac_is", "1", "-aac_ms", "1", "-b:a", "128k"}, 2, 44100},
    {"pink noise fast coder 22.05k", "anoisesrc=r=22050:d=2:c=pink:a=0.4:seed=7",
     {"-aac_pns", "0", "-aac_coder", "fast", "-b:a", "64k"}, 1, 22050},
    {"brown noise twoloop 16k", "anoisesrc=r=16000:d=2:c=brown:a=0.5:seed=7",
     {"-aac_pns", "0", "-aac_coder", "twoloop", "-b:a", "32k"}, 1, 16000},
    {"tone 8k", "sine=frequency=300:sample_rate=8000:duration=2", {"-aac_pns", "0", "-b:a", "24k"}, 1, 8000},
    {"tone 96k", "sine=frequency=3000:sample_rate=96000:duration=1", {"-aac_pns", "0", "-b:a", "192k"}, 1, 96000},
    {"near full scale stereo 44.1k",
     "aevalsrc=0.99*sgn(sin(2*PI*100*t))|0.99*sin(2*PI*50*t):s=44100:d=1",
     {"-aac_pns", "0", "-b:a", "256k"}, 2, 44100},
    {"silence stereo", "anullsrc=r=44100:cl=stereo:d=1", {"-aac_pns", "0"}, 2, 44100},
    {"4.0 layout 48k",
     "aevalsrc=0.3*sin(2*PI*300*t)|0.3*sin(2*PI*500*t)|0.3*sin(2*PI*700*t)|0.3*sin(2*PI*900*t):s=48000:d=1:c=4.0",
     {"-aac_pns", "0", "-b:a", "192k"}, 4, 48000},
    {"5.1 layout 48k",
     "aevalsrc=0.3*sin(2*PI*300*t)|0.3*sin(2*PI*500*t)|0.3*sin(2*PI*700*t)|0.3*sin(2*PI*90*t)|"
     "0.3*sin(2*PI*1100*t)|0.3*sin(2*PI*1300*t):s=48000:d=1:c=5.1",
     {"-aac_pns", "0", "-b:a", "320k"}, 6, 48000},
    {"7.1 from a program config element",
     "aevalsrc=0.3*sin(2*PI*300*t)|0.3*sin(2*PI*500*t)|0.3*sin(2*PI*700*t)|0.3*sin(2*PI*90*t)|"
     "0.3*sin(2*PI*1100*t)|0.3*sin(2*PI*1300*t)|0.3*sin(2*PI*1500*t)|0.3*sin(2*PI*1700*t):s=48000:d=1:c=7.1(wide)",
     {"-aac_pns", "0", "-b:a", "320k"}, 8, 48000},
};

// Decodes an ADTS stream with ours and with ffmpeg: same format, every
// sample within 2 LSB once aligned, at most `skippableFrames` leading frames
// that ffmpeg leaves out.
void ExpectMatchesFfmpeg(const std::string& adts, int rate, int channels, size_t skippableFrames) {
  const Decoded ours = aactest::DecodeWithOurs(aactest::SplitAdts(adts));
  ASSERT_TRUE(ours.initOk);
  EXPECT_EQ(ours.errors, 0);
  EXPECT_EQ(ours.rate, rate);
  ASSERT_EQ(ours.channels, channels);
  const Comparison c = Compare(ours.pcm, aactest::DecodeWithFfmpeg(adts), channels);
  ASSERT_TRUE(c.aligned) << "ours " << c.ourSamples << " samples, ffmpeg " << c.refSamples;
  EXPECT_LE(c.skippedFrames, skippableFrames);
  EXPECT_LE(c.maxDiff, 2);
}

TEST(AacDecoderAccuracy, MatchesReferenceWithinTwoLsb) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string adts = aactest::EncodeWithFfmpeg(f.source, f.options);
    ASSERT_FALSE(adts.empty()) << "ffmpeg could not encode";
    ExpectMatchesFfmpeg(adts, f.rate, f.channels, 0);
  }
}

double FrameEnergyDb(const std::vector<int16_t>& pcm, size_t frame) {
  double e = 1.0;
  for (size_t i = frame * 1024; i < (frame + 1) * 1024 && i < pcm.size(); ++i) e += double(pcm[i]) * pcm[i];
  return 10.0 * std::log10(e);
}

TEST(AacDecoderAccuracy, NoiseSubstitutionHasTheReferenceEnergy) {
  const std::string adts = aactest::EncodeWithFfmpeg("anoisesrc=r=44100:d=2:c=white:a=0.2:seed=7",
                                                     {"-aac_pns", "1", "-b:a", "48k"});
  ASSERT_FALSE(adts.empty());
  const Decoded ours = aactest::DecodeWithOurs(aactest::SplitAdts(adts));
  const std::vector<int16_t> ref = aactest::DecodeWithFfmpeg(adts);
  ASSERT_EQ(ours.pcm.size(), ref.size());
  // The noise differs sample by sample; each frame's energy must not.
  double worst = 0;
  for (size_t frame = 1; frame < ref.size() / 1024; ++frame)
    worst = std::fmax(worst, std::fabs(FrameEnergyDb(ours.pcm, frame) - FrameEnergyDb(ref, frame)));
  EXPECT_LT(worst, 1.0);
  // And it is there at all: the stream is mostly substituted noise.
  EXPECT_GT(FrameEnergyDb(ours.pcm, ref.size() / 2048), 10.0 * std::log10(1024.0 * 1000 * 1000));
}

// After a seek the caller decodes one frame to rebuild the overlap and from
// then on must get exactly the samples of an uninterrupted decode, also
// where noise is substituted.
TEST(AacDecoderAccuracy, DecodingAfterASeekEqualsDecodingFromTheStart) {
  const std::string adts = aactest::EncodeWithFfmpeg(
      "aevalsrc=0.3*(random(0)-0.5)+0.3*sin(2*PI*440*t)|0.2*(random(1)-0.5):s=44100:d=1",
      {"-aac_pns", "1", "-aac_is", "1", "-b:a", "64k"});
  const std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(adts);
  ASSERT_GT(frames.size(), 30u);
  const Decoded whole = aactest::DecodeWithOurs(frames);
  ASSERT_EQ(whole.errors, 0);
  const size_t frameValues = 1024u * whole.channels;
  for (bool useReset : {false, true}) {
    SCOPED_TRACE(useReset ? "Reset()" : "fresh decoder");
    aac::Decoder dec;
    ASSERT_TRUE(dec.Init(aac::ConfigOfAdts(frames[0].header)));
    std::vector<int16_t> out(2048 * 8);
    int n = 0;
    size_t from = 20;
    if (useReset) {
      for (size_t i = 0; i < 7; ++i)
        dec.DecodeFrame(frames[i].payload, frames[i].size, out.data(), out.size(), n);
      dec.Reset();
    }
    ASSERT_EQ(dec.DecodeFrame(frames[from - 1].payload, frames[from - 1].size, out.data(), out.size(), n),
              aac::DecodeResult::Ok);
    for (size_t i = from; i < frames.size(); ++i) {
      ASSERT_EQ(dec.DecodeFrame(frames[i].payload, frames[i].size, out.data(), out.size(), n),
                aac::DecodeResult::Ok);
      for (size_t v = 0; v < frameValues; ++v)
        ASSERT_EQ(out[v], whole.pcm[i * frameValues + v]) << "frame " << i << " value " << v;
    }
  }
}

// An ADTS frame may carry several raw data blocks back to back; each call
// decodes one and says where the next begins.
TEST(AacDecoderAccuracy, BlocksBackToBackDecodeInTurn) {
  const std::string adts = aactest::EncodeWithFfmpeg(
      "aevalsrc=sin(2*PI*440*t)|0.5*sin(2*PI*660*t):s=48000:d=0.5", {"-aac_pns", "0"});
  const std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(adts);
  ASSERT_GT(frames.size(), 8u);
  const Decoded whole = aactest::DecodeWithOurs(frames);
  aac::Decoder dec;
  ASSERT_TRUE(dec.Init(aac::ConfigOfAdts(frames[0].header)));
  std::vector<int16_t> out(2048 * 8);
  std::vector<int16_t> pcm;
  int n = 0;
  for (size_t first = 0; first + 3 <= frames.size(); first += 3) {
    std::vector<uint8_t> joined;
    for (size_t i = first; i < first + 3; ++i)
      joined.insert(joined.end(), frames[i].payload, frames[i].payload + frames[i].size);
    size_t pos = 0;
    for (size_t i = first; i < first + 3; ++i) {
      ASSERT_EQ(dec.DecodeFrame(joined.data() + pos, joined.size() - pos, out.data(), out.size(), n),
                aac::DecodeResult::Ok);
      EXPECT_EQ(dec.lastBlockBytes(), frames[i].size);
      pos += dec.lastBlockBytes();
      pcm.insert(pcm.end(), out.begin(), out.begin() + n * 2);
    }
  }
  ASSERT_LE(pcm.size(), whole.pcm.size());
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), whole.pcm.begin()));
}

TEST(AacDecoderAccuracy, RealWorldAdtsFilesMatchReference) {
  TONWICK_REQUIRE_SHARED_AUDIO(dir);
  struct File {
    const wchar_t* name;
    int rate, channels;
  };
  const File files[] = {
      {L"lc_faac1235_44k_stereo_mpeg2_truncated.adts.aac", 44100, 2},
      {L"lc_faac124_8k_mono_mpeg2.adts.aac", 8000, 1},
      {L"lc_faac128_16k_mono.adts.aac", 16000, 1},
      {L"lc_max08b_44k_stereo_id3v2-prefixed.adts.aac", 44100, 2},
  };
  for (const File& f : files) {
    SCOPED_TRACE(testsupport::Utf8(f.name));
    const std::string bytes = testsupport::ReadFileBytes(dir + L"\\" + f.name);
    ASSERT_FALSE(bytes.empty());
    // ffmpeg leaves out the first frame of these faac streams; everything
    // after it lines up.
    ExpectMatchesFfmpeg(bytes, f.rate, f.channels, 1);
  }
}

// HE-AAC in ADTS signals its SBR only inside the frames: the first frame
// must switch the output to twice the core rate (and mono to stereo, as PS
// may follow), in step with the reference. The high band itself is checked
// with the SBR decoder.
TEST(AacDecoderAccuracy, ImplicitSbrDoublesTheRateLikeTheReference) {
  TONWICK_REQUIRE_SHARED_AUDIO(dir);
  struct File {
    const wchar_t* name;
    int rate;
  };
  const File files[] = {
      {L"derived\\he-aac-v1_fdk_implicit.adts.aac", 22050},
      {L"derived\\he-aac-v1_nero_implicit.adts.aac", 44100},
      {L"derived\\he-aac-v2_fdk_implicit.adts.aac", 22050},
  };
  for (const File& f : files) {
    SCOPED_TRACE(testsupport::Utf8(f.name));
    const std::string bytes = testsupport::ReadFileBytes(dir + L"\\" + f.name);
    ASSERT_FALSE(bytes.empty());
    const Decoded ours = aactest::DecodeWithOurs(aactest::SplitAdts(bytes));
    ASSERT_TRUE(ours.initOk);
    EXPECT_EQ(ours.errors, 0);
    EXPECT_EQ(ours.rate, f.rate);
    ASSERT_EQ(ours.channels, 2);
    EXPECT_EQ(ours.pcm.size(), aactest::DecodeWithFfmpeg(bytes).size());
  }
}

}  // namespace
