/*
 * Runs the platform's common item dialog (IFileOpenDialog or IFileSaveDialog) as a component, and
 * lets the older open and save dialog components run through it. TCustomFileDialog::RunDialog
 * makes the COM dialog object and copies the component's wide properties onto it in
 * TransferSettings. It then registers a TFileDialogEvents sink that forwards each dialog event to
 * a Handle step and the component's event, shows the dialog, and collects the chosen paths into
 * FileName and Files. The open and save subclasses choose the dialog class and adjust result
 * collection and overwrite answers. TFileDialogWrapper maps a TWcOpenDialog's properties, options
 * and events onto such a component, runs it, and copies the results back. dialog_ is set only
 * while RunDialog runs, so the Handle steps work only while the dialog shows.
 */
#include "FileDialogs.h"

#include <objbase.h>
#include <shlobj.h>

#include "WcDialogs.h"
#include "WcSystem.h"
#include "classlib/base/sysutils.h"
#include "classlib/gui/forms.h"

using namespace classlib;

namespace {

// Indexed by a TFileDialogOption's ordinal, because FileDialogFlags casts the bit index to the
// option, so the entries must stay in the enum's order.
constexpr DWORD kFlagOf[] = {
    FOS_OVERWRITEPROMPT, FOS_STRICTFILETYPES, FOS_NOCHANGEDIR,     FOS_PICKFOLDERS,      FOS_FORCEFILESYSTEM,
    FOS_ALLNONSTORAGEITEMS, FOS_NOVALIDATE,  FOS_ALLOWMULTISELECT, FOS_PATHMUSTEXIST,    FOS_FILEMUSTEXIST,
    FOS_CREATEPROMPT,    FOS_SHAREAWARE,      FOS_NOREADONLYRETURN, FOS_NOTESTFILECREATE, FOS_HIDEMRUPLACES,
    FOS_HIDEPINNEDPLACES, FOS_NODEREFERENCELINKS, FOS_DONTADDTORECENT, FOS_FORCESHOWHIDDEN, FOS_DEFAULTNOMINIMODE,
    FOS_FORCEPREVIEWPANEON};

// Copies the text and its terminator into task memory that is later freed with CoTaskMemFree; when
// the allocation fails, null comes back and nothing is copied.
wchar_t* TaskCopy(const std::wstring& text) {
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
  return copy;
}

// SHCreateItemFromParsingName, looked up at its first use.
HRESULT CreateItemFromParsingName(PCWSTR path, IBindCtx* context, REFIID iid, void** item) {
  using Fn = HRESULT(WINAPI*)(PCWSTR, IBindCtx*, REFIID, void**);
  // Both statics are set on the first call only: if shell32 is not loaded then, or lacks the
  // export, every later call returns E_NOTIMPL without looking again.
  static HMODULE shell = GetModuleHandleW(L"shell32.dll");
  static Fn fn = shell ? reinterpret_cast<Fn>(GetProcAddress(shell, "SHCreateItemFromParsingName")) : nullptr;
  // Callers treat this like any failed HRESULT, so TransferSettings simply skips the folder or
  // place.
  if (!fn) return E_NOTIMPL;
  return fn(path, context, iid, item);
}

// The platform's dialog object of a class; nil when it cannot be made.
template <typename T>
IFileDialog* MakeDialog(REFCLSID type, REFIID kind) {
  // The dialog's own interface is asked for and returned as its IFileDialog base; the caller owns
  // the single reference and must Release it.
  T* dialog = nullptr;
  // Any creation failure gives null, which RunDialog reports as false.
  if (FAILED(CoCreateInstance(type, nullptr, CLSCTX_INPROC_SERVER, kind, reinterpret_cast<void**>(&dialog))))
    return nullptr;
  return dialog;
}

// Releases a COM reference when it goes.
template <typename T>
struct Releaser {
  // Filled through &p by the Get and Query calls that hand out references.
  T* p = nullptr;
  // Releases the reference at scope exit, so early returns and exceptions need no Release of their
  // own.
  ~Releaser() {
    if (p) p->Release();
  }
};

// The dialog's events, forwarded to the component's steps. An event the
// component does not handle answers "not implemented", so the platform keeps
// its own behaviour. Windows calls these: no exception may leave them.
class TFileDialogEvents : public IFileDialogEvents {
 public:
  // dialog_ is not owned; RunDialog unadvises and releases the sink before returning, so the
  // component outlives its use.
  explicit TFileDialogEvents(TCustomFileDialog* dialog) : dialog_(dialog) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    // Only IUnknown and IFileDialogEvents are given out, each with a new reference; every other
    // query gets E_NOINTERFACE and a null pointer.
    if (iid == IID_IUnknown || iid == IID_IFileDialogEvents) {
      *object = static_cast<IFileDialogEvents*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // At zero the object deletes itself, so nothing may touch its members after the last Release.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog*) override {
    // With no handler E_NOTIMPL leaves the choice to the platform; with one, an S_FALSE from
    // HandleFileOk keeps the dialog open.
    return Guard([&] { return dialog_->OnFileOkClick ? dialog_->HandleFileOk() : E_NOTIMPL; });
  }
  HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog*, IShellItem* folder) override {
    // Whatever HandleFolderChanging returns, S_OK or S_FALSE, goes straight back to the platform.
    return Guard([&] { return dialog_->OnFolderChanging ? dialog_->HandleFolderChanging(folder) : E_NOTIMPL; });
  }
  HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog*) override {
    return Guard([&] { return dialog_->OnFolderChange ? dialog_->HandleFolderChange() : E_NOTIMPL; });
  }
  HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog* dialog) override {
    return Guard([&] {
      // The window handle is fetched first, so the component's handle is already set when the
      // handler runs.
      FetchWindow(dialog);
      return dialog_->OnSelectionChange ? dialog_->HandleSelectionChange() : E_NOTIMPL;
    });
  }
  HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog*, IShellItem* item, FDE_SHAREVIOLATION_RESPONSE* response) override {
    return Guard([&] {
      if (!dialog_->OnShareViolation) return E_NOTIMPL;
      // The answer is cast straight to the platform's enum, so TFileDialogShareViolationResponse
      // values must match FDE_SHAREVIOLATION_RESPONSE one for one.
      TFileDialogShareViolationResponse answer = fsrAccept;
      const HRESULT result = dialog_->HandleShareViolation(item, answer);
      *response = static_cast<FDE_SHAREVIOLATION_RESPONSE>(answer);
      return result;
    });
  }
  HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog* dialog) override {
    return Guard([&] {
      FetchWindow(dialog);
      if (!dialog_->OnTypeChange) return E_NOTIMPL;
      UINT index = 0;
      // FileTypeIndex is refreshed before the handler; HandleTypeChange then reads it once more
      // through dialog_.
      if (SUCCEEDED(dialog->GetFileTypeIndex(&index))) dialog_->FileTypeIndex = index;
      return dialog_->HandleTypeChange();
    });
  }
  HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog*, IShellItem* item, FDE_OVERWRITE_RESPONSE* response) override {
    return Guard([&] {
      auto* save = As<TCustomFileSaveDialog>(dialog_);
      // Only a save component with an OnOverwrite handler answers; otherwise E_NOTIMPL lets the
      // platform keep its own overwrite behaviour.
      if (!save || !save->OnOverwrite) return E_NOTIMPL;
      TFileDialogOverwriteResponse answer = forAccept;
      // HandleOverwrite is virtual: the save class's version sets the answer, which is cast to
      // FDE_OVERWRITE_RESPONSE like the share violation answer.
      const HRESULT result = dialog_->HandleOverwrite(item, answer);
      *response = static_cast<FDE_OVERWRITE_RESPONSE>(answer);
      return result;
    });
  }

 private:
  template <typename F>
  HRESULT Guard(F step) {
    try {
      return step();
    } catch (...) {
      if (Application) Application->HandleException(dialog_);
      return E_FAIL;
    }
  }
  // The first selection or type change brings the dialog's window handle.
  void FetchWindow(IFileDialog* dialog) {
    // This is a one-time attempt: fetchWindow_ is cleared before the query, so a failed query is
    // never retried.
    if (!fetchWindow_ || !dialog) return;
    fetchWindow_ = false;
    // The IOleWindow reference is released on return; the HWND itself is not owned and is only
    // stored.
    Releaser<IOleWindow> window;
    HWND handle = nullptr;
    if (SUCCEEDED(dialog->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window.p))) &&
        SUCCEEDED(window.p->GetWindow(&handle)))
      dialog_->SetHandle(handle);
  }

  TCustomFileDialog* dialog_;
  // Cleared by the first selection or type change.
  bool fetchWindow_ = true;
  // Starts at one for the reference RunDialog holds and gives up in its restore step.
  ULONG references_ = 1;
};

}  // namespace

