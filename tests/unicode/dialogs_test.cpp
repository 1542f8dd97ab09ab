// The wide open dialog: its classic record and the reading of the chosen
// files, and both platform dialogs (classic and item-based) answered as a
// user answers them, in a folder with a Cyrillic name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FileDialogs.h"
#include "WcDialogs.h"
#include "WcSystem.h"
#include "classlib/gui/forms.h"
#include "classlib/gui/stdctrls.h"
#include "gui_fixture.h"
#include "test_support.h"

using namespace classlib;

namespace {

// The filter is a name and its pattern joined by "|"; both the classic-record tests and the
// platform-dialog tests set it, so their checks can look for the "Audio files" name.
const std::wstring kAudioFilter = L"Audio files|*.m4a; *.m4b; *.mp4; *.aac; *.3gp";

// --- the classic record, with a stand-in for the platform dialog ---

struct Capture {
  // StandIn fills these from the record it receives: filter is rebuilt with "|" after each part,
  // file holds the buffer's text before it is overwritten, and initialDir is empty when the record
  // carries no folder.
  std::wstring filter, file, initialDir;
  std::wstring answer;  // written into the file buffer (NULs allowed)
  // result is what StandIn returns; when it is FALSE, the answer is not written, just as a
  // cancelled dialog leaves the buffer alone.
  BOOL result = TRUE;
  DWORD flags = 0;
} capture;

// StandIn takes the place of the platform open call inside RunWideDialog. It records what the
// record carries, then, on success, fills the caller's buffer with the answer.
BOOL WINAPI StandIn(OPENFILENAMEW* record) {
  capture.filter.clear();
  // The record's filter is a run of NUL-terminated strings closed by an empty one. The loop steps
  // past each string and its NUL, so the filter comes back as two parts, each followed by "|",
  // which is why the expected text ends in "|".
  for (const wchar_t* f = record->lpstrFilter; f && *f; f += std::wcslen(f) + 1) capture.filter.append(f).push_back(L'|');
  capture.file = record->lpstrFile;
  capture.initialDir = record->lpstrInitialDir ? record->lpstrInitialDir : L"";
  capture.flags = record->Flags;
  if (capture.result) {
    // Zeroing all nMaxFile wide characters first puts terminating NULs after the copied answer,
    // whatever the answer itself ends with.
    std::memset(record->lpstrFile, 0, record->nMaxFile * sizeof(wchar_t));
    std::memcpy(record->lpstrFile, capture.answer.data(), capture.answer.size() * sizeof(wchar_t));
  }
  return capture.result;
}

// Copies a wide string list into a vector, so that whole results can be compared in one EXPECT_EQ.
std::vector<std::wstring> Lines(TWideStrings* list) {
  std::vector<std::wstring> lines;
  for (int i = 0; i < list->LineCount(); ++i) lines.push_back(list->LineAt(i));
  return lines;
}

class ClassicRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::EnsureApplication();
    // False selects the classic record path. TearDown sets it back to true, the value the other
    // tests start from.
    UseLatestCommonDialogs = false;
    capture = {};
    dialog_ = new TWcOpenDialog(nullptr);
    // Multi-select makes the record carry OFN_ALLOWMULTISELECT, and a multi-file answer is then
    // read as a folder followed by names.
    dialog_->SetOptions(dialog_->Options() | OpenOption(ofAllowMultiSelect));
    dialog_->SetFilter(kAudioFilter);
    dialog_->SetFileName(std::wstring(L"\u00E9t\u00E9.m4a"));
  }
  void TearDown() override {
    delete dialog_;
    UseLatestCommonDialogs = true;
  }
  TWcOpenDialog* dialog_ = nullptr;
};

