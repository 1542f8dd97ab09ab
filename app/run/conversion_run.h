// The conversion run: every row of the list, top to bottom, with the output
// settings of the moment, while the window shows which file is converting.
// The window side is reached through IConvertView, so a run can be driven
// without the main window.
#pragma once
#include <string>
#include <vector>

class TMyAudioFile;

struct TConvertSettings {
  bool SameAsSource = false;
  std::wstring OutputFolder;
  int BitrateIndex = 0;        // 0 → 128, 1 → 192, 2 → 256, 3 → 320 kbit/s
  std::string Format = "MP3";  // "MP3" or "WAV"
  // The folder the settings keep, shown in the folder field only while it
  // exists: what a refusal names when the field is empty.
  std::wstring SavedOutputFolder;
};

class IConvertView {
 public:
  virtual ~IConvertView() = default;
  virtual TConvertSettings ConvertSettings() = 0;
  virtual int RowCount() = 0;
  virtual TMyAudioFile* RowJob(int row) = 0;
  virtual void SetRowStatus(int row, const std::string& status) = 0;
  virtual void SetStatusText(const std::wstring& text) = 0;
  virtual void SetProgressPosition(int position) = 0;
  // Controls for a run (tool buttons, page control, list, File menu, timer).
  virtual void DisableControlsForRun() = 0;
  virtual void RestoreControlsAfterRun() = 0;
  // Files added during the run that wait to become rows: adds some of them
  // and lets the window's messages through; false when none wait.
  virtual bool AddWaitingRows() { return false; }
  virtual void StopPlayer() = 0;
  // Error message box, no owner window, default caption.
  virtual void ShowError(const std::wstring& text) = 0;
};

inline constexpr char kMissingFolderMessage[] = "Output folder does not exist. Please create new folder and try again.";
// The message with the folder named: Output folder "D:\Music" does not exist. ...
std::wstring MissingFolderMessage(const std::wstring& folder);

int BitrateOfIndex(int index);

// The status bar's word on a finished run from its rows' statuses:
// "Converted!" when every row converted (or there was none), else a count
// such as "2 of 5 converted, 3 failed".
std::wstring RunSummary(const std::vector<std::string>& statuses);

class TConversionRun {
 public:
  // Runs the whole list; returns at once when a run is already going (a
  // shortcut pressed while rows are converting) or the folder is missing.
  // An error raised by a conversion still restores the controls, then
  // goes on to the caller.
  void Execute(IConvertView& view);
  // Stops the current job after its block and the run after this row.
  void Cancel();
  bool Running() const { return running_; }
  // The job being converted (or the last one); read by the progress timer.
  TMyAudioFile* CurrentJob() const { return currentJob_; }
  void SetCurrentJob(TMyAudioFile* job) { currentJob_ = job; }
  // Rows appended to the list during the run: it converts them too; the
  // status bar says so. A run that is not cancelled ends only once no file
  // added during it still waits to become a row.
  void RowsAdded(IConvertView& view, int added);
  // Progress of the current job, 0 when there is none.
  int CurrentProgress() const;

 private:
  void BeginConvertUI(IConvertView& view);
  void EndConvertUI(IConvertView& view, std::vector<std::string> statuses);

  // "Converting 2 of 5", with what was added during the run.
  std::wstring ProgressText(IConvertView& view) const;
  // Whether row `i` is there, once the files still waiting have come.
  bool RowThere(IConvertView& view, int i) const;

  bool running_ = false;
  int row_ = 0;        // the row converting
  int rowsAdded_ = 0;  // rows appended during the run
  bool stopRequested_ = false;
  TMyAudioFile* currentJob_ = nullptr;
};
