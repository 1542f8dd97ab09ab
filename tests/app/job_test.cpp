// The audio job: names, tags, the encoder's command line, and the MP3
// step's handling of an encoder that does not deliver.
#include <gtest/gtest.h>

#include "app_fixtures.h"
#include "job/MyAudioFile.h"
#include "job/wav_header.h"
#include "test_support.h"
#include "util/utilities.h"

namespace {

TEST(AudioJob, DottedNameGivesTypeAndTargetBesideTheSource) {
  testsupport::TempDir dir;
  const std::wstring source = dir.file(L"a.b.m4a");
  ASSERT_TRUE(apptest::MakeFixture(source, 0.2, {"-c:a", "alac", "-ar", "44100"}));
  apptest::TRecordingHost host;
  TMyAudioFile job(source);
  EXPECT_EQ(job.FileType, "M4A");
  EXPECT_EQ(job.FileName, L"a.b.m4a");
  EXPECT_EQ(job.TargetPath, source);
  EXPECT_EQ(job.Status, "Not Processed");
  EXPECT_EQ(job.Message, "OK");
  EXPECT_EQ(job.Length, 0.2 * 44100 * 4);
  job.SameAsSource = true;
  job.ConvertTo("WAV");
  EXPECT_EQ(job.TargetPath, dir.file(L"a.b.wav"));
  EXPECT_FALSE(job.SameAsSource);
  EXPECT_EQ(testsupport::ReadFileBytes(job.TargetPath).size(), 44u + 0.2 * 44100 * 4);
}

TEST(AudioJob, TrackNumberIsAPlainIntegerElseOne) {
  testsupport::TempDir dir;
  apptest::TRecordingHost host;
  const struct {
    const char* tag;
    int track;
  } cases[] = {{"7", 7}, {"7/12", 1}, {nullptr, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag ? c.tag : "no tag");
    const std::wstring file = dir.file(L"t" + std::to_wstring(&c - cases) + L".m4a");
    std::vector<std::string> args = {"-c:a", "alac"};
    if (c.tag) args.insert(args.end(), {"-metadata", std::string("track=") + c.tag});
    ASSERT_TRUE(apptest::MakeFixture(file, 0.1, args));
    EXPECT_EQ(TMyAudioFile(file).Track, c.track);
  }
}

TEST(AudioJob, EncoderCommandLineIsExact) {
  testsupport::TempDir dir;
  apptest::TRecordingHost host;
  TMyAudioFile job(dir.file(L"missing.m4a"));
  job.Title = "Say \"Hi\" now";
  job.Artist = "";
  job.Album = "\"Live\"";
  job.Year = "1999";
  job.Bitrate = 192;
  job.Track = 3;
  EXPECT_EQ(job.EncoderCommandLine(L"C:\\PROGRA~1\\", L"C:\\tmp\\temp{X}.mp3"),
            L"C:\\PROGRA~1\\lame.exe -  --cbr -b 192 --add-id3v2 --tt \"Say Hi now\" --ta \"\" --tl \"Live\""
            L" --ty \"1999\" --tc \"Converted by Tonwick\" --tn \"3\" \"C:\\tmp\\temp{X}.mp3\"");
}

// An encoder that cannot start, or starts and writes nothing, leaves an
// existing file of the target's name as it was.
TEST(AudioJob, Mp3WithoutEncoderOutputKeepsTheOldTarget) {
  testsupport::TempDir dir;
  const std::wstring source = dir.file(L"song.m4a");
  ASSERT_TRUE(apptest::MakeFixture(source, 0.3, {"-c:a", "alac"}));
  const std::wstring target = dir.file(L"song.mp3");
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  const std::wstring binDir = std::wstring(exe).substr(0, std::wstring(exe).rfind(L'\\') + 1);
  const struct {
    const char* label;
    std::wstring folder;
    const char* logged;
  } cases[] = {{"no encoder", dir.file(L"none\\"), "429 Couldn't start encoding mp3 file (Error code: "},
               {"silent encoder", binDir + L"failing_encoder\\", "The encoder wrote no file; "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::WriteFileBytes(target, "old contents");
    apptest::TRecordingHost host;
    SetEncoderFolder(c.folder);
    TMyAudioFile job(source);
    job.SameAsSource = true;
    job.ConvertTo("MP3");
    SetEncoderFolder(L"");
    EXPECT_EQ(job.Status, "Failed");
    EXPECT_EQ(testsupport::ReadFileBytes(target), "old contents");
    ASSERT_EQ(host.lines.size(), 2u);
    EXPECT_EQ(testsupport::Utf8(host.lines[0]).rfind("CommandsString=", 0), 0u);
    EXPECT_EQ(testsupport::Utf8(host.lines[1]).rfind(c.logged, 0), 0u) << testsupport::Utf8(host.lines[1]);
  }
}

TEST(AudioJob, CancelledMp3ReplacesTheTargetWithThePartEncoded) {
  testsupport::TempDir dir;
  const std::wstring source = dir.file(L"long.m4a");
  ASSERT_TRUE(apptest::MakeFixture(source, 4.0, {"-c:a", "alac", "-ar", "44100"}));
  testsupport::WriteFileBytes(dir.file(L"long.mp3"), "old contents");
  apptest::TRecordingHost host;
  TMyAudioFile job(source);
  host.onPump = [&] {
    if (host.pumps == 40) job.Cancel();
  };
  job.SameAsSource = true;
  job.ConvertTo("MP3");
  EXPECT_EQ(job.Status, "Cancelled");
  auto probe = apptest::Probe(job.TargetPath);
  EXPECT_EQ(probe["codec_name"], "mp3");
  // 40 blocks of 10000 bytes of 16-bit stereo at 44.1 kHz
  EXPECT_NEAR(std::atof(probe["duration"].c_str()), 400000.0 / 176400, 0.1);
}

TEST(WavHeader, SizeFieldsOfLongStreamsSayReadToTheEnd) {
  const struct {
    uint64_t fileSize;
    uint32_t riff, data;
  } cases[] = {{25044, 25036, 25000},
               {44, 36, 0},
               {0xFFFFFFFFull + 8, 0xFFFFFFFFu, 0xFFFFFFFFu - 36},
               {0x100000000ull + 44, 0xFFFFFFFFu, 0xFFFFFFFFu},
               {0x1F0000000ull, 0xFFFFFFFFu, 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    TWavHeader h = MakeWavHeader(2, 44100, 16);
    PatchWavSizes(h, c.fileSize);
    const std::string bytes(h.begin(), h.end());
    EXPECT_EQ(apptest::Le32(bytes, 4), c.riff) << c.fileSize;
    EXPECT_EQ(apptest::Le32(bytes, 40), c.data) << c.fileSize;
  }
}

TEST(Utilities, FoldersGuidAndVersion) {
  EXPECT_EQ(GetTempDir().back(), L'\\');
  const std::wstring shortDir = GetExeShortDir();
  ASSERT_EQ(shortDir.back(), L'\\');
  EXPECT_NE(GetFileAttributesW((shortDir + L"lame.exe").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetExePath().substr(GetExePath().rfind(L'\\') + 1), L"app_tests.exe");

  const std::wstring a = NewGuidString(), b = NewGuidString();
  ASSERT_EQ(a.size(), 38u);
  EXPECT_NE(a, b);
  for (size_t i = 0; i < a.size(); ++i) {
    const wchar_t c = a[i];
    if (i == 0) EXPECT_EQ(c, L'{');
    else if (i == 37) EXPECT_EQ(c, L'}');
    else if (i == 9 || i == 14 || i == 19 || i == 24) EXPECT_EQ(c, L'-');
    else EXPECT_TRUE(iswdigit(c) || (c >= L'A' && c <= L'F')) << testsupport::Utf8(a);
  }

  EXPECT_EQ(GetFileVersionString(), "");  // the test program has no version resource
  EXPECT_EQ(GetFileVersionStringOf(shortDir + L"Tonwick.exe"), "1.0.0.0");
  EXPECT_EQ(StripQuotes("a\"b\"\"c"), "abc");
}

}  // namespace
