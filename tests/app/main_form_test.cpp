// The main window and the About box read from their form resources, and
// conversion runs started from the main window.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app_fixtures.h"
#include "forms/AboutForm.h"
#include "forms/Main_form.h"
#include "forms/message_box.h"
#include "WcSystem.h"
#include "job/MyAudioFile.h"
#include "scratch_key.h"
#include "test_support.h"

using namespace classlib;

namespace {

// Declared here with its default of 20 rounds so the code above the definition can call it; the
// definition further down takes the default from this declaration and must not repeat it.
void Pump(int rounds = 20);

// Saves a picture of the screen when TONWICK_SCREENSHOT names a Unix file.
void ScreenshotIfAsked(const char* suffix) {
  // An unset or empty variable means no picture is wanted, and the function returns at once.
  const char* path = std::getenv("TONWICK_SCREENSHOT");
  if (!path || !*path) return;
  // Taken from the side while we keep painting: Wine shows what a window
  // drew only while its process runs its message loop.
  testsupport::RunHost({"/bin/sh", "-c",
                        std::string("(sleep 1; xwd -root | convert xwd:- '") + path + suffix + ".png') >/dev/null 2>&1 &"});
  // Keeps the message loop running for about 2 seconds (200 rounds of 10 ms), longer than the
  // 1-second sleep of the background shell, so the capture happens while the window is still
  // painted.
  for (int i = 0; i < 200; ++i) {
    Application->ProcessMessages();
    Sleep(10);
  }
}

// What a timer callback sees of the window while a run pumps messages.
struct Seen {
  // Each default is the opposite of what the conversion test expects to see, so a callback that
  // never records anything leaves values that fail those expectations.
  bool convertVisible = true, cancelVisible = false, listEnabled = true, fileMenuEnabled = true, timer = false;
  std::string status;
  // Counts the callback's visits during a run; only the first visit, when this is still 0, records
  // and presses keys.
  int checks = 0;
};
// The timer callbacks get no user pointer from a window-less SetTimer, so tests hand them the
// record and the window through these globals.
Seen* seenDuringRun = nullptr;
TMain_form* formUnderTest = nullptr;

// Looks at the window once, then presses F5 and Del.
void CALLBACK LookAndPressKeys(HWND, UINT, UINT_PTR, DWORD) {
  TMain_form* form = formUnderTest;
  // Ticks before the run starts return without counting; the post-increment lets exactly one tick
  // during the run go on, so keys are pressed once.
  if (!form->ConversionRun().Running() || seenDuringRun->checks++) return;
  seenDuringRun->convertVisible = form->tbConvert->Visible();
  seenDuringRun->cancelVisible = form->tbCancel->Visible();
  seenDuringRun->listEnabled = form->lvAudiofiles->Enabled();
  seenDuringRun->fileMenuEnabled = form->File1->Enabled();
  seenDuringRun->timer = form->tmProgress->Enabled();
  seenDuringRun->status = form->WcStatusBar1->Panels()->Items(0)->Text();
  // Stands for F5 pressed again mid-run; the test afterwards still expects one normal result for
  // each of the three rows.
  form->ConvertExecute(form);
  // Selecting the third row and running Remove_files stands for Del; the test checks that the list
  // still has three rows.
  form->lvAudiofiles->Items()->Item(2)->SetSelected(true);
  form->Remove_filesExecute(form);
}

// Fires on every timer tick, but cancels only while the second row's job is the current one, so
// the first row is already converted and the third is never started.
void CALLBACK CancelInSecondRow(HWND, UINT, UINT_PTR, DWORD) {
  TMain_form* form = formUnderTest;
  if (form->ConversionRun().Running() && form->ConversionRun().CurrentJob() == form->RowJob(1))
    form->CancelExecute(form);
}

// Set by the About test just before ShowModal so that EndModalAbout can reach the box.
TAboutForm* aboutUnderTest = nullptr;

// Ends a modal About box that did not end by itself, so a fault fails the
// test instead of hanging it.
void CALLBACK EndModalAbout(HWND, UINT, UINT_PTR, DWORD) { aboutUnderTest->SetModalResult(mrAbort); }

// With the default of 20 rounds of 5 ms this gives the window about 100 ms to handle what is
// queued.
void Pump(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    Application->ProcessMessages();
    Sleep(5);
  }
}

