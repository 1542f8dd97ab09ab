// End-to-end conversions of generated fixtures to WAV and MP3, checked
// against ffmpeg's decode and ffprobe's view of the result.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app_fixtures.h"
#include "job/MyAudioFile.h"
#include "test_support.h"

namespace {

using apptest::Le16;
using apptest::Le32;

// One generated fixture: the ffmpeg options that make it, the channel count and rate its WAV
// output must report, and the MP3 bit rate in kbit/s that the second test asks for.
struct FixtureCase {
  const char* label;
  const wchar_t* file;  // relative to the fixture folder (subfolders allowed)
  std::vector<std::string> ffmpegArgs;
  int channels;
  int rate;
  int bitrate;           // the MP3 run's bit rate
  bool tagged;           // made with the title/artist/... below
};

// Tags given to the tagged fixtures; the title's quotes must not reach LAME.
const std::vector<std::string> kTags = {"-metadata", "title=Say \"Hi\" now", "-metadata", "artist=The Testers",
                                        "-metadata", "album=Fixtures",       "-metadata", "date=2021",
                                        "-metadata", "track=3"};

// Takes a by value, so the result is a fresh list, a followed by b; it is used to append kTags to
// a case's codec options.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<FixtureCase>& Cases() {
  // Built once and kept for the whole run, since both the suite setup and INSTANTIATE_TEST_SUITE_P
  // read it; the mono case passes -ac 1 so that the stereo signal becomes one channel.
  static const std::vector<FixtureCase> cases = {
      {"AacStereo44", L"stereo.m4a", With({"-c:a", "aac", "-aac_pns", "0", "-b:a", "160k", "-ar", "44100"}, kTags), 2, 44100, 320, true},
      {"AacMono22", L"mono.m4a", {"-c:a", "aac", "-aac_pns", "0", "-b:a", "64k", "-ar", "22050", "-ac", "1"}, 1, 22050, 128, false},
      {"Alac24At96", L"hires.m4a", With({"-c:a", "alac", "-sample_fmt", "s32p", "-ar", "96000"}, kTags), 2, 96000, 256,
       true},
      {"Adts", L"stream.aac", {"-c:a", "aac", "-aac_pns", "0", "-b:a", "128k", "-ar", "44100", "-f", "adts"}, 2, 44100, 192, false},
      {"ThreeGp", L"phone.3gp", {"-c:a", "aac", "-aac_pns", "0", "-b:a", "64k", "-ar", "44100", "-f", "3gp"}, 2, 44100, 128, false},
      {"AudioBook", L"book.m4b", With({"-c:a", "aac", "-aac_pns", "0", "-b:a", "96k", "-ar", "44100", "-f", "mp4"}, kTags), 2, 44100,
       192, true},
      {"DottedName", L"a.b.m4a", {"-c:a", "alac", "-ar", "44100"}, 2, 44100, 128, false},
      {"CyrillicCjkPath", L"\u041c\u0443\u0437\u044b\u043a\u0430 \u97f3\u697d\\\u043f\u0435\u0441\u043d\u044f.m4a",
       With({"-c:a", "alac", "-ar", "48000"}, kTags), 2, 48000, 256, true},
  };
  return cases;
}

