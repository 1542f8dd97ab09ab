// Tonwick.exe driven from outside with files users have that a plain
// stereo song is not: surround sources, full dates in the tags, files with
// no audio or audio of a codec not read, a file of the user's named like
// the program's temporary files, files dropped while a run converts, and
// folders dropped with a file.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app_fixtures.h"
#include "scratch_key.h"
#include "stand_in_encoder.h"
#include "test_drive.h"
#include "test_support.h"
#include "tonwick_driver.h"

namespace {

using namespace standin;
using namespace tonwickdriver;

const std::wstring kSettingsKey = L"Software\\Quarvel\\Tonwick";

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// `seconds` of a different tone in each channel of `layout` ("5.1", "7.1"),
// encoded with `codecArgs`.
bool MakeSurround(const std::wstring& path, const char* layout, int channels, double seconds,
                  const std::vector<std::string>& codecArgs) {
  std::string exprs;
  for (int c = 0; c < channels; ++c)
    exprs += (c ? "|" : "") + std::string("0.2*sin(2*PI*") + std::to_string(220 + 110 * c) + "*t)";
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "aevalsrc=exprs=" + exprs + ":s=48000:c=" + layout + ":d=" + std::to_string(seconds)};
  argv.insert(argv.end(), codecArgs.begin(), codecArgs.end());
  argv.push_back(testsupport::UnixPath(path));
  return testsupport::RunHost(argv).exitCode == 0 && Exists(path);
}

// Root mean square of each channel of interleaved stereo PCM.
void StereoLevels(const std::vector<int16_t>& pcm, double& left, double& right) {
  double l = 0, r = 0;
  const size_t frames = pcm.size() / 2;
  for (size_t i = 0; i < frames; ++i) {
    l += double(pcm[2 * i]) * pcm[2 * i];
    r += double(pcm[2 * i + 1]) * pcm[2 * i + 1];
  }
  left = frames ? std::sqrt(l / frames) : 0;
  right = frames ? std::sqrt(r / frames) : 0;
}

std::vector<int16_t> FfmpegStereoDownmix(const std::wstring& path) {
  auto result = testsupport::RunHost({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i",
                                      testsupport::UnixPath(path), "-ac", "2", "-f", "s16le", "-"});
  std::vector<int16_t> pcm(result.output.size() / 2);
  std::memcpy(pcm.data(), result.output.data(), pcm.size() * 2);
  return pcm;
}

double Decibels(double level, double reference) { return 20 * std::log10(level / reference); }

void SetOutput(testsupport::ScratchKey& key, const char* format) {
  key.WriteDword(L"cbSaS", 1);
  key.WriteDword(L"cmbOutputFormat", std::string(format) == "WAV" ? 1 : 0);
}

// Drops `sources`, converts them with the settings of the moment and
// waits for the status bar's summary.
std::wstring ConvertAll(const Tonwick& tonwick, const std::vector<std::wstring>& sources) {
  if (!tonwick.Drop(sources) || !WaitFor([&] { return tonwick.Rows() == int(sources.size()); }, 30000)) return L"(not listed)";
  tonwick.Press(VK_F5);
  return tonwick.WaitForRunEnd(180000);
}