TEST_F(ClassicRecordTest, CarriesWideTextsAndReadsEveryChosenFile) {
  // The folder is given with a trailing backslash; the record receives it without one.
  dialog_->SetInitialDir(std::wstring(L"C:\\\u041C\u0443\u0437\u044B\u043A\u0430\\"));
  // The answer is in multi-select form: a folder, then names, each ended by NUL, with an empty
  // string to close. A name that is already a full path, like the last one, is kept as it is
  // instead of being joined to the folder.
  capture.answer = std::wstring(L"C:\\Music\0a.m4a\0\u65E5.m4b\0D:\\x\\c.m4a\0\0", 37);
  ASSERT_TRUE(dialog_->RunWideDialog(&StandIn, nullptr));
  EXPECT_EQ(capture.filter, L"Audio files|*.m4a; *.m4b; *.mp4; *.aac; *.3gp|");
  EXPECT_EQ(capture.file, L"\u00E9t\u00E9.m4a");
  EXPECT_EQ(capture.initialDir, L"C:\\\u041C\u0443\u0437\u044B\u043A\u0430");
  EXPECT_TRUE(capture.flags & OFN_ALLOWMULTISELECT);
  EXPECT_EQ(Lines(dialog_->FetchDialogFiles()),
            (std::vector<std::wstring>{L"C:\\Music\\a.m4a", L"C:\\Music\\\u65E5.m4b", L"D:\\x\\c.m4a"}));
  // The single file name becomes the first of the chosen files.
  EXPECT_EQ(dialog_->WideFileName(), L"C:\\Music\\a.m4a");
}

TEST_F(ClassicRecordTest, ReadsSingleAndEmptyAnswersAndCancel) {
  // A lone NUL-terminated path is one file, taken whole with no folder split. An empty answer
  // still gives one empty line, while a cancel gives none.
  const struct {
    std::wstring answer;
    std::vector<std::wstring> files;
  } cases[] = {
      {std::wstring(L"C:\\Music\\a.m4a\0", 15), {L"C:\\Music\\a.m4a"}},
      {std::wstring(L"\0", 1), {L""}},
  };
  for (const auto& c : cases) {
    capture.answer = c.answer;
    ASSERT_TRUE(dialog_->RunWideDialog(&StandIn, nullptr));
    EXPECT_EQ(Lines(dialog_->FetchDialogFiles()), c.files);
  }
  // After a cancel the list is empty, so the files from the earlier successful runs are not kept.
  capture.result = FALSE;
  EXPECT_FALSE(dialog_->RunWideDialog(&StandIn, nullptr));
  EXPECT_EQ(dialog_->FetchDialogFiles()->LineCount(), 0);
}

// The closing check, reachable from a test.
class TCheckedOpenDialog : public TWcOpenDialog {
 public:
  using TWcOpenDialog::TWcOpenDialog;
  using TWcOpenDialog::DoCanClose;
};

// When no wide dialog is running, DoCanClose answers true and never calls OnCanClose, even though
// this handler would refuse.
TEST(WcOpenDialogClosing, OutsideTheWideDialogTheCheckAnswersYesUnasked) {
  guitest::EnsureApplication();
  TCheckedOpenDialog dialog(nullptr);
  int asked = 0;
  dialog.OnCanClose = [&](TObject*, bool& canClose) {
    ++asked;
    canClose = false;
  };
  EXPECT_TRUE(dialog.DoCanClose());
  EXPECT_EQ(asked, 0);
}

TEST(WcOpenDialogTexts, InitialFolderLosesOneTrailingBackslash) {
  TWcOpenDialog dialog(nullptr);
  // The backslash of "D:\" stays, because the drive root needs it. "D:\x\" loses just its one
  // trailing backslash, and text with no trailing backslash, or empty text, is unchanged.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"D:\\", L"D:\\"}, {L"D:\\x\\", L"D:\\x"}, {L"D:\\x", L"D:\\x"}, {L"", L""}};
  for (const auto& [given, kept] : cases) {
    dialog.SetInitialDir(given);
    EXPECT_EQ(dialog.WideInitialDir(), kept);
  }
  // The 8-bit property changed directly wins over the older wide text.
  dialog.SetTitle(std::wstring(L"\u041E\u0442\u043A\u0440\u044B\u0442\u044C"));
  EXPECT_EQ(dialog.WideTitle(), L"\u041E\u0442\u043A\u0440\u044B\u0442\u044C");
  // Calling the base setter with 8-bit text goes around the wide setter. WideTitle then reports
  // that 8-bit title, so whichever text was set last is the one returned.
  dialog.TOpenDialog::SetTitle("Open");
  EXPECT_EQ(dialog.WideTitle(), L"Open");
}

