// The audio job: names, tags, the encoder's command line, and the MP3
// step's handling of an encoder that does not deliver.
#include <gtest/gtest.h>

#include <cwctype>

#include "app_fixtures.h"
#include "job/MyAudioFile.h"
#include "job/error_words.h"
#include "job/output_file.h"
#include "job/wav_size_note.h"
#include "wav_header.h"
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

TEST(AudioJob, TrackNumberIsTheLeadingNumberElseOne) {
  testsupport::TempDir dir;
  apptest::TRecordingHost host;
  const struct {
    const char* tag;
    int track;
  } cases[] = {{"7", 7}, {"7/12", 7}, {nullptr, 1}};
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
  job.Title = L"Say \"Hi\" now";
  job.Artist = L"";
  job.Album = L"\"Live\"";
  job.Year = L"1999";
  job.Bitrate = 192;
  job.Track = 3;
  EXPECT_EQ(job.EncoderCommandLine(L"C:\\PROGRA~1\\", L"C:\\tmp\\temp{X}.mp3"),
            L"\"C:\\PROGRA~1\\lame.exe\" -  --cbr -b 192 --add-id3v2 --id3v2-utf16 --tt \"Say Hi now\" --ta \"\""
            L" --tl \"Live\" --ty \"1999\" --tc \"Converted by Tonwick\" --tn \"3\" \"C:\\tmp\\temp{X}.mp3\"");
}

// A date tag gives the encoder its year, and its day and month ("DDMM")
// only where they name a day of the calendar; a text that does not start
// with a year passes whole.
TEST(AudioJob, DateTagGivesYearAndRealDaysOnly) {
  testsupport::TempDir dir;
  apptest::TRecordingHost host;
  const struct {
    const wchar_t* tag;
    const wchar_t* year;
    const wchar_t* dayMonth;  // empty: no TDAT
  } cases[] = {
      {L"1999", L"1999", L""},
      {L"2018-05-17T07:00:00Z", L"2018", L"1705"},
      {L"2020-02-29", L"2020", L"2902"},
      {L"May 2019", L"May 2019", L""},
      {L"'99", L"'99", L""},
      {L"20190", L"20190", L""},
      {L"2019-13-01", L"2019", L""},
      {L"2019-00-10", L"2019", L""},
      {L"2019-04-31", L"2019", L""},
      {L"2019-02-29", L"2019", L""},
      {L"1900-02-29", L"1900", L""},
      {L"2019-06-00", L"2019", L""},
  };
  TMyAudioFile job(dir.file(L"missing.m4a"));
  for (const auto& c : cases) {
    SCOPED_TRACE(testsupport::Utf8(c.tag));
    job.Year = c.tag;
    const std::wstring line = job.EncoderCommandLine(L"C:\\", L"C:\\t.mp3");
    EXPECT_NE(line.find(L" --ty \"" + std::wstring(c.year) + L"\" "), std::wstring::npos) << testsupport::Utf8(line);
    const size_t tdat = line.find(L"TDAT=");
    EXPECT_EQ(tdat == std::wstring::npos ? L"" : line.substr(tdat + 5, 4), c.dayMonth);
  }
}

// An MP3 holds one or two channels; sources of 3 to 8 are mixed down to
// stereo, and no others (none, or more than 8) are made into one, so that
// no log says "mixed down" of channels that were not.
TEST(AudioJob, Mp3IsMadeOfOneToEightChannels) {
  for (DWORD channels : {1u, 2u, 3u, 6u, 8u}) EXPECT_EQ(Mp3ChannelsRefusal(channels), L"") << channels;
  EXPECT_EQ(Mp3ChannelsRefusal(0), L"the source has 0 channels; an MP3 holds one or two, and sources of up to 8 are "
                                   L"mixed down to stereo, no more");
  for (DWORD channels : {9u, 16u, 255u}) EXPECT_NE(Mp3ChannelsRefusal(channels), L"") << channels;
}

