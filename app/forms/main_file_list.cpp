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
#include "forms/drop_scan.h"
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
// Longest stretch a drop's names are looked at on the window's thread; a
// folder, or what is left then, is searched on a thread of its own.
constexpr DWORD kLookSliceMs = 20;
// Most files one drop adds.
constexpr size_t kMaxDropFiles = 100000;
// Posted by a drop's search when found files wait and when it has ended.
constexpr UINT kDropSearchMessage = WM_APP + 0x144;

// A path as the list tells rows apart: without case (dropped and chosen
// paths are full paths).
std::wstring ListKey(std::wstring path) {
  if (!path.empty()) CharUpperBuffW(path.data(), DWORD(path.size()));
  return path;
}

std::wstring Count(size_t n, const wchar_t* one, const wchar_t* many) {
  return std::to_wstring(n) + L" " + (n == 1 ? one : many);
}

// What the search of a dropped folder found, and what it left out.
std::wstring FoundWords(const TFolderSearch& search) {
  return search.found ? Count(search.found, L"audio file", L"audio files") + L" found in " + search.folder
                      : L"No audio files in " + search.folder;
}

std::vector<std::wstring> LeftOutWords(const TFolderSearch& search) {
  std::vector<std::wstring> words;
  if (search.stopped)
    words.push_back(L"the search was stopped in " + search.stoppedIn);
  else if (!search.stoppedIn.empty())
    words.push_back(L"the search stopped at " + std::to_wstring(kMaxDropFiles) + L" files a drop in " +
                    search.stoppedIn +
                    (search.filesOverLimit ? L" (" + Count(search.filesOverLimit, L"more audio file", L"more audio files") +
                                                 L" there not taken)"
                                           : L"") +
                    L"; the folders after it were not searched");
  if (search.deeperFolders)
    words.push_back(Count(search.deeperFolders, L"folder", L"folders") + L" deeper than " +
                    std::to_wstring(TDropScan::kMaxDepth) + L" levels not searched (" + search.firstDeeper + L")");
  if (search.repeatedFolders)
    words.push_back(Count(search.repeatedFolders, L"link", L"links") + L" to a folder already searched not followed (" +
                    search.firstRepeated + L")");
  return words;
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
  listedKeys_.insert(ListKey(path));
  auto* job = new TMyAudioFile(path);
  lvAudiofiles->AddRow({job->FileName, StringToWide(job->Status), StringToWide(job->FileType), job->SourcePath}, job);
  // During a run the current job is the one converting: Cancel and the
  // progress bar act on it.
  if (!run_.Running()) run_.SetCurrentJob(job);
}

// A file already in the list, or waiting to be, is not added again.
void TMain_form::QueueAudioFiles(std::vector<std::wstring> paths) {
  for (std::wstring& path : paths) {
    if (listedKeys_.insert(ListKey(path)).second) {
      pendingFiles_.push_back(std::move(path));
    } else if (!twins_++) {
      firstTwin_ = std::move(path);
    }
  }
  AddPendingFiles();
}

// One slice of rows; the rest follows on the timer. Inside a job's
// message pump one slice is added per pump, so that the pump returns to
// the conversion (and sees a Cancel) while rows still wait.
// Rows added while a run converts join it: the run goes on to them.
void TMain_form::AddPendingFiles() {
  if (pendingFiles_.empty()) {
    StopAddingLater();
    ShowStatus();
    return;
  }
  if (inJobPump_) {
    if (pumpSliceDone_) return;
    pumpSliceDone_ = true;
  }
  const DWORD start = GetTickCount();
  int added = 0;
  WhileUpdating(*lvAudiofiles->Items(), [&] {
    do {
      AddAudioFile(pendingFiles_.front());
      pendingFiles_.pop_front();
      ++added;
    } while (!pendingFiles_.empty() && GetTickCount() - start < kAddSliceMs);
  });
  addedWhileAdding_ += size_t(added);
  if (added && run_.Running()) run_.RowsAdded(*this, added);
  if (pendingFiles_.empty()) StopAddingLater();
  else ContinueAddingLater();
  ShowStatus();
}

// The status bar's text, and while files are being added, how far that is.
void TMain_form::ShowStatus() {
  const bool adding = !pendingFiles_.empty() || !searches_.empty();
  if (!adding) addedWhileAdding_ = 0;
  std::wstring text = statusText_;
  if (adding) {
    const std::wstring count = L"adding files: " + std::to_wstring(addedWhileAdding_) + L" of " +
                               std::to_wstring(addedWhileAdding_ + pendingFiles_.size()) +
                               (searches_.empty() ? L"" : L" found so far");
    text = text.empty() ? L"A" + count.substr(1) : text + L" (" + count + L")";
  }
  WcStatusBar1->FetchPanelItem(0)->SetWideText(text);
}

void TMain_form::SetStatusText(const std::wstring& text) {
  statusText_ = text;
  ShowStatus();
}

