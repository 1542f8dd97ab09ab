// The main window's file list: rows added from the open dialog or by
// dropping files from the shell, removed with Remove files and Remove all.
// A row shows its job's wide names and owns the job.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "MyWideStrings.h"
#include "WcFiles.h"
#include "WcSysUtils.h"
#include "WcSystem.h"
#include "classlib/base/updating.h"
#include "forms/Main_form.h"
#include "forms/message_box.h"
#include "job/MyAudioFile.h"

using namespace classlib;

namespace {
constexpr char kAudioFilter[] = "Audio files|*.m4a; *.m4b; *.mp4; *.aac; *.3gp";
constexpr char kRemoveAllQuestion[] = "Are you sure to remove all items from the list?";
// The main window's timer while files wait to become rows: a timer's turn
// comes only once input and painting are done, so the window stays usable.
constexpr UINT_PTR kAddPendingFilesTimer = 0x4144;
// Longest stretch spent adding rows before the window answers again.
constexpr DWORD kAddSliceMs = 50;
// Most files a dropped folder adds.
constexpr size_t kMaxFolderFiles = 100000;

// Audio files by extension (a folder named like one is skipped when its
// row would be added).
bool HasAudioExtension(const std::wstring& path) {
  static const std::array<std::wstring, 5> kExtensions{L".M4A", L".M4B", L".AAC", L".3GP", L".MP4"};
  const std::wstring ext = WideUpperCase(WideExtPart(path));
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

// The audio files in a dropped folder and the folders inside it, each
// folder's files by name before its subfolders; at most `limit` of them.
void CollectAudioFiles(const std::wstring& folder, int depth, size_t limit, std::vector<std::wstring>& found) {
  constexpr int kMaxDepth = 8;
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> files, folders;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      folders.push_back(folder + L"\\" + name);
    else if (HasAudioExtension(name))
      files.push_back(folder + L"\\" + name);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  // The list's own order: "2 song" before "10 song".
  auto byName = [](const std::wstring& a, const std::wstring& b) { return TkmListView::NaturalCompare(a, b) < 0; };
  std::sort(files.begin(), files.end(), byName);
  std::sort(folders.begin(), folders.end(), byName);
  for (std::wstring& file : files) {
    if (found.size() >= limit) return;
    found.push_back(std::move(file));
  }
  if (depth < kMaxDepth)
    for (const std::wstring& sub : folders) CollectAudioFiles(sub, depth + 1, limit, found);
}

// How many bytes from `block` on may be read: the global block's size, or
// for a drop handed over as plain memory, the rest of its committed region.
SIZE_T ReadableSize(HDROP drop, const char* block) {
  if (const SIZE_T size = GlobalSize(drop)) return size;
  MEMORY_BASIC_INFORMATION region{};
  if (!block || !VirtualQuery(block, &region, sizeof region) || region.State != MEM_COMMIT ||
      !(region.Protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE)))
    return 0;
  return static_cast<const char*>(region.BaseAddress) + region.RegionSize - block;
}

// The names of a drop in one pass over its block (asking for them one index
// at a time walks the block from its start for each), never past the block's
// end; a block that cannot be read is asked name by name.
std::vector<std::wstring> DroppedPaths(HDROP drop) {
  std::vector<std::wstring> paths;
  const auto* block = static_cast<const char*>(GlobalLock(drop));
  const SIZE_T size = ReadableSize(drop, block);
  if (block && size >= sizeof(DROPFILES)) {
    const auto* header = reinterpret_cast<const DROPFILES*>(block);
    if (header->fWide && header->pFiles >= sizeof(DROPFILES) && header->pFiles < size) {
      const auto* at = reinterpret_cast<const wchar_t*>(block + header->pFiles);
      const auto* end = reinterpret_cast<const wchar_t*>(block + header->pFiles + (size - header->pFiles) / 2 * 2);
      while (at < end && *at) {
        const wchar_t* stop = std::find(at, end, L'\0');
        paths.emplace_back(at, stop);
        at = stop + 1;
      }
      GlobalUnlock(drop);
      return paths;
    }
  }
  if (block) GlobalUnlock(drop);
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
    paths.push_back(std::move(path));
  }
  return paths;
}
}  // namespace

void TMain_form::AddAudioFile(const std::wstring& path) {
  auto* job = new TMyAudioFile(path);
  lvAudiofiles->AddRow({job->FileName, StringToWide(job->Status), StringToWide(job->FileType), job->SourcePath}, job);
  // During a run the current job is the one converting.
  if (!run_.Running()) run_.SetCurrentJob(job);
}

