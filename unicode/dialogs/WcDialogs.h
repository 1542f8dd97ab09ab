// TWcOpenDialog: the class library's open dialog with wide file names. On
// the Unicode platform it shows the item-based dialog (Windows 6 and later)
// or the classic GetOpenFileNameW one; elsewhere the inherited 8-bit one.
#pragma once
#include <windows.h>
#include <commdlg.h>

#include <string>

#include "WcWideStrings.h"
#include "classlib/gui/dialogs.h"

// When false, the classic dialog is shown even where the item-based one
// exists.
extern bool UseLatestCommonDialogs;

using TWcIncludeItemEvent = classlib::TMethodEvent<void(const OFNOTIFYEXW& notify, bool& include)>;

class TWcOpenDialog : public classlib::TOpenDialog {
  DECLARE_CLASS(TWcOpenDialog, classlib::TOpenDialog)
 public:
  explicit TWcOpenDialog(classlib::TComponent* owner);
  ~TWcOpenDialog() override;

  using classlib::TOpenDialog::SetDefaultExt;
  using classlib::TOpenDialog::SetFileName;
  using classlib::TOpenDialog::SetFilter;
  using classlib::TOpenDialog::SetInitialDir;
  using classlib::TOpenDialog::SetTitle;

  // The wide values, kept beside the 8-bit ones.
  std::wstring WideDefaultExt();
  void SetDefaultExt(const std::wstring& v);
  // While the dialog is open, the path it shows at the moment.
  std::wstring WideFileName();
  void SetFileName(const std::wstring& v);
  std::wstring WideFilter();
  void SetFilter(const std::wstring& v) { PutDialogFilter(v); }
  void PutDialogFilter(const std::wstring& v);
  std::wstring WideInitialDir();
  // One trailing "\" goes unless it follows ":" (C:\ stays).
  void SetInitialDir(const std::wstring& v);
  std::wstring WideTitle();
  void SetTitle(const std::wstring& v);

  // The chosen files, full wide paths, in the dialog's order.
  TWcStringList* FetchDialogFiles();

  TWcIncludeItemEvent OnIncludeItemW;

  void DefineProperties(classlib::TFiler* filer) override;
  static void Publish(classlib::TPublisher<TWcOpenDialog>& p);

  bool Execute() override { return RunDialog(); }
  bool RunDialog();
  // Shows the dialog with a wide open (or save) function.
  bool RunWideDialog(BOOL(WINAPI* open)(OPENFILENAMEW*), HWND parent);
  // The file buffer of a confirmed record split into the chosen files.
  void ReadResultRecord(const OPENFILENAMEW& record);

 protected:
  void DoIncludeItem(const OFNOTIFYEXA& notify, bool& include) override;
  // Answers true unless the wide dialog's own closing check (below) asks.
  bool DoCanClose() override;
  // The wide dialog's closing check: OnCanClose sees the files the dialog
  // is about to return.
  void WndProc(classlib::TMessage& message) override;

 private:
  friend BOOL WINAPI CaptureRecord(OPENFILENAMEA* record);
  bool RunClassicDialog(BOOL(WINAPI* open)(OPENFILENAMEW*), HWND parent);

  std::wstring defaultExt_, fileName_, filter_, initialDir_, title_;
  TWcStringList* dialogFiles_;
  OPENFILENAMEA record_{};
  bool captured_ = false;
  bool allowCanClose_ = false;
};
