// Components over the platform's item-based file dialogs (IFileOpenDialog,
// IFileSaveDialog): settings in, wide paths out, events through a sink; and
// the wrappers that run a TWcOpenDialog's settings through them.
#pragma once
#include <windows.h>
#include <shobjidl.h>

#include <cstdint>
#include <string>

#include "WcWideStrings.h"
#include "classlib/base/collection.h"
#include "classlib/base/component.h"
#include "classlib/base/typinfo.h"

class TWcOpenDialog;

enum TFileDialogOption {
  fdoOverWritePrompt, fdoStrictFileTypes, fdoNoChangeDir, fdoPickFolders, fdoForceFileSystem, fdoAllNonStorageItems,
  fdoNoValidate, fdoAllowMultiSelect, fdoPathMustExist, fdoFileMustExist, fdoCreatePrompt, fdoShareAware,
  fdoNoReadOnlyReturn, fdoNoTestFileCreate, fdoHideMRUPlaces, fdoHidePinnedPlaces, fdoNoDereferenceLinks,
  fdoDontAddToRecent, fdoForceShowHidden, fdoDefaultNoMiniMode, fdoForcePreviewPaneOn
};
ENUM_TYPE_INFO(TFileDialogOption, fdoOverWritePrompt, fdoStrictFileTypes, fdoNoChangeDir, fdoPickFolders,
               fdoForceFileSystem, fdoAllNonStorageItems, fdoNoValidate, fdoAllowMultiSelect, fdoPathMustExist,
               fdoFileMustExist, fdoCreatePrompt, fdoShareAware, fdoNoReadOnlyReturn, fdoNoTestFileCreate,
               fdoHideMRUPlaces, fdoHidePinnedPlaces, fdoNoDereferenceLinks, fdoDontAddToRecent, fdoForceShowHidden,
               fdoDefaultNoMiniMode, fdoForcePreviewPaneOn)
using TFileDialogOptions = uint32_t;
constexpr TFileDialogOptions FileDialogOption(TFileDialogOption o) { return TFileDialogOptions(1) << o; }
// The platform flags of a set of options.
DWORD FileDialogFlags(TFileDialogOptions options);

enum TFileDialogOverwriteResponse { forDefault, forAccept, forRefuse };
enum TFileDialogShareViolationResponse { fsrDefault, fsrAccept, fsrRefuse };

class TFileTypeItem : public classlib::TCollectionItem {
  DECLARE_CLASS(TFileTypeItem, classlib::TCollectionItem)
 public:
  explicit TFileTypeItem(classlib::TCollection* collection) : TCollectionItem(collection) {}
  ~TFileTypeItem() override;
  std::wstring DisplayName;
  std::wstring FileMask;
  std::string GetDisplayName() override;
  // Copies of both texts in task memory, for the filter-spec array.
  COMDLG_FILTERSPEC Spec();
  static void Publish(classlib::TPublisher<TFileTypeItem>& p);

 private:
  void FreeCopies();
  wchar_t* nameCopy_ = nullptr;
  wchar_t* maskCopy_ = nullptr;
};

class TFileTypeItems : public classlib::TCollection {
  DECLARE_CLASS(TFileTypeItems, classlib::TCollection)
 public:
  TFileTypeItems() : TCollection(TFileTypeItem::ClassInfo()) {}
  TFileTypeItem* Add() { return static_cast<TFileTypeItem*>(TCollection::Add()); }
  TFileTypeItem* Item(int i) const { return static_cast<TFileTypeItem*>(Items(i)); }
  // One name/spec pair per item, in order.
  std::vector<COMDLG_FILTERSPEC> FilterSpecArray();
};

class TFavoriteLinkItem : public classlib::TCollectionItem {
  DECLARE_CLASS(TFavoriteLinkItem, classlib::TCollectionItem)
 public:
  explicit TFavoriteLinkItem(classlib::TCollection* collection) : TCollectionItem(collection) {}
  std::wstring Location;
  std::string GetDisplayName() override;
  static void Publish(classlib::TPublisher<TFavoriteLinkItem>& p);
};

class TFavoriteLinkItems : public classlib::TCollection {
  DECLARE_CLASS(TFavoriteLinkItems, classlib::TCollection)
 public:
  TFavoriteLinkItems() : TCollection(TFavoriteLinkItem::ClassInfo()) {}
  TFavoriteLinkItem* Add() { return static_cast<TFavoriteLinkItem*>(TCollection::Add()); }
  TFavoriteLinkItem* Item(int i) const { return static_cast<TFavoriteLinkItem*>(Items(i)); }
};

class TCustomFileDialog : public classlib::TComponent {
  DECLARE_CLASS(TCustomFileDialog, classlib::TComponent)
 public:
  using TCanEvent = classlib::TMethodEvent<void(classlib::TObject* sender, bool& can)>;
  using TShareViolationEvent =
      classlib::TMethodEvent<void(classlib::TObject* sender, TFileDialogShareViolationResponse& response)>;

  explicit TCustomFileDialog(classlib::TComponent* owner);
  ~TCustomFileDialog() override;

  std::wstring ClientGuid;
  std::wstring DefaultExtension;
  std::wstring DefaultFolder;
  std::wstring FileName;
  std::wstring FileNameLabel;
  unsigned FileTypeIndex = 1;
  std::wstring OkButtonLabel;
  TFileDialogOptions Options = 0;
  std::wstring Title;
  TFavoriteLinkItems* FavoriteLinks() const { return favoriteLinks_; }
  TFileTypeItems* FileTypes() const { return fileTypes_; }
  void SetFavoriteLinks(TFavoriteLinkItems* links) { favoriteLinks_->Assign(links); }
  void SetFileTypes(TFileTypeItems* types) { fileTypes_->Assign(types); }
  // The chosen paths (filled when the dialog closes with OK).
  TWcStringList* Files() const { return files_; }
  IFileDialog* Dialog() const { return dialog_; }
  HWND Handle() const { return handle_; }

