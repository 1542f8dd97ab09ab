// The names of a drop turned into the audio files to list, on a thread of
// its own so that the window answers while a large folder is searched.
// Each folder is searched once, however many links lead to it (a link to
// itself or to a folder above it would otherwise repeat its files without
// end); what the search leaves out is kept for the window to say.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run/written_targets.h"

bool HasAudioExtension(const std::wstring& path);

// What the search of one dropped folder found and left out.
struct TFolderSearch {
  std::wstring folder;
  size_t found = 0;
  size_t deeperFolders = 0;      // folders below the deepest level searched
  std::wstring firstDeeper;
  size_t repeatedFolders = 0;    // links to a folder already searched
  std::wstring firstRepeated;
  size_t filesOverLimit = 0;     // audio files past the drop's limit, in the folder where it was reached
  std::wstring stoppedIn;        // where the limit or a stop ended the search
  bool stopped = false;          // Stop() ended it
};

class TDropScan {
 public:
  // Folders are searched to this depth below the dropped one.
  static constexpr int kMaxDepth = 8;

  // Starts the search of `paths`; posts `message` to `window` when found
  // files wait to be taken and once more when the search has ended.
  TDropScan(std::vector<std::wstring> paths, size_t limit, HWND window, UINT message);
  ~TDropScan();
  TDropScan(const TDropScan&) = delete;
  TDropScan& operator=(const TDropScan&) = delete;

  // Ends the search soon; what was found so far can still be taken.
  void Stop() { stop_ = true; }
  // The files found since the last call, in the drop's order.
  std::vector<std::wstring> TakeFound();
  bool Done() const { return done_; }
  // The dropped folders' searches; complete once Done().
  std::vector<TFolderSearch> Searches();
  // Dropped files (not in dropped folders) past the limit; complete once Done().
  size_t DroppedOverLimit() const { return droppedOverLimit_; }

 private:
  void Run(std::vector<std::wstring> paths);
  void SearchFolder(const std::wstring& folder, int depth, TFolderSearch& search);
  bool Full() const { return taken_ >= limit_; }
  void Emit(std::wstring path);
  void Notify();

  const size_t limit_;
  const HWND window_;
  const UINT message_;
  std::atomic<bool> stop_{false}, done_{false}, notified_{false};
  size_t taken_ = 0;
  std::atomic<size_t> droppedOverLimit_{0};
  DWORD lastNotice_ = 0;
  std::set<TFileIdentity> searched_;  // each folder searched
  std::mutex mutex_;
  std::vector<std::wstring> found_;
  std::vector<TFolderSearch> searches_;
  std::thread thread_;
};
