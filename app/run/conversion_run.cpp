/*
 * Runs the conversion of every row of the window's list through IConvertView. Execute checks the
 * output folder and disables the controls. For each row it then gives the job the run's folder and
 * bitrate, converts it unless another source already wrote the same target in this run, and
 * records its status. EndConvertUI restores the controls and shows the summary from RunSummary.
 * The list may grow during the run, since RowThere asks the view for waiting rows before the loop
 * may end; Cancel and RowsAdded reach the run only through stopRequested_, rowsAdded_ and
 * currentJob_, which Execute reads between rows.
 */
#include "run/conversion_run.h"

#include <vector>

#include "WcFiles.h"
#include "WcSystem.h"
#include "job/MyAudioFile.h"
#include "job/output_file.h"
#include "run/written_targets.h"

// Any index other than 1 to 3, negative ones included, gives 128; for example 2 gives 256.
int BitrateOfIndex(int index) {
  switch (index) {
    case 1: return 192;
    case 2: return 256;
    case 3: return 320;
    default: return 128;
  }
}

// Execute does not clear currentJob_ at the end of a run, so this then still reports the last
// job's Progress.
int TConversionRun::CurrentProgress() const { return currentJob_ ? currentJob_->Progress : 0; }

void TConversionRun::BeginConvertUI(IConvertView& view) {
  running_ = true;
  view.DisableControlsForRun();
}

// Drops the first words of the standard message, "Output folder", and puts them back ahead of the
// quoted folder; an empty folder gets the standard message as it is.
std::wstring MissingFolderMessage(const std::wstring& folder) {
  const std::wstring message = StringToWide(kMissingFolderMessage);
  if (folder.empty()) return message;
  const std::wstring head = L"Output folder";
  return head + L" \"" + folder + L"\"" + message.substr(head.size());
}

std::wstring RunSummary(const std::vector<std::string>& statuses) {
  int converted = 0, silent = 0, failed = 0, cancelled = 0;
  for (const std::string& status : statuses) {
    converted += IsConvertedStatus(status);
    // A status that counts as converted but is not plain kStatusConverted also counts as converted
    // with silent frames, and any such row rules out "Converted!".
    silent += IsConvertedStatus(status) && status != kStatusConverted;
    failed += status == kStatusFailed;
    cancelled += status == kStatusCancelled;
  }
  const int total = int(statuses.size());
  if (converted == total && !silent) return L"Converted!";
  std::wstring text = std::to_wstring(converted) + L" of " + std::to_wstring(total) + L" converted";
  if (silent) text += L" (" + std::to_wstring(silent) + L" with silent frames)";
  if (failed) text += L", " + std::to_wstring(failed) + L" failed";
  if (cancelled) text += L", " + std::to_wstring(cancelled) + L" cancelled";
  // Counts the rows that are neither converted, failed nor cancelled, such as those still at
  // kStatusNotProcessed.
  if (const int left = total - converted - failed - cancelled) text += L", " + std::to_wstring(left) + L" not converted";
  return text;
}

void TConversionRun::EndConvertUI(IConvertView& view, std::vector<std::string> statuses) {
  // Rows added after the last one converted (a Cancel came first) count too.
  if (statuses.size() < size_t(view.RowCount())) statuses.resize(size_t(view.RowCount()), kStatusNotProcessed);
  view.RestoreControlsAfterRun();
  view.SetProgressPosition(0);
  view.SetStatusText(RunSummary(statuses));
  running_ = false;
}

void TConversionRun::Execute(IConvertView& view) {
  if (running_) return;
  // The settings are read once, so changes made in the window during the run do not reach the rows
  // converted later.
  const TConvertSettings settings = view.ConvertSettings();
  if (!settings.SameAsSource && !WideFolderExists(settings.OutputFolder)) {
    view.ShowError(MissingFolderMessage(settings.OutputFolder.empty() ? settings.SavedOutputFolder
                                                                      : settings.OutputFolder));
    return;
  }
  BeginConvertUI(view);
  // Without this reset, a Cancel left over from an earlier run would stop this one after its first
  // row.
  stopRequested_ = false;
  row_ = 0;
  rowsAdded_ = 0;
  // Targets this run has written, with the source of each: a later source
  // of the same name must not write over one of them.
  TWrittenTargets written;
  // What became of each row: the rows a Cancel left out were not converted.
  std::vector<std::string> statuses(size_t(view.RowCount()), kStatusNotProcessed);
  try {
    view.StopPlayer();
    for (int i = 0; RowThere(view, i); ++i) {
      row_ = i;
      view.SetStatusText(ProgressText(view));
      TMyAudioFile* job = view.RowJob(i);
      currentJob_ = job;
      if (settings.SameAsSource)
        job->SameAsSource = true;
      else
        job->OutputFolder = settings.OutputFolder;
      job->Bitrate = BitrateOfIndex(settings.BitrateIndex);
      const std::wstring target = job->TargetPathFor(settings.Format);
      if (const std::wstring* writer = written.WriterOf(target)) {
        job->FailWithoutConverting(L"Not converted: " + target + L" was written from " + *writer +
                                   L" in this run and is kept");
      } else {
        job->ConvertTo(settings.Format);
        // A failed conversion is not recorded, so a later source with the same target may still
        // write it.
        if (job->Status != kStatusFailed) written.Add(job->TargetPath, job->SourcePath);
      }
      view.SetRowStatus(i, job->Status);
      if (size_t(i) >= statuses.size()) statuses.resize(size_t(i) + 1, kStatusNotProcessed);
      statuses[size_t(i)] = job->Status;
      // Checked only after the row's status is stored, so the cancelled row keeps its own status
      // and the rows after it stay kStatusNotProcessed.
      if (stopRequested_) break;
    }
  } catch (...) {
    EndConvertUI(view, statuses);
    throw;
  }
  EndConvertUI(view, statuses);
}

// With RowCount 3 and i 3, each AddWaitingRows call may add rows; the loop returns true once row 3
// exists, and false when a Cancel came or nothing waits.
bool TConversionRun::RowThere(IConvertView& view, int i) const {
  while (i >= view.RowCount())
    if (stopRequested_ || !view.AddWaitingRows()) return false;
  return true;
}

std::wstring TConversionRun::ProgressText(IConvertView& view) const {
  std::wstring text = L"Converting " + std::to_wstring(row_ + 1) + L" of " + std::to_wstring(view.RowCount());
  if (rowsAdded_)
    text += L" (" + std::to_wstring(rowsAdded_) + (rowsAdded_ == 1 ? L" file" : L" files") + L" added during the run)";
  return text;
}

void TConversionRun::RowsAdded(IConvertView& view, int added) {
  rowsAdded_ += added;
  view.SetStatusText(ProgressText(view));
}

void TConversionRun::Cancel() {
  if (currentJob_) currentJob_->Cancel();
  stopRequested_ = true;
}
