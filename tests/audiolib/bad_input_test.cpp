// Damaged and hostile files: every one gives 0 with an error code, or a
// stream that delivers no more than the length it announces (less only
// when the file ends before its tables do), and stops where it says. A crash, a hang or
// an unbounded allocation fails the whole executable.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "fixtures.h"

using namespace audiotest;

namespace {

// A small ALAC file with its movie box first, so that cuts fall in the data.
const std::string& Sample() {
  static std::string bytes = [] {
    testsupport::TempDir dir;
    std::wstring f = MakeFile(dir, L"s.m4a", "sine=frequency=500:duration=0.5",
                              {"-c:a", "alac", "-movflags", "+faststart"});
    return f.empty() ? std::string() : testsupport::ReadFileBytes(f);
  }();
  return bytes;
}

void PutBE32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (24 - 8 * i));
}

// Offset of the `n`th occurrence of a box type, or npos.
size_t BoxType(const std::string& s, const char* type, int n = 0) {
  size_t at = 0;
  for (int i = 0; i <= n; ++i) {
    at = s.find(type, i ? at + 1 : 0);
    if (at == std::string::npos) return at;
  }
  return at;
}

// Opens with both creators the program uses; checks the outcome is clean.
void ExpectCleanOutcome(const std::string& bytes, const std::string& what) {
  for (Creator create : {BASS_MP4_StreamCreateFile, BASS_ALAC_StreamCreateFile, BASS_AAC_StreamCreateFile}) {
    HSTREAM h = OpenMemory(create, bytes);
    if (h == 0) {
      EXPECT_NE(BASS_ErrorGetCode(), BASS_OK) << what;
      continue;
    }
    QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    std::string pcm = PullAll(h, 65536);
    EXPECT_LE(pcm.size(), length) << what;
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), pcm.size()) << what;
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED) << what;
    BASS_StreamFree(h);
  }
}

TEST(BadInput, TruncatedFiles) {
  const std::string& s = Sample();
  ASSERT_FALSE(s.empty());
  for (size_t cut : {size_t(0), size_t(7), size_t(8), size_t(30), size_t(200), s.size() / 3, s.size() / 2,
                     s.size() - 100, s.size() - 1}) {
    ExpectCleanOutcome(s.substr(0, cut), "cut at " + std::to_string(cut));
  }
  // Cut in its data, the file still states its whole length; the stream
  // ends short of it, at the data's end.
  HSTREAM whole = OpenMemory(BASS_ALAC_StreamCreateFile, s);
  HSTREAM half = OpenMemory(BASS_ALAC_StreamCreateFile, s.substr(0, s.size() / 2));
  ASSERT_NE(whole, 0u);
  ASSERT_NE(half, 0u);
  const QWORD length = BASS_ChannelGetLength(whole, BASS_POS_BYTE);
  EXPECT_EQ(BASS_ChannelGetLength(half, BASS_POS_BYTE), length);
  const size_t pulled = PullAll(half, 65536).size();
  EXPECT_GT(pulled, 0u);
  EXPECT_LT(pulled, length * 3 / 4);
  BASS_StreamFree(whole);
  BASS_StreamFree(half);
}

// A download cut before its index (the movie box, which most muxers write
// last) is an MP4 file that is incomplete, and every creator says so.
TEST(BadInput, FileCutBeforeItsIndexIsIncomplete) {
  testsupport::TempDir dir;
  for (const char* codec : {"aac", "alac"}) {
    SCOPED_TRACE(codec);
    std::wstring f = MakeFile(dir, L"late.m4a", "sine=frequency=500:duration=0.5", {"-c:a", codec});
    ASSERT_FALSE(f.empty());
    const std::string bytes = testsupport::ReadFileBytes(f);
    const size_t moov = BoxType(bytes, "moov");
    ASSERT_GT(moov, BoxType(bytes, "mdat")) << "the fixture's index is not at its end";
    for (size_t cut : {size_t(12), BoxType(bytes, "mdat") + 100, moov - 4}) {
      for (Creator create : {BASS_MP4_StreamCreateFile, BASS_ALAC_StreamCreateFile, BASS_AAC_StreamCreateFile}) {
        EXPECT_EQ(OpenMemory(create, bytes.substr(0, cut)), 0u) << "cut at " << cut;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INCOMPLETE) << "cut at " << cut;
      }
    }
  }
}

