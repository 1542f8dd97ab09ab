// Common dialogs: the open and save file dialogs over the 8-bit platform
// functions, run through a dialog function a subclass may replace.
#pragma once
#include <windows.h>
#include <commdlg.h>

#include <string>
#include <vector>

#include "gui_base.h"
#include "messages.h"

namespace classlib {

// TOpenDialog options (bit numbers of TOpenOptions).
enum TOpenOption {
  ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate, ofAllowMultiSelect,
  ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt, ofShareAware, ofNoReadOnlyReturn,
  ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames, ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify,
  ofEnableSizing, ofDontAddToRecent, ofForceShowHidden
};
using TOpenOptions = uint32_t;
constexpr TOpenOptions OpenOption(TOpenOption o) { return TOpenOptions(1) << o; }
enum TOpenOptionEx { ofExNoPlacesBar };
using TOpenOptionsEx = uint32_t;

// The dialog function: GetOpenFileNameA, GetSaveFileNameA or a replacement.
// The record is the platform's 88-byte one (with FlagsEx).
using TDialogFunc = BOOL(WINAPI*)(OPENFILENAMEA* record);

class TCommonDialog : public TComponent {
 public:
  explicit TCommonDialog(TComponent* owner);
  ~TCommonDialog() override;
  virtual bool Execute() = 0;
  HWND Handle() const { return handle_; }
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool v) { ctl3D_ = v; }
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int v) { helpContext_ = v; }
  const char* Template() const { return template_; }
  void SetTemplate(const char* resourceName) { template_ = resourceName; }

  TNotifyEvent OnShow;
  TNotifyEvent OnClose;

  // Runs a dialog function modally: other task windows disabled, the focus
  // saved and restored, the application window hooked meanwhile.
  virtual bool TaskModalDialog(TDialogFunc func, OPENFILENAMEA& record);

 protected:
  virtual void DoShow();
  virtual void DoClose();
  virtual bool MessageHook(TMessage& message);
  // The dialog window's messages, once it is subclassed.
  virtual void WndProc(TMessage& message);
  void MainWndProc(TMessage& message);
  HWND handle_ = nullptr;
  HWND hookWindow_ = nullptr;
  bool ctl3D_ = true;
  int helpContext_ = 0;
  const char* template_ = nullptr;
  friend UINT_PTR CALLBACK ExplorerHook(HWND, UINT, WPARAM, LPARAM);
  DECLARE_CLASS(TCommonDialog, TComponent)
 public:
  static void Publish(TPublisher<TCommonDialog>& p);
};

using TCanCloseEvent = TMethodEvent<void(TObject* sender, bool& canClose)>;
using TIncludeItemEvent = TMethodEvent<void(const OFNOTIFYEXA& notify, bool& include)>;

class TOpenDialog : public TCommonDialog {
 public:
  explicit TOpenDialog(TComponent* owner);
  ~TOpenDialog() override;

  bool Execute() override;
  TOpenOptions Options() const { return options_; }
  void SetOptions(TOpenOptions v) { options_ = v; }
  TOpenOptionsEx OptionsEx() const { return optionsEx_; }
  void SetOptionsEx(TOpenOptionsEx v) { optionsEx_ = v; }
  TStrings* Files() const { return files_; }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& v) { fileName_ = v; }
  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& v) { filter_ = v; }
  int FilterIndex() const { return filterIndex_; }
  void SetFilterIndex(int v) { filterIndex_ = v; }
  const std::string& InitialDir() const { return initialDir_; }
  void SetInitialDir(const std::string& v) { initialDir_ = v; }
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& v) { title_ = v; }
  const std::string& DefaultExt() const { return defaultExt_; }
  void SetDefaultExt(const std::string& v) { defaultExt_ = v; }

  TCanCloseEvent OnCanClose;
  TNotifyEvent OnFolderChange;
  TNotifyEvent OnSelectionChange;
  TNotifyEvent OnTypeChange;
  TIncludeItemEvent OnIncludeItem;

  // Builds the record and runs func with it; fills FileName, Files and
  // FilterIndex when it returns true.
  virtual bool DoExecute(TDialogFunc func);
  // The record's file buffer split into Files (and FileName).
  void GetFileNames(const OPENFILENAMEA& record);

 protected:
  virtual bool DoCanClose();
  virtual void DoFolderChange();
  virtual void DoSelectionChange();
  virtual void DoTypeChange();
  virtual void DoIncludeItem(const OFNOTIFYEXA& notify, bool& include);
  void WndProc(TMessage& message) override;

  TOpenOptions options_ = OpenOption(ofHideReadOnly) | OpenOption(ofEnableSizing);
  TOpenOptionsEx optionsEx_ = 0;
  TStrings* files_;
  std::string fileName_;
  std::string filter_;
  int filterIndex_ = 1;
  std::string initialDir_;
  std::string title_;
  std::string defaultExt_;
  DECLARE_CLASS(TOpenDialog, TCommonDialog)
 public:
  static void Publish(TPublisher<TOpenDialog>& p);
};

class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}
  bool Execute() override;
  DECLARE_CLASS(TSaveDialog, TOpenDialog)
};

// The chosen files in a dialog's file buffer (at most limit characters):
// with multi-select a folder and names (names that are absolute stay as
// they are), else one path; at least one entry, empty when nothing came.
template <class Char>
std::vector<std::basic_string<Char>> ChosenFiles(const Char* buffer, size_t limit, bool multi, Char separator) {
  using Text = std::basic_string<Char>;
  std::vector<Text> parts;
  for (size_t i = 0; buffer && i < limit && buffer[i];) {
    Text part;
    while (i < limit && buffer[i] && buffer[i] != separator) part += buffer[i++];
    parts.push_back(part);
    if (i < limit && buffer[i] == separator) ++i;
    if (!multi) break;
  }
  if (!multi || parts.size() <= 1) return {parts.empty() ? Text() : parts.front()};
  Text folder = parts.front();
  if (!folder.empty() && folder.back() != Char('\\')) folder += Char('\\');
  std::vector<Text> files;
  for (size_t k = 1; k < parts.size(); ++k) {
    const Text& name = parts[k];
    const bool absolute = (!name.empty() && name[0] == Char('\\')) ||
                          (name.size() > 2 && name[1] == Char(':') && name[2] == Char('\\'));
    files.push_back(absolute ? name : folder + name);
  }
  return files;
}

// Whether the dialog runs as an old-style one (no explorer controls).
bool NewStyleControls();
// When set, a dialog without an initial folder starts in the current one.
extern bool ForceCurrentDirectory;

}  // namespace classlib
