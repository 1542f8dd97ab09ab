// The main window's player under Wine's null sound device: the selected row
// plays, the position bar follows and seeks, Stop and removal end playback.
#include <gtest/gtest.h>

#include <cstdint>

#include "app_fixtures.h"
#include "forms/Main_form.h"
#include "forms/message_box.h"
#include "forms/player_bar.h"
#include "job/MyAudioFile.h"
#include "scratch_key.h"
#include "test_support.h"

using namespace classlib;

namespace {

void Pump(int milliseconds) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < DWORD(milliseconds);) {
    Application->ProcessMessages();
    Sleep(5);
  }
}

// The scale is checked as the divisor that brings a length within INT32_MAX: 2152080000 needs 2,
// and 5000000000 needs 3, because halving it leaves 2500000000, still above 2147483647. Zero and
// negative lengths keep scale 1.
TEST(PlayerBar, ScaleKeepsTheRangeIn32BitsAndSmallMovesDoNotSeek) {
  const struct {
    int64_t length, scale;
  } scales[] = {{0, 1}, {-1, 1}, {INT32_MAX, 1}, {int64_t(INT32_MAX) + 1, 2}, {2152080000, 2}, {5000000000, 3}};
  for (const auto& c : scales) {
    EXPECT_EQ(PlayerBarScale(c.length), c.scale) << c.length;
    EXPECT_LE(c.length / c.scale, INT32_MAX);
  }
  // A move counts only when the bar differs from the play position by more than 1000, in either
  // direction. Against 4000, the values 5000 and 3000 stay put, while 5001 and 2999 seek.
  const struct {
    int64_t bar, play;
    bool moved;
  } moves[] = {{5000, 4000, false}, {5001, 4000, true}, {3000, 4000, false}, {2999, 4000, true}, {0, -1, false}};
  for (const auto& m : moves) EXPECT_EQ(PlayerBarMoved(m.bar, m.play), m.moved) << m.bar << " " << m.play;
}

class PlayerTest : public ::testing::Test {
 protected:
  // Application and Screen are made only when missing, and the 8-second ALAC tone is made once for
  // the whole suite; made_ records whether that worked, so each test can assert it before use.
  static void SetUpTestSuite() {
    if (!Application) new TApplication(nullptr);
    if (!Screen) new TScreen(nullptr);
    fixtures_ = new testsupport::TempDir;
    made_ = apptest::MakeFixture(fixtures_->file(L"tone.m4a"), 8.0, {"-c:a", "alac", "-ar", "44100"});
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }
  void SetUp() override {
    // Every message box answers OK at once, so a dialog raised by the form cannot block the test;
    // TearDown puts the handler back to nullptr.
    SetMessageBoxHandler([](HWND, const std::string&, UINT) { return IDOK; });
    form_ = MakeForm<TMain_form>(Application);
    form_->Show();
    form_->WcPageControl1->SetActivePageIndex(1);
    Pump(100);
  }
  void TearDown() override {
    form_->Close();
    delete form_;
    SetMessageBoxHandler(nullptr);
  }
  // The fixture is copied under a new name into this test's folder, so two rows added from one
  // fixture are separate files.
  void AddRow(const std::wstring& source, const std::wstring& name) {
    std::wstring path = work_.file(name);
    CopyFileW(source.c_str(), path.c_str(), FALSE);
    form_->AddAudioFile(path);
  }
  // Leaves only `row` selected; -1 matches no index and so clears the selection.
  void Select(int row) {
    for (int i = 0; i < form_->lvAudiofiles->Items()->Count(); ++i)
      form_->lvAudiofiles->Items()->Item(i)->SetSelected(i == row);
  }
  // Moves the thumb as a drag does: the bar's window first, then its notice.
  void Drag(int position) {
    HWND bar = form_->tbPlayer->Handle();
    SendMessageW(bar, TBM_SETPOS, TRUE, position);
    // The notice goes to the bar's parent with TB_THUMBPOSITION and the bar's handle as lParam,
    // the way a trackbar reports the end of a drag.
    SendMessageW(GetParent(bar), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(bar));
  }
  TMyAudioFile* Job(int row) { return form_->RowJob(row); }

  static testsupport::TempDir* fixtures_;
  static bool made_;
  testsupport::ScratchKey settings_{L"Software\\Quarvel\\Tonwick"};
  testsupport::TempDir work_;
  TMain_form* form_ = nullptr;
};
testsupport::TempDir* PlayerTest::fixtures_ = nullptr;
bool PlayerTest::made_ = false;