TEST(BadInput, DamagedTablesAndCookie) {
  const std::string& s = Sample();
  ASSERT_FALSE(s.empty());
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  };
  auto count = [](const char* box, size_t skip, uint32_t value) {
    return [=](std::string& b) {
      size_t at = BoxType(b, box);
      if (at != std::string::npos) PutBE32(b, at + 4 + skip, value);
    };
  };
  const Damage damages[] = {
      {"stsz count 0x10000000", count("stsz", 8, 0x10000000)},
      {"stsz count 0xFFFFFFFF", count("stsz", 8, 0xFFFFFFFF)},
      {"stsz fixed size 1 with 0xFFFFFFFF samples",
       [](std::string& b) {
         size_t at = BoxType(b, "stsz");
         PutBE32(b, at + 8, 1);
         PutBE32(b, at + 12, 0xFFFFFFFF);
       }},
      {"stts count 0xFFFFFFFF", count("stts", 4, 0xFFFFFFFF)},
      {"stsc count 0x10000000", count("stsc", 4, 0x10000000)},
      {"stsc samples per chunk 0xFFFFFFFF", count("stsc", 12, 0xFFFFFFFF)},
      {"stco count 0xFFFFFFFF", count("stco", 4, 0xFFFFFFFF)},
      {"chunk offset past the end", count("stco", 8, 0xFFFFFF00)},
      {"cookie frame length 0", [](std::string& b) { PutBE32(b, BoxType(b, "alac", 1) + 8, 0); }},
      {"cookie frame length above 2^30", [](std::string& b) { PutBE32(b, BoxType(b, "alac", 1) + 8, 0x40000001); }},
      {"cookie bit depth 0", [](std::string& b) { b[BoxType(b, "alac", 1) + 13] = 0; }},
      {"moov size 0xFFFFFFFF", [](std::string& b) { PutBE32(b, BoxType(b, "moov") - 4, 0xFFFFFFFF); }},
      {"moov size 3", [](std::string& b) { PutBE32(b, BoxType(b, "moov") - 4, 3); }},
      {"zeroed trak", [](std::string& b) { std::fill_n(b.begin() + BoxType(b, "trak"), 64, '\0'); }},
      {"zeroed sample data", [](std::string& b) { std::fill(b.begin() + BoxType(b, "mdat") + 4, b.end(), '\0'); }},
      {"random sample data",
       [](std::string& b) {
         std::mt19937 rng(7);
         for (size_t i = BoxType(b, "mdat") + 4; i < b.size(); ++i) b[i] = char(rng());
       }},
  };
  for (const Damage& d : damages) {
    std::string b = s;
    d.apply(b);
    ExpectCleanOutcome(b, d.what);
  }
}

TEST(BadInput, RandomBytesAreNotAFormat) {
  std::mt19937 rng(11);
  std::string noise(5000, '\0');
  for (char& c : noise) c = char(rng());
  for (Creator create : {BASS_MP4_StreamCreateFile, BASS_ALAC_StreamCreateFile, BASS_AAC_StreamCreateFile}) {
    EXPECT_EQ(OpenMemory(create, noise), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
  }
}

TEST(BadInput, SharedBrokenFilesFailCleanly) {
  TONWICK_REQUIRE_SHARED_AUDIO(dir);
  for (const wchar_t* name : {L"broken_mozilla-bug1079747.mp4", L"broken_taglib-infloop.m4a",
                              L"broken_adts-sampling-index-15.aac", L"broken_truncated-64bit.mp4",
                              L"broken_itunes12_truncated-mdat.m4a", L"broken_mp4-invalid-size-zero.m4a",
                              L"m4b_xhe-aac-usac_aot42.m4b", L"m4b_nero+qt-chapters_22k_truncated.m4b"}) {
    ExpectCleanOutcome(testsupport::ReadFileBytes(dir + L"\\" + name), testsupport::Utf8(name));
  }
}

}  // namespace

namespace {

// An AAC-LC stereo 44.1 kHz file with the first two bytes of its
// AudioSpecificConfig replaced: another object type, or a channel configuration that does not
// match the elements in the frames.
TEST(BadInput, AacConfigAgainstTheFrames) {
  testsupport::TempDir dir;
  std::wstring file = MakeFile(dir, L"st.m4a", "sine=duration=0.5,aformat=channel_layouts=stereo", {"-c:a", "aac"});
  ASSERT_FALSE(file.empty());
  const std::string original = testsupport::ReadFileBytes(file);
  // The decoder specific info: tag 5, a four-byte length, then the config.
  size_t at = original.find(std::string("\x05\x80\x80\x80", 4), original.find("esds"));
  ASSERT_NE(at, std::string::npos) << "no decoder specific info";
  at += 5;
  ASSERT_EQ(original.compare(at, 2, "\x12\x10"), 0) << "not AAC-LC stereo 44.1 kHz";

  auto patched = [&](uint8_t b0, uint8_t b1) {
    std::string b = original;
    b[at] = char(b0);
    b[at + 1] = char(b1);
    return b;
  };
  // AAC Main (object type 1) is not decoded: a codec error.
  EXPECT_EQ(OpenMemory(BASS_MP4_StreamCreateFile, patched(0x0A, 0x10)), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CODEC);
  // Mono configuration over channel pair elements, and configuration 0
  // without a program config element.
  ExpectCleanOutcome(patched(0x12, 0x08), "channel configuration 1 over stereo frames");
  ExpectCleanOutcome(patched(0x12, 0x00), "channel configuration 0");
}

}  // namespace