// Files found by the drops' searches become rows in the drops' order; a
// search that has ended says what it found and left out.
void TMain_form::TakeSearchedFiles() {
  while (!searches_.empty()) {
    TDropScan& search = *searches_.front();
    const bool done = search.Done();  // read first: what is found after it is taken next time
    QueueAudioFiles(search.TakeFound());
    if (!done) return;
    std::vector<std::wstring> said;
    for (const TFolderSearch& folder : search.Searches()) {
      std::vector<std::wstring> words = LeftOutWords(folder);
      if (!words.empty()) AddLogLine(L"Not taken from " + folder.folder + L": " + Joined(words, L"; "));
      words.insert(words.begin(), FoundWords(folder));
      said.push_back(Joined(words, L"; "));
    }
    if (const size_t over = search.DroppedOverLimit()) {
      const std::wstring words = Count(over, L"dropped file", L"dropped files") + L" past the first " +
                                 std::to_wstring(kMaxDropFiles) + L" not taken";
      AddLogLine(L"Not added: " + words);
      said.push_back(L"Not added: " + words);
    }
    searches_.pop_front();
    SayWhatWasAdded(std::move(said));
  }
}

// The status bar (and for what was left out, the log) on a drop or a
// choice of files that has been looked at.
void TMain_form::SayWhatWasAdded(std::vector<std::wstring> said) {
  if (twins_) {
    const std::wstring twins = twins_ == 1 ? WideNamePart(firstTwin_) + L" is already in the list"
                                           : Count(twins_, L"file", L"files") + L" already in the list";
    AddLogLine(L"Not added again: " + (twins_ == 1 ? firstTwin_ : twins + L" (" + firstTwin_ + L", …)") +
               (twins_ == 1 ? L" is already in the list" : L""));
    said.push_back(L"Not added again: " + twins);
    twins_ = 0;
    firstTwin_.clear();
  }
  if (!said.empty()) SetStatusText(Joined(said, L"; "));
  else ShowStatus();
}

void TMain_form::StopSearches() {
  for (auto& search : searches_) search->Stop();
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
  SayWhatWasAdded({});
}

void TMain_form::Remove_filesExecute(TObject*) {
  if (run_.Running()) return;
  WhileUpdating(*lvAudiofiles->Items(), [&] {
    for (int i = lvAudiofiles->Items()->Count() - 1; i >= 0; --i)
      if (lvAudiofiles->Items()->Item(i)->Selected()) RemoveRow(i);
  });
}

// Files still waiting to become rows go too, and the drops' searches stop.
void TMain_form::Remove_allExecute(TObject*) {
  if (run_.Running() || lvAudiofiles->Items()->Count() == 0) return;
  if (ShowMessageBox(Handle(), kRemoveAllQuestion, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
  searches_.clear();
  pendingFiles_.clear();
  StopAddingLater();
  WhileUpdating(*lvAudiofiles->Items(), [&] {
    for (int i = lvAudiofiles->Items()->Count() - 1; i >= 0; --i) RemoveRow(i);
  });
  listedKeys_.clear();
  ShowStatus();
}

// Dropped names are taken whole, however long. A drop during a run adds
// its rows at once, and the run converts them after the others. The names
// are looked at here for a short while (a few dropped files become rows at
// once); a folder, and whatever is left then, is searched on a thread of
// its own, and its files become rows as they are found.
void TMain_form::WMDropFiles(TMessage& message) {
  auto drop = reinterpret_cast<HDROP>(message.WParam);
  std::vector<std::wstring> names;
  for (std::wstring& path : DroppedPaths(drop)) {
    if (!path.empty() && (path.back() == L' ' || path.back() == L'.')) {
      // Windows drops a trailing blank or dot from every name it opens.
      const std::wstring why = L"Not added: " + WideNamePart(path) +
                               L" ends in a space or a dot, which no Windows program can open";
      AddLogLine(why + L" (" + path + L")");
      SetStatusText(why);
    } else {
      names.push_back(std::move(path));
    }
  }
  DragFinish(drop);
  message.Result = 0;
  std::vector<std::wstring> files;
  size_t looked = 0;
  // Behind a search that is still going, a drop waits its turn.
  if (searches_.empty()) {
    const DWORD start = GetTickCount();
    for (; looked < names.size() && files.size() < kMaxDropFiles && GetTickCount() - start < kLookSliceMs; ++looked) {
      const DWORD attributes = GetFileAttributesW(names[looked].c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) break;
      if (HasAudioExtension(names[looked])) files.push_back(std::move(names[looked]));
    }
  }
  QueueAudioFiles(std::move(files));
  if (looked == names.size()) {
    SayWhatWasAdded({});
    return;
  }
  names.erase(names.begin(), names.begin() + std::ptrdiff_t(looked));
  searches_.push_back(std::make_unique<TDropScan>(std::move(names), kMaxDropFiles, Handle(), kDropSearchMessage));
  ShowStatus();
}

void TMain_form::Dispatch(TMessage& message) {
  if (message.Msg == WM_DROPFILES) {
    WMDropFiles(message);
    return;
  }
  if (message.Msg == kDropSearchMessage) {
    TakeSearchedFiles();
    return;
  }
  if (message.Msg == WM_TIMER && message.WParam == kAddPendingFilesTimer) {
    AddPendingFiles();
    return;
  }
  TForm::Dispatch(message);
}