// The sink comes with one reference, which the caller must Release.
IFileDialogEvents* MakeFileDialogEvents(TCustomFileDialog* dialog) { return new TFileDialogEvents(dialog); }

// Example: options holding the ordinals 0 and 7 give FOS_OVERWRITEPROMPT | FOS_ALLOWMULTISELECT.
DWORD FileDialogFlags(TFileDialogOptions options) {
  DWORD flags = 0;
  for (unsigned bit = 0; bit < std::size(kFlagOf); ++bit)
    if (options & FileDialogOption(static_cast<TFileDialogOption>(bit))) flags |= kFlagOf[bit];
  return flags;
}

// ---------------------------------------------------------------- collections

TFileTypeItem::~TFileTypeItem() { FreeCopies(); }

// Both pointers are nulled after freeing, so Spec followed by the destructor frees nothing twice;
// CoTaskMemFree accepts null.
void TFileTypeItem::FreeCopies() {
  CoTaskMemFree(nameCopy_);
  CoTaskMemFree(maskCopy_);
  nameCopy_ = maskCopy_ = nullptr;
}

std::string TFileTypeItem::GetDisplayName() {
  // An empty DisplayName falls back to the collection item's default name; otherwise it is
  // narrowed to ANSI for the class library.
  return DisplayName.empty() ? TCollectionItem::GetDisplayName() : WideToString(DisplayName);
}

