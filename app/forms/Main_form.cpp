/*
 * Runs the main window's start-up, layout, closing, help and About commands, and its part in
 * conversions. FormCreate makes the form the job host, checks and initialises the BASS library,
 * moves the progress bar into the status bar, then loads settings and menus. The conversion itself
 * lives in run_. The form serves run_ through the IConvertView methods here, which report rows,
 * status and progress and switch the controls between idle and running. It also serves as the
 * IJobHost, which takes log lines and pumps messages. The resource reaches the handlers only by
 * the names given in Publish.
 */
#include "forms/Main_form.h"

#include <shellapi.h>

#include "WcMenus.h"
#include "WcSystem.h"
#include "bass_api.h"
#include "forms/AboutForm.h"
#include "forms/message_box.h"
#include "forms/player_images.h"
#include "forms/toolbar_images.h"
#include "job/MyAudioFile.h"
#include "job/error_words.h"
#include "util/utilities.h"

using namespace classlib;

TMain_form* Main_form = nullptr;
// The Unicode menu and action classes the form text names.
const bool kWcClassesRegistered = (RegisterWcClasses(), RegisterWcStdControls(), RegisterWcComControls(), true);

namespace {
constexpr int kStatusColumn = 0;  // sub-item index of the Status column
// The translation component that the form resource names.
const bool trLangRegistered = (RegisterClasses({&TtrLang::ClassInfo()}), true);
}

void TMain_form::Loaded() {
  TForm::Loaded();
  // Looks each field up by its component name and casts it to the field's own type, deduced from
  // the reference, so one lambda serves every field type.
  auto find = [this](auto*& field, const char* name) {
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(field)>>;
    field = As<T>(FindComponent(name));
  };
  find(WcToolBar1, "WcToolBar1");
  find(tbAddFiles, "tbAddFiles");
  find(tbRemoveFiles, "tbRemoveFiles");
  find(tbConvert, "tbConvert");
  find(tbCancel, "tbCancel");
  find(lvAudiofiles, "lvAudiofiles");
  find(WcPageControl1, "WcPageControl1");
  find(cmbOutputFormat, "cmbOutputFormat");
  find(cmbBitrate, "cmbBitrate");
  find(lbBitrate, "lbBitrate");
  find(lbMoreFormats, "lbMoreFormats");
  find(edOutputFolder, "edOutputFolder");
  find(cbSaS, "cbSaS");
  find(BitBtn1, "BitBtn1");
  find(BitBtn2, "BitBtn2");
  find(tbPlayer, "tbPlayer");
  find(mLog, "mLog");
  find(WcStatusBar1, "WcStatusBar1");
  find(WcProgressBar1, "WcProgressBar1");
  find(MainMenu1, "MainMenu1");
  find(File1, "File1");
  find(WcOpenDialog1, "WcOpenDialog1");
  find(tmProgress, "tmProgress");
  find(Convert, "Convert");
  find(btnOutputFolder, "btnOutputFolder");
  find(tmPlayer, "tmPlayer");
  find(trLang1, "trLang1");
  find(trLangDispatcher1, "trLangDispatcher1");
}

TMain_form::~TMain_form() {
  // Clears the job host only if it still points here, so a different host set later is kept.
  if (&JobHost() == this) SetJobHost(nullptr);
  // The player and the run drop their job pointers before the row jobs they may point at are
  // deleted below.
  playingJob_ = nullptr;
  run_.SetCurrentJob(nullptr);
  // Each row's Data holds the job it owns (see AddAudioFile); the list is checked because the
  // field is null if Loaded never bound it.
  if (lvAudiofiles)
    for (int i = 0; i < lvAudiofiles->Items()->Count(); ++i)
      delete static_cast<TMyAudioFile*>(lvAudiofiles->Items()->Item(i)->Data());
}

// --- Start-up, layout, closing ---------------------------------------------

void TMain_form::FormCreate(TObject*) {
  SetJobHost(this);
  // Enables WM_DROPFILES for this window; Dispatch hands those messages to WMDropFiles.
  DragAcceptFiles(Handle(), TRUE);
  // The high word of the loaded library's version must equal this one value; any other ends the
  // process before BASS_Init is tried.
  if (HIWORD(BASS_GetVersion()) != 0x0204) {
    ShowMessageBox(nullptr, "An incorrect version of BASS.DLL was loaded", MB_OK | MB_ICONERROR);
    ExitProcess(1);
  }
  // A failed initialisation is only reported; start-up goes on.
  if (!BASS_Init(kAudioDevice, kAudioRate, 0, Handle(), nullptr)) ShowBassError("Error initializing audio!");
  MoveProgressBarToStatusBar();
  LoadToolBarImages(*this, *WcToolBar1);
  const std::string version = GetFileVersionString();
  // An empty result (no version resource) keeps the default text defined in AboutForm.cpp.
  if (!version.empty()) ProgramVersionText() = version;
  SetCaption("Tonwick");
  BitBtn1->SetCaption("");
  BitBtn2->SetCaption("");
  // Without a caption the buttons show their pictures.
  LoadPlayerImages(*BitBtn1, *BitBtn2);
  LoadSettings();
  BuildLanguageMenu();
  ShowOutputFolder();
  // Runs the format handler once for the format LoadSettings selected, as a user change would.
  cmbOutputFormatChange(this);
  FormResize(this);  // the size came from the stream before the status bar was there
}

