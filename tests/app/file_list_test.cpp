// The main window's file list where a run or the player holds row jobs:
// drops and Add during a run, removing the playing row, Remove all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixtures.h"
#include "bass_api.h"
#include "drop_files.h"
#include "forms/Main_form.h"
#include "forms/message_box.h"
#include "job/MyAudioFile.h"
#include "test_support.h"
#include "WcSystem.h"

using namespace classlib;

namespace {

TMain_form* formUnderTest = nullptr;
std::wstring dropDuringRun;
struct SeenDuringRun {
  int checks = 0, rowsAfterDrop = -1;
  bool currentJobKept = false;
} seen;

// Once a run is going: a drop and Add files, then what they changed.
void CALLBACK DropWhileConverting(HWND, UINT, UINT_PTR, DWORD) {
  TMain_form* form = formUnderTest;
  if (!form->ConversionRun().Running() || seen.checks++) return;
  TMyAudioFile* current = form->ConversionRun().CurrentJob();
  SendMessageW(form->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(apptest::MakeDrop({dropDuringRun})), 0);
  form->Add_filesExecute(form);  // returns at once: no dialog opens
  seen.rowsAfterDrop = form->lvAudiofiles->Items()->Count();
  seen.currentJobKept = form->ConversionRun().CurrentJob() == current;
}

// Two drops handled inside the run's message pump: the second right behind
// the first, or (when `behindLastSlice`) right behind the slice of the
// rows' timer that leaves none of the first drop waiting.
struct PumpDrops {
  std::vector<std::wstring> first, second;
  bool behindLastSlice = false;
  bool firstDropped = false, secondDropped = false;
} pumpDrops;

void SendDrop(HWND window, const std::vector<std::wstring>& names) {
  SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(apptest::MakeDrop(names)), 0);
}

void CALLBACK DropTwiceWhileConverting(HWND, UINT, UINT_PTR, DWORD) {
  TMain_form* form = formUnderTest;
  if (!form->ConversionRun().Running() || pumpDrops.firstDropped) return;
  pumpDrops.firstDropped = true;
  SendDrop(form->Handle(), pumpDrops.first);
  if (pumpDrops.behindLastSlice) return;
  SendDrop(form->Handle(), pumpDrops.second);
  pumpDrops.secondDropped = true;
}

class FileListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Application) new TApplication(nullptr);
    if (!Screen) new TScreen(nullptr);
    fixtures_ = new testsupport::TempDir;
    made_ = apptest::MakeFixture(fixtures_->file(L"tone.m4a"), 8.0, {"-c:a", "alac", "-ar", "44100"}) &&
            apptest::MakeFixture(fixtures_->file(L"short.m4a"), 0.5, {"-c:a", "alac", "-ar", "44100"});
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(made_);
    SetMessageBoxHandler([this](HWND, const std::string& text, UINT flags) {
      boxes_.push_back({text, flags});
      return answer_;
    });
    MakeFormWithTwoRows();
  }
  void TearDown() override {
    CloseForm();
    SetMessageBoxHandler(nullptr);
  }
  // The form with row1.m4a and row2.m4a, eight seconds each.
  void MakeFormWithTwoRows() {
    form_ = MakeForm<TMain_form>(Application);
    form_->Show();
    for (int i = 1; i <= 2; ++i) {
      const std::wstring path = work_.file(L"row" + std::to_wstring(i) + L".m4a");
      CopyFileW(fixtures_->file(L"tone.m4a").c_str(), path.c_str(), FALSE);
      form_->AddAudioFile(path);
    }
  }
  void CloseForm() {
    form_->Close();
    delete form_;
    form_ = nullptr;
  }
  int Rows() { return form_->lvAudiofiles->Items()->Count(); }
  // Dispatches the window's messages until no dropped file waits.
  void WaitForAllRows() {
    MSG msg;
    while (form_->PendingFileCount() > 0) {
      ASSERT_NE(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, QS_ALLINPUT), DWORD(WAIT_TIMEOUT))
          << "rows stopped coming, " << form_->PendingFileCount() << " waiting";
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
  }

  struct Box {
    std::string text;
    UINT flags;
  };
  static testsupport::TempDir* fixtures_;
  static bool made_;
  testsupport::TempDir work_;
  std::vector<Box> boxes_;
  int answer_ = IDOK;
  TMain_form* form_ = nullptr;
};
testsupport::TempDir* FileListTest::fixtures_ = nullptr;
bool FileListTest::made_ = false;

