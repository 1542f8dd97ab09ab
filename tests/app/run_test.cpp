// The conversion run over a list of jobs, driven through a recording view.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "app_fixtures.h"
#include "job/MyAudioFile.h"
#include "run/conversion_run.h"
#include "test_support.h"

namespace {

// Stands in for the window by storing each call the run makes in public vectors and counters that
// the tests read afterwards; the view owns its jobs through unique_ptr.
class TRecordingView : public IConvertView {
 public:
  TConvertSettings settings;
  std::vector<std::unique_ptr<TMyAudioFile>> jobs;
  std::vector<std::string> rowStatus;
  std::vector<std::wstring> statusTexts;
  std::vector<std::wstring> errors;
  // progress starts at -1, so a final 0 shows the run did set it; disabled and restored count
  // calls, not state.
  int disabled = 0, restored = 0, playerStops = 0, progress = -1;

  // Records each job's initial Status next to it, so rowStatus stays as long as jobs and
  // SetRowStatus can index it by row.
  void Add(const std::wstring& path) {
    jobs.push_back(std::make_unique<TMyAudioFile>(path));
    rowStatus.push_back(jobs.back()->Status);
  }
  TConvertSettings ConvertSettings() override { return settings; }
  int RowCount() override { return int(jobs.size()); }
  TMyAudioFile* RowJob(int row) override { return jobs[row].get(); }
  void SetRowStatus(int row, const std::string& status) override { rowStatus[row] = status; }
  void SetStatusText(const std::wstring& text) override { statusTexts.push_back(text); }
  void SetProgressPosition(int position) override { progress = position; }
  void DisableControlsForRun() override { ++disabled; }
  void RestoreControlsAfterRun() override { ++restored; }
  void StopPlayer() override { ++playerStops; }
  void ShowError(const std::wstring& text) override { errors.push_back(text); }
};

class ConversionRunTest : public ::testing::Test {
 protected:
  // One half-second ALAC fixture serves every test; each test copies it rather than converting the
  // shared file.
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    made_ = apptest::MakeFixture(dir_->file(L"row.m4a"), 0.5, {"-c:a", "alac", "-ar", "44100"});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // An assertion in SetUp ends the test before its body when the fixture could not be made.
  void SetUp() override { ASSERT_TRUE(made_) << "fixture not made"; }

  // Copies of the fixture named row1.m4a ... rowN.m4a in a fresh folder.
  void FillRows(int count) {
    // Numbering starts at 1, so row index i writes row(i+1).wav, which the cancel test relies on
    // when it checks for later files.
    for (int i = 1; i <= count; ++i) {
      std::wstring path = work_.file(L"row" + std::to_wstring(i) + L".m4a");
      CopyFileW(dir_->file(L"row.m4a").c_str(), path.c_str(), FALSE);
      view_.Add(path);
    }
  }