std::wstring BinDir() {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  return std::wstring(exe).substr(0, std::wstring(exe).rfind(L'\\') + 1);
}

// The temporary file named at the end of the logged command line.
std::wstring TemporaryOf(const std::wstring& commandLog) {
  const size_t end = commandLog.rfind(L".mp3\"");
  const size_t start = commandLog.rfind(L'"', end);
  return end == std::wstring::npos || start == std::wstring::npos ? L"" : commandLog.substr(start + 1, end + 3 - start);
}

// Tag text reaches the encoder as the value of its option, whatever it
// holds; the encoder itself sits in a folder whose name holds blanks.
TEST(AudioJob, EncoderGetsEachTagAsOneArgument) {
  testsupport::TempDir dir;
  const std::wstring source = dir.file(L"song.m4a");
  ASSERT_TRUE(apptest::MakeFixture(source, 0.2, {"-c:a", "alac"}));
  apptest::TRecordingHost host;
  TMyAudioFile job(source);
  job.Title = L"ends in a backslash\\";
  job.Artist = L"a -b 8 --tl ";
  job.Album = L"two \\\\\"quoted\" \\\\";
  job.Year = L"\\";
  job.SameAsSource = true;
  SetEncoderFolder(BinDir() + L"encoders\\echo args\\");
  job.ConvertTo("MP3");
  SetEncoderFolder(L"");
  ASSERT_EQ(job.Status, "Converted") << job.Message;
  // The stand-in writes MPEG frames for the audio, then its arguments.
  const std::string output = testsupport::ReadFileBytes(job.TargetPath);
  const size_t argsStart = output.find("-\n--cbr");
  ASSERT_NE(argsStart, std::string::npos);
  const std::string args = output.substr(argsStart);
  const std::string temp = testsupport::Utf8(TemporaryOf(host.lines.at(0)));
  EXPECT_EQ(args, "-\n--cbr\n-b\n128\n--add-id3v2\n--id3v2-utf16\n--tt\nends in a backslash\\\n--ta\na -b 8 --tl \n"
                  "--tl\ntwo \\\\quoted \\\\\n--ty\n\\\n--tc\nConverted by Tonwick\n--tn\n1\n" + temp + "\n");
}

