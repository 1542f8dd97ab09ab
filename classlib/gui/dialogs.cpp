/*
 * Runs the platform's open and save file dialogs for TOpenDialog and TSaveDialog. DoExecute turns
 * the object's properties into an OPENFILENAMEA record that carries the object itself in
 * lCustData. It hands the record to TaskModalDialog, which disables the other task windows around
 * the dialog function and then restores activation and focus. For explorer-style dialogs,
 * ExplorerHook receives the hook window's messages, keeps the dialog pointer in a window property,
 * and routes each message through MainWndProc into the virtual WndProc, where notifications become
 * the On* events. After a successful call, GetFileNames fills Files and FileName, and the
 * read-only, extension and filter-index results are copied back.
 */
#include "dialogs.h"

#include <algorithm>
#include <vector>

#include "forms.h"
#include "guarded_dispatch.h"
#include "object_instance.h"

namespace classlib {

// Compilation fails if the header's record lacks the extension fields; DoExecute writes FlagsEx
// and sets lStructSize from this size.
static_assert(sizeof(OPENFILENAMEA) == 88, "the open-file-name record carries its extension fields");

namespace {
// Property name under which ExplorerHook stores the dialog pointer on the hook window; it is set
// at WM_INITDIALOG and removed after WM_NCDESTROY.
const char kDialogProp[] = "TOpenDialogInstance";
}

// Read only by DoExecute: an empty InitialDir is replaced by "." when this is set.
bool ForceCurrentDirectory = false;

// True when the major version in the low byte of GetVersion's low word is 4 or higher; DoExecute
// and GetFileNames both test it to choose explorer style.
bool NewStyleControls() { return LOBYTE(LOWORD(GetVersion())) >= 4; }

// ---------------------------------------------------------------- TCommonDialog

TCommonDialog::TCommonDialog(TComponent* owner) : TComponent(owner) {}

TCommonDialog::~TCommonDialog() {}

void TCommonDialog::DoShow() {
  if (OnShow) OnShow(this);
}

void TCommonDialog::DoClose() {
  if (OnClose) OnClose(this);
}

bool TCommonDialog::MessageHook(TMessage&) { return false; }

// Exceptions from WndProc stop here and go to the application's handler, so they never unwind
// through the platform's dialog code.
void TCommonDialog::MainWndProc(TMessage& m) {
  try {
    WndProc(m);
  } catch (...) {
    if (Application) Application->HandleException(this);
  }
}

void TCommonDialog::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_INITDIALOG: DoShow(); break;
    case WM_DESTROY:
      DoClose();
      // Clearing both handles makes Handle() return null once the dialog window is gone.
      handle_ = nullptr;
      hookWindow_ = nullptr;
      break;
  }
  m.Result = 0;
}

// The previous active window and focus are captured before DisableTaskWindows, so they can be
// restored afterward; the hook lets MessageHook see the application window's messages while the
// dialog runs.
bool TCommonDialog::TaskModalDialog(TDialogFunc func, OPENFILENAMEA& record) {
  HWND active = GetActiveWindow();
  HWND focus = GetFocus();
  void* disabled = DisableTaskWindows(nullptr);
  TWindowHook hook = TWindowHook::Of<TCommonDialog, &TCommonDialog::MessageHook>(this);
  if (Application) Application->HookMainWindow(hook);
  BOOL result = FALSE;
  try {
    result = func(&record);
  } catch (...) {
    if (Application) Application->UnhookMainWindow(hook);
    EnableTaskWindows(disabled);
    if (active) SetActiveWindow(active);
    throw;
  }
  if (Application) Application->UnhookMainWindow(hook);
  EnableTaskWindows(disabled);
  // IsWindow guards against windows destroyed while the dialog was open.
  if (active && IsWindow(active)) SetActiveWindow(active);
  if (focus && IsWindow(focus)) SetFocus(focus);
  return result != FALSE;
}

