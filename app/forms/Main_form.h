// The main window: the file list, the output settings, the player tab, the
// log and the status bar with its progress bar; it runs conversions.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_set>
#include <string>
#include <vector>

#include "classlib/gui/actions.h"
#include "classlib/gui/comctrls.h"
#include "classlib/gui/dialogs.h"
#include "classlib/gui/extctrls.h"
#include "classlib/gui/forms.h"
#include "classlib/gui/listview.h"
#include "classlib/gui/menus.h"
#include "classlib/gui/stdctrls.h"
#include "WcComCtrls.h"
#include "WcComboBox.h"
#include "WcDialogs.h"
#include "WcStdCtrls.h"
#include "job/job_host.h"
#include "kmListView.h"
#include "localization/LangDispatcher.h"
#include "localization/TrLang.h"
#include "run/conversion_run.h"

class TMyAudioFile;

class TMain_form : public classlib::TForm, public IConvertView, public IJobHost {
  DECLARE_CLASS(TMain_form, classlib::TForm)
 public:
  explicit TMain_form(classlib::TComponent* owner) : TForm(owner) {}
  ~TMain_form() override;

  TWcToolBar* WcToolBar1 = nullptr;
  TWcToolButton* tbAddFiles = nullptr;
  TWcToolButton* tbRemoveFiles = nullptr;
  TWcToolButton* tbConvert = nullptr;
  TWcToolButton* tbCancel = nullptr;
  TkmListView* lvAudiofiles = nullptr;
  TWcPageControl* WcPageControl1 = nullptr;
  TWcComboBox* cmbOutputFormat = nullptr;
  TWcComboBox* cmbBitrate = nullptr;
  TWcLabel* lbBitrate = nullptr;
  TWcLabel* lbMoreFormats = nullptr;
  TWcEdit* edOutputFolder = nullptr;
  TWcCheckBox* cbSaS = nullptr;
  classlib::TBitBtn* BitBtn1 = nullptr;
  classlib::TBitBtn* BitBtn2 = nullptr;
  classlib::TTrackBar* tbPlayer = nullptr;
  TWcMemo* mLog = nullptr;
  TWcStatusBar* WcStatusBar1 = nullptr;
  TWcProgressBar* WcProgressBar1 = nullptr;
  classlib::TMainMenu* MainMenu1 = nullptr;
  classlib::TMenuItem* File1 = nullptr;
  TWcOpenDialog* WcOpenDialog1 = nullptr;
  classlib::TTimer* tmProgress = nullptr;
  classlib::TAction* Convert = nullptr;
  TtrLang* trLang1 = nullptr;

  // Handlers bound by name from the form resource.
  void FormCreate(classlib::TObject* sender);
  void FormResize(classlib::TObject* sender);
  void FormClose(classlib::TObject* sender, classlib::TCloseAction& action);
  void WcStatusBar1DrawPanel(classlib::TCustomStatusBar* bar, classlib::TStatusPanel* panel, const RECT& rect);
  void Add_filesExecute(classlib::TObject* sender);
  void Remove_filesExecute(classlib::TObject* sender);
  void Remove_allExecute(classlib::TObject* sender);
  void PlayExecute(classlib::TObject* sender);
  void StopExecute(classlib::TObject* sender);
  void ConvertExecute(classlib::TObject* sender);
  void CancelExecute(classlib::TObject* sender);
  void acExitExecute(classlib::TObject* sender);
  void HelpExecute(classlib::TObject* sender);
  void AboutExecute(classlib::TObject* sender);
  void tmProgressTimer(classlib::TObject* sender);
  void lvAudiofilesDblClick(classlib::TObject* sender);
  void cmbOutputFormatChange(classlib::TObject* sender);
  void btnOutputFolderClick(classlib::TObject* sender);
  void lbMoreFormatsMouseEnter(classlib::TObject* sender);
  void lbMoreFormatsMouseLeave(classlib::TObject* sender);