TEST_F(FileListTest, ListSortsShowsWideNamesAndEditsNothing) {
  TkmListView* list = form_->lvAudiofiles;
  EXPECT_TRUE(list->SortColumns());
  EXPECT_TRUE(list->ShowEmptyMsg());
  EXPECT_FALSE(list->Editor()->Enabled());
  RECT header{};
  GetWindowRect(reinterpret_cast<HWND>(SendMessageW(list->Handle(), LVM_GETHEADER, 0, 0)), &header);
  EXPECT_EQ(header.bottom - header.top, 17);

  const std::wstring song = work_.file(L"\u0416\u0443\u043A.m4a");
  CopyFileW(fixtures_->file(L"tone.m4a").c_str(), song.c_str(), FALSE);
  form_->AddAudioFile(song);
  list->SortByColumn(0);
  list->SortByColumn(0);  // descending: the Cyrillic name first
  EXPECT_EQ(list->CellText(list->Items()->Item(0), 0), L"\u0416\u0443\u043A.m4a");
  EXPECT_EQ(list->CellText(list->Items()->Item(0), 3), song);
  EXPECT_EQ(form_->RowJob(0)->SourcePath, song);  // rows keep their jobs when sorted
  EXPECT_EQ(form_->RowJob(2)->SourcePath, work_.file(L"row1.m4a"));
}