// A 5.1 AAC and a 7.1 ALAC source give stereo MP3s of their length that
// sound like ffmpeg's own downmix of them; their WAVs keep every channel.
TEST(UserSources, SurroundSourcesGiveStereoMp3sAndWavsOfEveryChannel) {
  testsupport::TempDir dir;
  const struct {
    const wchar_t* name;
    const char* layout;  // as the log names it
    const char* ffmpegLayout;
    int channels;
    std::vector<std::string> codec;
  } sources[] = {
      {L"five.m4a", "5.1", "5.1", 6, {"-c:a", "aac", "-b:a", "384k"}},
      {L"seven.m4a", "7.1", "7.1(wide)", 8, {"-c:a", "alac"}},
  };
  constexpr double kSeconds = 3.0;
  std::vector<std::wstring> paths;
  for (const auto& s : sources) {
    paths.push_back(dir.file(s.name));
    ASSERT_TRUE(MakeSurround(paths.back(), s.ffmpegLayout, s.channels, kSeconds, s.codec)) << s.layout;
  }
  for (const char* format : {"MP3", "WAV"}) {
    SCOPED_TRACE(format);
    testsupport::ScratchKey key(kSettingsKey);
    SetOutput(key, format);
    Tonwick tonwick;
    ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
    EXPECT_EQ(ConvertAll(tonwick, paths), L"Converted!");
    const std::wstring log = tonwick.LogText();
    for (size_t i = 0; i < paths.size(); ++i) {
      const auto& s = sources[i];
      SCOPED_TRACE(s.layout);
      const std::wstring base = paths[i].substr(0, paths[i].size() - 4);
      if (std::string(format) == "WAV") {
        auto probe = apptest::Probe(base + L".wav");
        EXPECT_EQ(probe["channels"], std::to_string(s.channels));
        EXPECT_NEAR(std::atof(probe["duration"].c_str()), kSeconds, 0.01);
        continue;
      }
      const std::wstring mp3 = base + L".mp3";
      auto probe = apptest::Probe(mp3);
      EXPECT_EQ(probe["channels"], "2");
      // LAME adds its padding at both ends.
      EXPECT_NEAR(std::atof(probe["duration"].c_str()), kSeconds, 0.1);
      EXPECT_TRUE(Contains(log, paths[i] + L": " + testsupport::Wide(s.layout) +
                                    L" channels mixed down to stereo for MP3"))
          << testsupport::Utf8(log);
      double left = 0, right = 0, refLeft = 0, refRight = 0;
      StereoLevels(apptest::ReferencePcm(mp3), left, right);
      StereoLevels(FfmpegStereoDownmix(paths[i]), refLeft, refRight);
      std::printf("%s: level %.0f/%.0f, ffmpeg's downmix %.0f/%.0f\n", s.layout, left, right, refLeft, refRight);
      ASSERT_GT(refLeft, 100.0);
      EXPECT_NEAR(Decibels(left, refLeft), 0.0, 1.0);
      EXPECT_NEAR(Decibels(right, refRight), 0.0, 1.0);
    }
  }
}

// A full date in the source's tag gives the MP3's ID3v2 tag its year, and
// its day and month where the date has them.
TEST(UserSources, FullDatesGiveTheYearAndTheDayOfTheMp3Tag) {
  testsupport::TempDir dir;
  const struct {
    const wchar_t* name;
    const char* date;
    const char* year;
    const char* dayMonth;
  } cases[] = {
      {L"stamp.m4a", "2018-05-17T07:00:00Z", "2018", "1705"},
      {L"day.m4a", "2019-05-01", "2019", "0105"},
      {L"year.m4a", "1999", "1999", "(none)"},
  };
  std::vector<std::wstring> paths;
  for (const auto& c : cases) {
    paths.push_back(dir.file(c.name));
    ASSERT_TRUE(apptest::MakeFixture(paths.back(), 0.5, {"-c:a", "aac", "-metadata", std::string("date=") + c.date}));
  }
  testsupport::ScratchKey key(kSettingsKey);
  SetOutput(key, "MP3");
  Tonwick tonwick;
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  EXPECT_EQ(ConvertAll(tonwick, paths), L"Converted!");
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(cases[i].date);
    const std::string mp3 = testsupport::ReadFileBytes(paths[i].substr(0, paths[i].size() - 4) + L".mp3");
    EXPECT_EQ(apptest::Id3Text(mp3, "TYER"), cases[i].year);
    EXPECT_EQ(apptest::Id3Text(mp3, "TDAT"), cases[i].dayMonth);
  }
}

