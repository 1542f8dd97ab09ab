// Real HE-AAC streams (ADTS, implicit signalling) through the whole AAC
// decoder, against ffmpeg's decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "aac_decoder.h"
#include "adts_header.h"
#include "test_support.h"

namespace {

// ok is true only when at least one frame header was accepted and no frame failed to decode.
struct Decoded {
  bool ok = false;
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> pcm;  // interleaved
};

// Walks the ADTS frames in order and stops at the first header that fails, runs past the end or
// has no payload. The decoder is set up once from the first frame's header, and rate and channels
// are read back after every frame because they come from the decoder's output, not from the ADTS
// header.
Decoded DecodeAdts(const std::string& bytes) {
  Decoded d;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  aac::Decoder decoder;
  // Sized for the largest frame in every channel, so any frame's interleaved output fits.
  std::vector<int16_t> frame(aac::Decoder::kMaxFrameSamples * aac::Decoder::kMaxChannels);
  size_t pos = 0;
  bool started = false;
  while (pos + 7 <= bytes.size()) {
    aac::AdtsHeader h;
    if (!aac::ParseAdtsHeader(data + pos, bytes.size() - pos, h) ||
        pos + size_t(h.frameLength) > bytes.size() || h.frameLength <= h.headerLength)
      break;
    if (!started) {
      if (!decoder.Init(aac::ConfigOfAdts(h))) return d;
      started = true;
    }
    int samples = 0;
    const auto result = decoder.DecodeFrame(data + pos + h.headerLength,
                                            size_t(h.frameLength - h.headerLength), frame.data(),
                                            frame.size(), samples);
    // One failed frame discards everything, leaving ok false.
    if (result != aac::DecodeResult::Ok) return d;
    d.rate = decoder.outputRate();
    d.channels = decoder.outputChannels();
    // samples counts per channel, so the interleaved count is samples times channels.
    d.pcm.insert(d.pcm.end(), frame.begin(), frame.begin() + samples * d.channels);
    pos += size_t(h.frameLength);
  }
  d.ok = started;
  return d;
}

struct Reference {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> pcm;
};

// ffprobe's csv line reads "rate,channels". A failed probe returns zero rate and channels with no
// PCM. The PCM is ffmpeg's s16le on stdout, and any odd trailing byte is dropped by the halving.
Reference FfmpegDecode(const std::string& unixPath) {
  Reference r;
  const auto probe = testsupport::RunHost({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                           "stream=sample_rate,channels", "-of", "csv=p=0",
                                           unixPath});
  if (probe.exitCode != 0) return r;
  std::sscanf(probe.output.c_str(), "%d,%d", &r.rate, &r.channels);
  const auto pcm = testsupport::RunHost({"/usr/bin/ffmpeg", "-v", "error", "-i", unixPath, "-f",
                                         "s16le", "-"});
  r.pcm.resize(pcm.output.size() / 2);
  std::copy_n(pcm.output.data(), r.pcm.size() * 2, reinterpret_cast<char*>(r.pcm.data()));
  return r;
}

// Mean SNR over 1024-sample segments of one channel that carry signal,
// after finding the lag (within +-2048 samples) that lines the two up best:
// the one with the least difference, since on a steady tone many lags
// correlate about as well.
double SegmentalSnr(const Decoded& ours, int ourChannel, const Reference& ref, int refChannel) {
  // n counts the sample frames both decodes have.
  const size_t n = std::min(ours.pcm.size() / ours.channels, ref.pcm.size() / ref.channels);
  auto a = [&](size_t i) { return double(ours.pcm[i * ours.channels + ourChannel]); };
  auto b = [&](size_t i) { return double(ref.pcm[i * ref.channels + refChannel]); };
  int bestLag = 0;
  double best = -1;
  // Skipping 4096 samples at each end keeps i plus any lag from -2048 to 2048 inside n. Only every
  // third sample is summed, which keeps the search cheap. The strict less-than keeps the earliest
  // lag on ties.
  for (int lag = -2048; lag <= 2048; ++lag) {
    double error = 0;
    for (size_t i = 4096; i + 4096 < n; i += 3) error += (a(i + lag) - b(i)) * (a(i + lag) - b(i));
    if (best < 0 || error < best) {
      best = error;
      bestLag = lag;
    }
  }
  double sum = 0;
  int segments = 0;
  // Segments start 2048 in and end 2048 short of n, so i plus bestLag stays in range.
  for (size_t s = 2048; s + 1024 + 2048 < n; s += 1024) {
    double signal = 0, noise = 0;
    for (size_t i = s; i < s + 1024; ++i) {
      signal += b(i) * b(i);
      noise += (a(i + bestLag) - b(i)) * (a(i + bestLag) - b(i));
    }
    // Total energy under 1024 times 100 means an RMS below 10, so the segment is skipped.
    if (signal < 1024.0 * 10 * 10) continue;  // near silence
    // The noise floor of 1e-9 means an exact match scores the 100 dB cap instead of dividing by
    // zero.
    sum += std::clamp(10 * std::log10(signal / std::max(noise, 1e-9)), -10.0, 100.0);
    ++segments;
  }
  // No qualifying segment gives 0, which fails any threshold.
  return segments ? sum / segments : 0;
}

struct File {
  const char* name;
  // Set for parametric stereo files, which must give two channels and pass a lower SNR bar.
  bool ps;
};
const File kFiles[] = {
    {"he-aac-v1_fdk_implicit.adts.aac", false},
    {"he-aac-v1_nero_implicit.adts.aac", false},
    {"he-aac-v2_fdk_implicit.adts.aac", true},
};

}  // namespace

