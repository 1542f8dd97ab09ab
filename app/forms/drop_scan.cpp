/*
 * Searches dropped names on a worker thread. Dropped files with an audio extension are taken as
 * they are, and folders are walked depth first, their audio files emitted in natural name order.
 * Found paths collect in found_ under mutex_. The window is posted a message only when none is
 * outstanding; TakeFound clears that flag, and a final message follows when Run ends. A limit on
 * the total count and the stop flag end the search early, and each folder's TFolderSearch records
 * what was left out.
 */
#include "forms/drop_scan.h"

#include <algorithm>
#include <array>
#include <utility>

#include "MyWideStrings.h"
#include "WcSysUtils.h"
#include "kmListView.h"
#include "run/written_targets.h"

namespace {
// Found files wait at most this long before the window is told of them.
constexpr DWORD kNoticeMs = 100;
// A notice is also due once this many files wait, however little time has passed since the last
// one.
constexpr size_t kNoticeFiles = 2000;

}  // namespace

// Audio files by extension.
bool HasAudioExtension(const std::wstring& path) {
  // Comparison is on the upper-cased extension, so .m4a and .M4A both match.
  static const std::array<std::wstring, 5> kExtensions{L".M4A", L".M4B", L".AAC", L".3GP", L".MP4"};
  const std::wstring ext = WideUpperCase(WideExtPart(path));
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

TDropScan::TDropScan(std::vector<std::wstring> paths, size_t limit, HWND window, UINT message)
    : limit_(limit), window_(window), message_(message) {
  // The thread gets its own moved copy of the paths; the members it reads are initialised before
  // the body runs.
  thread_ = std::thread([this, paths = std::move(paths)]() mutable { Run(std::move(paths)); });
}

TDropScan::~TDropScan() {
  // The destructor waits for the thread, which checks stop_ between names and between directory
  // entries.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<std::wstring> TDropScan::TakeFound() {
  std::lock_guard<std::mutex> lock(mutex_);
  notified_ = false;
  // Clearing notified_ lets the next Notify post a new message.
  return std::exchange(found_, {});
}

std::vector<TFolderSearch> TDropScan::Searches() {
  std::lock_guard<std::mutex> lock(mutex_);
  return searches_;
}

void TDropScan::Notify() {
  lastNotice_ = GetTickCount();
  // The exchange posts only when no message is already outstanding.
  if (!notified_.exchange(true)) PostMessageW(window_, message_, 0, 0);
}

void TDropScan::Emit(std::wstring path) {
  // taken_ is used only on the worker thread, so it needs no lock.
  ++taken_;
  size_t waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    found_.push_back(std::move(path));
    waiting = found_.size();
  }
  // Both times are DWORD, so the subtraction stays right across GetTickCount's wrap-around.
  if (waiting >= kNoticeFiles || GetTickCount() - lastNotice_ >= kNoticeMs) Notify();
}

void TDropScan::Run(std::vector<std::wstring> paths) {
  lastNotice_ = GetTickCount();
  for (std::wstring& path : paths) {
    if (stop_) break;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      TFolderSearch search;
      search.folder = path;
      searched_.clear();  // a folder dropped twice is searched twice: the list names the files it holds already
      const size_t before = taken_;
      // If the limit was reached before this folder, the folder is recorded as where the search
      // stopped, and nothing in it is searched.
      if (Full()) search.stoppedIn = path;
      else SearchFolder(path, 0, search);
      search.found = taken_ - before;
      // The search counts as stopped only when stop_ is set and a stopping point was recorded.
      search.stopped = stop_ && !search.stoppedIn.empty();
      std::lock_guard<std::mutex> lock(mutex_);
      searches_.push_back(std::move(search));
    } else if (HasAudioExtension(path)) {
      // A file that is not there still gets its row: opening it says why it fails.
      if (Full()) ++droppedOverLimit_;
      else Emit(std::move(path));
    }
  }
  done_ = true;
  // Cleared so the final notice is posted even if an earlier one was never taken.
  notified_ = false;
  Notify();
}

// Each folder's files in the list's name order, then its folders.
void TDropScan::SearchFolder(const std::wstring& folder, int depth, TFolderSearch& search) {
  TFileIdentity identity;
  // Only folders whose identity can be read are tracked, so only those can be caught as repeats.
  if (FileIdentityOf(folder, identity) && !searched_.insert(identity).second) {
    // Post-increment: the name of the first repeat is the one kept.
    if (!search.repeatedFolders++) search.firstRepeated = folder;
    return;
  }
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> files, folders;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      folders.push_back(folder + L"\\" + name);
    else if (HasAudioExtension(name))
      files.push_back(folder + L"\\" + name);
  } while (!stop_ && FindNextFileW(find, &entry));
  FindClose(find);
  // A stop during the listing drops the partly read folder.
  if (stop_) {
    if (search.stoppedIn.empty()) search.stoppedIn = folder;
    return;
  }
  auto byName = [](const std::wstring& a, const std::wstring& b) { return TkmListView::NaturalCompare(a, b) < 0; };
  std::sort(files.begin(), files.end(), byName);
  std::sort(folders.begin(), folders.end(), byName);
  for (size_t i = 0; i < files.size(); ++i) {
    if (Full()) {
      // Counts this folder's files past the limit; for example, reaching the limit at index 3 of
      // 10 adds 7.
      search.filesOverLimit += files.size() - i;
      search.stoppedIn = folder;
      return;
    }
    Emit(std::move(files[i]));
  }
  // At kMaxDepth the subfolders are counted, not entered; only the first such folder found is
  // named.
  if (depth >= kMaxDepth) {
    if (!folders.empty() && !search.deeperFolders) search.firstDeeper = folders.front();
    search.deeperFolders += folders.size();
    return;
  }
  for (const std::wstring& sub : folders) {
    if (stop_ || Full()) {
      if (search.stoppedIn.empty()) search.stoppedIn = folder;
      return;
    }
    SearchFolder(sub, depth + 1, search);
  }
}