TEST_F(PlayerTest, SelectedRowPlaysTheBarFollowsAndADragSeeks) {
  ASSERT_TRUE(made_);
  AddRow(fixtures_->file(L"tone.m4a"), L"one.m4a");
  AddRow(fixtures_->file(L"tone.m4a"), L"two.m4a");

  Select(-1);
  form_->PlayExecute(form_);  // nothing selected: nothing plays
  EXPECT_EQ(form_->PlayerJob(), nullptr);
  EXPECT_FALSE(form_->tmPlayer->Enabled());

  Select(0);
  form_->PlayExecute(form_);
  ASSERT_EQ(form_->PlayerJob(), Job(0));
  EXPECT_NE(Job(0)->PlayStream, 0u);
  EXPECT_TRUE(form_->tmPlayer->Enabled());
  // The 8-second tone is 8 x 176400 = 1411200 bytes, under INT32_MAX, so its scale is 1 and the
  // bar's range is the length itself.
  EXPECT_EQ(form_->tbPlayer->Max(), Job(0)->Length);
  EXPECT_EQ(GetWindowLongW(form_->tbPlayer->Handle(), GWL_STYLE) & TBS_ENABLESELRANGE, 0);
  Pump(600);
  // 176400 bytes is one second of 44.1 kHz 16-bit stereo (44100 x 4); the bar, moved by the 100 ms
  // timer, trails the heard position but never leads it.
  const int64_t heard = Job(0)->GetPlayPosition();
  EXPECT_GT(form_->tbPlayer->Position(), 0);
  EXPECT_LE(form_->tbPlayer->Position(), heard);
  EXPECT_EQ(form_->tmPlayer->Interval(), 100u);
  EXPECT_GT(form_->tbPlayer->Position(), heard - 176400);  // a tick or a few behind, never a second

  Select(-1);
  form_->PlayExecute(form_);  // still nothing selected: the row keeps playing
  EXPECT_EQ(form_->PlayerJob(), Job(0));

  const int half = int(Job(0)->Length / 2);
  Drag(half);
  const int64_t afterDrag = Job(0)->GetPlayPosition();
  // The 4 bytes of slack let the position land up to one 4-byte stereo frame below the asked byte.
  EXPECT_GE(afterDrag, half - 4);
  EXPECT_LT(afterDrag, half + 176400);
  Pump(300);
  // After three timer ticks the bar still stands at or past the seek, so the timer did not pull it
  // back.
  EXPECT_GE(form_->tbPlayer->Position(), half - 4);

  Select(1);
  form_->PlayExecute(form_);  // the second row frees the first row's stream
  EXPECT_EQ(Job(0)->PlayStream, 0u);
  EXPECT_EQ(form_->PlayerJob(), Job(1));
  // The second row starts from its beginning, so the bar falls back below the first row's half.
  EXPECT_LT(form_->tbPlayer->Position(), half);

  form_->Remove_filesExecute(form_);  // the playing row goes: playback stops first
  EXPECT_EQ(form_->PlayerJob(), nullptr);
  ASSERT_EQ(form_->lvAudiofiles->Items()->Count(), 1);
  Pump(300);

  Select(0);
  form_->PlayExecute(form_);
  form_->StopExecute(form_);
  EXPECT_EQ(Job(0)->PlayStream, 0u);
  EXPECT_FALSE(form_->tmPlayer->Enabled());
}

TEST_F(PlayerTest, MoreThan2GiBOfPcmPlaysForwardAndSeeksByItsScaledBar) {
  // 12200 s of 44.1 kHz stereo silence: 2 152 080 000 bytes of PCM.
  const std::wstring big = work_.file(L"audiobook.m4a");
  // ffmpeg runs on the host with the Unix form of the path; its lavfi anullsrc source gives
  // silence, encoded as ALAC like the small fixture.
  auto made = testsupport::RunHost({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "anullsrc=r=44100:cl=stereo", "-t", "12200", "-c:a", "alac",
                                    testsupport::UnixPath(big)});
  ASSERT_EQ(made.exitCode, 0);
  form_->AddAudioFile(big);
  TMyAudioFile* job = Job(0);
  // 2152080000 = 12200 x 176400, just above INT32_MAX, which is why this file needs a bar scale of
  // 2.
  ASSERT_EQ(job->Length, 2152080000);
  Select(0);
  form_->PlayExecute(form_);
  EXPECT_EQ(form_->tbPlayer->Max(), 1076040000);
  Pump(500);
  const int64_t early = job->GetPlayPosition();
  EXPECT_GT(early, 0);
  EXPECT_LT(early, 176400 * 5);  // the timer did not seek anywhere

  // Dividing before multiplying keeps the value in an int: 1076040000 / 4 x 3 = 807030000, while
  // 1076040000 x 3 would overflow.
  const int threeQuarters = form_->tbPlayer->Max() / 4 * 3;
  Drag(threeQuarters);
  // The bar value is scaled back to bytes in 64 bits: 807030000 x 2 = 1614060000, three quarters
  // of the length.
  const int64_t target = int64_t(threeQuarters) * 2;
  const int64_t sought = job->GetPlayPosition();
  EXPECT_GE(sought, target - 4);
  EXPECT_LT(sought, target + 176400);
  Pump(600);  // six timer ticks: playback goes on from there, never back
  EXPECT_GE(job->GetPlayPosition(), sought);
  // Two bar units at scale 2 are 4 bytes, the same one-frame slack as the seek check.
  EXPECT_GE(form_->tbPlayer->Position(), threeQuarters - 2);
  EXPECT_NEAR(double(job->GetPlayPosition()) / double(job->Length), 0.75, 0.01);
}

}  // namespace
