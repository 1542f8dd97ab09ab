// Tonwick.exe driven from outside: a user's existing files are never
// replaced by less than a whole output: not by a Cancel, not by closing
// the window during a run, not by a drive that fills up on the way.
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstdlib>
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

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// Whether the file holds exactly `expected`; when not, says how big it is
// and how it starts (a replaced target is a whole WAV, too big to print).
::testing::AssertionResult HoldsExactly(const std::wstring& path, const std::string& expected) {
  const std::string bytes = testsupport::ReadFileBytes(path);
  if (bytes == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << testsupport::Utf8(path) << " holds " << bytes.size() << " bytes, starting \""
                                       << bytes.substr(0, 16) << "\", not \"" << expected << "\"";
}

// `times` copies of the source one after the other, without encoding again.
bool LoopedCopy(const std::wstring& source, const std::wstring& target, int times) {
  const auto result = testsupport::RunHost({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-stream_loop",
                                            std::to_string(times - 1), "-i", testsupport::UnixPath(source), "-c",
                                            "copy", testsupport::UnixPath(target)});
  return result.exitCode == 0 && Exists(target);
}

// Cancel or close while a long source converts, with and without a file of
// the target's name there before: an old file stays as it was; without one
// a Cancel keeps the part converted so far and the log says what it holds,
// and closing the window keeps nothing.
TEST(UserFiles, CancelOrCloseDuringARunNeverReplacesAnExistingTarget) {
  testsupport::TempDir dir;
  const std::wstring source = dir.file(L"book.m4a");
  // An hour, made from ten minutes without encoding it again: ten minutes
  // convert to WAV in a fraction of a second, and the run must still be
  // going when the test holds the program to cancel or close it.
  constexpr double kSeconds = 3600.0;
  const std::wstring piece = dir.file(L"piece.m4a");
  ASSERT_TRUE(apptest::MakeFixture(piece, 600.0, {"-c:a", "aac", "-ac", "1", "-ar", "22050", "-b:a", "32k"}));
  ASSERT_TRUE(LoopedCopy(piece, source, static_cast<int>(kSeconds / 600.0)));
  const struct {
    const char* what;
    const wchar_t* format;  // L"WAV", or L"MP3" with the slow encoder
    bool close;             // close the window instead of Cancel
    bool oldTarget;
  } cases[] = {
      {"WAV, Cancel, a file was there", L"WAV", false, true},
      {"WAV, Cancel, no file was there", L"WAV", false, false},
      {"WAV, window closed, a file was there", L"WAV", true, true},
      {"WAV, window closed, no file was there", L"WAV", true, false},
      {"MP3, Cancel, a file was there", L"MP3", false, true},
      {"MP3, window closed, a file was there", L"MP3", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool wav = std::wstring(c.format) == L"WAV";
    const std::wstring target = dir.file(wav ? L"book.wav" : L"book.mp3");
    DeleteFileW(target.c_str());
    if (c.oldTarget) ASSERT_TRUE(testsupport::WriteFileBytes(target, "old contents"));
    testsupport::ScratchKey key(kSettingsKey);
    key.WriteDword(L"cbSaS", 1);
    key.WriteDword(L"cmbOutputFormat", wav ? 1 : 0);
    TraceFile trace(dir.file(L"encoder.txt"));
    DeleteFileW(trace.path().c_str());

    Tonwick tonwick(wav ? std::wstring() : ProgramBesideEncoder(dir, L"Tonwick.exe", L"slow"));
    ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
    ASSERT_TRUE(tonwick.Drop({source}));
    ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 1; }, 20000));
    tonwick.Press(VK_F5);
    // Under way: the WAV's own part file has grown, or the encoder reads.
    ASSERT_TRUE(WaitFor([&] { return wav ? FileBytes(target + L".part") > 1000000 : ReadTrace(trace.path()).pid != 0; },
                        60000))
        << "the run did not get under way";
    // The close or the click is posted while the program stands still, so
    // that the run is still going when it reads it, however long the test
    // itself was kept waiting on a busy machine: a WAV run is a matter of
    // seconds.
    const ToolButtonPlace cancel = tonwick.CancelButton();
    ASSERT_TRUE(cancel.toolbar) << "no Cancel button";
    {
      const auto hold = tonwick.HoldMainThread();
      ASSERT_TRUE(hold.held()) << "SuspendThread failed: " << GetLastError();
      if (wav) {
        ASSERT_TRUE(Exists(target + L".part")) << "the run ended before the test could stop it";
      }
      ASSERT_TRUE(c.close ? PostMessageW(tonwick.main, WM_CLOSE, 0, 0) : PostClick(cancel));
    }
    if (c.close) {
      ASSERT_EQ(WaitForSingleObject(tonwick.Process(), 30000), WAIT_OBJECT_0) << "the program did not end";
    } else {
      EXPECT_EQ(tonwick.WaitForRunEnd(60000), L"0 of 1 converted, 1 cancelled");
      EXPECT_EQ(tonwick.Cell(0, 1), L"Cancelled");
    }
    EXPECT_FALSE(Exists(target + L".part")) << "part file left";
    if (c.close && !c.oldTarget) {
      // Nobody is left to be told what a cut file would hold.
      EXPECT_FALSE(Exists(target)) << "a cut file under the target's name";
    } else if (c.oldTarget) {
      EXPECT_TRUE(HoldsExactly(target, "old contents"));
      if (!c.close)
        EXPECT_TRUE(Contains(tonwick.LogText(), L"Cancelled: " + target + L" is left as it was"))
            << testsupport::Utf8(tonwick.LogText());
    } else {
      const double seconds = std::atof(apptest::Probe(target)["duration"].c_str());
      EXPECT_GT(seconds, 0.0);
      EXPECT_LT(seconds, kSeconds);
      const std::wstring log = tonwick.LogText();
      EXPECT_TRUE(Contains(log, L"Cancelled: " + target + L" holds the first ")) << testsupport::Utf8(log);
      Screenshot("-cancelled-wav");
    }
  }
}