void TMain_form::ShowBassError(const std::string& text) {
  ShowMessageBox(Handle(), text + "\r\n(Error code: " + std::to_string(BASS_ErrorGetCode()) + ")", MB_OK);
}

void TMain_form::MoveProgressBarToStatusBar() {
  // Panel 1 is owner-drawn so that WcStatusBar1DrawPanel receives its rectangle and places the
  // progress bar over it.
  WcStatusBar1->Panels()->Items(1)->SetStyle(psOwnerDraw);
  WcProgressBar1->SetParent(WcStatusBar1);
  HWND bar = WcProgressBar1->Handle();
  // Removes the static edge; SWP_FRAMECHANGED makes Windows apply the changed frame style.
  SetWindowLongW(bar, GWL_EXSTYLE, GetWindowLongW(bar, GWL_EXSTYLE) & ~WS_EX_STATICEDGE);
  SetWindowPos(bar, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

void TMain_form::WcStatusBar1DrawPanel(TCustomStatusBar*, TStatusPanel* panel, const RECT& rect) {
  if (panel->Index() != 1) return;
  // Leaves 15 pixels free at the panel's right; for example, a panel from 300 to 500 gives a bar
  // 185 wide.
  WcProgressBar1->SetBounds(rect.left, rect.top, rect.right - rect.left - 15, rect.bottom - rect.top);
}

void TMain_form::FormResize(TObject*) {
  // Panel 0 takes all but 200 pixels; the null check covers resizes that arrive before Loaded has
  // bound the status bar.
  if (WcStatusBar1) WcStatusBar1->Panels()->Items(0)->SetWidth(Width() - 200);
}

void TMain_form::FormClose(TObject*, TCloseAction&) {
  // A running conversion is cancelled before BASS_Free releases the library it uses; settings are
  // saved last.
  if (run_.Running()) run_.Cancel();
  BASS_Free();
  SaveSettings();
}

// --- Player ----------------------------------------------------------------

void TMain_form::lvAudiofilesDblClick(TObject*) { PlayExecute(this); }

// --- Conversion run --------------------------------------------------------

void TMain_form::ConvertExecute(TObject*) { run_.Execute(*this); }

void TMain_form::CancelExecute(TObject*) { run_.Cancel(); }

// This timer runs only during a run: DisableControlsForRun enables it and RestoreControlsAfterRun
// disables it.
void TMain_form::tmProgressTimer(TObject*) { WcProgressBar1->SetPosition(run_.CurrentProgress()); }

TConvertSettings TMain_form::ConvertSettings() {
  TConvertSettings s;
  s.SameAsSource = cbSaS->Checked();
  s.OutputFolder = OutputFolderForRun();
  s.SavedOutputFolder = outputFolder_;
  s.BitrateIndex = cmbBitrate->ItemIndex();
  // Any index other than 1, including -1 for no selection, gives MP3.
  s.Format = cmbOutputFormat->ItemIndex() == 1 ? "WAV" : "MP3";  // by index: the texts may be translated
  return s;
}

int TMain_form::RowCount() { return lvAudiofiles->Items()->Count(); }

void TMain_form::SetRowStatus(int row, const std::string& status) {
  // Sub-item 0 is the column after the file name caption, matching the order AddRow fills.
  lvAudiofiles->Items()->Item(row)->SubItems()->Put(kStatusColumn, status);
}

void TMain_form::SetProgressPosition(int position) { WcProgressBar1->SetPosition(position); }

void TMain_form::DisableControlsForRun() {
  // Convert and Cancel take turns on the toolbar: only one of them is visible at a time.
  tbConvert->SetVisible(false);
  tbCancel->SetVisible(true);
  tbAddFiles->SetEnabled(false);
  tbRemoveFiles->SetEnabled(false);
  tmProgress->SetEnabled(true);
  WcPageControl1->SetEnabled(false);
  lvAudiofiles->SetEnabled(false);
  File1->SetEnabled(false);
}

void TMain_form::RestoreControlsAfterRun() {
  tbConvert->SetVisible(true);
  tbCancel->SetVisible(false);
  tbAddFiles->SetEnabled(true);
  tbRemoveFiles->SetEnabled(true);
  WcPageControl1->SetEnabled(true);
  lvAudiofiles->SetEnabled(true);
  tmProgress->SetEnabled(false);
  File1->SetEnabled(true);
  ContinueAddingLater();  // files dropped into a cancelled run, or before it, still become rows
}

void TMain_form::ShowError(const std::wstring& text) { ShowMessageBox(nullptr, text, MB_OK | MB_ICONERROR); }

void TMain_form::AddLogLine(const std::wstring& line) {
  // While a slice of rows is being added, lines are collected so the memo gets one append per
  // slice.
  if (holdingLogLines_) heldLogLines_.push_back(line);
  else mLog->WideLines()->AppendLine(line);
}

void TMain_form::WriteHeldLogLines() {
  holdingLogLines_ = false;
  // Moving out and then clearing leaves the member empty for the next slice.
  const std::vector<std::wstring> lines = std::move(heldLogLines_);
  heldLogLines_.clear();
  mLog->AppendLines(lines);
}

// A job's pump: the window's messages while a file converts, with at most
// one slice of waiting rows (Application->ProcessMessages goes on while
// messages come, and the rows' timer is always due again after a slice).
void TMain_form::ProcessMessages() {
  if (!PumpIsDue()) return;
  // Only the outermost call clears inJobPump_, so a nested call made during
  // Application->ProcessMessages does not end the outer pump's state.
  const bool outer = !inJobPump_;
  inJobPump_ = true;
  // Lets AddPendingFiles add one new slice during this pump; it sets the flag again after that
  // slice.
  pumpSliceDone_ = false;
  Application->ProcessMessages();
  if (outer) inJobPump_ = false;
}

// --- Output settings, menus ------------------------------------------------

void TMain_form::lbMoreFormatsMouseEnter(TObject*) {
  // The underline is set as one bit of the style set, so the label's other styles stay.
  lbMoreFormats->Font()->SetStyle(lbMoreFormats->Font()->Style() | FontStyleBit(fsUnderline));
}

void TMain_form::lbMoreFormatsMouseLeave(TObject*) {
  lbMoreFormats->Font()->SetStyle(lbMoreFormats->Font()->Style() & ~FontStyleBit(fsUnderline));
}

void TMain_form::acExitExecute(TObject*) { Close(); }

// A help file that cannot be opened (none there, no program for it) is
// named in the status bar and the log.
void TMain_form::HelpExecute(TObject*) {
  // ShellExecute returns a value above 32 on success; smaller values are error codes.
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteA(Handle(), nullptr, "help.chm", nullptr, nullptr, SW_RESTORE));
  if (result > 32) return;
  // SE_ERR_NOASSOC and 0 get their own words; any other code is passed to SystemErrorSuffix.
  const std::wstring why = result == SE_ERR_NOASSOC ? L" (no program is set to open it)"
                           : result == 0            ? L" (out of memory)"
                                                    : SystemErrorSuffix(DWORD(result));
  const std::wstring text = L"Cannot open help.chm" + why;
  SetStatusText(text);
  AddLogLine(text);
}

void TMain_form::AboutExecute(TObject*) {
  // Does nothing if the About box was never created.
  if (AboutForm) AboutForm->ShowModal();
}

// Each string must match the handler name used in the form text for the event to bind.
void TMain_form::Publish(TPublisher<TMain_form>& p) {
  p.Method<&TMain_form::FormCreate>("FormCreate");
  p.Method<&TMain_form::FormResize>("FormResize");
  p.Method<&TMain_form::FormClose>("FormClose");
  p.Method<&TMain_form::WcStatusBar1DrawPanel>("WcStatusBar1DrawPanel");
  p.Method<&TMain_form::Add_filesExecute>("Add_filesExecute");
  p.Method<&TMain_form::Remove_filesExecute>("Remove_filesExecute");
  p.Method<&TMain_form::Remove_allExecute>("Remove_allExecute");
  p.Method<&TMain_form::PlayExecute>("PlayExecute");
  p.Method<&TMain_form::StopExecute>("StopExecute");
  p.Method<&TMain_form::ConvertExecute>("ConvertExecute");
  p.Method<&TMain_form::CancelExecute>("CancelExecute");
  p.Method<&TMain_form::acExitExecute>("acExitExecute");
  p.Method<&TMain_form::HelpExecute>("HelpExecute");
  p.Method<&TMain_form::AboutExecute>("AboutExecute");
  p.Method<&TMain_form::tmProgressTimer>("tmProgressTimer");
  p.Method<&TMain_form::lvAudiofilesDblClick>("lvAudiofilesDblClick");
  p.Method<&TMain_form::cmbOutputFormatChange>("cmbOutputFormatChange");
  p.Method<&TMain_form::btnOutputFolderClick>("btnOutputFolderClick");
  p.Method<&TMain_form::lbMoreFormatsMouseEnter>("lbMoreFormatsMouseEnter");
  p.Method<&TMain_form::lbMoreFormatsMouseLeave>("lbMoreFormatsMouseLeave");
  p.Method<&TMain_form::cbSaSClick>("cbSaSClick");
  p.Method<&TMain_form::tmPlayerTimer>("tmPlayerTimer");
  p.Method<&TMain_form::tbPlayerChange>("tbPlayerChange");
}
