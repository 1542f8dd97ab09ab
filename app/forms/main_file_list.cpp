// The main window's file list: rows added from the open dialog or by
// dropping files from the shell, removed with Remove files and Remove all.
// A row shows its job's wide names and owns the job.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <vector>

#include "MyWideStrings.h"
#include "WcFiles.h"
#include "WcSysUtils.h"
#include "WcSystem.h"
#include "forms/Main_form.h"
#include "forms/message_box.h"
#include "job/MyAudioFile.h"

using namespace classlib;

namespace {
constexpr char kAudioFilter[] = "Audio files|*.m4a; *.m4b; *.mp4; *.aac; *.3gp";
constexpr char kRemoveAllQuestion[] = "Are you sure to remove all items from the list?";

// Audio files by extension; a folder named like one is not a file.
bool IsDroppableAudioFile(const std::wstring& path) {
  static const std::array<std::wstring, 5> kExtensions{L".M4A", L".M4B", L".AAC", L".3GP", L".MP4"};
  const std::wstring ext = WideUpperCase(WideExtPart(path));
  if (std::find(kExtensions.begin(), kExtensions.end(), ext) == kExtensions.end()) return false;
  return !WideFolderExists(path);
}
}  // namespace

void TMain_form::AddAudioFile(const std::wstring& path) {
  auto* job = new TMyAudioFile(path);
  lvAudiofiles->AddRow({job->FileName, StringToWide(job->Status), StringToWide(job->FileType), job->SourcePath}, job);
  run_.SetCurrentJob(job);
}

TMyAudioFile* TMain_form::RowJob(int row) {
  return static_cast<TMyAudioFile*>(lvAudiofiles->Items()->Item(row)->Data());
}

// The player and the conversion run let go of the row's job before it goes.
void TMain_form::RemoveRow(int row) {
  TMyAudioFile* job = RowJob(row);
  if (job == playingJob_) StopExecute(this);
  if (job == run_.CurrentJob()) run_.SetCurrentJob(nullptr);
  lvAudiofiles->Items()->Item(row)->Delete();
  delete job;
}

// Rows whose jobs a running conversion uses are not to be touched, and the
// list does not change under it.
void TMain_form::Add_filesExecute(TObject*) {
  if (run_.Running()) return;
  WcOpenDialog1->SetFilter(StringToWide(kAudioFilter));
  if (!WcOpenDialog1->RunDialog()) return;
  TWcStringList* files = WcOpenDialog1->FetchDialogFiles();
  for (int i = 0; i < files->LineCount(); ++i)
    if (!files->LineAt(i).empty()) AddAudioFile(files->LineAt(i));
}

void TMain_form::Remove_filesExecute(TObject*) {
  if (run_.Running()) return;
  for (int i = lvAudiofiles->Items()->Count() - 1; i >= 0; --i)
    if (lvAudiofiles->Items()->Item(i)->Selected()) RemoveRow(i);
}

void TMain_form::Remove_allExecute(TObject*) {
  if (run_.Running() || lvAudiofiles->Items()->Count() == 0) return;
  if (ShowMessageBox(Handle(), kRemoveAllQuestion, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
  for (int i = lvAudiofiles->Items()->Count() - 1; i >= 0; --i) RemoveRow(i);
}

// Each dropped name is asked for its length first, so no path is cut.
void TMain_form::WMDropFiles(TMessage& message) {
  auto drop = reinterpret_cast<HDROP>(message.WParam);
  if (!run_.Running()) {
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
      path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
      if (!path.empty() && (path.back() == L' ' || path.back() == L'.')) {
        // Windows drops a trailing blank or dot from every name it opens.
        const std::wstring why = L"Not added: " + WideNamePart(path) +
                                 L" ends in a space or a dot, which no Windows program can open";
        AddLogLine(why + L" (" + path + L")");
        SetStatusText(why);
      } else if (IsDroppableAudioFile(path)) {
        AddAudioFile(path);
      }
    }
  }
  DragFinish(drop);
  message.Result = 0;
}

void TMain_form::Dispatch(TMessage& message) {
  if (message.Msg == WM_DROPFILES) {
    WMDropFiles(message);
    return;
  }
  TForm::Dispatch(message);
}