// Each call frees the previous copies, so a spec from an earlier call dangles after this one; the
// result stays valid until the next Spec, FreeCopies or destruction.
COMDLG_FILTERSPEC TFileTypeItem::Spec() {
  FreeCopies();
  nameCopy_ = TaskCopy(DisplayName);
  maskCopy_ = TaskCopy(FileMask);
  return COMDLG_FILTERSPEC{nameCopy_, maskCopy_};
}

// One spec per item, in collection order; its pointers belong to the items.
std::vector<COMDLG_FILTERSPEC> TFileTypeItems::FilterSpecArray() {
  std::vector<COMDLG_FILTERSPEC> specs;
  for (int i = 0; i < Count(); ++i) specs.push_back(Item(i)->Spec());
  return specs;
}

std::string TFavoriteLinkItem::GetDisplayName() {
  // Same fallback as the file type's name, keyed on Location.
  return Location.empty() ? TCollectionItem::GetDisplayName() : WideToString(Location);
}

// Adds the items after any already in types. Example: L"Text|*.txt|All|*.*" finds bar 4 and end
// 10, giving ("Text", "*.txt") with at 11; then bar 14 and no end, so end is 18, giving ("All",
// "*.*"); at 19 ends the loop. A trailing bar stops there too.
void FilterToFileTypes(const std::wstring& filter, TFileTypeItems* types) {
  size_t at = 0;
  while (at < filter.size()) {
    const size_t bar = filter.find(L'|', at);
    if (bar == std::wstring::npos) break;  // a description without its mask
    size_t end = filter.find(L'|', bar + 1);
    // The last mask runs to the end of the string.
    if (end == std::wstring::npos) end = filter.size();
    TFileTypeItem* item = types->Add();
    item->DisplayName = filter.substr(at, bar - at);
    item->FileMask = filter.substr(bar + 1, end - bar - 1);
    at = end + 1;
  }
}

