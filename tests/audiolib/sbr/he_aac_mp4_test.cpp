// HE-AAC in MP4 (explicit and backward-compatible signalling) through the
// audio library's stream, against ffprobe: output rate, channel count and
// the track's length after its edit list. (ffmpeg's own decode of these
// files stops short of the edited length for the FDK ones, so the declared
// duration is the reference here.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "stream/pcm_stream.h"
#include "test_support.h"

namespace {

struct Probe {
  int rate = 0;
  int channels = 0;
  size_t samples = 0;  // per channel
};

Probe Ffprobe(const std::string& unixPath) {
  Probe p;
  const auto probe = testsupport::RunHost({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                           "stream=sample_rate,channels,duration", "-of",
                                           "csv=p=0", unixPath});
  double seconds = 0;
  if (probe.exitCode != 0 ||
      std::sscanf(probe.output.c_str(), "%d,%d,%lf", &p.rate, &p.channels, &seconds) != 3)
    return p;
  p.samples = size_t(std::llround(seconds * p.rate));
  return p;
}

}  // namespace

TEST(HeAacMp4, RateChannelsAndLengthMatchFfmpeg) {
  TONWICK_REQUIRE_SHARED_AUDIO(dir);
  struct File {
    const char* name;
    bool ps;
  };
  const File files[] = {
      {"he-aac-v1_fdk_explicit-aot5_22k.m4a", false},
      {"he-aac-v2_fdk_explicit-aot29_22k.m4a", true},
      {"he-aac-v1_nero1540_backcompat-sbr_44k_mono_mdat-size0.m4a", false},
  };
  for (const auto& [name, ps] : files) {
    SCOPED_TRACE(name);
    const std::wstring path = dir + L"\\" + testsupport::Wide(name);
    audiolib::OpenError error = audiolib::OpenError::None;
    auto stream = audiolib::PcmStream::Open(
        std::make_unique<audiolib::MemorySource>(testsupport::ReadFileBytes(path)),
        audiolib::StreamKind::AacOrMp4, error);
    ASSERT_TRUE(stream) << "open failed";
    const Probe ref = Ffprobe(testsupport::UnixPath(path));
    ASSERT_GT(ref.rate, 0) << "ffprobe did not run";
    EXPECT_EQ(stream->rate(), ref.rate);
    // Parametric stereo makes two channels. A mono core without it may come
    // out as one channel or as two identical ones (as ffmpeg gives it when
    // parametric stereo could still appear).
    if (ps)
      EXPECT_EQ(stream->channels(), 2);
    else
      EXPECT_TRUE(stream->channels() == 1 || stream->channels() == 2) << stream->channels();
    std::vector<char> buf(1 << 16);
    size_t bytes = 0;
    for (size_t got; (got = stream->read(buf.data(), buf.size())) > 0;) bytes += got;
    EXPECT_EQ(bytes / stream->blockAlign(), ref.samples);
  }
}
