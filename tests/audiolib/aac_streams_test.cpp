// AAC streams through the C interface against ffmpeg: generated signals
// encoded with each coding tool switched on, and the real-world files.
// Samples within 2 LSB of ffmpeg's (the conformance bound for 16-bit output).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fixtures.h"

using namespace audiotest;

namespace {

struct Generated {
  const wchar_t* name;
  const char* source;
  int rate, channels;
  double seconds;
  std::vector<std::string> options;
  bool deterministic;  // false with noise substitution: its noise is the decoder's own
};

double Rms(const std::string& pcm) {
  auto* s = reinterpret_cast<const int16_t*>(pcm.data());
  double sum = 0;
  for (size_t i = 0; i < pcm.size() / 2; ++i) sum += double(s[i]) * s[i];
  return pcm.size() ? std::sqrt(sum / double(pcm.size() / 2)) : 0;
}

class AacGenerated : public ::testing::TestWithParam<Generated> {};

TEST_P(AacGenerated, MatchesFfmpegAndTheSourceLength) {
  const Generated& g = GetParam();
  testsupport::TempDir dir;
  // Every coding tool off unless the case switches it on (options given
  // later win): noise substitution is on by default in ffmpeg's encoder.
  std::vector<std::string> options = {"-c:a", "aac", "-b:a", "96k", "-aac_pns", "0", "-aac_is", "0",
                                      "-aac_ms", "0", "-aac_tns", "0"};
  options.insert(options.end(), g.options.begin(), g.options.end());
  std::wstring file = MakeFile(dir, g.name, g.source, options);
  ASSERT_FALSE(file.empty());
  std::string expected = FfmpegPcm(file);

  HSTREAM h = OpenDecode(BASS_MP4_StreamCreateFile, file);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  BASS_CHANNELINFO info;
  ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
  EXPECT_EQ(int(info.freq), g.rate);
  EXPECT_EQ(int(info.chans), g.channels);
  std::string ours = PullAll(h);
  // The edit list trims the encoder delay and padding: exactly the source.
  EXPECT_EQ(ours.size(), size_t(g.seconds * g.rate + 0.5) * g.channels * 2);
  if (g.deterministic) {
    int worst = 0;
    EXPECT_EQ(FirstDifference(ours, expected, 2, &worst), -1) << "largest difference " << worst;
  } else {
    EXPECT_NEAR(Rms(ours), Rms(expected), 0.1 * Rms(expected));
  }

  // Seeking gives exactly the bytes of decoding from the start, noise
  // substitution included.
  EXPECT_EQ(SeekMismatches(h, ours), "");
  BASS_StreamFree(h);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, AacGenerated,
    ::testing::Values(
        Generated{L"tone.m4a", "sine=frequency=997:duration=1.5:sample_rate=44100", 44100, 1, 1.5, {}, true},
        Generated{L"sweep.m4a", "aevalsrc=0.5*sin(2*PI*(100+4000*t)*t)|0.5*sin(2*PI*(300+2000*t)*t):d=1:s=48000", 48000,
                  2, 1.0, {"-aac_ms", "1"}, true},
        Generated{L"clicks.m4a", "aevalsrc=if(lt(mod(t\\,0.2)\\,0.003)\\,0.9\\,0):d=1:s=32000", 32000, 1, 1.0,
                  {"-aac_tns", "1"}, true},
        Generated{L"noise.m4a", "anoisesrc=d=1:r=22050:a=0.3:c=pink,aformat=channel_layouts=stereo", 22050, 2, 1.0,
                  {"-aac_pns", "1"}, false},
        Generated{L"wide.m4a", "aevalsrc=0.4*sin(2*PI*2000*t)|0.4*sin(2*PI*2000*t+1):d=1:s=44100", 44100, 2, 1.0,
                  {"-aac_is", "1", "-b:a", "48k"}, true},
        Generated{L"low.m4a", "sine=frequency=300:duration=1:sample_rate=8000", 8000, 1, 1.0, {}, true},
        Generated{L"high.m4a", "sine=frequency=5000:duration=1:sample_rate=96000", 96000, 1, 1.0, {}, true},
        Generated{L"quiet.m4a", "anullsrc=r=16000:cl=mono:d=0.5", 16000, 1, 0.5, {}, true}),
    [](const ::testing::TestParamInfo<Generated>& info) { return std::to_string(info.index); });

// A frame that fails to decode loses what the frame before it left to
// overlap, so seeking just past damage gives the bytes of decoding from the
// start.
TEST(AacStreams, SeeksPastADamagedFrameGiveTheWholeDecode) {
  testsupport::TempDir dir;
  std::wstring file = MakeFile(dir, L"tone.aac", "sine=frequency=440:duration=1.2:sample_rate=44100",
                               {"-c:a", "aac", "-aac_pns", "0", "-f", "adts"});
  ASSERT_FALSE(file.empty());
  std::string header;
  std::vector<std::string> blocks = AdtsBlocks(testsupport::ReadFileBytes(file), &header);
  ASSERT_GT(blocks.size(), 40u);
  // The frames before the table's sample 4096 and a third of the way in.
  for (size_t damaged : {size_t(3), blocks.size() / 3 - 1}) blocks[damaged][0] = char(0xE0);  // ends at once
  HSTREAM h = OpenMemory(BASS_AAC_StreamCreateFile, AdtsFromBlocks(header, blocks));
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  std::string whole = PullAll(h);
  EXPECT_EQ(whole.size(), blocks.size() * 1024 * 2);
  EXPECT_EQ(SeekMismatches(h, whole), "");
  BASS_StreamFree(h);
}

// How ours is held to ffmpeg's output: sample by sample within 2 LSB, or,
// where the encoder substituted noise for bands (random by definition, so
// no two decoders agree sample by sample), by the energy of the high
// frequencies those bands hold.
enum class Match { Samples, NoiseEnergy };

// Worst difference in dB, over windows of 4096 samples per channel, between
// the energies of the second differences (a high-pass that the substituted
// noise dominates) of two interleaved 16-bit signals.
double WorstHighBandEnergyDb(const std::string& a, const std::string& b, int channels) {
  const size_t frames = std::min(a.size(), b.size()) / (2 * channels);
  const auto sample = [channels](const std::string& s, size_t i, int c) {
    int16_t v;
    std::memcpy(&v, s.data() + (i * channels + c) * 2, 2);
    return double(v);
  };
  double worst = 0;
  const size_t window = 4096;
  for (int c = 0; c < channels; ++c) {
    for (size_t start = 2; start + window <= frames; start += window) {
      double ea = 0, eb = 0;
      for (size_t i = start; i < start + window; ++i) {
        const double da = sample(a, i, c) - 2 * sample(a, i - 1, c) + sample(a, i - 2, c);
        const double db = sample(b, i, c) - 2 * sample(b, i - 1, c) + sample(b, i - 2, c);
        ea += da * da;
        eb += db * db;
      }
      worst = std::max(worst, std::fabs(10 * std::log10((ea + 1) / (eb + 1))));
    }
  }
  return worst;
}

// Real-world files. `lead`: samples ours has before ffmpeg's first (ffmpeg
// drops the first frame of faac streams). `samples`: what ours delivers per
// channel - the edit list or iTunes gapless data trims the end padding,
// which ffmpeg keeps.
struct RealWorld {
  const wchar_t* name;
  int rate, channels;
  uint64_t samples;
  int lead;
  Match match = Match::Samples;
};

TEST(AacRealWorld, SharedFilesAgainstFfmpeg) {
  TONWICK_REQUIRE_SHARED_AUDIO(dir);
  const RealWorld files[] = {
      {L"lc_apple-voicememos_48k_mono.m4a", 48000, 1, 49152, 0},
      {L"lc_apple-coremedia_48k_stereo_itunsmpb.m4a", 48000, 2, 36369, 0},
      {L"lc_faac124_44k_stereo_tags-covr.m4a", 44100, 2, 163840, 1024},
      {L"lc_fdk_16k_5.1.m4a", 16000, 6, 8000, 0},
      {L"lc_fdk_44k_mono.m4a", 44100, 1, 22050, 0},
      {L"lc_fdk_96k_mono.m4a", 96000, 1, 48000, 0},
      {L"lc_fdkaac062_44k_stereo_mdat-before-moov.m4a", 44100, 2, 11187, 0},
      {L"lc_11k_mono_mpeg4video_2-entry-editlist.mp4", 11025, 1, 330752, 0},
      {L"lc_22k_mono_h264_gpac044.mp4", 22050, 1, 113664, 0},
      {L"lc_apple-imovie_48k_stereo_h264.mp4", 48000, 2, 2014, 0},
      {L"lc_apple-qt_32k_stereo_mpeg4video.mp4", 32000, 2, 158933, 0},
      {L"lc_handbrake-faac_48k_mono_fragmented.mp4", 48000, 1, 268288, 1024},
      {L"lc_nero1540_22k_mono_itunsmpb.mp4", 22050, 1, 7119, 0},
      {L"lc_google_44k_stereo_h264_16byte-asc.m4v", 44100, 2, 43008, 0},
      {L"lc_itunes6_44k_mono_qt-chapters.m4v", 44100, 1, 823296, 0},
      {L"m4b_qt-text-chapters_44k_stereo.m4b", 44100, 2, 89088, 0},
      {L"lc_max08b_44k_stereo_id3v2-prefixed.adts.aac", 44100, 2, 46080, 0},
      {L"lc_faac124_8k_mono_mpeg2.adts.aac", 8000, 1, 36864, 1024},
      {L"lc_faac128_16k_mono.adts.aac", 16000, 1, 257024, 1024},
      {L"lc_faac1235_44k_stereo_mpeg2_truncated.adts.aac", 44100, 2, 51200, 1024},
      {L"lc_32k_mono_nonprintable-atom.m4a", 32000, 1, 51200, 0, Match::NoiseEnergy},
      {L"lc_nero1330_48k_7.1_cjk-tags_chpl.m4a", 48000, 8, 674816, 0},
  };
  for (const RealWorld& f : files) {
    const std::string name = testsupport::Utf8(f.name);
    const std::wstring path = dir + L"\\" + f.name;
    std::string expected = FfmpegPcm(path);
    HSTREAM h = OpenDecode(BASS_AAC_StreamCreateFile, path);
    ASSERT_NE(h, 0u) << name << " error " << BASS_ErrorGetCode();
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(int(info.freq), f.rate) << name;
    EXPECT_EQ(int(info.chans), f.channels) << name;
    std::string ours = PullAll(h, 65536);
    const size_t frame = size_t(f.channels) * 2;
    EXPECT_EQ(SeekMismatches(h, ours), "") << name;
    BASS_StreamFree(h);
    EXPECT_EQ(ours.size(), f.samples * frame) << name;
    EXPECT_GE(expected.size() + f.lead * frame, ours.size()) << name;
    if (f.match == Match::NoiseEnergy) {
      // Bands without their noise fall 2.3 to 5.6 dB short in every window.
      EXPECT_LT(WorstHighBandEnergyDb(ours.substr(f.lead * frame), expected, f.channels), 1.5) << name;
      continue;
    }
    int worst = 0;
    EXPECT_EQ(FirstDifference(ours.substr(f.lead * frame), expected, 2, &worst), -1)
        << name << ": largest difference " << worst;
  }
}

// HE-AAC decodes at least its AAC-LC core; xHE-AAC is refused as a codec.
TEST(AacRealWorld, HighEfficiencyFilesOpen) {
  TONWICK_REQUIRE_SHARED_AUDIO(dir);
  for (const wchar_t* name : {L"he-aac-v1_fdk_explicit-aot5_22k.m4a", L"he-aac-v2_fdk_explicit-aot29_22k.m4a",
                              L"he-aac-v1_nero1540_backcompat-sbr_44k_mono_mdat-size0.m4a",
                              L"derived\\he-aac-v1_fdk_implicit.adts.aac"}) {
    HSTREAM h = OpenDecode(BASS_AAC_StreamCreateFile, dir + L"\\" + name);
    ASSERT_NE(h, 0u) << testsupport::Utf8(name) << " error " << BASS_ErrorGetCode();
    QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(PullAll(h, 65536).size(), length);
    BASS_StreamFree(h);
  }
}

}  // namespace