// ---------------------------------------------------------------- TCustomFileDialog

TCustomFileDialog::TCustomFileDialog(TComponent* owner)
    : TComponent(owner), favoriteLinks_(new TFavoriteLinkItems), fileTypes_(new TFileTypeItems),
      files_(new TWcStringList) {}

// Deletes only the three owned lists; dialog_ is null outside RunDialog.
TCustomFileDialog::~TCustomFileDialog() {
  delete files_;
  delete fileTypes_;
  delete favoriteLinks_;
}

// path is always cleared first; false for a null item, a failed query or an empty path, so only
// file-system items count.
bool TCustomFileDialog::ItemPath(IShellItem* item, std::wstring& path) {
  path.clear();
  wchar_t* name = nullptr;
  if (!item || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) return false;
  path = name;
  CoTaskMemFree(name);
  return !path.empty();
}

std::wstring TCustomFileDialog::ItemName(IShellItem* item) {
  std::wstring path;
  if (ItemPath(item, path)) return path;
  // Items without a file-system path fall back to their normal display name; when both fail the
  // result is empty.
  wchar_t* name = nullptr;
  if (item && SUCCEEDED(item->GetDisplayName(SIGDN_NORMALDISPLAY, &name)) && name) {
    path = name;
    CoTaskMemFree(name);
  }
  return path;
}

bool TCustomFileDialog::CollectItemNames(IShellItemArray* items) {
  // Files is emptied even when the array fails.
  files_->RemoveAllLines();
  DWORD count = 0;
  if (!items || FAILED(items->GetCount(&count))) return false;
  for (DWORD i = 0; i < count; ++i) {
    Releaser<IShellItem> item;
    std::wstring path;
    // Items without a file-system path are skipped, so Files can hold fewer lines than the array
    // has items.
    if (SUCCEEDED(items->GetItemAt(i, &item.p)) && ItemPath(item.p, path)) files_->AppendLine(path);
  }
  // FileName becomes the first collected path, or empty when none was collected.
  FileName = files_->LineCount() ? files_->LineAt(0) : std::wstring();
  return files_->LineCount() > 0;
}

bool TCustomFileDialog::CollectResults() {
  Releaser<IShellItem> item;
  std::wstring path;
  // Files is emptied first, so a failure leaves it empty while FileName keeps its old value.
  files_->RemoveAllLines();
  if (FAILED(dialog_->GetResult(&item.p)) || !ItemPath(item.p, path)) return false;
  FileName = path;
  files_->AppendLine(path);
  return true;
}

void TCustomFileDialog::TransferSettings() {
  // Empty strings are left out so the platform keeps its defaults; a ClientGuid that does not
  // parse is skipped silently.
  if (!ClientGuid.empty()) {
    GUID guid{};
    if (SUCCEEDED(CLSIDFromString(ClientGuid.c_str(), &guid))) dialog_->SetClientGuid(guid);
  }
  if (!DefaultExtension.empty()) dialog_->SetDefaultExtension(DefaultExtension.c_str());
  if (!FileName.empty()) dialog_->SetFileName(FileName.c_str());
  if (!FileNameLabel.empty()) dialog_->SetFileNameLabel(FileNameLabel.c_str());
  if (!OkButtonLabel.empty()) dialog_->SetOkButtonLabel(OkButtonLabel.c_str());
  if (!Title.empty()) dialog_->SetTitle(Title.c_str());
  if (!DefaultFolder.empty()) {
    Releaser<IShellItem> folder;
    if (SUCCEEDED(CreateItemFromParsingName(DefaultFolder.c_str(), nullptr, IID_IShellItem,
                                            reinterpret_cast<void**>(&folder.p))))
      dialog_->SetFolder(folder.p);
  }
  if (fileTypes_->Count()) {
    // specs point into the items' task copies and are used at once, before anything else calls
    // Spec again.
    const std::vector<COMDLG_FILTERSPEC> specs = fileTypes_->FilterSpecArray();
    dialog_->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    // Set only when types exist; the published default is 1.
    dialog_->SetFileTypeIndex(FileTypeIndex);
  }
  // Zero leaves the dialog's own options; otherwise they are replaced by the mapped flags, and an
  // OnExecute handler can still add to them.
  if (Options) dialog_->SetOptions(FileDialogFlags(Options));
  for (int i = 0; i < favoriteLinks_->Count(); ++i) {
    Releaser<IShellItem> place;
    // Places whose location does not parse are skipped.
    if (SUCCEEDED(CreateItemFromParsingName(favoriteLinks_->Item(i)->Location.c_str(), nullptr, IID_IShellItem,
                                            reinterpret_cast<void**>(&place.p))))
      dialog_->AddPlace(place.p, FDAP_BOTTOM);
  }
}

