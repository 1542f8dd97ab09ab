/*
 * Lets an open dialog work with wide texts by mirroring its wide properties into the 8-bit ones.
 * On a Unicode platform it runs either the item-based wrappers or a classic wide dialog. The
 * classic path lets the class library build its 8-bit record through CaptureRecord and rebuilds
 * that record with wide texts. It then runs the wide call through RunWideRecord and reads the
 * results back into FileName and Files. The file-scope pointers link these steps and are set only
 * while one dialog runs.
 */
#include "WcDialogs.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "FileDialogs.h"
#include "WcFilers.h"
#include "WcSystem.h"
#include "classlib/gui/forms.h"

using namespace classlib;

bool UseLatestCommonDialogs = true;

namespace {
// The dialog whose record is being captured, and the wide call that runs in
// place of the 8-bit one; one wide dialog runs at a time.
TWcOpenDialog* capturingDialog = nullptr;
// Set by RunClassicDialog around TaskModalDialog; WndProc also uses wideRecord to tell that a wide
// dialog is open.
BOOL(WINAPI* wideOpen)(OPENFILENAMEW*) = nullptr;
OPENFILENAMEW* wideRecord = nullptr;

// The 8-bit record passed in is ignored; the wide record built by RunClassicDialog is shown
// instead.
BOOL WINAPI RunWideRecord(OPENFILENAMEA*) { return wideOpen(wideRecord); }

DWORD MajorVersion() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // The result is unchecked; on failure the zeroed record yields 0, which sends RunWideDialog to
  // the classic dialog.
  GetVersionExW(&info);
#pragma GCC diagnostic pop
  return info.dwMajorVersion;
}
}  // namespace

// Stands in for the 8-bit dialog: keeps the record the class library built
// and answers as a cancel would.
BOOL WINAPI CaptureRecord(OPENFILENAMEA* record) {
  if (capturingDialog) {
    // The copy keeps the flags, hook, template and owner for RunClassicDialog; returning FALSE
    // makes DoExecute treat the call as a cancel.
    capturingDialog->record_ = *record;
    capturingDialog->captured_ = true;
  }
  return FALSE;
}

TWcOpenDialog::TWcOpenDialog(TComponent* owner) : TOpenDialog(owner), dialogFiles_(new TWcStringList) {}

TWcOpenDialog::~TWcOpenDialog() { delete dialogFiles_; }

std::wstring TWcOpenDialog::WideDefaultExt() { return FetchMirroredWide(defaultExt_, DefaultExt()); }
void TWcOpenDialog::SetDefaultExt(const std::wstring& v) {
  PutMirroredWide(v, defaultExt_, DefaultExt(), [this](const std::string& a) { TOpenDialog::SetDefaultExt(a); });
}

std::wstring TWcOpenDialog::WideFileName() {
  if (UnicodePlatform() && NewStyleControls() && handle_ && IsWindow(handle_)) {
    wchar_t path[261] = {};
    // While the new-style dialog is open, the live path is asked for; a positive answer means text
    // was copied, otherwise the stored value serves.
    if (SendMessageW(handle_, CDM_GETFILEPATH, 261, reinterpret_cast<LPARAM>(path)) > 0) return path;
  }
  return FetchMirroredWide(fileName_, FileName());
}
void TWcOpenDialog::SetFileName(const std::wstring& v) {
  fileName_ = v;
  TOpenDialog::SetFileName(WideToString(v));
}

std::wstring TWcOpenDialog::WideFilter() { return FetchMirroredWide(filter_, Filter()); }
void TWcOpenDialog::PutDialogFilter(const std::wstring& v) {
  PutMirroredWide(v, filter_, Filter(), [this](const std::string& a) { TOpenDialog::SetFilter(a); });
}

std::wstring TWcOpenDialog::WideInitialDir() { return FetchMirroredWide(initialDir_, InitialDir()); }
void TWcOpenDialog::SetInitialDir(const std::wstring& v) {
  std::wstring folder = v;
  // A trailing backslash is dropped unless it follows a drive colon: "C:\Data\" becomes "C:\Data",
  // while "C:\" and a one-character value stay as they are.
  if (folder.size() >= 2 && folder.back() == L'\\' && folder[folder.size() - 2] != L':') folder.pop_back();
  PutMirroredWide(folder, initialDir_, InitialDir(), [this](const std::string& a) { TOpenDialog::SetInitialDir(a); });
}

std::wstring TWcOpenDialog::WideTitle() { return FetchMirroredWide(title_, Title()); }
void TWcOpenDialog::SetTitle(const std::wstring& v) {
  PutMirroredWide(v, title_, Title(), [this](const std::string& a) { TOpenDialog::SetTitle(a); });
}

