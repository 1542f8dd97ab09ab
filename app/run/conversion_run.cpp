#include "run/conversion_run.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "WcFiles.h"
#include "job/MyAudioFile.h"
#include "job/output_file.h"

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

std::wstring RunSummary(const std::vector<std::string>& statuses) {
  int converted = 0, failed = 0, cancelled = 0;
  for (const std::string& status : statuses) {
    converted += status == kStatusConverted;
    failed += status == kStatusFailed;
    cancelled += status == kStatusCancelled;
  }
  const int total = int(statuses.size());
  if (converted == total) return L"Converted!";
  std::wstring text = std::to_wstring(converted) + L" of " + std::to_wstring(total) + L" converted";
  if (failed) text += L", " + std::to_wstring(failed) + L" failed";
  if (cancelled) text += L", " + std::to_wstring(cancelled) + L" cancelled";
  if (const int left = total - converted - failed - cancelled) text += L", " + std::to_wstring(left) + L" not converted";
  return text;
}

void TConversionRun::EndConvertUI(IConvertView& view, const std::vector<std::string>& statuses) {
  view.RestoreControlsAfterRun();
  view.SetProgressPosition(0);
  view.SetStatusText(RunSummary(statuses));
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
  // Targets this run has written, with the source of each: a later source
  // of the same name must not write over one of them.
  std::vector<std::pair<std::wstring, std::wstring>> written;
  // What became of each row: the rows a Cancel left out were not converted.
  std::vector<std::string> statuses(size_t(view.RowCount()), kStatusNotProcessed);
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
      const std::wstring target = job->TargetPathFor(settings.Format);
      const auto taken = std::find_if(written.begin(), written.end(),
                                      [&](const auto& entry) { return SameFile(entry.first, target); });
      if (taken != written.end()) {
        job->FailWithoutConverting(L"Not converted: " + target + L" was written from " + taken->second +
                                   L" in this run and is kept");
      } else {
        job->ConvertTo(settings.Format);
        if (job->Status != kStatusFailed) written.emplace_back(job->TargetPath, job->SourcePath);
      }
      view.SetRowStatus(i, job->Status);
      if (size_t(i) < statuses.size()) statuses[size_t(i)] = job->Status;
      if (stopRequested_) break;
    }
  } catch (...) {
    EndConvertUI(view, statuses);
    throw;
  }
  EndConvertUI(view, statuses);
}

void TConversionRun::Cancel() {
  if (currentJob_) currentJob_->Cancel();
  stopRequested_ = true;
}