// An encoder that cannot start, fails, or stops reading early leaves an
// existing file of the target's name as it was, and no temporary file.
TEST(AudioJob, Mp3FromAFailingEncoderKeepsTheOldTarget) {
  testsupport::TempDir dir;
  const std::wstring source = dir.file(L"song.m4a");
  ASSERT_TRUE(apptest::MakeFixture(source, 1.0, {"-c:a", "alac", "-ar", "44100"}));
  // All of its audio fits in the encoder's pipe.
  const std::wstring shortSource = dir.file(L"short\\song.m4a");
  CreateDirectoryW(dir.file(L"short").c_str(), nullptr);
  ASSERT_TRUE(apptest::MakeFixture(shortSource, 0.1, {"-c:a", "alac", "-ar", "44100"}));
  const std::wstring target = dir.file(L"song.mp3");
  const struct {
    const char* label;
    std::wstring folder;
    const char* logged;
    bool shortOne = false;
  } cases[] = {{"no encoder", dir.file(L"none\\"),
                "429 Couldn't start encoding mp3 file (Error code: 50, the encoder could not be started): the "
                "encoder "},
               {"silent encoder", BinDir() + L"encoders\\silent\\", "The encoder failed (it ended with a failure exit"},
               {"half a file, exit code 1", BinDir() + L"encoders\\half\\",
                "The encoder failed (it ended with a failure exit"},
               {"input closed early, exit code 0", BinDir() + L"encoders\\early\\",
                "The encoder failed (it stopped reading its input before the end); "},
               {"a few bytes, exit code 0", BinDir() + L"encoders\\stub\\",
                "The encoder's output is no MP3: it holds no MPEG audio frames; ", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::WriteFileBytes(target, "old contents");
    apptest::TRecordingHost host;
    SetEncoderFolder(c.folder);
    TMyAudioFile job(c.shortOne ? shortSource : source);
    job.OutputFolder = dir.path();
    job.ConvertTo("MP3");
    SetEncoderFolder(L"");
    EXPECT_EQ(job.Status, "Failed");
    EXPECT_EQ(testsupport::ReadFileBytes(target), "old contents");
    ASSERT_EQ(host.lines.size(), 2u);
    EXPECT_EQ(testsupport::Utf8(host.lines[0]).rfind("CommandsString=", 0), 0u);
    EXPECT_EQ(testsupport::Utf8(host.lines[1]).rfind(c.logged, 0), 0u) << testsupport::Utf8(host.lines[1]);
    if (c.folder == dir.file(L"none\\"))
      EXPECT_NE(host.lines[1].find(c.folder + L"lame.exe was not found"), std::wstring::npos)
          << testsupport::Utf8(host.lines[1]);
    const std::wstring temp = TemporaryOf(host.lines[0]);
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(GetFileAttributesW(temp.c_str()), INVALID_FILE_ATTRIBUTES) << "left behind: " << testsupport::Utf8(temp);
  }
}

// What is not converted at all: a format of no use, and a source whose name
// is that of its target (an ALAC file named song.mp3 converted beside itself).
TEST(AudioJob, RefusedConversionsWriteNothing) {
  testsupport::TempDir dir;
  const std::wstring alac = dir.file(L"song.mp3");
  ASSERT_TRUE(apptest::MakeFixture(dir.file(L"made.m4a"), 0.2, {"-c:a", "alac"}));
  ASSERT_TRUE(MoveFileW(dir.file(L"made.m4a").c_str(), alac.c_str()));
  const std::string original = testsupport::ReadFileBytes(alac);
  // The folder by another name: its short form.
  wchar_t shortName[MAX_PATH] = {};
  ASSERT_GT(GetShortPathNameW(dir.path().c_str(), shortName, MAX_PATH), 0u);
  const struct {
    const char* format;
    std::wstring folder;  // empty: beside the source
    const char* logged;
  } cases[] = {{"MP3", L"", "The target "},
               {"MP3", shortName, "The target "},
               {"OGG", L"", "No output format \"OGG\"; nothing is written"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + testsupport::Utf8(c.folder));
    apptest::TRecordingHost host;
    TMyAudioFile job(alac);
    job.SameAsSource = c.folder.empty();
    job.OutputFolder = c.folder;
    job.ConvertTo(c.format);
    EXPECT_EQ(job.Status, "Failed");
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(testsupport::Utf8(host.lines[0]).rfind(c.logged, 0), 0u) << testsupport::Utf8(host.lines[0]);
    EXPECT_EQ(testsupport::ReadFileBytes(alac), original);
  }
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(dir.file(L"*").c_str(), &found);
  int files = 0;
  if (h != INVALID_HANDLE_VALUE) {
    do files += !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    while (FindNextFileW(h, &found));
    FindClose(h);
  }
  EXPECT_EQ(files, 1);
}

// A WAV target that cannot be written fails its job, with the reason in the
// log; an existing file of the target's name stays as it was.
TEST(AudioJob, WavTargetThatCannotBeWrittenFailsTheJob) {
  testsupport::TempDir dir;
  const std::wstring source = dir.file(L"song.m4a");
  ASSERT_TRUE(apptest::MakeFixture(source, 0.2, {"-c:a", "alac"}));
  CreateDirectoryW(dir.file(L"taken").c_str(), nullptr);
  CreateDirectoryW(dir.file(L"taken\\song.wav").c_str(), nullptr);
  CreateDirectoryW(dir.file(L"locked").c_str(), nullptr);
  testsupport::WriteFileBytes(dir.file(L"locked\\song.wav"), "old contents");
  HANDLE lock = CreateFileW(dir.file(L"locked\\song.wav").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  const struct {
    const char* label;
    const wchar_t* folder;
    const char* logged;
    const char* why;
  } cases[] = {{"missing folder", L"missing", "Cannot create file ", "the folder was not found"},
               {"a folder named like the target", L"taken", "Error replacing ", ""},
               {"a target in use", L"locked", "Error replacing ", "(Error code: 32, the file is in use by another program)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    apptest::TRecordingHost host;
    TMyAudioFile job(source);
    job.OutputFolder = dir.file(c.folder);
    EXPECT_NO_THROW(job.ConvertTo("WAV"));
    EXPECT_EQ(job.Status, "Failed");
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(testsupport::Utf8(host.lines[0]).rfind(c.logged, 0), 0u) << testsupport::Utf8(host.lines[0]);
    EXPECT_NE(testsupport::Utf8(host.lines[0]).find(c.why), std::string::npos) << testsupport::Utf8(host.lines[0]);
    EXPECT_EQ(GetFileAttributesW((job.TargetPath + L".part").c_str()), INVALID_FILE_ATTRIBUTES);
  }
  CloseHandle(lock);
  EXPECT_EQ(testsupport::ReadFileBytes(dir.file(L"locked\\song.wav")), "old contents");
}

// A cancelled MP3 keeps the part encoded so far only where no file of the
// target's name was there; an old file stays as it was. The log says which.
TEST(AudioJob, CancelledMp3KeepsThePartOnlyWhereNoFileWasThere) {
  testsupport::TempDir dir;
  const std::wstring source = dir.file(L"long.m4a");
  ASSERT_TRUE(apptest::MakeFixture(source, 4.0, {"-c:a", "alac", "-ar", "44100"}));
  const std::wstring target = dir.file(L"long.mp3");
  for (const bool oldTarget : {true, false}) {
    SCOPED_TRACE(oldTarget ? "a file was there" : "no file was there");
    DeleteFileW(target.c_str());
    if (oldTarget) testsupport::WriteFileBytes(target, "old contents");
    apptest::TRecordingHost host;
    TMyAudioFile job(source);
    host.onPump = [&] {
      if (host.pumps == 40) job.Cancel();
    };
    job.SameAsSource = true;
    job.ConvertTo("MP3");
    EXPECT_EQ(job.Status, "Cancelled");
    ASSERT_FALSE(host.lines.empty());
    const std::string last = testsupport::Utf8(host.lines.back());
    // 40 blocks of 10000 bytes of 16-bit stereo at 44.1 kHz
    if (oldTarget) {
      EXPECT_EQ(testsupport::ReadFileBytes(target), "old contents");
      EXPECT_EQ(last, "Cancelled: " + testsupport::Utf8(target) +
                          " is left as it was; the part converted so far (the first 2.27 s of " +
                          testsupport::Utf8(source) + ") is not kept");
    } else {
      auto probe = apptest::Probe(target);
      EXPECT_EQ(probe["codec_name"], "mp3");
      EXPECT_NEAR(std::atof(probe["duration"].c_str()), 400000.0 / 176400, 0.1);
      EXPECT_EQ(last, "Cancelled: " + testsupport::Utf8(target) + " holds the first 2.27 s of " +
                          testsupport::Utf8(source) + " only");
    }
  }
}

// A target on another drive than the finished file: the file is copied
// beside the target first and put in place only when the copy is whole.
// A copy that fails (the drive fills up) or comes out short leaves the old
// target and no copy.
TEST(OutputPlace, ACopyThatFailsOnTheTargetsDriveLeavesTheOldTarget) {
  testsupport::TempDir dir;  // on the prefix's drive C:
  const std::string hostFolder = testsupport::RunHost({"/bin/mktemp", "-d", "/tmp/tonwick-place.XXXXXX"}).output;
  const std::wstring other = testsupport::WindowsPath(hostFolder.substr(0, hostFolder.find('\n')));
  ASSERT_FALSE(other.empty());
  ASSERT_NE(towupper(other[0]), towupper(dir.path()[0])) << "no second drive";
  const std::wstring temp = dir.file(L"made.mp3"), target = other + L"\\song.mp3";
  const struct {
    const char* what;
    TFileCopier copy;
    DWORD error;
  } cases[] = {
      {"copy fails: drive full",
       [](const std::wstring&, const std::wstring& to) {
         testsupport::WriteFileBytes(to, "half");
         SetLastError(ERROR_DISK_FULL);
         return false;
       },
       ERROR_DISK_FULL},
      {"copy comes out short",
       [](const std::wstring&, const std::wstring& to) { return testsupport::WriteFileBytes(to, "half"); },
       ERROR_DISK_FULL},
      {"copy whole", CopyFileWhole, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(testsupport::WriteFileBytes(target, "old contents"));
    ASSERT_TRUE(testsupport::WriteFileBytes(temp, "the new MP3"));
    EXPECT_EQ(PlaceOutput(temp, target, c.copy), c.error);
    EXPECT_EQ(testsupport::ReadFileBytes(target), c.error ? "old contents" : "the new MP3");
    EXPECT_EQ(GetFileAttributesW((target + L".part").c_str()), INVALID_FILE_ATTRIBUTES) << "copy left";
  }
  DeleteFileW(target.c_str());
  RemoveDirectoryW(other.c_str());
}

// Targets under the names Windows keeps for devices are refused in words.
TEST(AudioJob, DeviceNamedTargetsAreRefusedAsSuch) {
  testsupport::TempDir dir;
  const std::wstring made = dir.file(L"made.m4a");
  ASSERT_TRUE(apptest::MakeFixture(made, 0.2, {"-c:a", "alac"}));
  for (const wchar_t* name : {L"CON", L"aux", L"nul", L"COM1", L"lpt9"}) {
    SCOPED_TRACE(testsupport::Utf8(name));
    apptest::TRecordingHost host;
    TMyAudioFile job(made);
    job.FileName = std::wstring(name) + L".m4a";  // as a file of that name on disk lists it
    job.OutputFolder = dir.path();
    job.ConvertTo("WAV");
    EXPECT_EQ(job.Status, "Failed");
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(host.lines[0], L"The target " + dir.file(std::wstring(name) + L".wav") +
                                 L" has a name Windows keeps for a device (" + name + L"); no file can be written under it");
  }
  EXPECT_FALSE(IsDeviceName(L"C:\\music\\console.wav"));
  EXPECT_FALSE(IsDeviceName(L"C:\\music\\COM10.wav"));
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

// A WAV file past 4 GiB keeps its format; the log says which size fields
// could not hold its size and what a reader that trusts them plays.
TEST(WavHeader, OversizeFilesAreNamedInTheLog) {
  const std::wstring path = L"C:\\books\\long.wav";
  const struct {
    uint64_t fileSize;
    std::wstring note;
  } cases[] = {
      {25044, L""},
      {0xFFFFFFFFull + 8, L""},
      {0xFFFFFFFFull + 9,
       path + L" holds 4294967260 bytes of audio, more than a WAV header can state: its RIFF size field says "
              L"0xFFFFFFFF (to the end of the file); it plays 6.76 h, players that go by the header stop at 6.76 h"},
      {6350000044ull,
       path + L" holds 6350000000 bytes of audio, more than a WAV header can state: both size fields say 0xFFFFFFFF "
              L"(to the end of the file); it plays 10.00 h, players that go by the header stop at 6.76 h"},
  };
  for (const auto& c : cases) EXPECT_EQ(OversizeWavNote(path, c.fileSize, 176400), c.note) << c.fileSize;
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