TWcStringList* TWcOpenDialog::FetchDialogFiles() {
  // Only the 8-bit path fills Files directly, so there the wide list is refreshed from it.
  if (!UnicodePlatform()) dialogFiles_->AnsiView()->Assign(Files());
  return dialogFiles_;
}

void TWcOpenDialog::DoIncludeItem(const OFNOTIFYEXA& notify, bool& include) {
  if (UnicodePlatform()) {
    // On a Unicode platform the notification comes from a wide dialog and is read in its wide
    // layout; only OnIncludeItemW is raised.
    if (OnIncludeItemW) OnIncludeItemW(reinterpret_cast<const OFNOTIFYEXW&>(notify), include);
    return;
  }
  TOpenDialog::DoIncludeItem(notify, include);
}

bool TWcOpenDialog::DoCanClose() {
  // On a Unicode platform the check runs only from WndProc's CDN_FILEOK handling, after the wide
  // results are read; any other call answers true.
  if (UnicodePlatform() && !allowCanClose_) return true;
  return TOpenDialog::DoCanClose();
}

void TWcOpenDialog::WndProc(TMessage& m) {
  // LParam is read as a notification header only once the message is known to be WM_NOTIFY.
  const bool fileOk = m.Msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(m.LParam)->code == CDN_FILEOK;
  if (!fileOk || !UnicodePlatform() || !wideRecord) {
    TOpenDialog::WndProc(m);
    return;
  }
  // Reading the wide record first lets close handlers see the chosen files.
  ReadResultRecord(*wideRecord);
  allowCanClose_ = true;
  bool canClose;
  try {
    canClose = DoCanClose();
  } catch (...) {
    // The flag is reset on both paths so that later calls answer true again.
    allowCanClose_ = false;
    throw;
  }
  allowCanClose_ = false;
  // The lists are emptied after the check; the final results are read once the dialog returns.
  dialogFiles_->RemoveAllLines();
  Files()->Clear();
  m.Result = 0;
  if (!canClose) {
    // A refusal keeps the dialog open.
    if (hookWindow_) SetWindowLongPtrW(hookWindow_, DWLP_MSGRESULT, 1);
    m.Result = 1;
  }
}

void TWcOpenDialog::DefineProperties(TFiler* filer) {
  TOpenDialog::DefineProperties(filer);
  DeclareWideProps(filer, this);
}

void TWcOpenDialog::Publish(TPublisher<TWcOpenDialog>& p) {
  // The wide setters, not the class library's 8-bit ones of the same names.
  using WideSetter = void (TWcOpenDialog::*)(const std::wstring&);
  p.WStr("DefaultExt", &TWcOpenDialog::WideDefaultExt, static_cast<WideSetter>(&TWcOpenDialog::SetDefaultExt));
  p.WStr("FileName", &TWcOpenDialog::WideFileName, static_cast<WideSetter>(&TWcOpenDialog::SetFileName));
  p.WStr("Filter", &TWcOpenDialog::WideFilter, static_cast<WideSetter>(&TWcOpenDialog::SetFilter));
  p.WStr("InitialDir", &TWcOpenDialog::WideInitialDir, static_cast<WideSetter>(&TWcOpenDialog::SetInitialDir));
  p.WStr("Title", &TWcOpenDialog::WideTitle, static_cast<WideSetter>(&TWcOpenDialog::SetTitle));
}

bool TWcOpenDialog::RunDialog() {
  if (!UnicodePlatform()) return TOpenDialog::DoExecute(&GetOpenFileNameA);
  return RunWideDialog(&GetOpenFileNameW, Application ? Application->Handle() : nullptr);
}

bool TWcOpenDialog::RunWideDialog(BOOL(WINAPI* open)(OPENFILENAMEW*), HWND parent) {
  dialogFiles_->RemoveAllLines();
  // The classic dialog runs when the major version is below 6, a template is set, or
  // UseLatestCommonDialogs is false.
  if (MajorVersion() < 6 || Template() || !UseLatestCommonDialogs) return RunClassicDialog(open, parent);
  std::unique_ptr<TFileDialogWrapper> wrapper;
  // Only GetOpenFileNameW gives an open wrapper; any other function gives a save wrapper.
  if (open == &GetOpenFileNameW) wrapper = std::make_unique<TFileOpenDialogWrapper>(this);
  else wrapper = std::make_unique<TFileSaveDialogWrapper>(this);
  const bool result = wrapper->RunDialog(parent);
  // The filter index is copied back whether or not the user confirmed.
  SetFilterIndex(static_cast<int>(wrapper->FileDialog()->FileTypeIndex));
  return result;
}