// The parent is the application's handle, or none when there is no application.
bool TCustomFileDialog::RunDialog() { return RunDialog(Application ? Application->Handle() : nullptr); }

bool TCustomFileDialog::RunDialog(HWND parent) {
  // Thrown before anything is made, so nothing needs restoring.
  if (!PlatformIsVistaOrLater()) throw EPlatformVersionException(Format(SWindowsVistaRequired, {ClassName()}));
  dialog_ = MakeDialogObject();
  // A dialog object that cannot be made counts as not chosen.
  if (!dialog_) return false;
  bool result = false;
  void* disabled = nullptr;
  HWND focus = GetFocus();
  DWORD cookie = 0;
  bool advised = false;
  // The sink holds one reference, dropped in restore whether or not Advise succeeded.
  auto* events = new TFileDialogEvents(this);
  // Runs on every way out, an error included.
  auto restore = [&] {
    // Unadvise comes before the sink's own release. Windows are re-enabled before activation and
    // focus are given back, and dialog_ and handle_ are cleared so Dialog() and the handle read
    // null afterwards.
    if (advised) dialog_->Unadvise(cookie);
    events->Release();
    if (disabled) EnableTaskWindows(disabled);
    if (parent && IsWindow(parent)) SetActiveWindow(parent);
    if (focus && IsWindow(focus)) SetFocus(focus);
    dialog_->Release();
    dialog_ = nullptr;
    handle_ = nullptr;
  };
  try {
    TransferSettings();
    // OnExecute runs after the settings are copied, so a handler can adjust the dialog object
    // through Dialog() before it shows.
    if (OnExecute) OnExecute(this);
    disabled = DisableTaskWindows(parent);
    advised = SUCCEEDED(dialog_->Advise(events, &cookie));
    // A failed Show, the user's cancel included, gives false without collecting anything.
    result = SUCCEEDED(dialog_->Show(parent)) && CollectResults();
  } catch (...) {
    restore();
    // Rethrown only after restore has run.
    throw;
  }
  restore();
  return result;
}

// Results are collected so the handler sees FileName and Files, then Files is emptied again; the
// final results are collected after Show returns.
HRESULT TCustomFileDialog::HandleFileOk() {
  if (!CollectResults()) return S_FALSE;
  bool canClose = true;
  if (OnFileOkClick) OnFileOkClick(this, canClose);
  files_->RemoveAllLines();
  return canClose ? S_OK : S_FALSE;
}

HRESULT TCustomFileDialog::HandleFolderChange() {
  Releaser<IShellItem> folder;
  // While the dialog shows, FileName follows the folder's path or display name; the final FileName
  // comes from CollectResults.
  if (SUCCEEDED(dialog_->GetFolder(&folder.p))) FileName = ItemName(folder.p);
  if (OnFolderChange) OnFolderChange(this);
  return S_OK;
}

HRESULT TCustomFileDialog::HandleFolderChanging(IShellItem* item) {
  // The handler can set canChange to false, which comes back as S_FALSE.
  FileName = ItemName(item);
  bool canChange = true;
  if (OnFolderChanging) OnFolderChanging(this, canChange);
  return canChange ? S_OK : S_FALSE;
}