void TMain_form::QueueAudioFiles(std::vector<std::wstring> paths) {
  pendingFiles_.insert(pendingFiles_.end(), std::make_move_iterator(paths.begin()),
                       std::make_move_iterator(paths.end()));
  AddPendingFiles();
}

// One slice of rows; the rest follows on the timer.
// Rows added while a run converts join it: the run goes on to them.
void TMain_form::AddPendingFiles() {
  if (pendingFiles_.empty()) {
    StopAddingLater();
    return;
  }
  const DWORD start = GetTickCount();
  int added = 0;
  WhileUpdating(*lvAudiofiles->Items(), [&] {
    do {
      const std::wstring path = std::move(pendingFiles_.front());
      pendingFiles_.pop_front();
      if (!WideFolderExists(path)) {
        AddAudioFile(path);
        ++added;
      }
    } while (!pendingFiles_.empty() && GetTickCount() - start < kAddSliceMs);
  });
  if (added && run_.Running()) run_.RowsAdded(*this, added);
  if (pendingFiles_.empty()) StopAddingLater();
  else ContinueAddingLater();
}

void TMain_form::ContinueAddingLater() {
  if (pendingFiles_.empty() || addTimerSet_ || !HandleAllocated()) return;
  addTimerSet_ = SetTimer(Handle(), kAddPendingFilesTimer, USER_TIMER_MINIMUM, nullptr) != 0;
}

void TMain_form::StopAddingLater() {
  if (addTimerSet_ && HandleAllocated()) KillTimer(Handle(), kAddPendingFilesTimer);
  addTimerSet_ = false;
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
  std::vector<std::wstring> paths;
  for (int i = 0; i < files->LineCount(); ++i)
    if (!files->LineAt(i).empty()) paths.push_back(files->LineAt(i));
  QueueAudioFiles(std::move(paths));
}

void TMain_form::Remove_filesExecute(TObject*) {
  if (run_.Running()) return;
  WhileUpdating(*lvAudiofiles->Items(), [&] {
    for (int i = lvAudiofiles->Items()->Count() - 1; i >= 0; --i)
      if (lvAudiofiles->Items()->Item(i)->Selected()) RemoveRow(i);
  });
}

// Files still waiting to become rows go too.
void TMain_form::Remove_allExecute(TObject*) {
  if (run_.Running() || lvAudiofiles->Items()->Count() == 0) return;
  if (ShowMessageBox(Handle(), kRemoveAllQuestion, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
  pendingFiles_.clear();
  WhileUpdating(*lvAudiofiles->Items(), [&] {
    for (int i = lvAudiofiles->Items()->Count() - 1; i >= 0; --i) RemoveRow(i);
  });
}

// Dropped names are taken whole, however long. A drop during a run adds
// its rows at once, and the run converts them after the others.
void TMain_form::WMDropFiles(TMessage& message) {
  auto drop = reinterpret_cast<HDROP>(message.WParam);
  std::vector<std::wstring> paths;
  for (std::wstring& path : DroppedPaths(drop)) {
    if (!path.empty() && (path.back() == L' ' || path.back() == L'.')) {
      // Windows drops a trailing blank or dot from every name it opens.
      const std::wstring why = L"Not added: " + WideNamePart(path) +
                               L" ends in a space or a dot, which no Windows program can open";
      AddLogLine(why + L" (" + path + L")");
      SetStatusText(why);
    } else if (WideFolderExists(path)) {
      // An album folder: the audio files inside it.
      std::vector<std::wstring> found;
      CollectAudioFiles(path, 0, kMaxFolderFiles, found);
      SetStatusText(found.empty() ? L"No audio files in " + path
                                  : std::to_wstring(found.size()) + (found.size() == 1 ? L" audio file" : L" audio files") +
                                        L" found in " + path);
      paths.insert(paths.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    } else if (HasAudioExtension(path)) {
      paths.push_back(std::move(path));
    }
  }
  DragFinish(drop);
  message.Result = 0;
  QueueAudioFiles(std::move(paths));
}

void TMain_form::Dispatch(TMessage& message) {
  if (message.Msg == WM_DROPFILES) {
    WMDropFiles(message);
    return;
  }
  if (message.Msg == WM_TIMER && message.WParam == kAddPendingFilesTimer) {
    AddPendingFiles();
    return;
  }
  TForm::Dispatch(message);
}