class ConversionTest : public ::testing::TestWithParam<FixtureCase> {
 protected:
  // Runs once for the whole suite. Every fixture is made before any test, in one temporary folder
  // shared by all parameters, with an out subfolder for the WAV results.
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    CreateDirectoryW(dir_->file(L"out").c_str(), nullptr);
    for (const FixtureCase& c : Cases()) {
      // ffmpeg writes an ASCII name; the file then moves to its real place.
      std::wstring made = dir_->file(std::wstring(L"made_") + testsupport::Wide(c.label) +
                                     (std::wstring(c.file).find(L".aac") != std::wstring::npos ? L".aac" : L".m4a"));
      std::wstring target = dir_->file(c.file);
      std::wstring folder = target.substr(0, target.rfind(L'\\'));
      // Creates one folder level for a fixture that lives in a subfolder; for the others the
      // folder is the temporary folder itself, and the call changes nothing.
      CreateDirectoryW(folder.c_str(), nullptr);
      // A failed make leaves no file at the target, which each test then reports as "fixture not
      // made" instead of converting nothing.
      if (apptest::MakeFixture(made, 3.0, c.ffmpegArgs)) MoveFileW(made.c_str(), target.c_str());
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  std::wstring Source() const { return dir_->file(GetParam().file); }
  std::wstring OutFolder() const { return dir_->file(L"out"); }

  static testsupport::TempDir* dir_;
};
testsupport::TempDir* ConversionTest::dir_ = nullptr;

TEST_P(ConversionTest, WavHasExactHeaderAndPcmOfTheSource) {
  const FixtureCase& c = GetParam();
  ASSERT_NE(GetFileAttributesW(Source().c_str()), INVALID_FILE_ATTRIBUTES) << "fixture not made";
  apptest::TRecordingHost host;
  TMyAudioFile job(Source());
  job.OutputFolder = OutFolder();
  job.ConvertTo("WAV");
  EXPECT_EQ(job.Status, "Converted");
  EXPECT_EQ(job.Progress, 100);

  // rfind gives npos when there is no backslash, and npos + 1 wraps to 0, so "stereo.m4a" is kept
  // whole; only the last dot is cut, so "a.b.m4a" must become "a.b.wav".
  std::wstring base = std::wstring(c.file).substr(std::wstring(c.file).rfind(L'\\') + 1);
  base = base.substr(0, base.rfind(L'.'));
  EXPECT_EQ(job.TargetPath, OutFolder() + L"\\" + base + L".wav");
  const std::string wav = testsupport::ReadFileBytes(job.TargetPath);
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The checks spell out a 44-byte PCM header: the RIFF size is the file minus 8, the fmt chunk is
  // 16 bytes and format 1, and AacStereo44 needs 44100 × 2 × 2 = 176400 bytes a second with block
  // align 4. Every case, the 32-bit ALAC source included, must come out at 16 bits.
  EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le32(wav, 16), 16u);
  EXPECT_EQ(Le16(wav, 20), 1);
  EXPECT_EQ(Le16(wav, 22), c.channels);
  EXPECT_EQ(Le32(wav, 24), uint32_t(c.rate));
  EXPECT_EQ(Le32(wav, 28), uint32_t(c.rate * c.channels * 2));
  EXPECT_EQ(Le16(wav, 32), c.channels * 2);
  EXPECT_EQ(Le16(wav, 34), 16);
  EXPECT_EQ(wav.substr(36, 4), "data");
  // The data size must cover everything after the header, so no chunk may follow the samples.
  EXPECT_EQ(Le32(wav, 40), wav.size() - 44);

  const std::vector<int16_t> reference = apptest::ReferencePcm(Source());
  std::vector<int16_t> ours((wav.size() - 44) / 2);
  memcpy(ours.data(), wav.data() + 44, ours.size() * 2);
  if (std::wstring(c.file).ends_with(L".aac")) {
    // A bare ADTS stream states no length: every decoded frame counts.
    EXPECT_EQ(ours.size(), reference.size());
    // A difference of up to 2 per sample is allowed between the two decoders.
    EXPECT_LE(apptest::MaxDifference(ours, reference), 2);
  } else {
    // ffmpeg keeps the encoder's padding after the last sample; we stop at
    // the stream's stated length, which is the fixture's.
    EXPECT_EQ(ours.size(), size_t(3 * c.rate * c.channels)) << "ffmpeg: " << reference.size();
    EXPECT_LE(apptest::MaxDifference(ours, reference), 2);
  }
}

TEST_P(ConversionTest, Mp3HasBitRateDurationAndTags) {
  const FixtureCase& c = GetParam();
  ASSERT_NE(GetFileAttributesW(Source().c_str()), INVALID_FILE_ATTRIBUTES) << "fixture not made";
  apptest::TRecordingHost host;
  TMyAudioFile job(Source());
  // SameAsSource writes the MP3 into the source's own folder, which the check below confirms by
  // comparing everything before the last backslash.
  job.SameAsSource = true;  // beside the source
  job.Bitrate = c.bitrate;
  job.ConvertTo("MP3");
  ASSERT_EQ(job.Status, "Converted") << job.Message;
  EXPECT_EQ(job.TargetPath.substr(job.TargetPath.size() - 4), L".mp3");
  EXPECT_EQ(job.TargetPath.substr(0, job.TargetPath.rfind(L'\\')), Source().substr(0, Source().rfind(L'\\')));

  auto mp3 = apptest::Probe(job.TargetPath);
  auto source = apptest::Probe(Source());
  EXPECT_EQ(mp3["codec_name"], "mp3");
  // The bit rate is asked in kbit/s and reported in bit/s: 320 must come back as "320000".
  EXPECT_EQ(mp3["bit_rate"], std::to_string(c.bitrate * 1000));
  EXPECT_NEAR(std::atof(mp3["duration"].c_str()), std::atof(source["duration"].c_str()), 0.1);
  EXPECT_EQ(apptest::Id3Comment(testsupport::ReadFileBytes(job.TargetPath)), kMp3Comment);
  if (c.tagged) {
    // The title made as Say "Hi" now must read Say Hi now in the MP3.
    EXPECT_EQ(mp3["tag:title"], "Say Hi now");
    EXPECT_EQ(mp3["tag:artist"], "The Testers");
    EXPECT_EQ(mp3["tag:album"], "Fixtures");
    EXPECT_EQ(mp3["tag:date"], "2021");
    EXPECT_EQ(mp3["tag:track"], "3");
  }
  EXPECT_EQ(host.lines.size(), 1u);  // the command line, nothing else
}