// SBR found in an LC stream doubles the output rate; every frame gives
// 2048 samples, as ffmpeg's output shows.
TEST(HeAacFiles, OutputAtTwiceTheCoreRate) {
  TONWICK_REQUIRE_SHARED_AUDIO(dir);
  for (const File& f : kFiles) {
    SCOPED_TRACE(f.name);
    const std::wstring path = dir + L"\\derived\\" + testsupport::Wide(f.name);
    const Decoded ours = DecodeAdts(testsupport::ReadFileBytes(path));
    const Reference ref = FfmpegDecode(testsupport::UnixPath(path));
    ASSERT_TRUE(ours.ok);
    ASSERT_GT(ref.rate, 0) << "ffprobe did not run";
    EXPECT_EQ(ours.rate, ref.rate);
    // Mono without parametric stereo: one channel, or two identical ones as
    // ffmpeg gives; parametric stereo: two.
    if (f.ps)
      EXPECT_EQ(ours.channels, 2);
    else
      EXPECT_TRUE(ours.channels == 1 || ours.channels == 2) << ours.channels;
    // Guards the division by ours.channels below.
    ASSERT_GT(ours.channels, 0);
    EXPECT_EQ(ours.pcm.size() / ours.channels, ref.pcm.size() / ref.channels);
  }
}

TEST(HeAacFiles, MatchesReference) {
  TONWICK_REQUIRE_SHARED_AUDIO(dir);
  for (const File& f : kFiles) {
    SCOPED_TRACE(f.name);
    const std::wstring path = dir + L"\\derived\\" + testsupport::Wide(f.name);
    const Decoded ours = DecodeAdts(testsupport::ReadFileBytes(path));
    const Reference ref = FfmpegDecode(testsupport::UnixPath(path));
    ASSERT_TRUE(ours.ok);
    ASSERT_GT(ref.channels, 0);
    // Parametric stereo files only have to reach 40 dB, the others 60 dB.
    const double minimum = f.ps ? 40.0 : 60.0;
    for (int c = 0; c < std::min(ours.channels, ref.channels); ++c)
      EXPECT_GE(SegmentalSnr(ours, c, ref, c), minimum) << "channel " << c;
  }
}