  static testsupport::TempDir* dir_;
  static bool made_;
  testsupport::TempDir work_;
  // Tests give host_ an onPump callback to act in the middle of a run, and read its lines for
  // logged messages.
  apptest::TRecordingHost host_;
  TRecordingView view_;
  TConversionRun run_;
};
testsupport::TempDir* ConversionRunTest::dir_ = nullptr;
bool ConversionRunTest::made_ = false;

TEST_F(ConversionRunTest, ConvertsEveryRowAndReportsProgressInTheStatusBar) {
  FillRows(5);
  // With the third setting at 2, every job is expected to report a bitrate of 256.
  view_.settings = {false, work_.path(), 2, "WAV"};
  run_.Execute(view_);
  // One "Converting i of n" text comes per row, before the closing summary.
  EXPECT_EQ(view_.statusTexts, (std::vector<std::wstring>{L"Converting 1 of 5", L"Converting 2 of 5",
                                                          L"Converting 3 of 5", L"Converting 4 of 5",
                                                          L"Converting 5 of 5", L"Converted!"}));
  EXPECT_EQ(view_.rowStatus, std::vector<std::string>(5, "Converted"));
  for (auto& job : view_.jobs) {
    EXPECT_EQ(job->Bitrate, 256);
    EXPECT_NE(GetFileAttributesW(job->TargetPath.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  EXPECT_EQ(view_.disabled, 1);
  EXPECT_EQ(view_.restored, 1);
  // The player is stopped once for the whole run, not once per row.
  EXPECT_EQ(view_.playerStops, 1);
  EXPECT_EQ(view_.progress, 0);
  EXPECT_FALSE(run_.Running());
}

TEST_F(ConversionRunTest, MissingOutputFolderShowsTheMessageAndChangesNothing) {
  FillRows(1);
  // The folder named here was never created, so the run must stop before touching controls or
  // rows.
  view_.settings = {false, work_.file(L"nowhere"), 0, "WAV"};
  run_.Execute(view_);
  EXPECT_EQ(view_.errors, std::vector<std::wstring>{L"Output folder \"" + work_.file(L"nowhere") +
                                                    L"\" does not exist. Please create new folder and try again."});
  EXPECT_TRUE(view_.statusTexts.empty());
  EXPECT_EQ(view_.disabled, 0);
  EXPECT_EQ(view_.rowStatus[0], "Not Processed");
}

TEST_F(ConversionRunTest, SameAsSourceSkipsTheFolderCheckAndAnEmptyListStillEnds) {
  // When the first setting is true, the output folder is never checked, so a path that does not
  // exist raises no error.
  view_.settings = {true, L"Q:\\no such folder", 0, "WAV"};
  run_.Execute(view_);
  EXPECT_TRUE(view_.errors.empty());
  EXPECT_EQ(view_.statusTexts, std::vector<std::wstring>{L"Converted!"});
  // Even with no rows, the run restores the controls and reports the all-converted summary.
  EXPECT_EQ(view_.restored, 1);
}

TEST_F(ConversionRunTest, CancelDuringSecondRowKeepsAValidShorterFileAndLeavesLaterRows) {
  FillRows(5);
  view_.settings = {false, work_.path(), 0, "WAV"};
  int pumpsInRow2 = 0;
  // pumpsInRow2 counts only pumps made while the second row is the current job, so Cancel fires
  // once, on that row's first block.
  host_.onPump = [&] {
    // At its first block: the block is still written.
    if (run_.CurrentJob() == view_.jobs[1].get() && ++pumpsInRow2 == 1) run_.Cancel();
  };
  run_.Execute(view_);
  EXPECT_EQ(view_.rowStatus,
            (std::vector<std::string>{"Converted", "Cancelled", "Not Processed", "Not Processed", "Not Processed"}));
  EXPECT_EQ(view_.statusTexts.back(), L"1 of 5 converted, 1 cancelled, 3 not converted");
  const std::string full = testsupport::ReadFileBytes(view_.jobs[0]->TargetPath);
  const std::string cut = testsupport::ReadFileBytes(view_.jobs[1]->TargetPath);
  // A 44-byte WAV header plus one 10000-byte block.
  EXPECT_EQ(cut.size(), 44u + 10000u);  // one block
  EXPECT_LT(cut.size(), full.size());
  // In the RIFF header, the size at byte 4 counts everything after its first 8 bytes, and the data
  // chunk size at byte 40 counts everything after the 44-byte header; both must match the
  // shortened file.
  EXPECT_EQ(apptest::Le32(cut, 4), cut.size() - 8);
  EXPECT_EQ(apptest::Le32(cut, 40), cut.size() - 44);
  for (int row = 2; row < 5; ++row)
    EXPECT_EQ(GetFileAttributesW(work_.file(L"row" + std::to_wstring(row + 1) + L".wav").c_str()),
              INVALID_FILE_ATTRIBUTES);
}

// Rows that come after a Cancel (a drop still becoming rows) are counted
// as not converted, and the run does not go on to them.
TEST_F(ConversionRunTest, RowsAddedAfterACancelCountAsNotConverted) {
  FillRows(2);
  view_.settings = {false, work_.path(), 0, "WAV"};
  const std::wstring late = work_.file(L"late.m4a");
  ASSERT_TRUE(CopyFileW(dir_->file(L"row.m4a").c_str(), late.c_str(), FALSE));
  host_.onPump = [&] {
    // The size check makes the late row be added only once, though pumping goes on while the first
    // row is current.
    if (run_.CurrentJob() != view_.jobs[0].get() || view_.jobs.size() > 2) return;
    run_.Cancel();
    view_.Add(late);
    // Cancel comes before RowsAdded, so the new row joins a run that is already cancelled.
    run_.RowsAdded(view_, 1);
  };
  run_.Execute(view_);
  EXPECT_EQ(view_.rowStatus, (std::vector<std::string>{"Cancelled", "Not Processed", "Not Processed"}));
  EXPECT_EQ(view_.statusTexts.back(), L"0 of 3 converted, 1 cancelled, 2 not converted");
  EXPECT_EQ(GetFileAttributesW(work_.file(L"late.wav").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ConversionRunTest, UndecodableRowIsLoggedWithItsCodeAndMarkedFailed) {
  FillRows(1);
  std::wstring bad = work_.file(L"bad.m4a");
  // 4096 bytes of 'x' form no audio file the decoder reads.
  testsupport::WriteFileBytes(bad, std::string(4096, 'x'));
  view_.Add(bad);
  // The failure is logged when the row is added, before any run.
  ASSERT_EQ(host_.lines.size(), 1u);
  EXPECT_EQ(view_.rowStatus[1], "Not Processed");
  const std::wstring line = host_.lines[0];
  EXPECT_EQ(line.rfind(L"Error creating decoded stream! (Error code: ", 0), 0u) << testsupport::Utf8(line);
  // The code, what it means, and the file it is about.
  EXPECT_NE(line.find(L"(Error code: 41, the file is not in a format the decoder reads): " + bad), std::wstring::npos)
      << testsupport::Utf8(line);

  view_.settings = {true, L"", 0, "WAV"};
  run_.Execute(view_);
  EXPECT_EQ(view_.rowStatus, (std::vector<std::string>{"Converted", "Failed"}));
  EXPECT_EQ(GetFileAttributesW(work_.file(L"bad.wav").c_str()), INVALID_FILE_ATTRIBUTES);
  // In the job's Message, a line break stands where the logged line has a space before the code.
  EXPECT_EQ(view_.jobs[1]->Message.rfind("Error creating decoded stream!\r\n(Error code: ", 0), 0u);
}

TEST_F(ConversionRunTest, ARowThatCannotBeWrittenFailsAndTheRunGoesOn) {
  FillRows(2);
  // A folder where the first output file should go: it cannot be written.
  CreateDirectoryW(work_.file(L"row1.wav").c_str(), nullptr);
  view_.settings = {true, L"", 0, "WAV"};
  EXPECT_NO_THROW(run_.Execute(view_));
  EXPECT_EQ(view_.rowStatus, (std::vector<std::string>{"Failed", "Converted"}));
  EXPECT_EQ(view_.restored, 1);
  EXPECT_EQ(view_.statusTexts.back(), L"1 of 2 converted, 1 failed");
  EXPECT_FALSE(run_.Running());
}

// A target the run has written, met again under another spelling of its
// folder (a link to the folder, the folder's short 8.3 name), is kept: the
// later source of the same name does not write over it.
TEST_F(ConversionRunTest, ATargetIsKeptUnderAnotherSpellingOfItsFolder) {
  const std::wstring folder = work_.file(L"long folder name");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  // song.m4a and song.mp4 both map to song.wav, so the second row targets the file the first one
  // wrote.
  const std::wstring first = folder + L"\\song.m4a", target = folder + L"\\song.wav";
  ASSERT_TRUE(CopyFileW(dir_->file(L"row.m4a").c_str(), first.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(dir_->file(L"row.m4a").c_str(), (folder + L"\\song.mp4").c_str(), FALSE));
  const std::wstring link = work_.file(L"link");
  // ln runs on the host, making a Unix symbolic link to the folder.
  ASSERT_EQ(testsupport::RunHost({"/bin/ln", "-s", testsupport::UnixPath(folder), testsupport::UnixPath(link)}).exitCode,
            0);
  std::wstring shortName(MAX_PATH, L'\0');
  // GetShortPathNameW returns the length written, or 0 on failure, so the resize leaves an empty
  // string when it fails.
  shortName.resize(GetShortPathNameW(folder.c_str(), shortName.data(), MAX_PATH));
  ASSERT_FALSE(shortName.empty()) << GetLastError();
  // The spaces in the folder's name give it an 8.3 name different from the long one.
  ASSERT_NE(shortName, folder);
  for (const std::wstring& spelling : {link, shortName}) {
    SCOPED_TRACE(testsupport::Utf8(spelling));
    // Each spelling gets a fresh target, view and run, so the run's record of written targets
    // starts empty.
    DeleteFileW(target.c_str());
    TRecordingView view;
    view.Add(first);
    view.Add(spelling + L"\\song.mp4");
    view.settings = {true, L"", 0, "WAV"};
    TConversionRun run;
    run.Execute(view);
    EXPECT_EQ(view.rowStatus, (std::vector<std::string>{"Converted", "Failed"}));
    EXPECT_NE(view.jobs[1]->Message.find(" was written from " + testsupport::Utf8(first) + " in this run"),
              std::string::npos)
        << view.jobs[1]->Message;
  }
}

TEST_F(ConversionRunTest, ASecondRunCannotStartWhileOneIsGoing) {
  FillRows(2);
  view_.settings = {false, work_.path(), 0, "WAV"};
  // Execute is called again from inside the run's own message pumping, as a key press would do.
  host_.onPump = [&] { run_.Execute(view_); };  // F5 pressed during the run
  run_.Execute(view_);
  // The nested call started no second run: controls were disabled and restored once, and each row
  // was converted once.
  EXPECT_EQ(view_.disabled, 1);
  EXPECT_EQ(view_.restored, 1);
  EXPECT_EQ(view_.rowStatus, (std::vector<std::string>{"Converted", "Converted"}));
}

}  // namespace

TEST(RunSummary, SaysConvertedOnlyWhenEveryRowWas) {
  const struct {
    std::vector<std::string> statuses;
    const wchar_t* summary;
  } cases[] = {
      {{}, L"Converted!"},
      {{"Converted", "Converted"}, L"Converted!"},
      {{"Converted", "Failed", "Failed", "Converted", "Failed"}, L"2 of 5 converted, 3 failed"},
      {{"Failed"}, L"0 of 1 converted, 1 failed"},
      {{"Converted", "Cancelled", "Not Processed"}, L"1 of 3 converted, 1 cancelled, 1 not converted"},
      {{"Converted, 23 frames silent", "Converted"}, L"2 of 2 converted (1 with silent frames)"},
  };
  // Empty input counts as all converted; zero counts are left out of the summary, and a status
  // starting with "Converted, " counts as converted and adds the silent-frames note.
  for (const auto& c : cases) EXPECT_EQ(RunSummary(c.statuses), c.summary) << c.statuses.size();
}