// The case label names each instance, e.g.
// Fixtures/ConversionTest.WavHasExactHeaderAndPcmOfTheSource/AacStereo44, so labels must stay
// within letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, ConversionTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.label); });

// Real-world files: decoded PCM matches ffmpeg's.
TEST(RealFileConversion, WavMatchesFfmpeg) {
  TONWICK_REQUIRE_SHARED_AUDIO(audio);
  testsupport::TempDir out;
  for (const wchar_t* name : {L"alac_16bit_44k_stereo_itunes10.m4a", L"lc_fdk_44k_mono.m4a"}) {
    SCOPED_TRACE(testsupport::Utf8(name));
    apptest::TRecordingHost host;
    TMyAudioFile job(audio + L"\\" + name);
    job.OutputFolder = out.path();
    job.ConvertTo("WAV");
    ASSERT_EQ(job.Status, "Converted") << job.Message;
    const std::string wav = testsupport::ReadFileBytes(job.TargetPath);
    ASSERT_GT(wav.size(), 44u);
    std::vector<int16_t> ours((wav.size() - 44) / 2);
    memcpy(ours.data(), wav.data() + 44, ours.size() * 2);
    const std::vector<int16_t> reference = apptest::ReferencePcm(job.SourcePath);
    // Real files are only bounded: no more samples than ffmpeg gives, and more than nine tenths of
    // its count.
    EXPECT_LE(ours.size(), reference.size());  // no more than ffmpeg, which keeps the padding
    EXPECT_GT(ours.size(), reference.size() * 9 / 10);
    EXPECT_LE(apptest::MaxDifference(ours, reference), 2);
  }
}

}  // namespace

namespace {

// A real file's tags reach the MP3.
TEST(RealFileConversion, Mp3CarriesTheSourceTags) {
  TONWICK_REQUIRE_SHARED_AUDIO(audio);
  testsupport::TempDir out;
  apptest::TRecordingHost host;
  TMyAudioFile job(audio + L"\\lc_faac124_44k_stereo_tags-covr.m4a");
  // The artist is checked right after construction, before any conversion, so the job must have
  // read the tags by the time it is made.
  EXPECT_EQ(job.Artist, L"Test Artist");
  job.OutputFolder = out.path();
  job.Bitrate = 320;
  job.ConvertTo("MP3");
  ASSERT_EQ(job.Status, "Converted") << job.Message;
  auto mp3 = apptest::Probe(job.TargetPath);
  EXPECT_EQ(mp3["codec_name"], "mp3");
  EXPECT_EQ(mp3["bit_rate"], "320000");
  EXPECT_NEAR(std::atof(mp3["duration"].c_str()), 3.7065, 0.1);
  EXPECT_EQ(mp3["tag:artist"], "Test Artist");
  EXPECT_EQ(mp3["tag:track"], "1");  // the file has no track number
  EXPECT_EQ(apptest::Id3Comment(testsupport::ReadFileBytes(job.TargetPath)), kMp3Comment);
}

}  // namespace