#include "aac/audio_config.h"
#include "alac/alac_decoder.h"

namespace {

// Sample rates no AAC or ALAC stream is made at are refused with the
// configuration, instead of decoding to an empty stream. (ALAC takes any
// rate from 1 Hz to 384 kHz.)
TEST(BadInput, ImpossibleSampleRatesAreRefused) {
  const std::string& s = Sample();
  ASSERT_FALSE(s.empty());
  for (uint32_t rate : {0u, 384001u, 0xFFFFFFu}) {
    SCOPED_TRACE(rate);
    std::string b = s;
    PutBE32(b, BoxType(b, "alac", 1) + 28, rate);  // the cookie's sample rate
    EXPECT_EQ(OpenMemory(BASS_ALAC_StreamCreateFile, b), 0u);
  }
  // AAC-LC, stereo, the rate given explicitly (sampling index 15).
  auto config = [](uint32_t rate) {
    const uint64_t bits = uint64_t(2) << 35 | uint64_t(15) << 31 | uint64_t(rate) << 7 | uint64_t(2) << 3;
    std::vector<uint8_t> bytes(5);
    for (int i = 0; i < 5; ++i) bytes[i] = uint8_t(bits >> (32 - 8 * i));
    return bytes;
  };
  const struct {
    uint32_t rate;
    bool accepted;
  } cases[] = {{1, false}, {0xFFFFFF, false}, {44100, true}, {7350, true}, {96000, true}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = config(c.rate);
    aac::AudioSpecificConfig out;
    EXPECT_EQ(aac::ParseAudioSpecificConfig(bytes.data(), bytes.size(), out), c.accepted) << c.rate;
    if (c.accepted) EXPECT_EQ(out.sampleRate, int(c.rate));
  }
}

// A packet without data is no frame: it adds no silence to the stream.
TEST(BadInput, AlacPacketsWithoutDataYieldNoSamples) {
  const std::string& s = Sample();
  ASSERT_FALSE(s.empty());
  std::string b = s;
  const size_t stsz = BoxType(b, "stsz");
  const uint32_t count = uint32_t(uint8_t(b[stsz + 12])) << 24 | uint32_t(uint8_t(b[stsz + 13])) << 16 |
                         uint32_t(uint8_t(b[stsz + 14])) << 8 | uint8_t(b[stsz + 15]);
  ASSERT_GE(count, 3u);
  for (uint32_t i = 1; i < count; ++i) PutBE32(b, stsz + 16 + 4 * i, 0);
  HSTREAM h = OpenMemory(BASS_ALAC_StreamCreateFile, b);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), 4096u * 2);  // one frame of mono samples
  EXPECT_EQ(PullAll(h).size(), 4096u * 2);
  BASS_StreamFree(h);
}

// A stream recording may start inside a frame or after junk: decoding
// starts at the first whole frame.
TEST(BadInput, AdtsStartingMidFrameOrAfterJunk) {
  testsupport::TempDir dir;
  std::wstring file = MakeFile(dir, L"s.aac", "sine=duration=0.5", {"-c:a", "aac", "-f", "adts"});
  ASSERT_FALSE(file.empty());
  const std::string whole = testsupport::ReadFileBytes(file);
  HSTREAM h = OpenMemory(BASS_AAC_StreamCreateFile, whole);
  ASSERT_NE(h, 0u);
  const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
  BASS_StreamFree(h);
  const struct {
    const char* what;
    std::string bytes;
    QWORD length;
  } cases[] = {{"mid-frame", whole.substr(100), length - 1024 * 2},
               {"after junk", std::string("junk before the first frame") + whole, length}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HSTREAM cut = OpenMemory(BASS_AAC_StreamCreateFile, c.bytes);
    ASSERT_NE(cut, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetLength(cut, BASS_POS_BYTE), c.length);
    EXPECT_EQ(PullAll(cut).size(), c.length);
    BASS_StreamFree(cut);
  }
}

}  // namespace
