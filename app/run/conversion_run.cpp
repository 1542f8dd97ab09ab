#include "run/conversion_run.h"

#include "WcFiles.h"
#include "job/MyAudioFile.h"

int BitrateOfIndex(int index) {
  switch (index) {
    case 1: return 192;
    case 2: return 256;
    case 3: return 320;
    default: return 128;
  }
}

int TConversionRun::CurrentProgress() const { return currentJob_ ? currentJob_->Progress : 0; }

void TConversionRun::BeginConvertUI(IConvertView& view) {
  running_ = true;
  view.DisableControlsForRun();
}

void TConversionRun::EndConvertUI(IConvertView& view) {
  view.RestoreControlsAfterRun();
  view.SetProgressPosition(0);
  view.SetStatusText(L"Converted!");
  running_ = false;
}

void TConversionRun::Execute(IConvertView& view) {
  if (running_) return;
  const TConvertSettings settings = view.ConvertSettings();
  if (!settings.SameAsSource && !WideFolderExists(settings.OutputFolder)) {
    view.ShowError(kMissingFolderMessage);
    return;
  }
  BeginConvertUI(view);
  stopRequested_ = false;
  try {
    view.StopPlayer();
    for (int i = 0; i < view.RowCount(); ++i) {
      view.SetStatusText(L"Converting " + std::to_wstring(i + 1) + L" of " + std::to_wstring(view.RowCount()));
      TMyAudioFile* job = view.RowJob(i);
      currentJob_ = job;
      if (settings.SameAsSource)
        job->SameAsSource = true;
      else
        job->OutputFolder = settings.OutputFolder;
      job->Bitrate = BitrateOfIndex(settings.BitrateIndex);
      job->ConvertTo(settings.Format);
      view.SetRowStatus(i, job->Status);
      if (stopRequested_) break;
    }
  } catch (...) {
    EndConvertUI(view);
    throw;
  }
  EndConvertUI(view);
}

void TConversionRun::Cancel() {
  if (currentJob_) currentJob_->Cancel();
  stopRequested_ = true;
}
