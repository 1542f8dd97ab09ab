// Drops many names of files that are gone (their folder does not exist) on
// Tonwick.exe from another process, as the shell does. Every such row
// writes one line to the Log ("Error creating decoded stream! ..."), so
// what a row costs can be seen against the Log's length: the rows a second
// over each stretch of the drop, with the Log's length and line count at
// its end. With "log" the Log tab is in front while the rows come; else
// the Log has no window until its tab is shown at the end, and its length
// is read then.
//   gone_files_bench <Tonwick.exe> <count> [log]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "many_files.h"
#include "tonwick_driver.h"

using benchfiles::Now;
using tonwickdriver::Tonwick;

namespace {

// A folder that is not there: the temporary folder's name for this process.
std::wstring GoneFolder() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"tonwick-gone-" + std::to_wstring(GetCurrentProcessId());
  return GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES ? folder : std::wstring();
}

HWND LogMemo(const Tonwick& tonwick) {
  for (HWND child : tonwickdriver::Children(tonwick.main))
    if (tonwickdriver::ClassOf(child).find(L"Memo") != std::wstring::npos) return child;
  return nullptr;
}

LRESULT Ask(HWND window, UINT message) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, message, 0, 0, SMTO_NORMAL, 600000, &result);
  return static_cast<LRESULT>(result);
}

// The Log's length and lines, or dashes while it has no window.
std::string LogFigures(HWND memo) {
  if (!memo) return "           -          -";
  char text[64];
  std::snprintf(text, sizeof text, "%12ld %10ld", static_cast<long>(Ask(memo, WM_GETTEXTLENGTH)),
                static_cast<long>(Ask(memo, EM_GETLINECOUNT)));
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gone_files_bench <Tonwick.exe> <count> [log]\n");
    return 2;
  }
  const int count = _wtoi(argv[2]);
  const bool logInFront = argc > 3 && std::wstring(argv[3]) == L"log";
  const std::wstring folder = GoneFolder();
  if (folder.empty() || count <= 0) {
    std::fprintf(stderr, "no absent folder to name, or no count\n");
    return 1;
  }
  Tonwick tonwick(argv[1]);
  if (!tonwick.list) {
    std::fprintf(stderr, "Tonwick's window did not appear\n");
    return 1;
  }
  if (logInFront && !tonwick.ShowTab(2)) {
    std::fprintf(stderr, "the Log tab could not be shown\n");
    return 1;
  }
  Sleep(1000);
  std::printf("%d gone files dropped, Log tab %s\n", count, logInFront ? "in front" : "behind");
  std::printf("%8s %9s %12s %12s %10s\n", "rows", "at (s)", "rows/s", "Log chars", "Log lines");

  const double dropped = Now();
  if (!tonwick.Drop(benchfiles::FileNames(folder, count))) {
    std::fprintf(stderr, "the drop could not be handed over\n");
    return 1;
  }
  // Each stretch of a twentieth of the rows: its rate, and the Log at its end.
  const int stretch = std::max(count / 20, 1);
  int rows = 0, lastRows = 0;
  double lastTime = dropped;
  while (rows < count && Now() - dropped < 3600) {
    Sleep(20);
    rows = tonwick.Rows();
    if (rows - lastRows < stretch && rows < count) continue;
    const double now = Now();
    std::printf("%8d %9.1f %12.0f %s\n", rows, now - dropped, (rows - lastRows) / (now - lastTime),
                LogFigures(LogMemo(tonwick)).c_str());
    std::fflush(stdout);
    lastRows = rows;
    lastTime = now;
  }
  const double all = Now() - dropped;
  std::printf("%d of %d rows in %.1f s (%.0f rows a second on the whole)\n", rows, count, all, rows / all);
  if (!logInFront) {
    tonwick.ShowTab(2);
    std::printf("the Log once its tab is shown: %s (chars, lines)\n", LogFigures(LogMemo(tonwick)).c_str());
  }
  return rows == count ? 0 : 1;
}