// The file cut where its audio data is two thirds written, before the
// movie box (the index) that ffmpeg, like most writers, puts last: an
// unfinished download.
bool CutBeforeIndex(const std::wstring& path) {
  const std::string bytes = testsupport::ReadFileBytes(path);
  const size_t mdat = bytes.find("mdat"), moov = bytes.find("moov");
  if (mdat == std::string::npos || moov == std::string::npos || moov < mdat) return false;
  return testsupport::WriteFileBytes(path, bytes.substr(0, mdat + (moov - mdat) * 2 / 3));
}

// Files the decoder does not read say what they hold: no audio at all,
// audio of a codec other than AAC-LC, HE-AAC and ALAC, or a download cut
// before its index.
TEST(UserSources, FilesThatCannotBeReadSayWhatTheyHold) {
  testsupport::TempDir dir;
  const std::wstring readable = L", which Tonwick does not read (it reads AAC-LC, HE-AAC and ALAC)";
  const std::wstring incomplete = L"(Error code: 51, the file ends before its index: it is incomplete)";
  const struct {
    const wchar_t* name;
    std::vector<std::string> args;
    std::wstring words;
    bool cutBeforeIndex = false;
  } cases[] = {
      {L"empty.m4a", {"-t", "0", "-c:a", "aac"}, L"(Error code: 31, the file holds no audio)"},
      {L"cut download.m4a", {"-c:a", "aac"}, incomplete, true},
      {L"cut download alac.m4a", {"-c:a", "alac"}, incomplete, true},
      {L"main.m4a", {"-c:a", "aac", "-profile:a", "aac_main"},
       L"(Error code: 44, the file holds AAC Main profile audio" + readable + L")"},
      {L"ltp.m4a", {"-c:a", "aac", "-profile:a", "aac_ltp", "-strict", "-2"},
       L"(Error code: 44, the file holds AAC LTP audio" + readable + L")"},
      {L"ac3.mp4", {"-c:a", "ac3", "-f", "mp4"}, L"(Error code: 44, the file holds AC-3 audio" + readable + L")"},
      {L"mp3.m4a", {"-c:a", "libmp3lame", "-f", "mp4"}, L"(Error code: 44, the file holds MP3 audio" + readable + L")"},
  };
  std::vector<std::wstring> paths;
  for (const auto& c : cases) {
    paths.push_back(dir.file(c.name));
    ASSERT_TRUE(apptest::MakeFixture(paths.back(), 1.0, c.args)) << testsupport::Utf8(c.name);
    if (c.cutBeforeIndex) ASSERT_TRUE(CutBeforeIndex(paths.back())) << testsupport::Utf8(c.name);
  }
  testsupport::ScratchKey key(kSettingsKey);
  SetOutput(key, "WAV");
  Tonwick tonwick;
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  EXPECT_EQ(ConvertAll(tonwick, paths), L"0 of 7 converted, 7 failed");
  const std::wstring log = tonwick.LogText();
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(testsupport::Utf8(cases[i].name));
    EXPECT_EQ(tonwick.Cell(int(i), 1), L"Failed");
    EXPECT_TRUE(Contains(log, L"Error creating decoded stream! " + cases[i].words + L": " + paths[i]))
        << testsupport::Utf8(log);
  }
}