// Only records the item: the response is left as it came, and the save class sets it.
HRESULT TCustomFileDialog::HandleOverwrite(IShellItem* item, TFileDialogOverwriteResponse&) {
  FileName = ItemName(item);
  return S_OK;
}

HRESULT TCustomFileDialog::HandleShareViolation(IShellItem* item, TFileDialogShareViolationResponse& response) {
  FileName = ItemName(item);
  // The answer defaults to accept before the handler may change it.
  response = fsrAccept;
  if (OnShareViolation) OnShareViolation(this, response);
  return S_OK;
}

HRESULT TCustomFileDialog::HandleSelectionChange() {
  Releaser<IShellItem> item;
  // When there is no current selection, FileName keeps its previous value.
  if (SUCCEEDED(dialog_->GetCurrentSelection(&item.p))) FileName = ItemName(item.p);
  if (OnSelectionChange) OnSelectionChange(this);
  return S_OK;
}

HRESULT TCustomFileDialog::HandleTypeChange() {
  UINT index = 0;
  // On failure FileTypeIndex keeps the value the sink or an earlier change stored.
  if (SUCCEEDED(dialog_->GetFileTypeIndex(&index))) FileTypeIndex = index;
  if (OnTypeChange) OnTypeChange(this);
  return S_OK;
}

// ---------------------------------------------------------------- open and save

IFileDialog* TCustomFileOpenDialog::MakeDialogObject() {
  return MakeDialog<IFileOpenDialog>(CLSID_FileOpenDialog, IID_IFileOpenDialog);
}

bool TCustomFileOpenDialog::CollectResults() {
  // Without multi-select there is one result, taken through the base class.
  if (!(Options & FileDialogOption(fdoAllowMultiSelect))) return TCustomFileDialog::CollectResults();
  Releaser<IShellItemArray> items;
  // The cast holds because MakeDialogObject made an IFileOpenDialog.
  auto* open = static_cast<IFileOpenDialog*>(dialog_);
  return SUCCEEDED(open->GetResults(&items.p)) && CollectItemNames(items.p);
}

HRESULT TCustomFileOpenDialog::HandleSelectionChange() {
  // Files is filled with the whole selection first; the base step then sets FileName from the
  // current item, replacing the first path CollectItemNames put there.
  if (Options & FileDialogOption(fdoAllowMultiSelect)) {
    Releaser<IShellItemArray> items;
    if (SUCCEEDED(static_cast<IFileOpenDialog*>(dialog_)->GetSelectedItems(&items.p))) CollectItemNames(items.p);
  }
  return TCustomFileDialog::HandleSelectionChange();
}

IFileDialog* TCustomFileSaveDialog::MakeDialogObject() {
  return MakeDialog<IFileSaveDialog>(CLSID_FileSaveDialog, IID_IFileSaveDialog);
}

// The base records FileName; the answer defaults to accept and the handler may change it.
HRESULT TCustomFileSaveDialog::HandleOverwrite(IShellItem* item, TFileDialogOverwriteResponse& response) {
  TCustomFileDialog::HandleOverwrite(item, response);
  response = forAccept;
  if (OnOverwrite) OnOverwrite(this, response);
  return S_OK;
}

// ---------------------------------------------------------------- wrappers

TFileDialogWrapper::~TFileDialogWrapper() { delete fileDialog_; }

// Copies FileName and Files back to the open dialog: the wide list first, then its ANSI view into
// the class library's Files.
void TFileDialogWrapper::CopyResultsBack() {
  openDialog_->SetFileName(fileDialog_->FileName);
  TWcStringList* files = openDialog_->FetchDialogFiles();
  files->Assign(fileDialog_->Files());
  openDialog_->Files()->Assign(files->AnsiView());
}

void TFileDialogWrapper::CanClose(TObject*, bool& canClose) {
  // Results are copied back first, so the open dialog's handler sees the chosen files.
  CopyResultsBack();
  if (openDialog_->OnCanClose) openDialog_->OnCanClose(openDialog_, canClose);
}