namespace {

// A save dialog that records which of its event steps ran.
class TStepRecordingDialog : public TFileSaveDialog {
 public:
  using TFileSaveDialog::TFileSaveDialog;
  // Each override records its name through Step and answers S_FALSE. That value tells a step that
  // ran apart from the E_NOTIMPL answer of an unassigned event.
  HRESULT HandleFileOk() override { return Step("file ok"); }
  HRESULT HandleFolderChange() override { return Step("folder change"); }
  HRESULT HandleFolderChanging(IShellItem*) override { return Step("folder changing"); }
  HRESULT HandleOverwrite(IShellItem*, TFileDialogOverwriteResponse&) override { return Step("overwrite"); }
  HRESULT HandleShareViolation(IShellItem*, TFileDialogShareViolationResponse&) override {
    return Step("share violation");
  }
  HRESULT HandleSelectionChange() override { return Step("selection change"); }
  HRESULT HandleTypeChange() override { return Step("type change"); }
  std::vector<std::string> steps;

 private:
  HRESULT Step(const char* name) {
    steps.push_back(name);
    return S_FALSE;
  }
};

}  // namespace

// The events sink wraps the dialog and passes the platform object only as the sender. With no
// handler assigned, every notification returns E_NOTIMPL and none of the Handle steps runs.
TEST(FileDialogEvents, UnassignedEventsLeaveThePlatformItsOwnBehaviour) {
  CoInitialize(nullptr);
  IFileDialog* platform = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                             reinterpret_cast<void**>(&platform)),
            S_OK);
  TStepRecordingDialog dialog(nullptr);
  IFileDialogEvents* sink = MakeFileDialogEvents(&dialog);
  // Calls all seven notifications in a fixed order, with null items and zeroed response records,
  // and collects each answer in that order.
  auto notifyAll = [&] {
    std::vector<HRESULT> answers;
    FDE_SHAREVIOLATION_RESPONSE share{};
    FDE_OVERWRITE_RESPONSE overwrite{};
    answers.push_back(sink->OnFileOk(platform));
    answers.push_back(sink->OnFolderChanging(platform, nullptr));
    answers.push_back(sink->OnFolderChange(platform));
    answers.push_back(sink->OnSelectionChange(platform));
    answers.push_back(sink->OnShareViolation(platform, nullptr, &share));
    answers.push_back(sink->OnTypeChange(platform));
    answers.push_back(sink->OnOverwrite(platform, nullptr, &overwrite));
    return answers;
  };
  EXPECT_EQ(notifyAll(), std::vector<HRESULT>(7, E_NOTIMPL));
  EXPECT_TRUE(dialog.steps.empty());

  // Assigned, each notification runs its step and answers what it answers.
  dialog.OnFileOkClick = [](TObject*, bool&) {};
  // Once a handler is assigned, the sink calls the matching Handle step. The steps therefore come
  // out in the order notifyAll calls them, and the sink returns what each step returns.
  dialog.OnFolderChanging = [](TObject*, bool&) {};
  dialog.OnFolderChange = [](TObject*) {};
  dialog.OnSelectionChange = [](TObject*) {};
  dialog.OnShareViolation = [](TObject*, TFileDialogShareViolationResponse&) {};
  dialog.OnTypeChange = [](TObject*) {};
  dialog.OnOverwrite = [](TObject*, TFileDialogOverwriteResponse&) {};
  EXPECT_EQ(notifyAll(), std::vector<HRESULT>(7, S_FALSE));
  EXPECT_EQ(dialog.steps, (std::vector<std::string>{"file ok", "folder changing", "folder change", "selection change",
                                                    "share violation", "type change", "overwrite"}));
  // Both COM references are released before CoUninitialize, which balances the CoInitialize at the
  // start of the test.
  sink->Release();
  platform->Release();
  CoUninitialize();
}