// The PCM of a WAV file written by the converter (behind its 44-byte header).
std::vector<int16_t> WavPcm(const std::wstring& path) {
  const std::string bytes = testsupport::ReadFileBytes(path);
  std::vector<int16_t> pcm(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
  if (!pcm.empty()) std::memcpy(pcm.data(), bytes.data() + 44, pcm.size() * 2);
  return pcm;
}

// Sources the format allows that are seldom met: AAC streams in ADTS form
// named .m4a (as downloads name them; AAC-LC, HE-AAC v1 and v2) convert as
// the same bytes named .aac do, and an Apple Lossless file at 6 kHz gives
// the very samples ffmpeg decodes from it.
TEST(UserSources, AdtsNamedM4aAndLowRateAlacConvert) {
  TONWICK_REQUIRE_SHARED_AUDIO(shared);
  testsupport::TempDir dir;
  const std::wstring lc = dir.file(L"lc.aac");
  ASSERT_TRUE(apptest::MakeFixture(lc, 1.0, {"-c:a", "aac", "-f", "adts"}));
  const std::wstring adts[] = {lc, shared + L"\\derived\\he-aac-v1_fdk_implicit.adts.aac",
                               shared + L"\\derived\\he-aac-v2_fdk_implicit.adts.aac"};
  std::vector<std::wstring> paths;
  for (size_t i = 0; i < std::size(adts); ++i) {
    const std::wstring base = dir.file(L"adts" + std::to_wstring(i));
    ASSERT_TRUE(CopyFileW(adts[i].c_str(), (base + L".aac").c_str(), FALSE)) << testsupport::Utf8(adts[i]);
    ASSERT_TRUE(CopyFileW(adts[i].c_str(), (base + L"-named.m4a").c_str(), FALSE));
    paths.insert(paths.end(), {base + L".aac", base + L"-named.m4a"});
  }
  const std::wstring alac = dir.file(L"six kHz.m4a");
  ASSERT_TRUE(apptest::MakeFixture(alac, 1.5, {"-c:a", "alac", "-ar", "6000"}));
  paths.push_back(alac);

  testsupport::ScratchKey key(kSettingsKey);
  SetOutput(key, "WAV");
  Tonwick tonwick;
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  EXPECT_EQ(ConvertAll(tonwick, paths), L"Converted!") << testsupport::Utf8(tonwick.LogText());
  for (size_t i = 0; i < std::size(adts); ++i) {
    SCOPED_TRACE(testsupport::Utf8(adts[i]));
    const std::wstring base = dir.file(L"adts" + std::to_wstring(i));
    const std::string named = testsupport::ReadFileBytes(base + L"-named.wav");
    EXPECT_GT(named.size(), 44u + 10000u);
    EXPECT_TRUE(named == testsupport::ReadFileBytes(base + L".wav"));
  }
  const std::wstring wav = dir.file(L"six kHz.wav");
  EXPECT_EQ(apptest::Probe(wav)["sample_rate"], "6000");
  const std::vector<int16_t> reference = apptest::ReferencePcm(alac), ours = WavPcm(wav);
  EXPECT_EQ(ours.size(), reference.size());
  EXPECT_TRUE(ours == reference);
}

// A file of the user's named like the program's temporary file beside the
// target ("<target>.part", a browser's unfinished download) stays as it
// was: for a WAV beside its source, and for an MP3 put on another drive.
TEST(UserSources, AUsersPartFileBesideTheTargetIsLeftAlone) {
  testsupport::TempDir dir;
  TestDrive drive;
  if (!drive.ready()) {
    TONWICK_MISSING("no drive for the test: " << drive.why());
  }
  const std::wstring source = dir.file(L"song.m4a");
  ASSERT_TRUE(apptest::MakeFixture(source, 1.0, {"-c:a", "alac"}));
  const struct {
    const char* format;
    std::wstring target;
  } cases[] = {{"WAV", dir.file(L"song.wav")}, {"MP3", drive.file(L"song.mp3")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::wstring users = c.target + L".part";
    ASSERT_TRUE(testsupport::WriteFileBytes(users, "half a download of the user's"));
    testsupport::ScratchKey key(kSettingsKey);
    const bool wav = std::string(c.format) == "WAV";
    key.WriteDword(L"cbSaS", wav ? 1 : 0);
    key.WriteText(L"setOutputFolder", drive.file(L""));
    key.WriteDword(L"cmbOutputFormat", wav ? 1 : 0);
    Tonwick tonwick;
    ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
    EXPECT_EQ(ConvertAll(tonwick, {source}), L"Converted!");
    EXPECT_EQ(testsupport::ReadFileBytes(users), "half a download of the user's");
    EXPECT_GT(std::atof(apptest::Probe(c.target)["duration"].c_str()), 0.9);
    // Nothing of the program's own is left beside it.
    EXPECT_FALSE(Exists(c.target + L".1.part"));
  }
}

// Files dropped while a run converts become rows at once and the run
// converts them after the others; the status bar says they were added.
TEST(UserSources, FilesDroppedDuringARunAreConvertedByIt) {
  testsupport::TempDir dir;
  const std::wstring first = dir.file(L"first.m4a"), dropped = dir.file(L"dropped.m4a");
  // The stand-in encoder reads slowly: the first file converts for seconds.
  ASSERT_TRUE(apptest::MakeFixture(first, 60.0, {"-c:a", "aac", "-ac", "1", "-ar", "22050", "-b:a", "32k"}));
  ASSERT_TRUE(apptest::MakeFixture(dropped, 1.0, {"-c:a", "alac"}));
  testsupport::ScratchKey key(kSettingsKey);
  SetOutput(key, "MP3");
  TraceFile trace(dir.file(L"encoder.txt"));
  Tonwick tonwick(ProgramBesideEncoder(dir, L"Tonwick.exe", L"slow"));
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  ASSERT_TRUE(StartRunOf(tonwick, first, trace)) << "the run did not get under way";
  ASSERT_TRUE(tonwick.Drop({dropped}));
  std::wstring during;
  ASSERT_TRUE(WaitFor(
      [&] {
        during = tonwick.StatusText();
        return tonwick.Rows() == 2 && Contains(during, L"added");
      },
      20000))
      << "rows " << tonwick.Rows() << ", status " << testsupport::Utf8(during);
  EXPECT_EQ(during, L"Converting 1 of 2 (1 file added during the run)");
  EXPECT_EQ(tonwick.WaitForRunEnd(180000), L"Converted!");
  EXPECT_EQ(tonwick.Cell(1, 1), L"Converted");
  EXPECT_TRUE(Exists(dir.file(L"dropped.mp3")));
}

// A dropped folder adds no row, whatever its name, though it holds audio
// files: a file dropped beside it is added alone, and the status bar says
// the folder was not.
TEST(UserSources, ADroppedFolderAddsNoRowOnlyTheFileBesideIt) {
  testsupport::TempDir dir;
  TestDrive drive;
  if (!drive.ready()) {
    TONWICK_MISSING("no drive for the test: " << drive.why());
  }
  const std::wstring song = dir.file(L"song.m4a");
  ASSERT_TRUE(apptest::MakeFixture(song, 0.5, {"-c:a", "alac"}));
  const std::wstring album = dir.file(L"Album");
  ASSERT_TRUE(CreateDirectoryW(album.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((album + L"\\Disc 2").c_str(), nullptr));
  for (const std::wstring& path : {album + L"\\1 one.m4a", album + L"\\Disc 2\\1 one.m4a", drive.file(L"root.m4a")})
    ASSERT_TRUE(CopyFileW(song.c_str(), path.c_str(), FALSE)) << testsupport::Utf8(path);
  const std::wstring root = drive.file(L"");
  const struct {
    std::wstring folder, named;
  } cases[] = {{album, L"Album"}, {album + L"\\", album + L"\\"}, {root, root}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testsupport::Utf8(c.folder));
    Tonwick tonwick;
    ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
    ASSERT_TRUE(tonwick.Drop({c.folder, song}));
    const std::wstring said =
        L"Not added: " + c.named + L" is a folder (drop the files themselves, or add them with Ctrl+O)";
    // The word comes once every dropped name has been looked at.
    ASSERT_TRUE(WaitFor([&] { return tonwick.StatusText() == said; }, 20000))
        << testsupport::Utf8(tonwick.StatusText());
    ASSERT_EQ(tonwick.Rows(), 1);
    EXPECT_EQ(tonwick.Cell(0, 3), song);
  }
}

}  // namespace