void TFileDialogWrapper::FolderChange(TObject*) {
  openDialog_->SetFileName(fileDialog_->FileName);
  if (openDialog_->OnFolderChange) openDialog_->OnFolderChange(openDialog_);
}

void TFileDialogWrapper::SelectionChange(TObject*) {
  CopyResultsBack();
  if (openDialog_->OnSelectionChange) openDialog_->OnSelectionChange(openDialog_);
}

void TFileDialogWrapper::TypeChange(TObject*) {
  openDialog_->SetFilterIndex(static_cast<int>(fileDialog_->FileTypeIndex));
  if (openDialog_->OnTypeChange) openDialog_->OnTypeChange(openDialog_);
}

// fileDialog_ is made on the first run and reused afterwards.
bool TFileDialogWrapper::RunDialog(HWND parent) {
  if (!fileDialog_) fileDialog_ = CreateFileDialog();
  TWcOpenDialog& d = *openDialog_;
  fileDialog_->DefaultExtension = d.WideDefaultExt();
  fileDialog_->DefaultFolder = d.WideInitialDir();
  fileDialog_->FileName = d.WideFileName();
  fileDialog_->FileTypeIndex = static_cast<unsigned>(d.FilterIndex());
  fileDialog_->Title = d.WideTitle();
  // Handlers are installed only for events the open dialog handles, so the others still answer
  // E_NOTIMPL; the lambdas capture this, and the wrapper deletes fileDialog_ in its destructor.
  if (d.OnCanClose) fileDialog_->OnFileOkClick = [this](TObject* s, bool& c) { CanClose(s, c); };
  if (d.OnFolderChange) fileDialog_->OnFolderChange = [this](TObject* s) { FolderChange(s); };
  if (d.OnSelectionChange) fileDialog_->OnSelectionChange = [this](TObject* s) { SelectionChange(s); };
  if (d.OnTypeChange) fileDialog_->OnTypeChange = [this](TObject* s) { TypeChange(s); };
  FilterToFileTypes(d.WideFilter(), fileDialog_->FileTypes());

  // Open options without an entry here are dropped; ofExtensionDifferent maps to strict file
  // types.
  static const std::pair<TOpenOption, TFileDialogOption> kOptionMap[] = {
      {ofOverwritePrompt, fdoOverWritePrompt}, {ofNoChangeDir, fdoNoChangeDir},
      {ofNoValidate, fdoNoValidate},           {ofAllowMultiSelect, fdoAllowMultiSelect},
      {ofExtensionDifferent, fdoStrictFileTypes}, {ofPathMustExist, fdoPathMustExist},
      {ofFileMustExist, fdoFileMustExist},     {ofCreatePrompt, fdoCreatePrompt},
      {ofShareAware, fdoShareAware},           {ofNoReadOnlyReturn, fdoNoReadOnlyReturn},
      {ofNoTestFileCreate, fdoNoTestFileCreate}, {ofNoDereferenceLinks, fdoNoDereferenceLinks},
      {ofDontAddToRecent, fdoDontAddToRecent}, {ofForceShowHidden, fdoForceShowHidden}};
  // Only items with a file-system path can come back as file names.
  TFileDialogOptions options = FileDialogOption(fdoForceFileSystem);
  for (const auto& [from, to] : kOptionMap)
    if (d.Options() & OpenOption(from)) options |= FileDialogOption(to);
  // OptionsEx is tested as a mask by the option's ordinal; a hidden places bar becomes hidden
  // pinned places.
  if (d.OptionsEx() & (1u << ofExNoPlacesBar)) options |= FileDialogOption(fdoHidePinnedPlaces);
  fileDialog_->Options = options;

  // On failure or cancel the open dialog's file name and files are left unchanged.
  if (!fileDialog_->RunDialog(parent)) return false;
  CopyResultsBack();
  return true;
}