namespace {

// A file dialog object that shows nothing: its Show runs the test's step.
class TFakeFileDialog : public IFileDialog {
 public:
  // Only Show, Advise, Unadvise and the IUnknown methods do anything; the rest answer E_NOTIMPL.
  // refs is a plain counter and Release never deletes, because the object lives on the test's
  // stack; the count shows whether every AddRef was matched.
  explicit TFakeFileDialog(std::function<void()> show) : show_(std::move(show)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // Answers for IUnknown, IModalWindow and IFileDialog by handing out itself with one more
    // reference.
    if (iid != IID_IUnknown && iid != IID_IModalWindow && iid != IID_IFileDialog) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // Runs the test's step in place of a visible dialog; an exception thrown there leaves through
  // RunDialog.
  HRESULT STDMETHODCALLTYPE Show(HWND) override {
    show_();
    return S_OK;
  }
  // Hands out cookie 7, so the test can check that Unadvise later received the same cookie.
  HRESULT STDMETHODCALLTYPE Advise(IFileDialogEvents*, DWORD* cookie) override {
    *cookie = 7;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    unadvised = cookie;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFileTypes(UINT, const COMDLG_FILTERSPEC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFileTypeIndex(UINT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFileTypeIndex(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOptions(FILEOPENDIALOGOPTIONS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOptions(FILEOPENDIALOGOPTIONS*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDefaultFolder(IShellItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFolder(IShellItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFolder(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentSelection(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFileName(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFileName(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOkButtonLabel(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFileNameLabel(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetResult(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddPlace(IShellItem*, FDAP) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDefaultExtension(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Close(HRESULT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetClientGuid(REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ClearClientData() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFilter(IShellItemFilter*) override { return E_NOTIMPL; }
  // Starts at 1 for the reference the test itself holds.
  ULONG refs = 1;
  DWORD unadvised = 0;

 private:
  std::function<void()> show_;
};

class TFakeSaveDialog : public TFileSaveDialog {
 public:
  TFakeSaveDialog(TFakeFileDialog* fake) : TFileSaveDialog(nullptr), fake_(fake) {}

 protected:
  // Returns the fake in place of a new platform object. The AddRef gives the dialog a reference of
  // its own, which it must release for refs to return to 1.
  IFileDialog* MakeDialogObject() override {
    fake_->AddRef();
    return fake_;
  }

 private:
  TFakeFileDialog* fake_;
};

}  // namespace

// A dialog that fails while it is shown leaves the program as it found it:
// the other windows enabled again, the parent active, the focus back.
TEST(FileDialogErrors, AFailureWhileShownGivesTheWindowsAndTheFocusBack) {
  // The second form lets the test see the other windows disabled during Show and enabled again
  // afterwards.
  TForm* owner = guitest::MakeShownForm();
  TForm* other = guitest::MakeShownForm();
  auto* first = new TEdit(owner);
  first->SetParent(owner);
  auto* second = new TEdit(owner);
  second->SetParent(owner);
  // The owner is active with the focus on the first edit; this is the state the dialog must
  // restore.
  SetActiveWindow(owner->Handle());
  SetFocus(first->Handle());
  ASSERT_EQ(GetFocus(), first->Handle());
  bool otherDisabled = false;
  TForm* popup = nullptr;  // a window of the dialog's own, active when it breaks
  // While Show runs, the step checks that the other form is disabled. It then moves the focus and
  // activates a new popup before throwing, so RunDialog has to undo changes made inside the
  // dialog.
  TFakeFileDialog fake([&] {
    otherDisabled = !IsWindowEnabled(other->Handle());
    SetFocus(second->Handle());
    popup = guitest::MakeShownForm();
    SetActiveWindow(popup->Handle());
    throw Exception("the dialog broke");
  });
  {
    // The dialog is scoped so that its destructor runs before refs and unadvised are checked.
    TFakeSaveDialog dialog(&fake);
    try {
      // ADD_FAILURE records a failure without leaving the test, so a missing exception still
      // reaches the checks below.
      dialog.RunDialog(owner->Handle());
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "the dialog broke");
    }
  }
  EXPECT_TRUE(otherDisabled);
  EXPECT_TRUE(IsWindowEnabled(other->Handle()));
  EXPECT_EQ(GetActiveWindow(), owner->Handle());
  EXPECT_EQ(GetFocus(), first->Handle());
  // Unadvise received the cookie that Advise gave out, so the sink was detached even though Show
  // threw.
  EXPECT_EQ(fake.unadvised, 7u);
  EXPECT_EQ(fake.refs, 1u);  // the dialog let its object go
  delete popup;
  delete other;
  delete owner;
}

TEST(FileDialogVersion, BeforeVistaTheDialogRaisesThePlatformVersionError) {
  guitest::EnsureApplication();
  TFileOpenDialog dialog(nullptr);
  // Forcing the pre-Vista answer makes RunDialog throw EPlatformVersionException, naming the
  // class, before any dialog object is used. The override is undone at the end, and ADD_FAILURE
  // does not throw, so that line is reached either way.
  OverrideVistaOrLater(false);
  try {
    dialog.RunDialog(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const EPlatformVersionException& e) {
    EXPECT_EQ(e.Message, "TFileOpenDialog requires Windows Vista or later");
  }
  RestoreVistaOrLater();
}

// The filter is read as name, pattern, name, pattern. A trailing name with no pattern, such as the
// final "B" of the first case, gives no type, and an empty filter gives none. Patterns keep their
// spaces and semicolons.
TEST(FileTypes, ComeFromTheFilterInPairs) {
  const struct {
    std::wstring filter;
    std::vector<std::pair<std::wstring, std::wstring>> types;
  } cases[] = {
      {L"A|*.a|B", {{L"A", L"*.a"}}},
      {kAudioFilter, {{L"Audio files", L"*.m4a; *.m4b; *.mp4; *.aac; *.3gp"}}},
      {L"A|*.a|B|*.b;*.c", {{L"A", L"*.a"}, {L"B", L"*.b;*.c"}}},
      {L"", {}},
  };
  for (const auto& c : cases) {
    TFileTypeItems types;
    FilterToFileTypes(c.filter, &types);
    std::vector<std::pair<std::wstring, std::wstring>> got;
    // The spec entries point into types, so they are copied into wstrings while types is still
    // alive.
    for (const COMDLG_FILTERSPEC& spec : types.FilterSpecArray()) got.emplace_back(spec.pszName, spec.pszSpec);
    EXPECT_EQ(got, c.types);
  }
}

// --- the platform's dialogs, answered through their windows ---

struct Answer {
  std::wstring typed;    // the file name edit's text; empty: Cancel
  std::string shot;      // screenshot suffix
  // ticks counts calls to AnswerDialog after the dialog appears. done stops any further answer
  // once one has been sent.
  int ticks = 0;
  bool done = false;
  std::vector<std::wstring> typeTexts;  // what the dialog's lists show
} answer;

// Appends each enumerated window to the vector whose address is passed as LPARAM; returning TRUE
// keeps the enumeration going.
BOOL CALLBACK CollectChild(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// The class name is read into a 64-character buffer, which is enough for the short names compared
// here.
std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// Returns the first visible top-level window of this thread whose class is the standard dialog
// class "#32770". The test relies on the open dialog being one of this thread's windows.
HWND OpenDialogWindow() {
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), CollectChild, reinterpret_cast<LPARAM>(&windows));
  for (HWND window : windows)
    if (IsWindowVisible(window) && ClassOf(window) == L"#32770") return window;
  return nullptr;
}

// The dialog's file-name edit: the first visible edit field.
HWND FileNameEdit(HWND dialog) {
  // EnumChildWindows also visits nested children, so an edit inside another control is found too.
  std::vector<HWND> children;
  EnumChildWindows(dialog, CollectChild, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children)
    if (IsWindowVisible(child) && ClassOf(child) == L"Edit") return child;
  return nullptr;
}

// Runs on each timer tick during the modal loop and does nothing until a dialog window exists. The
// first tick records the combo box items and may take a screenshot; later ticks wait, then send
// the answer.
void CALLBACK AnswerDialog(HWND, UINT, UINT_PTR, DWORD) {
  HWND dialog = OpenDialogWindow();
  if (!dialog || answer.done) return;
  if (answer.ticks++ == 0) {
    std::vector<HWND> children;
    EnumChildWindows(dialog, CollectChild, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children)
      if (ClassOf(child) == L"ComboBox")
        for (LRESULT i = 0, n = SendMessageW(child, CB_GETCOUNT, 0, 0); i < n && n != CB_ERR; ++i) {
          wchar_t text[256] = {};
          // The length is checked against 255 so that the text and its NUL fit in 256 characters;
          // a longer item is pushed as an empty string.
          if (SendMessageW(child, CB_GETLBTEXTLEN, i, 0) < 255) SendMessageW(child, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
          answer.typeTexts.push_back(text);
        }
    // A screenshot is taken only when the environment variable holds a path prefix and the test
    // named a suffix. The command runs in the background after a one-second delay with its output
    // discarded, so the tick returns at once.
    const char* path = std::getenv("TONWICK_SCREENSHOT");
    if (path && *path && !answer.shot.empty())
      testsupport::RunHost({"/bin/sh", "-c",
                            std::string("(sleep 1; xwd -root | convert xwd:- '") + path + "-" + answer.shot +
                                ".png') >/dev/null 2>&1 &"});
    return;
  }
  // With 100 ms ticks, the answer goes out on the twentieth call, about two seconds after the
  // dialog was first seen.
  if (answer.ticks < 20) return;  // painted and photographed first
  // done is set here, so no later tick answers again, whatever follows.
  answer.done = true;
  if (answer.typed.empty()) {
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  HWND edit = FileNameEdit(dialog);
  if (!edit) return;
  // Types the names into the edit and posts IDOK, as a user pressing the button would.
  SetWindowTextW(edit, answer.typed.c_str());
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

// The parameter true runs the item-based dialog, and false runs the classic one.
class PlatformDialogTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    guitest::EnsureApplication();
    // The item-based dialog is a COM object: this thread needs COM of its own.
    comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    UseLatestCommonDialogs = GetParam();
    // Two of the three files match the filter; c.mp3 does not.
    folder_ = dir_.file(L"\u041C\u0443\u0437\u044B\u043A\u0430");
    CreateDirectoryW(folder_.c_str(), nullptr);
    for (const wchar_t* name : {L"a.m4a", L"\u043F\u0435\u0441\u043D\u044F.m4b", L"c.mp3"})
      testsupport::WriteFileBytes(folder_ + L"\\" + name, "data");
    dialog_ = new TWcOpenDialog(nullptr);
    // With ofFileMustExist set, the dialog accepts only names of existing files, and the files
    // written above supply them.
    dialog_->SetOptions(dialog_->Options() | OpenOption(ofAllowMultiSelect) | OpenOption(ofFileMustExist));
    dialog_->SetFilter(kAudioFilter);
    dialog_->SetInitialDir(folder_);
    answer = {};
  }
  void TearDown() override {
    delete dialog_;
    UseLatestCommonDialogs = true;
    // CoUninitialize runs only when CoInitializeEx succeeded, S_FALSE included, so each
    // initialization is balanced.
    if (comStarted_) CoUninitialize();
  }
  bool Run() {
    // A timer with no window: its callback runs when the modal loop inside RunDialog dispatches
    // WM_TIMER. The timer is killed once RunDialog returns.
    UINT_PTR timer = SetTimer(nullptr, 0, 100, AnswerDialog);
    const bool result = dialog_->RunDialog();
    KillTimer(nullptr, timer);
    return result;
  }
  testsupport::TempDir dir_;
  std::wstring folder_;
  TWcOpenDialog* dialog_ = nullptr;
  bool comStarted_ = false;
};

TEST_P(PlatformDialogTest, ReturnsFullWidePathsInOrder) {
  // The quoted names select two files, and the results follow the typed order, so the file with
  // the Cyrillic name comes first.
  answer.typed = L"\"\u043F\u0435\u0441\u043D\u044F.m4b\" \"a.m4a\"";
  answer.shot = GetParam() ? "item-dialog" : "classic-dialog";
  std::vector<std::vector<std::wstring>> checked;  // what each closing check saw
  // The closing check already sees the resolved files, and it runs exactly once.
  dialog_->OnCanClose = [&](TObject*, bool&) { checked.push_back(Lines(dialog_->FetchDialogFiles())); };
  ASSERT_TRUE(Run());
  ASSERT_TRUE(answer.done);
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0].size(), 2u);
  EXPECT_EQ(Lines(dialog_->FetchDialogFiles()),
            (std::vector<std::wstring>{folder_ + L"\\\u043F\u0435\u0441\u043D\u044F.m4b", folder_ + L"\\a.m4a"}));
  EXPECT_EQ(dialog_->WideFileName(), folder_ + L"\\\u043F\u0435\u0441\u043D\u044F.m4b");
  bool filterShown = false;
  // rfind at position 0 tests whether the item starts with the name, since the shown item may have
  // the patterns after it.
  for (const std::wstring& text : answer.typeTexts) filterShown |= text.rfind(L"Audio files", 0) == 0;
  EXPECT_TRUE(filterShown) << answer.typeTexts.size();
}

// typed stays empty, so AnswerDialog sends Cancel; RunDialog returns false and no files are kept.
TEST_P(PlatformDialogTest, CancelReturnsFalse) {
  ASSERT_FALSE(Run());
  EXPECT_TRUE(answer.done);
  EXPECT_EQ(dialog_->FetchDialogFiles()->LineCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(ItemBasedAndClassic, PlatformDialogTest, ::testing::Values(true, false));

}  // namespace