namespace {

// Tags outside the ANSI code page, and tag text that looks like options,
// reach the MP3 as they stand; so does the stream's length (TLEN).
TEST(TagConversion, Mp3KeepsUnicodeAndOptionLikeTagsAndTheLength) {
  testsupport::TempDir dir;
  const std::string title = "\xC3\x9C" "n\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80";
  // An artist that reads like encoder options and ends in a backslash must arrive as one literal
  // value.
  const std::string artist = "a -b 8 --tl \\";
  const std::string album = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC "
                            "\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0";
  const std::wstring source = dir.file(L"tags.m4a");
  ASSERT_TRUE(apptest::MakeFixture(source, 0.5, {"-c:a", "alac", "-ar", "44100", "-metadata", "title=" + title,
                                                 "-metadata", "artist=" + artist, "-metadata", "album=" + album}));
  apptest::TRecordingHost host;
  TMyAudioFile job(source);
  EXPECT_EQ(job.Title, testsupport::Wide(title));
  job.SameAsSource = true;
  job.ConvertTo("MP3");
  ASSERT_EQ(job.Status, "Converted") << job.Message;
  auto mp3 = apptest::Probe(job.TargetPath);
  EXPECT_EQ(mp3["tag:title"], title);
  EXPECT_EQ(mp3["tag:artist"], artist);
  EXPECT_EQ(mp3["tag:album"], album);
  // No Bitrate is set here: the MP3 must come out at 128 kbit/s, with the source's 44100 Hz kept.
  EXPECT_EQ(mp3["bit_rate"], "128000");
  EXPECT_EQ(mp3["sample_rate"], "44100");
  // TLEN is the ID3 length in milliseconds, so the 0.5 s fixture gives 500.
  EXPECT_EQ(mp3["tag:tlen"], "500");
}

// A title longer than a command line may be is cut, and the cut is logged.
TEST(TagConversion, OverLongTitleIsCutForTheEncoder) {
  testsupport::TempDir dir;
  const std::wstring source = dir.file(L"long.m4a");
  // 33000 characters exceeds the 32767-character limit of a Windows command line, which the
  // encoder's options must fit in.
  ASSERT_TRUE(apptest::MakeFixture(source, 0.3, {"-c:a", "alac", "-metadata", "title=" + std::string(33000, 't')}));
  apptest::TRecordingHost host;
  TMyAudioFile job(source);
  EXPECT_EQ(job.Title.size(), 33000u);
  job.SameAsSource = true;
  job.ConvertTo("MP3");
  ASSERT_EQ(job.Status, "Converted") << job.Message;
  ASSERT_GE(host.lines.size(), 2u);
  // The notice must be the first log line, and its literal 1024 must agree with
  // TMyAudioFile::kMaxEncoderTagChars, checked just below.
  EXPECT_EQ(host.lines[0], L"The title tag is cut to its first 1024 characters for the encoder");
  EXPECT_EQ(apptest::Probe(job.TargetPath)["tag:title"], std::string(TMyAudioFile::kMaxEncoderTagChars, 't'));
}

// An MP4 cut in half, its sample tables intact: the job fails where the data
// ends and an existing target stays as it was.
TEST(TagConversion, SourceCutShortFailsAndKeepsTheTarget) {
  testsupport::TempDir dir;
  const std::wstring made = dir.file(L"whole.m4a"), source = dir.file(L"cut.m4a");
  // +faststart puts the sample tables before the audio data, so cutting the file in half keeps
  // them whole and loses only the later audio.
  ASSERT_TRUE(apptest::MakeFixture(made, 2.0, {"-c:a", "alac", "-ar", "44100", "-movflags", "+faststart"}));
  const std::string whole = testsupport::ReadFileBytes(made);
  ASSERT_TRUE(testsupport::WriteFileBytes(source, whole.substr(0, whole.size() / 2)));
  for (const char* format : {"WAV", "MP3"}) {
    SCOPED_TRACE(format);
    // The target name follows the format's first letter: cut.wav for WAV, cut.mp3 for MP3.
    const std::wstring target = dir.file(std::wstring(L"cut.") + (format[0] == 'W' ? L"wav" : L"mp3"));
    // The target is written beforehand so the test can show that a failed job leaves it untouched.
    testsupport::WriteFileBytes(target, "old contents");
    apptest::TRecordingHost host;
    TMyAudioFile job(source);
    job.SameAsSource = true;
    job.ConvertTo(format);
    EXPECT_EQ(job.Status, "Failed");
    EXPECT_EQ(testsupport::ReadFileBytes(target), "old contents");
    ASSERT_FALSE(host.lines.empty());
    const std::string line = testsupport::Utf8(host.lines.back());
    EXPECT_EQ(line.rfind("The source ends early, after ", 0), 0u) << line;
    // 352800 bytes is 2 s × 44100 × 2 channels × 2 bytes per sample of 16-bit PCM.
    EXPECT_NE(line.find(" of its 352800 bytes of audio); "), std::string::npos) << line;  // 2 s stated
  }
}

}  // namespace