  // Adds one row with its job; the row owns the job.
  void AddAudioFile(const std::wstring& path);
  // Adds rows for the files in a few milliseconds' slices, the window
  // answering between them; the first slice at once. Rows that come in
  // while a run converts are converted by it after the others.
  void QueueAudioFiles(std::vector<std::wstring> paths);
  // Files (and dropped names not looked at yet) waiting to become rows.
  size_t PendingFileCount() const { return pendingFiles_.size(); }
  TMyAudioFile* RowJob(int row) override;
  void ShowBassError(const std::string& text);
  // The audio device and rate FormCreate initialises the library with
  // (main starts their check ahead with BASS_PrepareInit).
  static constexpr int kAudioDevice = -1;
  static constexpr DWORD kAudioRate = 44100;
  void MoveProgressBarToStatusBar();
  void BeginConvertUI() { DisableControlsForRun(); }
  const TConversionRun& ConversionRun() const { return run_; }

  // Settings and output options (main_settings.cpp): kept in the registry
  // under HKEY_CURRENT_USER, read at start-up and written on close.
  TWcButton* btnOutputFolder = nullptr;
  void cbSaSClick(classlib::TObject* sender);
  void LoadSettings();
  void LoadDefaults();
  void SaveSettings();
  const std::wstring& OutputFolderSetting() const { return outputFolder_; }
  const std::wstring& LanguageSetting() const { return language_; }

  // The player (main_player.cpp).
  classlib::TTimer* tmPlayer = nullptr;
  void tmPlayerTimer(classlib::TObject* sender);
  void tbPlayerChange(classlib::TObject* sender);
  TMyAudioFile* PlayerJob() const { return playingJob_; }

  // The File > Language menu (main_language_menu.cpp): one radio item per
  // language file in the "languages" folder beside the program.
  TtrLangDispatcher* trLangDispatcher1 = nullptr;
  void BuildLanguageMenu();
  void RadioGroup1Click(classlib::TObject* sender);

  static void Publish(classlib::TPublisher<TMain_form>& p);

 protected:
  void Loaded() override;
  void Dispatch(classlib::TMessage& message) override;

 private:
  // IConvertView
  TConvertSettings ConvertSettings() override;
  int RowCount() override;
  void SetRowStatus(int row, const std::string& status) override;
  void SetStatusText(const std::wstring& text) override;
  void SetProgressPosition(int position) override;
  void DisableControlsForRun() override;
  void RestoreControlsAfterRun() override;
  bool AddWaitingRows() override;
  void StopPlayer() override { StopExecute(this); }
  void ShowError(const std::wstring& text) override;
  // IJobHost
  void AddLogLine(const std::wstring& line) override;
  void ProcessMessages() override;

  void RemoveRow(int row);
  // A file waiting to become a row: chosen in the open dialog, or a dropped
  // name, which is looked at when its turn comes.
  struct TWaitingFile {
    std::wstring path;
    enum TKind : uint8_t { Chosen, DroppedAudio, DroppedOther } kind;
  };
  bool TakesRow(const TWaitingFile& file);
  void AddPendingFiles();
  void AddSlice();
  void ContinueAddingLater();
  void StopAddingLater();
  void SayWhatWasNotAdded();
  void ShowStatus();
  std::deque<TWaitingFile> pendingFiles_;
  size_t otherNamesWaiting_ = 0;  // dropped names of no audio file among them
  bool addTimerSet_ = false;
  // Every row's path without case: a file is listed once.
  std::unordered_set<std::wstring> listedKeys_;
  size_t twins_ = 0;  // files not added again since the last word on it
  std::wstring firstTwin_;
  std::wstring folderNotAdded_;  // a dropped folder since the last word on it
  size_t addedWhileAdding_ = 0;
  std::wstring statusText_;  // the status bar's text beside the adding count
  bool inJobPump_ = false, pumpSliceDone_ = false;
  // Log lines made while a slice of rows is added: written to the log at
  // once when the slice ends (one write, however long the log is).
  void WriteHeldLogLines();
  std::vector<std::wstring> heldLogLines_;
  bool holdingLogLines_ = false;
  // Files dropped from the shell (WM_DROPFILES).
  void WMDropFiles(classlib::TMessage& message);

  TConversionRun run_;
  TMyAudioFile* playingJob_ = nullptr;

  // Settings: the output folder and language (a folder typed over the
  // edit's text is used for a run, not saved).
  void ShowOutputFolder();
  std::wstring OutputFolderForRun();
  std::wstring outputFolder_;
  std::wstring language_;
  // Language menu: the file each item loads, by the item's tag.
  std::vector<std::wstring> languageFiles_;
  // Player: bytes per step of the position bar (the bar's range is 32-bit).
  int64_t playerBarScale_ = 1;
};

extern TMain_form* Main_form;
