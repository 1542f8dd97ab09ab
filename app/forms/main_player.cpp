// The main window's player: the selected row plays, the position bar follows
// it every 100 ms and seeks where the user moves it.
#include "classlib/base/object.h"
#include "forms/Main_form.h"
#include "forms/MyTrackBar.h"
#include "forms/player_bar.h"
#include "bass_api.h"
#include "job/MyAudioFile.h"
#include "job/error_words.h"

using namespace classlib;

namespace {
// The form stream names the bar's class.
const bool kTrackBarRegistered = (classlib::RegisterClasses({&TMyTrackBar::ClassInfo()}), true);
}  // namespace

void TMain_form::PlayExecute(TObject*) {
  if (run_.Running()) return;
  TListItem* row = lvAudiofiles->Items()->Count() ? lvAudiofiles->Selected() : nullptr;
  if (!row) return;
  StopExecute(this);
  tmPlayer->SetEnabled(true);
  auto* job = static_cast<TMyAudioFile*>(row->Data());
  // The range is set before the bar belongs to the job: moving the thumb
  // back to the start is not a seek.
  playerBarScale_ = PlayerBarScale(job->Length);
  tbPlayer->SetPosition(0);
  tbPlayer->SetMax(PlayerBarPosition(job->Length, playerBarScale_));
  playingJob_ = job;
  job->Play();
  // Nothing to hear: the window says which file and why (the log has it too).
  if (!job->PlayStream) {
    const std::wstring words = job->OpenFailureWords();
    SetStatusText(L"Cannot play " + job->FileName + (words.empty() ? L"" : L": " + words));
  }
}

void TMain_form::StopExecute(TObject*) {
  if (playingJob_) playingJob_->Stop();
  playingJob_ = nullptr;
  if (tmPlayer) tmPlayer->SetEnabled(false);
}

void TMain_form::tmPlayerTimer(TObject*) {
  if (playingJob_) tbPlayer->SetPosition(PlayerBarPosition(playingJob_->GetPlayPosition(), playerBarScale_));
}

void TMain_form::tbPlayerChange(TObject*) {
  if (!playingJob_) return;
  const int64_t target = static_cast<int64_t>(tbPlayer->Position()) * playerBarScale_;
  if (PlayerBarMoved(target, playingJob_->GetPlayPosition())) playingJob_->SetPlayPosition(target);
}