// MP3s into a folder on another drive that fills up: the user's old MP3 of
// that name stays whole, nothing empty or partial is left for the next
// source, and the log says the drive is full.
TEST(UserFiles, AnMp3ThatDoesNotFitOnItsDriveLeavesTheOldFile) {
  TestDrive drive(512);
  if (!drive.ready()) {
    TONWICK_MISSING("no small drive for the test: " << drive.why());
  }
  testsupport::TempDir dir;
  const std::wstring song = dir.file(L"song.m4a"), other = dir.file(L"other.m4a");
  ASSERT_TRUE(apptest::MakeFixture(song, 2.0, {"-c:a", "alac", "-ar", "44100"}));
  ASSERT_TRUE(apptest::MakeFixture(other, 2.0, {"-c:a", "alac", "-ar", "44100"}));
  const std::wstring oldMp3 = drive.file(L"song.mp3");
  ASSERT_TRUE(testsupport::WriteFileBytes(oldMp3, "old contents"));
  // Each MP3 of the stand-in takes some 33 KB.
  ASSERT_TRUE(drive.FillUpTo(16 * 1024));
  testsupport::ScratchKey key(kSettingsKey);
  key.WriteDword(L"cbSaS", 0);
  key.WriteText(L"setOutputFolder", drive.file(L""));
  key.WriteDword(L"cmbOutputFormat", 0);

  Tonwick tonwick(ProgramBesideEncoder(dir, L"Tonwick.exe", L"echo args"));
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  ASSERT_TRUE(tonwick.Drop({song, other}));
  ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 2; }, 20000));
  tonwick.Press(VK_F5);
  EXPECT_EQ(tonwick.WaitForRunEnd(60000), L"0 of 2 converted, 2 failed");
  EXPECT_EQ(testsupport::ReadFileBytes(oldMp3), "old contents");
  for (const wchar_t* name : {L"song.mp3.part", L"other.mp3", L"other.mp3.part"})
    EXPECT_FALSE(Exists(drive.file(name))) << testsupport::Utf8(name) << " left on the full drive";
  const std::wstring log = tonwick.LogText();
  EXPECT_TRUE(Contains(log, L"Error replacing " + oldMp3 + L" with ")) << testsupport::Utf8(log);
  EXPECT_TRUE(Contains(log, L"(Error code: 112, the drive is full); " + oldMp3 + L" is left as it was"))
      << testsupport::Utf8(log);
  tonwick.ShowTab(2);
  Screenshot("-full-drive-log");
}

// The encoder writes into the temporary folder: when its drive is full,
// the log says so, naming the drive.
TEST(UserFiles, AFullTemporaryDriveIsNamed) {
  TestDrive drive(512);
  if (!drive.ready()) {
    TONWICK_MISSING("no small drive for the test: " << drive.why());
  }
  testsupport::TempDir dir;
  const std::wstring song = dir.file(L"song.m4a");
  ASSERT_TRUE(apptest::MakeFixture(song, 4.0, {"-c:a", "alac", "-ar", "44100"}));
  ASSERT_TRUE(drive.FillUpTo(8 * 1024));
  testsupport::ScratchKey key(kSettingsKey);
  key.WriteDword(L"cbSaS", 1);
  key.WriteDword(L"cmbOutputFormat", 0);
  // The program started now takes the full drive for its temporary folder.
  struct TempFolder {
    explicit TempFolder(const std::wstring& folder) {
      for (const wchar_t* name : {L"TEMP", L"TMP"}) {
        wchar_t old[MAX_PATH] = {};
        saved.push_back(GetEnvironmentVariableW(name, old, MAX_PATH) ? old : L"");
        SetEnvironmentVariableW(name, folder.c_str());
      }
    }
    ~TempFolder() {
      SetEnvironmentVariableW(L"TEMP", saved[0].c_str());
      SetEnvironmentVariableW(L"TMP", saved[1].c_str());
    }
    std::vector<std::wstring> saved;
  } temp(drive.file(L""));

  Tonwick tonwick;
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  ASSERT_TRUE(tonwick.Drop({song}));
  ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 1; }, 20000));
  tonwick.Press(VK_F5);
  EXPECT_EQ(tonwick.WaitForRunEnd(60000), L"0 of 1 converted, 1 failed");
  const std::wstring log = tonwick.LogText();
  EXPECT_TRUE(Contains(log, L"; the temporary folder " + drive.file(L"") + L" lies on " + drive.file(L"") +
                                L", which is full; " + dir.file(L"song.mp3") + L" is left as it was"))
      << testsupport::Utf8(log);
  EXPECT_FALSE(Exists(dir.file(L"song.mp3")));
}

}  // namespace
