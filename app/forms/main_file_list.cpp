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
// Longest stretch spent looking at dropped names and adding rows before
// the window answers again.
constexpr DWORD kAddSliceMs = 50;
// Most names of one drop looked at. Each row costs about 2.7 KB of this
// 32-bit process's 2 GB, so a limit keeps a drop of a whole disk's files
// from running the program out of memory.
constexpr size_t kMaxDropNames = 100000;

// Audio files by extension.
bool HasAudioExtension(const std::wstring& path) {
  static const std::array<std::wstring, 5> kExtensions{L".M4A", L".M4B", L".AAC", L".3GP", L".MP4"};
  const std::wstring ext = WideUpperCase(WideExtPart(path));
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

// A dropped name that is a folder: spelled as one (a drive root, a trailing
// backslash) or found to be one.
bool IsFolder(const std::wstring& path) {
  if (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) return true;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A path as the list tells rows apart: without case (dropped and chosen
// paths are full paths).
std::wstring ListKey(std::wstring path) {
  if (!path.empty()) CharUpperBuffW(path.data(), DWORD(path.size()));
  return path;
}

std::wstring Count(size_t n, const wchar_t* one, const wchar_t* many) {
  return std::to_wstring(n) + L" " + (n == 1 ? one : many);
}

std::wstring Joined(const std::vector<std::wstring>& parts, const wchar_t* between) {
  std::wstring text;
  for (const std::wstring& part : parts) text += (text.empty() ? L"" : between) + part;
  return text;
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
// end; a block that cannot be read is asked name by name. Names past the
// first `limit` are only counted, in `over`.
std::vector<std::wstring> DroppedPaths(HDROP drop, size_t limit, size_t& over) {
  std::vector<std::wstring> paths;
  over = 0;
  auto take = [&](const wchar_t* from, const wchar_t* to) {
    if (paths.size() < limit) paths.emplace_back(from, to);
    else ++over;
  };
  const auto* block = static_cast<const char*>(GlobalLock(drop));
  const SIZE_T size = ReadableSize(drop, block);
  if (block && size >= sizeof(DROPFILES)) {
    const auto* header = reinterpret_cast<const DROPFILES*>(block);
    if (header->fWide && header->pFiles >= sizeof(DROPFILES) && header->pFiles < size) {
      const auto* at = reinterpret_cast<const wchar_t*>(block + header->pFiles);
      const auto* end = reinterpret_cast<const wchar_t*>(block + header->pFiles + (size - header->pFiles) / 2 * 2);
      while (at < end && *at) {
        const wchar_t* stop = std::find(at, end, L'\0');
        take(at, stop);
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
    take(path.data(), path.data() + path.size());
  }
  return paths;
}
}  // namespace

void TMain_form::AddAudioFile(const std::wstring& path) {
  listedKeys_.insert(ListKey(path));
  auto* job = new TMyAudioFile(path);
  lvAudiofiles->AddRow({job->FileName, StringToWide(job->Status), StringToWide(job->FileType), job->SourcePath}, job);
  // During a run the current job is the one converting: Cancel and the
  // progress bar act on it.
  if (!run_.Running()) run_.SetCurrentJob(job);
}

// Chosen files become rows in slices, as dropped ones do.
void TMain_form::QueueAudioFiles(std::vector<std::wstring> paths) {
  for (std::wstring& path : paths) pendingFiles_.push_back({std::move(path), TWaitingFile::Chosen});
  AddPendingFiles();
}

// Inside a job's message pump one slice is added per pump, so that the
// pump returns to the conversion (and sees a Cancel) while rows still
// wait; the rest follows on the timer, in the next pumps.
void TMain_form::AddPendingFiles() {
  if (inJobPump_ && !pendingFiles_.empty()) {
    if (pumpSliceDone_) {
      ContinueAddingLater();
      ShowStatus();
      return;
    }
    pumpSliceDone_ = true;
  }
  AddSlice();
}

// Files dropped into a run that wait to become rows: the run goes on to
// them once it has converted the rows before.
bool TMain_form::AddWaitingRows() {
  if (pendingFiles_.empty()) return false;
  AddSlice();
  ProcessMessages();
  return true;
}

// A waiting file becomes a row unless it is a dropped folder, a dropped
// name of no audio file, or a file already in the list. A dropped name is
// looked at only here, a slice at a time; names of no audio file only until
// a folder among them is found (for the status bar's word on it).
bool TMain_form::TakesRow(const TWaitingFile& file) {
  if (file.kind != TWaitingFile::Chosen) {
    const bool audio = file.kind == TWaitingFile::DroppedAudio;
    if ((audio || folderNotAdded_.empty()) && IsFolder(file.path)) {
      if (folderNotAdded_.empty()) folderNotAdded_ = file.path;
      return false;
    }
    if (!audio) return false;
  }
  if (listedKeys_.count(ListKey(file.path))) {
    if (!twins_++) firstTwin_ = file.path;
    return false;
  }
  return true;
}

// One slice of waiting files; the rest follows on the timer. Rows added
// while a run converts join it: the run goes on to them.
void TMain_form::AddSlice() {
  if (pendingFiles_.empty()) {
    StopAddingLater();
    ShowStatus();
    return;
  }
  const DWORD start = GetTickCount();
  int added = 0;
  // The slice's log lines (a file that cannot be opened has one) are held
  // and written together when it ends, also when it ends by an exception.
  const bool holdsLog = !holdingLogLines_;
  holdingLogLines_ = true;
  try {
    WhileUpdating(*lvAudiofiles->Items(), [&] {
      do {
        const TWaitingFile file = std::move(pendingFiles_.front());
        pendingFiles_.pop_front();
        if (file.kind == TWaitingFile::DroppedOther) --otherNamesWaiting_;
        if (TakesRow(file)) {
          AddAudioFile(file.path);
          ++added;
        }
      } while (!pendingFiles_.empty() && GetTickCount() - start < kAddSliceMs);
    });
  } catch (...) {
    if (holdsLog) WriteHeldLogLines();
    throw;
  }
  if (holdsLog) WriteHeldLogLines();
  addedWhileAdding_ += size_t(added);
  if (added && run_.Running()) run_.RowsAdded(*this, added);
  if (!pendingFiles_.empty()) {
    ContinueAddingLater();
    ShowStatus();
    return;
  }
  StopAddingLater();
  SayWhatWasNotAdded();
}

// The status bar's text, and while files are being added, how far that is.
void TMain_form::ShowStatus() {
  const bool adding = !pendingFiles_.empty();
  if (!adding) addedWhileAdding_ = 0;
  std::wstring text = statusText_;
  if (adding) {
    const std::wstring count = L"adding files: " + std::to_wstring(addedWhileAdding_) + L" of " +
                               std::to_wstring(addedWhileAdding_ + pendingFiles_.size() - otherNamesWaiting_);
    text = text.empty() ? L"A" + count.substr(1) : text + L" (" + count + L")";
  }
  WcStatusBar1->FetchPanelItem(0)->SetWideText(text);
}

void TMain_form::SetStatusText(const std::wstring& text) {
  statusText_ = text;
  ShowStatus();
}

// Once every waiting file has been looked at: the status bar (and for
// files already listed, the log) on what did not become a row.
void TMain_form::SayWhatWasNotAdded() {
  std::vector<std::wstring> said;
  if (twins_) {
    const std::wstring twins = twins_ == 1 ? WideNamePart(firstTwin_) + L" is already in the list"
                                           : Count(twins_, L"file", L"files") + L" already in the list";
    AddLogLine(L"Not added again: " + (twins_ == 1 ? firstTwin_ : twins + L" (" + firstTwin_ + L", …)") +
               (twins_ == 1 ? L" is already in the list" : L""));
    said.push_back(L"Not added again: " + twins);
    twins_ = 0;
    firstTwin_.clear();
  }
  if (!folderNotAdded_.empty()) {
    const std::wstring name = WideNamePart(folderNotAdded_);
    said.push_back(L"Not added: " + (name.empty() ? folderNotAdded_ : name) +
                   L" is a folder (drop the files themselves, or add them with Ctrl+O)");
    folderNotAdded_.clear();
  }
  if (!said.empty()) SetStatusText(Joined(said, L"; "));
  else ShowStatus();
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
  listedKeys_.erase(ListKey(job->SourcePath));
  lvAudiofiles->Items()->Item(row)->Delete();
  delete job;
}

// Rows whose jobs a running conversion uses are not to be touched, and the
// list does not change under it: Add files and the removes do nothing
// during a run (a drop still adds rows, which the run converts).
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

// Files still waiting to become rows go too, and what was to be said of them.
void TMain_form::Remove_allExecute(TObject*) {
  if (run_.Running() || lvAudiofiles->Items()->Count() == 0) return;
  if (ShowMessageBox(Handle(), kRemoveAllQuestion, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
  pendingFiles_.clear();
  otherNamesWaiting_ = 0;
  twins_ = 0;
  firstTwin_.clear();
  folderNotAdded_.clear();
  StopAddingLater();
  WhileUpdating(*lvAudiofiles->Items(), [&] {
    for (int i = lvAudiofiles->Items()->Count() - 1; i >= 0; --i) RemoveRow(i);
  });
  listedKeys_.clear();
  ShowStatus();
}

// Dropped names are taken whole, however long, and become rows in slices:
// the first at once, the rest between the window's other messages. A drop
// during a run adds its rows as they come, and the run converts them after
// the others. A dropped folder adds no row.
void TMain_form::WMDropFiles(TMessage& message) {
  auto drop = reinterpret_cast<HDROP>(message.WParam);
  size_t over = 0;
  std::vector<std::wstring> names = DroppedPaths(drop, kMaxDropNames, over);
  DragFinish(drop);
  message.Result = 0;
  for (std::wstring& path : names) {
    if (!path.empty() && (path.back() == L' ' || path.back() == L'.')) {
      // Windows drops a trailing blank or dot from every name it opens.
      const std::wstring why = L"Not added: " + WideNamePart(path) +
                               L" ends in a space or a dot, which no Windows program can open";
      AddLogLine(why + L" (" + path + L")");
      SetStatusText(why);
      continue;
    }
    const bool audio = HasAudioExtension(path);
    if (!audio) ++otherNamesWaiting_;
    pendingFiles_.push_back({std::move(path), audio ? TWaitingFile::DroppedAudio : TWaitingFile::DroppedOther});
  }
  if (over) {
    const std::wstring why = L"Not added: " + Count(over, L"dropped file", L"dropped files") + L" past the first " +
                             std::to_wstring(kMaxDropNames) + L" of one drop";
    AddLogLine(why);
    SetStatusText(why);
  }
  AddPendingFiles();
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