// Each test gets a freshly created and shown main window, a scratch settings key, its own temp
// folder, and a record of every message box instead of a real one.
class MainFormTest : public ::testing::Test {
 protected:
  // Application and Screen are created only when missing, because the other tests in this program
  // create them too and they live on; the 20-second fixture file is made once and shared by all
  // tests.
  static void SetUpTestSuite() {
    if (!Application) new TApplication(nullptr);
    if (!Screen) new TScreen(nullptr);
    // Holds the shared fixture file; deleted again in TearDownTestSuite.
    fixtures_ = new testsupport::TempDir;
    // Long enough that every row spans several rounds of message pumping.
    made_ = apptest::MakeFixture(fixtures_->file(L"tone.m4a"), 20.0, {"-c:a", "alac", "-ar", "44100"});
  }
  // Runs after the last test of the suite, so every test can copy the fixture until then.
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }
  void SetUp() override {
    // Records each box and answers IDOK, so no modal box can block a test and tests can check
    // owner, text and flags.
    SetMessageBoxHandler([this](HWND owner, const std::string& text, UINT flags) {
      boxes_.push_back({owner, text, flags});
      return IDOK;
    });
    form_ = MakeForm<TMain_form>(Application);
    form_->Show();
    // Lets the newly shown window handle its queued messages before the test looks at it.
    Pump();
  }
  // The form is closed and deleted before the handler is removed, so a box raised while closing is
  // still recorded.
  void TearDown() override {
    form_->Close();  // frees the audio library, as closing the window does
    delete form_;
    SetMessageBoxHandler(nullptr);
  }
  // A failed ASSERT here returns only from AddRows, and the test goes on with fewer rows. Files
  // are named row1 to rowN while list rows count from 0, so row3.wav belongs to list row 2.
  void AddRows(int count) {
    ASSERT_TRUE(made_);
    for (int i = 1; i <= count; ++i) {
      std::wstring path = work_.file(L"row" + std::to_wstring(i) + L".m4a");
      // FALSE lets the copy overwrite an existing file of the same name.
      CopyFileW(fixtures_->file(L"tone.m4a").c_str(), path.c_str(), FALSE);
      form_->AddAudioFile(path);
    }
  }
  // Sub-item 0 is the second column, the "Status" column checked in the layout test.
  std::string Status(int row) { return form_->lvAudiofiles->Items()->Item(row)->SubItems()->Strings(0); }
  // Reads the first panel of the status bar, where run summaries appear.
  std::string StatusBarText() { return form_->WcStatusBar1->Panels()->Items(0)->Text(); }

  // One recorded message box: its owner window, text and MB_ flags.
  struct Box {
    HWND owner;
    std::string text;
    UINT flags;
  };
  static testsupport::TempDir* fixtures_;
  // Set by SetUpTestSuite from MakeFixture; AddRows asserts it before copying.
  static bool made_;
  // The window reads and writes the program's settings: each test starts without them.
  testsupport::ScratchKey settings_{L"Software\\Quarvel\\Tonwick"};
  // Per-test folder that receives the row copies and, in most tests, the converted output.
  testsupport::TempDir work_;
  // Filled by the handler installed in SetUp, in the order the boxes were raised.
  std::vector<Box> boxes_;
  TMain_form* form_ = nullptr;
};
testsupport::TempDir* MainFormTest::fixtures_ = nullptr;
bool MainFormTest::made_ = false;