bool TWcOpenDialog::RunClassicDialog(BOOL(WINAPI* open)(OPENFILENAMEW*), HWND parent) {
  // The class library builds its record (flags, hook, template, owner); a
  // capture takes it in place of the 8-bit dialog.
  dialogFiles_->RemoveAllLines();
  captured_ = false;
  capturingDialog = this;
  try {
    TOpenDialog::DoExecute(&CaptureRecord);
  } catch (...) {
    capturingDialog = nullptr;
    throw;
  }
  capturingDialog = nullptr;
  // False when DoExecute returned without reaching the capture.
  if (!captured_) return false;
  OPENFILENAMEA ansi = record_;
  // An owner that is no longer a window is replaced by the given parent.
  if (!IsWindow(ansi.hwndOwner)) ansi.hwndOwner = parent;

  // The same record with wide texts.
  std::wstring filter = WideFilter();
  // "Text|*.txt" becomes "Text\0*.txt\0", and the string's own terminator adds the closing second
  // NUL.
  std::replace(filter.begin(), filter.end(), L'|', L'\0');
  filter.push_back(L'\0');
  // The two extra zeros plus truncation to nMaxFile leave at least two NULs even when the name
  // fills the buffer.
  std::vector<wchar_t> file(ansi.nMaxFile + 2, L'\0');
  const std::wstring name = WideFileName();
  std::copy_n(name.begin(), std::min<size_t>(name.size(), ansi.nMaxFile), file.begin());
  std::wstring initialDir = WideInitialDir();
  if (initialDir.empty() && ForceCurrentDirectory) initialDir = L".";
  const std::wstring title = WideTitle();
  std::wstring defaultExt = WideDefaultExt();
  // Without OFN_EXPLORER, the name's extension fills in for a missing default: "report.txt" gives
  // "txt", and a name without a dot leaves it empty.
  if (defaultExt.empty() && !(ansi.Flags & OFN_EXPLORER)) {
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) defaultExt = name.substr(dot + 1);
  }
  std::wstring templateName;
  OPENFILENAMEW record{};
  record.lStructSize = sizeof record;
  record.hwndOwner = ansi.hwndOwner;
  record.hInstance = ansi.hInstance;
  // The wide filter is tested directly, since filter always holds at least the added NUL.
  record.lpstrFilter = WideFilter().empty() ? nullptr : filter.c_str();
  record.nFilterIndex = ansi.nFilterIndex;
  record.lpstrFile = file.data();
  record.nMaxFile = ansi.nMaxFile;
  record.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  record.lpstrTitle = title.empty() ? nullptr : title.c_str();
  record.Flags = ansi.Flags;
  record.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
  record.lCustData = ansi.lCustData;
  record.lpfnHook = ansi.lpfnHook;
  // An integer resource id passes through as is; a string name is converted and kept alive in
  // templateName until the call ends.
  if (ansi.lpTemplateName) {
    if (IS_INTRESOURCE(ansi.lpTemplateName)) {
      record.lpTemplateName = reinterpret_cast<LPCWSTR>(ansi.lpTemplateName);
    } else {
      templateName = StringToWide(ansi.lpTemplateName);
      record.lpTemplateName = templateName.c_str();
    }
  }
  record.FlagsEx = ansi.FlagsEx;

  // Read by RunWideRecord and by WndProc's CDN_FILEOK handling, then cleared once the dialog has
  // returned.
  wideOpen = open;
  wideRecord = &record;
  const bool ok = TaskModalDialog(&RunWideRecord, ansi);
  wideOpen = nullptr;
  wideRecord = nullptr;
  if (!ok) return false;
  ReadResultRecord(record);
  // The two result flags are carried back into the 8-bit options.
  if (record.Flags & OFN_EXTENSIONDIFFERENT) options_ |= OpenOption(ofExtensionDifferent);
  else options_ &= ~OpenOption(ofExtensionDifferent);
  if (record.Flags & OFN_READONLY) options_ |= OpenOption(ofReadOnly);
  else options_ &= ~OpenOption(ofReadOnly);
  SetFilterIndex(static_cast<int>(record.nFilterIndex));
  return true;
}

void TWcOpenDialog::ReadResultRecord(const OPENFILENAMEW& record) {
  dialogFiles_->RemoveAllLines();
  const bool multi = options_ & OpenOption(ofAllowMultiSelect);
  // With multiselect, names are separated by spaces in old-style dialogs or without new-style
  // controls, and by NULs otherwise.
  const wchar_t separator =
      multi && ((options_ & OpenOption(ofOldStyleDialog)) || !NewStyleControls()) ? L' ' : L'\0';
  for (const std::wstring& file : ChosenFiles(record.lpstrFile, record.nMaxFile, multi, separator))
    dialogFiles_->AppendLine(file);
  // FileName becomes the first chosen file, and Files gets the 8-bit view of the list.
  SetFileName(dialogFiles_->LineAt(0));
  Files()->Assign(dialogFiles_->AnsiView());
}

namespace {
// Registers the class for streaming while the module's statics are initialised.
struct Registration {
  Registration() { RegisterClasses({&TWcOpenDialog::ClassInfo()}); }
} registration;
}  // namespace
