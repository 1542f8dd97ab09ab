// Tonwick.exe driven from outside with drops users make: files already in
// the list, folders that link back to themselves, folders deeper than the
// search goes, and many files dropped into a run that is then cancelled.
#include <gtest/gtest.h>

#include <windows.h>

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

// Waits until the status bar's text is `expected`; the text last seen.
std::wstring WaitForStatus(const Tonwick& tonwick, const std::wstring& expected) {
  std::wstring seen;
  WaitFor(
      [&] {
        seen = tonwick.StatusText();
        return seen == expected;
      },
      30000);
  return seen;
}

// A file dropped again while its row is in the list is not added twice,
// and the status bar and the log say so.
TEST(DroppedFiles, AFileAlreadyInTheListIsNotAddedAgain) {
  testsupport::TempDir dir;
  const std::wstring song = dir.file(L"song.m4a"), other = dir.file(L"other.m4a");
  ASSERT_TRUE(apptest::MakeFixture(song, 0.5, {"-c:a", "alac"}));
  ASSERT_TRUE(CopyFileW(song.c_str(), other.c_str(), FALSE));
  Tonwick tonwick;
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  ASSERT_TRUE(tonwick.Drop({song}));
  ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 1; }, 20000));
  // The same file again, under another case, with a new one.
  std::wstring upper = song;
  CharUpperBuffW(upper.data(), DWORD(upper.size()));
  ASSERT_TRUE(tonwick.Drop({other, upper}));
  EXPECT_EQ(WaitForStatus(tonwick, L"Not added again: SONG.M4A is already in the list"),
            L"Not added again: SONG.M4A is already in the list");
  EXPECT_EQ(tonwick.Rows(), 2);
  EXPECT_EQ(tonwick.Cell(1, 3), other);
  EXPECT_TRUE(Contains(tonwick.LogText(), L"Not added again: " + upper + L" is already in the list"))
      << testsupport::Utf8(tonwick.LogText());
}

// A dropped folder is searched once however its links lead back into it,
// and how far down it is searched is said with what was left below.
TEST(DroppedFiles, AFolderIsSearchedOnceAndWhatIsLeftOutIsSaid) {
  TestDrive drive;
  ASSERT_TRUE(drive.ready()) << drive.why();
  testsupport::TempDir dir;
  const std::wstring song = dir.file(L"song.m4a");
  ASSERT_TRUE(apptest::MakeFixture(song, 0.5, {"-c:a", "alac"}));
  // loop\a.m4a, loop\sub\b.m4a, and links loop\self -> . and loop\sub\back -> ..
  const std::wstring loop = drive.file(L"loop");
  ASSERT_TRUE(CreateDirectoryW(loop.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((loop + L"\\sub").c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(song.c_str(), (loop + L"\\a.m4a").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(song.c_str(), (loop + L"\\sub\\b.m4a").c_str(), FALSE));
  ASSERT_EQ(testsupport::RunHost({"/bin/ln", "-s", ".", testsupport::UnixPath(loop + L"\\self")}).exitCode, 0);
  ASSERT_EQ(testsupport::RunHost({"/bin/ln", "-s", "..", testsupport::UnixPath(loop + L"\\sub\\back")}).exitCode, 0);
  // deep\a.m4a, deep\d1\a.m4a, ... deep\d1\...\d12\a.m4a
  const std::wstring deep = drive.file(L"deep");
  std::wstring folder = deep;
  std::vector<std::wstring> levels;
  for (int level = 0; level <= 12; ++level) {
    if (level) folder += L"\\d" + std::to_wstring(level);
    levels.push_back(folder);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(song.c_str(), (folder + L"\\a.m4a").c_str(), FALSE));
  }
  const struct {
    std::wstring folder;
    int rows;
    std::wstring status, log;
  } cases[] = {
      {loop, 2,
       L"2 audio files found in " + loop + L"; 2 links to a folder already searched not followed (" + loop +
           L"\\self)",
       L""},
      {deep, 9,
       L"9 audio files found in " + deep + L"; 1 folder deeper than 8 levels not searched (" + levels[9] + L")",
       L"Not taken from " + deep + L": 1 folder deeper than 8 levels not searched (" + levels[9] + L")"},
  };
  for (const auto& c : cases) {
    Tonwick tonwick;
    ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
    ASSERT_TRUE(tonwick.Drop({c.folder}));
    EXPECT_EQ(WaitForStatus(tonwick, c.status), c.status);
    EXPECT_EQ(tonwick.Rows(), c.rows) << testsupport::Utf8(c.folder);
    if (!c.log.empty()) {
      EXPECT_TRUE(Contains(tonwick.LogText(), c.log)) << testsupport::Utf8(tonwick.LogText());
    }
  }
}

// Cancel while many files dropped into a run still become rows: the run's
// end shows at once, not after the last row, and the rows that came after
// the Cancel count as not converted.
TEST(DroppedFiles, CancelDuringADropIntoARunShowsTheRunsEndAtOnce) {
  testsupport::TempDir dir;
  const std::wstring first = dir.file(L"first.m4a"), one = dir.file(L"one.m4a");
  ASSERT_TRUE(apptest::MakeFixture(first, 60.0, {"-c:a", "aac", "-ac", "1", "-ar", "22050", "-b:a", "32k"}));
  ASSERT_TRUE(apptest::MakeFixture(one, 0.2, {"-c:a", "alac"}));
  ASSERT_TRUE(CreateDirectoryW(dir.file(L"many").c_str(), nullptr));
  constexpr int kDropped = 3000;
  std::vector<std::wstring> many;
  for (int i = 0; i < kDropped; ++i) {
    many.push_back(dir.file(L"many\\f" + std::to_wstring(i) + L".m4a"));
    ASSERT_TRUE(CreateHardLinkW(many.back().c_str(), one.c_str(), nullptr)) << GetLastError();
  }
  testsupport::ScratchKey key(kSettingsKey);
  key.WriteDword(L"cbSaS", 1);
  key.WriteDword(L"cmbOutputFormat", 0);  // MP3, with an encoder that reads slowly
  TraceFile trace(dir.file(L"encoder.txt"));
  Tonwick tonwick(ProgramBesideEncoder(dir, L"Tonwick.exe", L"slow"));
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  ASSERT_TRUE(StartRunOf(tonwick, first, trace)) << "the run did not get under way";
  ASSERT_TRUE(tonwick.Drop(many));
  ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() > 1; }, 60000)) << "no dropped row came";
  tonwick.ClickCancel();
  const std::wstring end = tonwick.WaitForRunEnd(180000);
  const int rowsAtEnd = tonwick.Rows();
  EXPECT_LT(rowsAtEnd, 1 + kDropped) << "the run's end was shown only once every dropped row was in";
  EXPECT_EQ(end.rfind(L"0 of ", 0), 0u) << testsupport::Utf8(end);
  EXPECT_TRUE(Contains(end, L" converted, 1 cancelled, ")) << testsupport::Utf8(end);
  // Every row after the cancelled one: not converted.
  ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 1 + kDropped; }, 180000)) << tonwick.Rows() << " rows";
  const std::wstring summary = tonwick.StatusText();
  EXPECT_EQ(tonwick.Cell(0, 1), L"Cancelled");
  EXPECT_EQ(tonwick.Cell(kDropped, 1), L"Not Processed");
  EXPECT_TRUE(Contains(summary, L" not converted")) << testsupport::Utf8(summary);
}

}  // namespace