TCustomFileDialog* TFileOpenDialogWrapper::CreateFileDialog() {
  auto* dialog = new TFileOpenDialog(nullptr);
  // Execute runs as OnExecute, between TransferSettings and Show.
  dialog->OnExecute = [this](TObject* s) { Execute(s); };
  return dialog;
}

// Picture dialogs show the preview pane.
void TFileOpenDialogWrapper::Execute(TObject*) {
  // Matches that class name exactly, so any other class name leaves the options as they are.
  if (std::string(openDialog_->ClassName()) != "TOpenPictureDialog") return;
  FILEOPENDIALOGOPTIONS options = 0;
  IFileDialog* dialog = fileDialog_->Dialog();
  // The preview flag is ORed onto the options TransferSettings set, so the mapped options are
  // kept.
  if (dialog && SUCCEEDED(dialog->GetOptions(&options))) dialog->SetOptions(options | FOS_FORCEPREVIEWPANEON);
}

// The save dialog gets no OnExecute hook.
TCustomFileDialog* TFileSaveDialogWrapper::CreateFileDialog() { return new TFileSaveDialog(nullptr); }

// ---------------------------------------------------------------- streaming

void TFileTypeItem::Publish(TPublisher<TFileTypeItem>& p) {
  // These names are the form stream's property names.
  p.WStr("DisplayName", &TFileTypeItem::DisplayName);
  p.WStr("FileMask", &TFileTypeItem::FileMask);
}

void TFavoriteLinkItem::Publish(TPublisher<TFavoriteLinkItem>& p) { p.WStr("Location", &TFavoriteLinkItem::Location); }

namespace {

// What both dialog components publish.
template <class T>
void PublishFileDialog(TPublisher<T>& p) {
  // The names are what form streams store, so renaming one stops existing streams from reading it.
  p.WStr("ClientGuid", &T::ClientGuid);
  p.WStr("DefaultExtension", &T::DefaultExtension);
  p.WStr("DefaultFolder", &T::DefaultFolder);
  p.Object("FavoriteLinks", &T::FavoriteLinks, &T::SetFavoriteLinks);
  p.WStr("FileName", &T::FileName);
  p.WStr("FileNameLabel", &T::FileNameLabel);
  p.Object("FileTypes", &T::FileTypes, &T::SetFileTypes);
  p.Ord("FileTypeIndex", TypeInfoCardinal(), &T::FileTypeIndex).Default(1);
  p.WStr("OkButtonLabel", &T::OkButtonLabel);
  p.Set("Options", SetTypeInfo("TFileDialogOptions", TypeInfoOf<TFileDialogOption>()), &T::Options).Default(0);
  p.WStr("Title", &T::Title);
  p.Event("OnExecute", &T::OnExecute);
  // The last argument names the event's type for the streaming system.
  p.Event("OnFileOkClick", &T::OnFileOkClick, nullptr, "TFileDialogCloseEvent");
  p.Event("OnFolderChange", &T::OnFolderChange);
  p.Event("OnFolderChanging", &T::OnFolderChanging, nullptr, "TFileDialogFolderChangingEvent");
  p.Event("OnSelectionChange", &T::OnSelectionChange);
  p.Event("OnShareViolation", &T::OnShareViolation, nullptr, "TFileDialogShareViolationEvent");
  p.Event("OnTypeChange", &T::OnTypeChange);
}

struct Registration {
  // Both components are registered during static initialisation of this file.
  Registration() { RegisterClasses({&TFileOpenDialog::ClassInfo(), &TFileSaveDialog::ClassInfo()}); }
} registration;

}  // namespace

void TFileOpenDialog::Publish(TPublisher<TFileOpenDialog>& p) { PublishFileDialog(p); }

void TFileSaveDialog::Publish(TPublisher<TFileSaveDialog>& p) {
  PublishFileDialog(p);
  // Only the save component publishes OnOverwrite, matching the overwrite answer only it gives.
  p.Event("OnOverwrite", &TFileSaveDialog::OnOverwrite, nullptr, "TFileDialogOverwriteEvent");
}