// Messages of the explorer-style dialog reach the dialog object here.
UINT_PTR CALLBACK ExplorerHook(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  TCommonDialog* dialog = nullptr;
  if (msg == WM_INITDIALOG) {
    auto* record = reinterpret_cast<OPENFILENAMEA*>(lParam);
    dialog = reinterpret_cast<TCommonDialog*>(record->lCustData);
    SetPropA(window, kDialogProp, dialog);
    if (dialog) {
      dialog->hookWindow_ = window;
      // The explorer hook window is a child of the dialog, so its parent becomes Handle(); without
      // a parent the hook window itself is used.
      dialog->handle_ = GetParent(window) ? GetParent(window) : window;
    }
  } else {
    // Messages before WM_INITDIALOG find no property, so dialog stays null and 0 is returned.
    dialog = static_cast<TCommonDialog*>(GetPropA(window, kDialogProp));
  }
  if (!dialog) return 0;
  TMessage message{msg, wParam, lParam, 0};
  GuardedDispatch(TWndMethod::Of<TCommonDialog, &TCommonDialog::MainWndProc>(dialog), message);
  // The property is removed only after the last message has been dispatched.
  if (msg == WM_NCDESTROY) RemovePropA(window, kDialogProp);
  return static_cast<UINT_PTR>(message.Result);
}

// ---------------------------------------------------------------- TOpenDialog

TOpenDialog::TOpenDialog(TComponent* owner) : TCommonDialog(owner), files_(new TStringList) {}

TOpenDialog::~TOpenDialog() { delete files_; }

bool TOpenDialog::Execute() { return DoExecute(&GetOpenFileNameA); }

bool TSaveDialog::Execute() { return DoExecute(&GetSaveFileNameA); }

bool TOpenDialog::DoCanClose() {
  bool canClose = true;
  if (OnCanClose) OnCanClose(this, canClose);
  return canClose;
}

void TOpenDialog::DoFolderChange() {
  if (OnFolderChange) OnFolderChange(this);
}

void TOpenDialog::DoSelectionChange() {
  if (OnSelectionChange) OnSelectionChange(this);
}

void TOpenDialog::DoTypeChange() {
  if (OnTypeChange) OnTypeChange(this);
}

void TOpenDialog::DoIncludeItem(const OFNOTIFYEXA& notify, bool& include) {
  if (OnIncludeItem) OnIncludeItem(notify, include);
}

void TOpenDialog::WndProc(TMessage& m) {
  if (m.Msg == WM_NOTIFY) {
    auto* notify = reinterpret_cast<OFNOTIFYA*>(m.LParam);
    switch (notify->hdr.code) {
      // In explorer style DoShow runs here rather than at WM_INITDIALOG (see below), so OnShow
      // fires once.
      case CDN_INITDONE: DoShow(); return;
      case CDN_FILEOK:
        // A refusal keeps the dialog open.
        if (!DoCanClose()) {
          // A dialog procedure returns a notification's answer through DWLP_MSGRESULT; a nonzero
          // value refuses CDN_FILEOK.
          if (hookWindow_) SetWindowLongPtrA(hookWindow_, DWLP_MSGRESULT, 1);
          m.Result = 1;
        }
        return;
      case CDN_FOLDERCHANGE: DoFolderChange(); return;
      case CDN_SELCHANGE: DoSelectionChange(); return;
      case CDN_TYPECHANGE: DoTypeChange(); return;
      case CDN_INCLUDEITEM: {
        bool include = true;
        DoIncludeItem(*reinterpret_cast<OFNOTIFYEXA*>(m.LParam), include);
        // A nonzero result keeps the item in the view, so OnIncludeItem hides it by clearing
        // include.
        m.Result = include ? 1 : 0;
        return;
      }
    }
    // Other notifications are ignored and keep the zero result set by ExplorerHook.
    return;
  }
  // Explorer-style dialogs skip the base WM_INITDIALOG handling, which would call DoShow a second
  // time.
  if (m.Msg == WM_INITDIALOG && !(options_ & OpenOption(ofOldStyleDialog))) {
    m.Result = 0;
    return;
  }
  TCommonDialog::WndProc(m);
}