TEST_F(MainFormTest, WindowHasItsLayoutTextsAndShortcuts) {
  EXPECT_EQ(form_->GetText(), "Tonwick");
  EXPECT_EQ(form_->Width(), 800);
  EXPECT_EQ(form_->Height(), 450);
  RECT work{};
  GetWindowRect(form_->Handle(), &work);
  // Checks the window is centred on the screen to within 1 pixel, which allows for integer halving
  // of odd sums.
  EXPECT_NEAR((work.left + work.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((work.top + work.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

  TListColumns* columns = form_->lvAudiofiles->Columns();
  ASSERT_EQ(columns->Count(), 4);
  const std::pair<const char*, int> expected[] = {{"Filename", 200}, {"Status", 100}, {"Type", 70}, {"Filepath", 700}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(columns->Items(i)->Caption(), expected[i].first);
    EXPECT_EQ(columns->Items(i)->Width(), expected[i].second);
  }
  ASSERT_EQ(form_->WcPageControl1->PageCount(), 3);
  EXPECT_EQ(form_->WcPageControl1->Pages(0)->GetText(), "Output Settings");
  EXPECT_EQ(form_->WcPageControl1->Pages(1)->GetText(), "Media Player");
  EXPECT_EQ(form_->WcPageControl1->Pages(2)->GetText(), "Log");
  EXPECT_EQ(form_->cmbOutputFormat->GetText(), "MP3");
  EXPECT_EQ(form_->cmbBitrate->GetText(), "128");
  EXPECT_EQ(form_->cbSaS->GetText(), "Same as source");
  // The play button shows no text; its picture is checked in the action manager test.
  EXPECT_EQ(form_->BitBtn1->GetText(), "");
  EXPECT_FALSE(form_->tbCancel->Visible());

  const struct {
    const char* action;
    TShortCut key;
  } shortcuts[] = {{"Add_files", ShortCut('O', ssCtrl)}, {"Remove_files", ShortCut(VK_DELETE, 0)},
                   {"Remove_all", ShortCut('L', ssCtrl)}, {"Play", ShortCut(VK_F9, 0)},
                   {"Stop", ShortCut(VK_F10, 0)},         {"Convert", ShortCut(VK_F5, 0)},
                   {"Help", ShortCut(VK_F1, 0)}};
  for (const auto& s : shortcuts)
    EXPECT_EQ(As<TAction>(form_->FindComponent(s.action))->ShortCut(), s.key) << s.action;

  // WAV hides the bit rate.
  form_->cmbOutputFormat->SetItemIndex(1);
  // After index 1 (WAV) is chosen, the change handler is called directly so the bit rate's
  // visibility is updated at once.
  form_->cmbOutputFormatChange(form_);
  EXPECT_FALSE(form_->cmbBitrate->Visible());
}

TEST_F(MainFormTest, ResizeKeepsStatusPanelAndProgressBarInPlace) {
  form_->SetBounds(form_->Left(), form_->Top(), 750, 450);
  Pump();
  EXPECT_EQ(form_->WcStatusBar1->Panels()->Items(0)->Width(), 550);
  EXPECT_EQ(form_->WcProgressBar1->Parent(), form_->WcStatusBar1);
  RECT panel{};
  // Asks the status bar for the rectangle of panel 1, its second panel, where the progress bar is
  // expected to sit 15 pixels narrower than the panel.
  SendMessageW(form_->WcStatusBar1->Handle(), SB_GETRECT, 1, reinterpret_cast<LPARAM>(&panel));
  UpdateWindow(form_->WcStatusBar1->Handle());
  EXPECT_EQ(form_->WcProgressBar1->Left(), panel.left);
  EXPECT_EQ(form_->WcProgressBar1->Width(), panel.right - panel.left - 15);
  // The progress bar must have no static edge of its own.
  EXPECT_EQ(GetWindowLongW(form_->WcProgressBar1->Handle(), GWL_EXSTYLE) & WS_EX_STATICEDGE, 0);
}

TEST_F(MainFormTest, ConvertRunsEveryRowWhileShortcutsCannotDisturbIt) {
  AddRows(3);
  form_->cmbOutputFormat->SetItemIndex(1);
  form_->edOutputFolder->SetText(WideToString(work_.path()));
  Seen seen;
  seenDuringRun = &seen;
  formUnderTest = form_;
  // A 1 ms window-less timer fires only while messages are pumped, which here happens inside
  // ConvertExecute; the checks after it assume the call returns once the run has ended.
  UINT_PTR timer = SetTimer(nullptr, 0, 1, LookAndPressKeys);
  form_->ConvertExecute(form_);
  KillTimer(nullptr, timer);
  EXPECT_GT(seen.checks, 0);
  EXPECT_FALSE(seen.convertVisible);
  EXPECT_TRUE(seen.cancelVisible);
  EXPECT_FALSE(seen.listEnabled);
  EXPECT_FALSE(seen.fileMenuEnabled);
  EXPECT_TRUE(seen.timer);
  // rfind with position 0 matches only at the start, so this is a starts-with check, as ends_with
  // is on the next line.
  EXPECT_EQ(seen.status.rfind("Converting ", 0), 0u);
  EXPECT_TRUE(seen.status.ends_with(" of 3")) << seen.status;

  ASSERT_EQ(form_->lvAudiofiles->Items()->Count(), 3);  // Del did nothing
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Status(row), "Converted");
  EXPECT_EQ(StatusBarText(), "Converted!");
  EXPECT_TRUE(form_->tbConvert->Visible());
  EXPECT_FALSE(form_->tbCancel->Visible());
  EXPECT_TRUE(form_->File1->Enabled());
  EXPECT_FALSE(form_->tmProgress->Enabled());
  // The progress bar is reset to 0 when the run ends.
  EXPECT_EQ(form_->WcProgressBar1->Position(), 0);
  EXPECT_NE(GetFileAttributesW(work_.file(L"row3.wav").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(MainFormTest, MissingFolderAndUndecodableFileAreReported) {
  // 3000 bytes of 'z' form no audio, so adding the file logs a decode error.
  testsupport::WriteFileBytes(work_.file(L"broken.m4a"), std::string(3000, 'z'));
  form_->AddAudioFile(work_.file(L"broken.m4a"));
  ASSERT_EQ(form_->mLog->Lines()->Count(), 1);
  const std::string line = form_->mLog->Lines()->Strings(0);
  EXPECT_EQ(line.rfind("Error creating decoded stream! (Error code: ", 0), 0u) << line;
  // The row is still listed, marked as not processed.
  EXPECT_EQ(Status(0), "Not Processed");

  form_->edOutputFolder->SetText(WideToString(work_.file(L"missing")));
  // With a missing output folder the run never starts: one error box appears and the status bar
  // stays empty.
  form_->ConvertExecute(form_);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].owner, nullptr);
  EXPECT_EQ(boxes_[0].text, "Output folder \"" + WideToString(work_.file(L"missing")) +
                                "\" does not exist. Please create new folder and try again.");
  EXPECT_EQ(boxes_[0].flags & MB_ICONERROR, UINT(MB_ICONERROR));
  EXPECT_EQ(StatusBarText(), "");

  // Writing beside the source makes the missing folder irrelevant, so the run starts and the
  // broken row fails.
  form_->cbSaS->SetChecked(true);
  form_->ConvertExecute(form_);
  EXPECT_EQ(Status(0), "Failed");
  EXPECT_EQ(StatusBarText(), "0 of 1 converted, 1 failed");
}

TEST_F(MainFormTest, CancelStopsTheRunAfterTheCurrentRow) {
  AddRows(3);
  form_->cmbOutputFormat->SetItemIndex(1);
  // Output goes beside the sources, so no output folder has to be set.
  form_->cbSaS->SetChecked(true);
  formUnderTest = form_;
  UINT_PTR timer = SetTimer(nullptr, 0, 1, CancelInSecondRow);
  form_->ConvertExecute(form_);
  KillTimer(nullptr, timer);
  EXPECT_EQ(Status(0), "Converted");
  EXPECT_EQ(Status(1), "Cancelled");
  EXPECT_EQ(Status(2), "Not Processed");
  // One converted, one cancelled and the third never started give this summary.
  EXPECT_EQ(StatusBarText(), "1 of 3 converted, 1 cancelled, 1 not converted");
}

TEST_F(MainFormTest, TheFormatIsChosenByItsPlaceInTheListNotByItsText) {
  AddRows(1);
  // Only the text of item 1 changes; the output must still be a WAV file, because the format is
  // taken from the index.
  form_->cmbOutputFormat->Items()->Put(1, "Wellenform");  // as a translation may name it
  form_->cmbOutputFormat->SetItemIndex(1);
  form_->cbSaS->SetChecked(true);
  form_->ConvertExecute(form_);
  EXPECT_EQ(Status(0), "Converted");
  EXPECT_NE(GetFileAttributesW(work_.file(L"row1.wav").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(MainFormTest, AWideOutputFolderFromTheSettingsTakesTheRun) {
  // Both folder names are non-ASCII, to check that a wide path read from the settings reaches the
  // run.
  const std::wstring parent = work_.file(L"\u041C\u0443\u0437\u044B\u043A\u0430");
  const std::wstring folder = parent + L"\\\u51FA\u529B";
  ASSERT_TRUE(CreateDirectoryW(parent.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  // The window reads the setting when it is created, so it is closed and made again after the key
  // is written.
  form_->Close();
  delete form_;
  settings_.WriteText(L"setOutputFolder", folder);
  form_ = MakeForm<TMain_form>(Application);
  form_->Show();
  EXPECT_EQ(form_->OutputFolderSetting(), folder);
  AddRows(1);
  form_->cmbOutputFormat->SetItemIndex(1);
  form_->ConvertExecute(form_);
  // No box means the folder from the settings was found.
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Status(0), "Converted");
  EXPECT_NE(GetFileAttributesW((folder + L"\\row1.wav").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The tool bar's buttons show their images, and the window has the program icon.
TEST_F(MainFormTest, ToolBarImagesAndProgramIcon) {
  ASSERT_NE(form_->WcToolBar1->Images(), nullptr);
  EXPECT_EQ(form_->WcToolBar1->Images()->Count(), 4);
  EXPECT_EQ(form_->WcToolBar1->Images()->Width(), 32);
  const struct {
    TToolButton* button;
    int image;
  } buttons[] = {{form_->tbAddFiles, 0}, {form_->tbRemoveFiles, 1}, {form_->tbConvert, 2}, {form_->tbCancel, 3}};
  for (const auto& b : buttons) EXPECT_EQ(b.button->ImageIndex(), b.image) << b.button->Name();
  // The window class carries an icon handle.
  EXPECT_NE(GetClassLongPtrW(form_->Handle(), GCLP_HICON), 0);
  ScreenshotIfAsked("-toolbar");
}

// Not part of the fixture, so it makes its own Application, Screen and scratch settings key.
TEST(AboutBox, ShowsProductAndVersionAndKeepsItsCaption) {
  if (!Application) new TApplication(nullptr);
  if (!Screen) new TScreen(nullptr);
  testsupport::ScratchKey settings(L"Software\\Quarvel\\Tonwick");
  auto* main = MakeForm<TMain_form>(Application);
  main->Show();
  auto* about = MakeForm<TAboutForm>(Application);
  // Shown twice to check that the caption, version and icon survive a second showing.
  for (int i = 0; i < 2; ++i) {
    about->Show();
    Pump();
    EXPECT_EQ(about->GetText(), "About Tonwick");
    EXPECT_EQ(about->lbVersion->GetText(), "Version 6.0.0.0");  // the test program has no version resource
    // Dialog item 100 is the static control expected to hold the program icon.
    EXPECT_NE(SendDlgItemMessageW(about->Handle(), 100, STM_GETICON, 0, 0), 0) << "no program icon";
    if (i == 0) ScreenshotIfAsked("-about");
    about->Hide();
  }
  // Esc pressed on the focused OK button reaches the box first and cancels it.
  aboutUnderTest = about;
  // After 3 seconds the guard ends the box with mrAbort, which fails the mrCancel check instead of
  // hanging.
  UINT_PTR guard = SetTimer(nullptr, 0, 3000, EndModalAbout);
  // Both messages are queued before ShowModal, so the modal loop handles them as soon as it
  // starts.
  PostMessageW(about->btnOK->Handle(), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  PostMessageW(about->btnOK->Handle(), WM_CHAR, 27, 0x00010001);
  EXPECT_EQ(about->ShowModal(), mrCancel);
  KillTimer(nullptr, guard);
  // After the modal run, caption and client size are still those of the resource.
  EXPECT_EQ(about->GetText(), "About Tonwick");
  EXPECT_EQ(about->ClientWidth(), 420);
  EXPECT_EQ(about->ClientHeight(), 267);
  ScreenshotIfAsked("-main");
  delete about;
  main->Close();
  delete main;
}

// The main form's translation data, as stored, is what the collector makes
// over the form; it reads and rewrites byte for byte, and so does the whole
// form resource through its text form.
TEST(MainFormTranslation, StoredDataIsTheCollectorsAndRewritesUnchanged) {
  if (!Application) new TApplication(nullptr);
  if (!Screen) new TScreen(nullptr);
  // Reads the main form's stored resource from this program's own module.
  TResourceStream resource(GetModuleHandleW(nullptr), "TMAIN_FORM", RT_RCDATA_W());
  TMemoryStream stored;
  stored.LoadFromStream(&resource);
  stored.SetPosition(0);
  TStringStream text;
  ObjectBinaryToText(&stored, &text);
  TStringStream textIn(text.DataString());
  TMemoryStream again;
  ObjectTextToBinary(&textIn, &again);
  // The binary form must survive a trip through its text form unchanged.
  EXPECT_TRUE(again.Bytes() == stored.Bytes()) << "the form resource changed through its text form";

  // The block as the resource holds it.
  const std::string& t = text.DataString();
  const size_t open = t.find("TranslationData = {");
  ASSERT_NE(open, std::string::npos);
  std::string hex;
  // Skips the 19 characters of "TranslationData = {" and gathers hex digits up to the closing
  // brace, ignoring line breaks and spaces.
  for (size_t i = open + 19; i < t.size() && t[i] != '}'; ++i)
    if (isxdigit(uint8_t(t[i]))) hex += t[i];
  std::string block;
  // Each pair of hex digits becomes one byte; a lone trailing digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) block += char(std::stoi(hex.substr(i, 2), nullptr, 16));

  // Created without an owner and never shown; ReadFormResource loads its properties, including the
  // translation component.
  auto* form = new TMain_form(nullptr);
  ASSERT_TRUE(form->ReadFormResource());
  ASSERT_NE(form->trLang1, nullptr);
  auto written = [&] {
    TMemoryStream out;
    form->trLang1->WriteTranslationData(&out);
    return std::string(out.Bytes().begin(), out.Bytes().end());
  };
  // Checked first as loaded and again after CollectTexts, so the data must equal what collecting
  // over the form produces.
  EXPECT_EQ(written(), block);
  form->trLang1->CollectTexts();
  EXPECT_EQ(written(), block) << "the stored data is not what the collector makes over the form";
  EXPECT_EQ(form->trLang1->NumOfLanguages(), 1);
  // Lines of the data separate their fields with this character, as the line added in the next
  // test shows.
  EXPECT_EQ(form->trLang1->LangDelim(), '\x01');
  EXPECT_EQ(form->trLang1->Language(), "Language N1");
  delete form;
}

// A second language column applied to the live main window.
TEST(MainFormTranslation, ASecondColumnTranslatesTheWindow) {
  if (!Application) new TApplication(nullptr);
  if (!Screen) new TScreen(nullptr);
  auto* form = MakeForm<TMain_form>(Application);
  form->Show();
  Pump();
  TtrLang* lang = form->trLang1;
  ASSERT_NE(lang, nullptr);
  // Adds a second text column, empty until entries are stored into it below.
  lang->PutNumOfLanguages(2);
  const struct {
    TStringsType kind;
    const char* id;
    const char* text;
  } column2[] = {{stCaptions, "TMain_form", "Tonwick (Deutsch)"},
                 {stCaptions, "tsOutputSettings", "Ausgabe"},
                 {stCaptions, "tsMediaPlayer", "Wiedergabe"},
                 {stCaptions, "tsLog", "Protokoll"},
                 {stCaptions, "lbOutputFormat", "Format"},
                 {stCaptions, "lbOutputFolder", "Ordner"},
                 {stCaptions, "cbSaS", "Wie die Quelle"},
                 {stCaptions, "Add_files", "Dateien hinzuf\xFCgen..."},
                 {stCaptions, "Remove_files", "Entfernen"},
                 {stCaptions, "Convert", "Umwandeln"},
                 {stCaptions, "File1", "Datei"},
                 {stCaptions, "Help1", "Hilfe"},
                 {stHints, "cbSaS", "Neben die Quelldatei schreiben"},
                 {stCollections, "lvAudiofiles.Columns[0].Caption", "Dateiname"},
                 {stCollections, "lvAudiofiles.Columns[3].Caption", "Pfad"}};
  // Stores each text in column 2 of the list for its kind, under the component or property name
  // given.
  for (const auto& c : column2) lang->StoreEntryText(lang->List(c.kind), c.text, 2, c.id);
  // A line for a component the form lacks: its name, then one text for each of the two languages,
  // each ended by the delimiter.
  lang->Captions()->Add(std::string("btnGone\x01Gone\x01Weg\x01"));
  // Applying column 2 translates the window; entries left empty in that column keep the texts of
  // column 1.
  lang->PutActiveLanguage(2);
  Pump();
  EXPECT_EQ(form->GetText(), "Tonwick (Deutsch)");
  EXPECT_EQ(form->WcPageControl1->Pages(0)->GetText(), "Ausgabe");
  EXPECT_EQ(form->WcPageControl1->Pages(1)->GetText(), "Wiedergabe");
  EXPECT_EQ(form->WcPageControl1->Pages(2)->GetText(), "Protokoll");
  EXPECT_EQ(form->cbSaS->GetText(), "Wie die Quelle");
  EXPECT_EQ(form->cbSaS->Hint(), "Neben die Quelldatei schreiben");
  EXPECT_EQ(form->lvAudiofiles->Columns()->Items(0)->Caption(), "Dateiname");
  EXPECT_EQ(form->lvAudiofiles->Columns()->Items(3)->Caption(), "Pfad");
  EXPECT_EQ(form->File1->Caption(), "Datei");
  // Tool buttons and menu items show their actions' texts.
  EXPECT_EQ(form->tbAddFiles->Caption(), "Dateien hinzuf\xFCgen...");
  EXPECT_EQ(As<TMenuItem>(form->FindComponent("Addfiles1"))->Caption(), "Dateien hinzuf\xFCgen...");
  EXPECT_EQ(As<TMenuItem>(form->FindComponent("Convert2"))->Caption(), "Umwandeln");
  // Empty columns leave the texts alone.
  EXPECT_EQ(form->lbBitrate->GetText(), "kbps");
  EXPECT_EQ(form->cmbOutputFormat->GetText(), "MP3");
  EXPECT_EQ(form->cmbBitrate->Items()->Count(), 4);
  EXPECT_EQ(form->lvAudiofiles->Columns()->Items(1)->Caption(), "Status");
  EXPECT_EQ(As<TMenuItem>(form->FindComponent("Exit1"))->Caption(), "Exit");
  // The line of a component the form does not have moved aside.
  ASSERT_NE(lang->RemovedLines(), nullptr);
  // Applying the language moves the line for the missing component into RemovedLines.
  EXPECT_EQ(lang->RemovedLines()->Strings(0), std::string("btnGone\x01Gone\x01Weg\x01"));
  ScreenshotIfAsked("-translated");

  // Switching back to column 1 restores the original texts, including tool button and column
  // captions.
  lang->PutActiveLanguage(1);
  EXPECT_EQ(form->WcPageControl1->Pages(2)->GetText(), "Log");
  EXPECT_EQ(form->tbAddFiles->Caption(), "Add files...");
  EXPECT_EQ(form->lvAudiofiles->Columns()->Items(0)->Caption(), "Filename");
  form->Close();
  delete form;
}

}  // namespace

namespace {

// The form's actions stand in an action manager of the XP style; Play and
// Stop give their hints to the player's buttons, which show pictures.
TEST_F(MainFormTest, ActionsStandInAnXpStyleActionManager) {
  // As gives null when the component is missing or is not an action manager, which the assertion
  // reports.
  auto* manager = As<TActionManager>(form_->FindComponent("ActionManager1"));
  ASSERT_NE(manager, nullptr) << "ActionManager1 is no action manager";
  EXPECT_EQ(manager->Style(), "XP Style");
  EXPECT_EQ(form_->BitBtn1->Hint(), "Play");
  EXPECT_EQ(form_->BitBtn2->Hint(), "Stop");
  // The play and stop buttons show pictures instead of text.
  EXPECT_NE(form_->BitBtn1->Glyph(), nullptr);
  EXPECT_NE(form_->BitBtn2->Glyph(), nullptr);
}

}  // namespace