TEST_F(FileListTest, ARowHoldsNeitherItsFileNorAStream) {
  const std::wstring path = work_.file(L"row1.m4a");
  const TMyAudioFile* job = form_->RowJob(0);
  ASSERT_EQ(job->SourcePath, path);
  EXPECT_EQ(job->Length, 8 * 44100 * 4);  // what a conversion needs was read
  EXPECT_EQ(job->DecodeStream, 0u);
  EXPECT_EQ(BASS_StreamCountOfFile(path.c_str(), BASS_UNICODE), 0u);
  const std::wstring moved = work_.file(L"moved.m4a");
  EXPECT_TRUE(MoveFileW(path.c_str(), moved.c_str())) << GetLastError();
  EXPECT_TRUE(DeleteFileW(moved.c_str())) << GetLastError();
  EXPECT_EQ(GetFileAttributesW(moved.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileListTest, ALargeDropBecomesRowsInItsOrderBetweenOtherMessages) {
  // Names of the drop, in order (links to one file: the list takes each
  // name once), and one that is no audio file.
  std::vector<std::wstring> names;
  for (int i = 0; i < 400; ++i) {
    names.push_back(work_.file(L"drop" + std::to_wstring(i) + L".m4a"));
    ASSERT_TRUE(CreateHardLinkW(names.back().c_str(), work_.file(L"row1.m4a").c_str(), nullptr)) << GetLastError();
  }
  names.insert(names.begin() + 7, work_.file(L"notes.txt"));
  SendMessageW(form_->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(apptest::MakeDrop(names)), 0);
  names.erase(names.begin() + 7);
  ASSERT_GT(Rows(), 2);  // the first rows come at once
  // The rest comes between the window's other messages.
  ASSERT_NO_FATAL_FAILURE(WaitForAllRows());
  ASSERT_EQ(Rows(), 402);
  for (int row = 2; row < Rows(); ++row) {
    ASSERT_EQ(form_->RowJob(row)->SourcePath, names[row - 2]) << row;
    ASSERT_EQ(form_->lvAudiofiles->CellText(form_->lvAudiofiles->Items()->Item(row), 3), names[row - 2]) << row;
  }
}

// Names of files that are gone become rows whose files cannot be opened:
// each row's line comes in the log in the drop's order, after what the log
// held, whole and once, slice by slice.
TEST_F(FileListTest, GoneFilesOfADropEachGiveTheirLogLineInOrder) {
  std::vector<std::wstring> names;
  for (int i = 0; i < 300; ++i) names.push_back(work_.file(L"gone" + std::to_wstring(i) + L".m4a"));
  const std::wstring before = form_->mLog->WideText();
  ASSERT_TRUE(before.empty() || before.ends_with(L"\r\n")) << WideToString(before);
  SendMessageW(form_->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(apptest::MakeDrop(names)), 0);
  ASSERT_NO_FATAL_FAILURE(WaitForAllRows());
  ASSERT_EQ(Rows(), 302);
  const std::wstring log = form_->mLog->WideText();
  ASSERT_TRUE(log.starts_with(before));
  std::vector<std::wstring> lines;
  for (size_t at = before.size(), end; at < log.size(); at = end + 2) {
    end = log.find(L"\r\n", at);
    ASSERT_NE(end, std::wstring::npos) << "the log's last line has no break";
    lines.push_back(log.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), names.size());
  const std::wstring opening = L"Error creating decoded stream! ";
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(lines[i].starts_with(opening) && lines[i].ends_with(L": " + names[i])) << i << ": " << WideToString(lines[i]);
  }
}

// A drop during a run adds its row at once and the run converts it after
// the others; Add files waits (its dialog is not opened).
TEST_F(FileListTest, ADropDuringARunJoinsItAndAddFilesWaits) {
  dropDuringRun = fixtures_->file(L"tone.m4a");
  formUnderTest = form_;
  seen = {};
  form_->cmbOutputFormat->SetItemIndex(1);
  form_->cbSaS->SetChecked(true);
  UINT_PTR timer = SetTimer(nullptr, 0, 1, DropWhileConverting);
  form_->ConvertExecute(form_);
  KillTimer(nullptr, timer);
  ASSERT_GT(seen.checks, 0);
  EXPECT_EQ(seen.rowsAfterDrop, 3);
  EXPECT_TRUE(seen.currentJobKept);
  ASSERT_EQ(Rows(), 3);
  EXPECT_EQ(form_->RowJob(2)->Status, "Converted");
  EXPECT_EQ(form_->WcStatusBar1->Panels()->Items(0)->Text(), "Converted!");
}

// Files of a drop handled in the same pump as an earlier drop's last slice
// of rows still become rows, and the run converts every one of them
// before it ends.
TEST_F(FileListTest, EveryFileDroppedIntoARunIsConvertedByIt) {
  const struct {
    const char* what;
    int first, second;
    bool behindLastSlice;
  } cases[] = {
      {"two drops in one pump", 1, 5, false},
      {"a drop behind the timer's last slice of a large drop", 300, 5, true},
  };
  int made = 0;
  auto names = [&](int count) {
    std::vector<std::wstring> paths;
    for (int i = 0; i < count; ++i) {
      paths.push_back(work_.file(L"dropped" + std::to_wstring(made++) + L".m4a"));
      EXPECT_TRUE(CreateHardLinkW(paths.back().c_str(), fixtures_->file(L"short.m4a").c_str(), nullptr))
          << GetLastError();
    }
    return paths;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (&c != cases) {
      CloseForm();
      MakeFormWithTwoRows();
    }
    pumpDrops = {names(c.first), names(c.second), c.behindLastSlice};
    formUnderTest = form_;
    form_->cmbOutputFormat->SetItemIndex(1);
    form_->cbSaS->SetChecked(true);
    // The rows' timer's slice in a job's pump, and the second drop right
    // after it when that slice left none of the first drop waiting.
    Application->OnMessage = [&](MSG& msg, bool& handled) {
      if (!pumpDrops.behindLastSlice || pumpDrops.secondDropped || msg.message != WM_TIMER ||
          msg.hwnd != form_->Handle() || !form_->ConversionRun().Running())
        return;
      const size_t waiting = form_->PendingFileCount();
      DispatchMessageW(&msg);
      handled = true;
      if (waiting == 0 || form_->PendingFileCount() != 0) return;
      SendDrop(form_->Handle(), pumpDrops.second);
      pumpDrops.secondDropped = true;
    };
    UINT_PTR timer = SetTimer(nullptr, 0, 1, DropTwiceWhileConverting);
    form_->ConvertExecute(form_);
    KillTimer(nullptr, timer);
    Application->OnMessage = nullptr;
    ASSERT_TRUE(pumpDrops.secondDropped) << "the second drop was not made during the run";
    ASSERT_EQ(Rows(), 2 + c.first + c.second);
    for (int row = 0; row < Rows(); ++row) ASSERT_EQ(form_->RowJob(row)->Status, "Converted") << row;
    EXPECT_EQ(form_->WcStatusBar1->Panels()->Items(0)->Text(), "Converted!");
  }
}

TEST_F(FileListTest, RemovingRowsLetsGoOfThePlayerAndTheRun) {
  form_->lvAudiofiles->Items()->Item(0)->SetSelected(true);
  form_->PlayExecute(form_);
  TMyAudioFile* playing = form_->RowJob(0);
  ASSERT_NE(playing->PlayStream, 0u);
  ASSERT_EQ(BASS_ChannelIsActive(playing->PlayStream), DWORD(BASS_ACTIVE_PLAYING));
  const DWORD stream = playing->PlayStream;
  form_->Remove_filesExecute(form_);
  EXPECT_EQ(Rows(), 1);
  EXPECT_NE(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_PLAYING));
  form_->StopExecute(form_);  // the freed job is not touched again

  // The last added row's job is the run's current one until it goes.
  ASSERT_EQ(form_->ConversionRun().CurrentJob(), form_->RowJob(0));
  answer_ = IDCANCEL;
  form_->Remove_allExecute(form_);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Are you sure to remove all items from the list?");
  EXPECT_EQ(boxes_[0].flags, UINT(MB_OKCANCEL | MB_ICONQUESTION));
  EXPECT_EQ(Rows(), 1);
  answer_ = IDOK;
  form_->Remove_allExecute(form_);
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(form_->ConversionRun().CurrentJob(), nullptr);
  form_->tmProgressTimer(form_);
  EXPECT_EQ(form_->WcProgressBar1->Position(), 0);

  // Nothing to remove: nothing is asked.
  form_->Remove_allExecute(form_);
  form_->Remove_filesExecute(form_);
  EXPECT_EQ(boxes_.size(), 2u);
}

}  // namespace