bool TOpenDialog::DoExecute(TDialogFunc func) {
  // Indexed by TOpenOption bit number, so its order must match the enum; ofOldStyleDialog maps to
  // 0 because it only decides explorer style below.
  constexpr DWORD kFlagOf[] = {OFN_READONLY, OFN_OVERWRITEPROMPT, OFN_HIDEREADONLY, OFN_NOCHANGEDIR, OFN_SHOWHELP,
                               OFN_NOVALIDATE, OFN_ALLOWMULTISELECT, OFN_EXTENSIONDIFFERENT, OFN_PATHMUSTEXIST,
                               OFN_FILEMUSTEXIST, OFN_CREATEPROMPT, OFN_SHAREAWARE, OFN_NOREADONLYRETURN,
                               OFN_NOTESTFILECREATE, OFN_NONETWORKBUTTON, OFN_NOLONGNAMES, 0,
                               OFN_NODEREFERENCELINKS, OFN_ENABLEINCLUDENOTIFY, OFN_ENABLESIZING,
                               OFN_DONTADDTORECENT, OFN_FORCESHOWHIDDEN};
  // Filter: "|" separated pairs become NUL separated, with a final NUL.
  std::string filter = filter_;
  // Example: "Text|*.txt|All|*.*" becomes "Text\0*.txt\0All\0*.*\0\0", the double NUL that ends
  // the platform's filter list.
  std::replace(filter.begin(), filter.end(), '|', '\0');
  filter.push_back('\0');
  filter.push_back('\0');
  // 262 bytes for a single file, or 65537 with multi-select for a folder plus many names; the two
  // spare zero bytes keep the buffer NUL-terminated.
  std::vector<char> buffer(std::max<size_t>(MAX_PATH, (options_ & OpenOption(ofAllowMultiSelect)) ? 0xFFFF : 0) + 2);
  // The initial name is truncated to nMaxFile; the rest of the buffer is already zeroed by the
  // vector.
  std::copy_n(fileName_.begin(), std::min(fileName_.size(), buffer.size() - 2), buffer.begin());
  std::string initialDir = initialDir_;
  if (initialDir.empty() && ForceCurrentDirectory) initialDir = ".";
  std::string defaultExt = defaultExt_;

  OPENFILENAMEA record{};
  record.lStructSize = sizeof record;
  record.hInstance = GetModuleHandleA(nullptr);
  // Tests the unconverted filter_, because the converted copy always holds at least the two NULs.
  record.lpstrFilter = filter_.empty() ? nullptr : filter.c_str();
  record.nFilterIndex = filterIndex_;
  record.lpstrFile = buffer.data();
  record.nMaxFile = static_cast<DWORD>(buffer.size() - 2);
  record.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  record.lpstrTitle = title_.empty() ? nullptr : title_.c_str();
  record.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
  DWORD flags = 0;
  for (unsigned bit = 0; bit < std::size(kFlagOf); ++bit)
    if (options_ & OpenOption(static_cast<TOpenOption>(bit))) flags |= kFlagOf[bit];
  if (NewStyleControls() && !(options_ & OpenOption(ofOldStyleDialog))) {
    flags |= OFN_EXPLORER | OFN_ENABLEHOOK;
    record.lpfnHook = &ExplorerHook;
  }
  if (template_) {
    flags |= OFN_ENABLETEMPLATE;
    record.lpTemplateName = template_;
  }
  record.Flags = flags;
  record.FlagsEx = (optionsEx_ & 1) ? OFN_EX_NOPLACESBAR : 0;
  // Stored as TCommonDialog* because ExplorerHook casts lCustData back to that type.
  record.lCustData = reinterpret_cast<LPARAM>(static_cast<TCommonDialog*>(this));
  // The owner is the main form's window when it exists, or else the application window.
  record.hwndOwner = Application && Application->MainForm() && Application->MainForm()->HandleAllocated()
                         ? Application->MainForm()->WindowHandle()
                         : (Application ? Application->Handle() : nullptr);

  bool result = TaskModalDialog(func, record);
  if (!result) return false;
  GetFileNames(record);
  // The platform reports these two results in Flags, so they are copied back into Options.
  if (record.Flags & OFN_EXTENSIONDIFFERENT) options_ |= OpenOption(ofExtensionDifferent);
  else options_ &= ~OpenOption(ofExtensionDifferent);
  if (record.Flags & OFN_READONLY) options_ |= OpenOption(ofReadOnly);
  else options_ &= ~OpenOption(ofReadOnly);
  filterIndex_ = static_cast<int>(record.nFilterIndex);
  return true;
}

// Files is cleared first, so a failed or empty result never leaves stale names.
void TOpenDialog::GetFileNames(const OPENFILENAMEA& record) {
  files_->Clear();
  const char* p = record.lpstrFile;
  if (!p) return;
  bool multi = options_ & OpenOption(ofAllowMultiSelect);
  // Old-style multi-select returns names separated by spaces, and explorer style separates them by
  // NULs; for example "C:\dir\0a.txt\0b.txt\0\0" yields "C:\dir\a.txt" and "C:\dir\b.txt".
  char separator = (multi && ((options_ & OpenOption(ofOldStyleDialog)) || !NewStyleControls())) ? ' ' : '\0';
  for (const std::string& file : ChosenFiles(p, record.nMaxFile, multi, separator)) files_->Add(file);
  // ChosenFiles returns at least one entry, so index 0 exists; FileName becomes the first chosen
  // file.
  fileName_ = files_->Strings(0);
}

}  // namespace classlib
