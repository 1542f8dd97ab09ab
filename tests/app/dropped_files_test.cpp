// Tonwick.exe driven from outside with drops users make: files already in
// the list, two quick drops into a run, and many files dropped into a run
// that is then cancelled.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app_fixtures.h"
#include "scratch_key.h"
#include "stand_in_encoder.h"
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

// MP3 beside the sources, made by a copy of Tonwick beside the stand-in
// encoder that reads slowly: a long first file converts for seconds.
struct SlowMp3Run {
  explicit SlowMp3Run(const testsupport::TempDir& dir)
      : trace(dir.file(L"encoder.txt")), tonwick(ProgramBesideEncoder(dir, L"Tonwick.exe", L"slow")) {}
  testsupport::ScratchKey key{kSettingsKey};
  const bool written = (key.WriteDword(L"cbSaS", 1), key.WriteDword(L"cmbOutputFormat", 0), true);
  TraceFile trace;
  Tonwick tonwick;
};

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

// Two drops that come in back to back while a run converts (handled in one
// go of the window's messages): every file of both is converted by the run,
// and its summary counts them all.
TEST(DroppedFiles, FilesOfTwoQuickDropsIntoARunAreAllConvertedByIt) {
  testsupport::TempDir dir;
  const std::wstring first = dir.file(L"first.m4a"), one = dir.file(L"one.m4a");
  ASSERT_TRUE(apptest::MakeFixture(first, 30.0, {"-c:a", "aac", "-ac", "1", "-ar", "22050", "-b:a", "32k"}));
  ASSERT_TRUE(apptest::MakeFixture(one, 0.5, {"-c:a", "alac"}));
  std::vector<std::wstring> dropped;
  for (int i = 0; i < 6; ++i) {
    dropped.push_back(dir.file(L"d" + std::to_wstring(i) + L".m4a"));
    ASSERT_TRUE(CopyFileW(one.c_str(), dropped.back().c_str(), FALSE)) << GetLastError();
  }
  SlowMp3Run run(dir);
  const Tonwick& tonwick = run.tonwick;
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  ASSERT_TRUE(StartRunOf(tonwick, first, run.trace)) << "the run did not get under way";
  {
    // Both drops wait in the queue until the program goes on.
    const auto hold = tonwick.HoldMainThread();
    ASSERT_TRUE(hold.held());
    ASSERT_TRUE(tonwick.Drop({dropped[0]}));
    ASSERT_TRUE(tonwick.Drop({dropped.begin() + 1, dropped.end()}));
  }
  EXPECT_EQ(tonwick.WaitForRunEnd(180000), L"Converted!");
  ASSERT_EQ(tonwick.Rows(), 7);
  for (int row = 0; row < 7; ++row) EXPECT_EQ(tonwick.Cell(row, 1), L"Converted") << row;
  for (const std::wstring& source : dropped) {
    const std::wstring mp3 = source.substr(0, source.size() - 4) + L".mp3";
    EXPECT_GT(FileBytes(mp3), 0u) << testsupport::Utf8(mp3);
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
  SlowMp3Run run(dir);
  const Tonwick& tonwick = run.tonwick;
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  ASSERT_TRUE(StartRunOf(tonwick, first, run.trace)) << "the run did not get under way";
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