  classlib::TNotifyEvent OnExecute;
  TCanEvent OnFileOkClick;
  classlib::TNotifyEvent OnFolderChange;
  TCanEvent OnFolderChanging;
  classlib::TNotifyEvent OnSelectionChange;
  TShareViolationEvent OnShareViolation;
  classlib::TNotifyEvent OnTypeChange;

  // Shows the dialog modally over the application window or a parent;
  // true when the user confirmed and the results were read.
  bool RunDialog();
  virtual bool RunDialog(HWND parent);

  // Event steps, called by the sink; each answers a platform result code.
  virtual HRESULT HandleFileOk();
  virtual HRESULT HandleFolderChange();
  virtual HRESULT HandleFolderChanging(IShellItem* item);
  virtual HRESULT HandleOverwrite(IShellItem* item, TFileDialogOverwriteResponse& response);
  virtual HRESULT HandleShareViolation(IShellItem* item, TFileDialogShareViolationResponse& response);
  virtual HRESULT HandleSelectionChange();
  virtual HRESULT HandleTypeChange();
  void SetHandle(HWND window) { handle_ = window; }

  // An item's file-system path; false (and no text) when it has none.
  static bool ItemPath(IShellItem* item, std::wstring& path);

 protected:
  virtual IFileDialog* MakeDialogObject() = 0;
  virtual bool CollectResults();
  // Replaces Files by the paths of the items (items without one are
  // skipped); FileName becomes the first.
  bool CollectItemNames(IShellItemArray* items);
  // The name of an item as FileName shows it during events.
  static std::wstring ItemName(IShellItem* item);

  IFileDialog* dialog_ = nullptr;

 private:
  void TransferSettings();
  TFavoriteLinkItems* favoriteLinks_;
  TFileTypeItems* fileTypes_;
  TWcStringList* files_;
  HWND handle_ = nullptr;
};

class TCustomFileOpenDialog : public TCustomFileDialog {
  DECLARE_CLASS(TCustomFileOpenDialog, TCustomFileDialog)
 public:
  using TCustomFileDialog::TCustomFileDialog;
  HRESULT HandleSelectionChange() override;

 protected:
  IFileDialog* MakeDialogObject() override;
  bool CollectResults() override;
};

class TFileOpenDialog : public TCustomFileOpenDialog {
  DECLARE_CLASS(TFileOpenDialog, TCustomFileOpenDialog)
 public:
  using TCustomFileOpenDialog::TCustomFileOpenDialog;
  static void Publish(classlib::TPublisher<TFileOpenDialog>& p);
};

class TCustomFileSaveDialog : public TCustomFileDialog {
  DECLARE_CLASS(TCustomFileSaveDialog, TCustomFileDialog)
 public:
  using TOverwriteEvent =
      classlib::TMethodEvent<void(classlib::TObject* sender, TFileDialogOverwriteResponse& response)>;
  using TCustomFileDialog::TCustomFileDialog;
  TOverwriteEvent OnOverwrite;
  HRESULT HandleOverwrite(IShellItem* item, TFileDialogOverwriteResponse& response) override;

 protected:
  IFileDialog* MakeDialogObject() override;
};

class TFileSaveDialog : public TCustomFileSaveDialog {
  DECLARE_CLASS(TFileSaveDialog, TCustomFileSaveDialog)
 public:
  using TCustomFileSaveDialog::TCustomFileSaveDialog;
  static void Publish(classlib::TPublisher<TFileSaveDialog>& p);
};

// The events sink a dialog advises (one reference, the caller's): each
// notification whose event the component leaves unassigned answers
// E_NOTIMPL, so the platform keeps its own behaviour.
IFileDialogEvents* MakeFileDialogEvents(TCustomFileDialog* dialog);

// Carries a TWcOpenDialog's settings into an item-based dialog and its
// results back.
class TFileDialogWrapper {
 public:
  explicit TFileDialogWrapper(TWcOpenDialog* dialog) : openDialog_(dialog) {}
  virtual ~TFileDialogWrapper();
  TFileDialogWrapper(const TFileDialogWrapper&) = delete;
  TFileDialogWrapper& operator=(const TFileDialogWrapper&) = delete;
  bool RunDialog(HWND parent);
  TCustomFileDialog* FileDialog() const { return fileDialog_; }

 protected:
  virtual TCustomFileDialog* CreateFileDialog() = 0;
  TWcOpenDialog* openDialog_;
  TCustomFileDialog* fileDialog_ = nullptr;

 private:
  void CanClose(classlib::TObject* sender, bool& canClose);
  void FolderChange(classlib::TObject* sender);
  void SelectionChange(classlib::TObject* sender);
  void TypeChange(classlib::TObject* sender);
  void CopyResultsBack();
};

class TFileOpenDialogWrapper : public TFileDialogWrapper {
 public:
  using TFileDialogWrapper::TFileDialogWrapper;

 protected:
  TCustomFileDialog* CreateFileDialog() override;

 private:
  void Execute(classlib::TObject* sender);
};

class TFileSaveDialogWrapper : public TFileDialogWrapper {
 public:
  using TFileDialogWrapper::TFileDialogWrapper;

 protected:
  TCustomFileDialog* CreateFileDialog() override;
};

// Splits "description|mask|description|mask..." into file types; a trailing
// description without its mask is dropped.
void FilterToFileTypes(const std::wstring& filter, TFileTypeItems* types);
