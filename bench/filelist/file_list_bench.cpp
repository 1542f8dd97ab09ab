// Drops many files on Tonwick.exe from another process, as the shell does,
// and prints what a user waits for: the time until every row is in the
// list, the longest wait of a WM_NULL sent to the window meanwhile, the
// memory each row costs, the time to sort and to remove all rows, and the
// time from Convert until the run is on its first row; then the same drop
// and Remove all twice more, with the memory after each.
//   file_list_bench <Tonwick.exe> <folder of the files> <count> <output folder>
// The folder holds f00000.m4a ... (count files).
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "many_files.h"
#include "tonwick_driver.h"

using tonwickdriver::RemoteBlock;
using benchfiles::Now;
using tonwickdriver::Tonwick;
using tonwickdriver::WaitFor;

namespace {

// The process's private (committed) memory; Wine reports it for another
// process only as the page-file usage.
double PrivateBytes(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters))
    return 0;
  return double(counters.PagefileUsage);
}

// How long the window took to answer one sent WM_NULL, in seconds.
double AnswerTime(HWND window) {
  const double start = Now();
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 600000, &result);
  return Now() - start;
}

// A click on header column `column`: the list sorts inside the button-up.
double ClickHeader(const Tonwick& tonwick, int column) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(tonwick.list, LVM_GETHEADER, 0, 0));
  RemoteBlock block(tonwick.Process(), sizeof(RECT));
  SendMessageW(header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(block.At(0)));
  RECT r{};
  block.Read(0, &r, sizeof r);
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  const double start = Now();
  SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(header, WM_LBUTTONUP, 0, at);
  AnswerTime(tonwick.main);
  return Now() - start;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: file_list_bench <Tonwick.exe> <folder> <count> <output folder>\n");
    return 2;
  }
  const std::wstring folder = argv[2];
  const int count = _wtoi(argv[3]);
  const std::wstring output = argv[4];
  const std::vector<std::wstring> paths = benchfiles::FileNames(folder, count);

  Tonwick tonwick(argv[1]);
  if (!tonwick.list) {
    std::fprintf(stderr, "Tonwick's window did not appear\n");
    return 1;
  }
  Sleep(1000);
  const double before = PrivateBytes(tonwick.Process());

  // The drop, and the window's answers while its rows come in.
  const double dropped = Now();
  if (!tonwick.Drop(paths)) {
    std::fprintf(stderr, "the drop could not be handed over\n");
    return 1;
  }
  double longestWait = 0;
  int rows = 0, nextTenth = 1;
  std::printf("rows by time:                 ");
  while (rows < count && Now() - dropped < 1800) {
    longestWait = std::max(longestWait, AnswerTime(tonwick.main));
    rows = tonwick.Rows();
    if (rows >= count * nextTenth / 10) {
      std::printf(" %d at %.1f s", rows, Now() - dropped);
      while (rows >= count * nextTenth / 10 && nextTenth <= 10) ++nextTenth;
    }
    Sleep(20);
  }
  std::printf("\n");
  const double usable = Now() - dropped;
  Sleep(500);
  const double after = PrivateBytes(tonwick.Process());
  std::printf("rows in the list:             %d of %d\n", rows, count);
  std::printf("time until the list is usable: %.2f s\n", usable);
  std::printf("longest WM_NULL wait:          %.3f s\n", longestWait);
  std::printf("private memory:                %.1f MB before, %.1f MB after\n", before / 1048576, after / 1048576);
  std::printf("memory per row:                %.2f KB\n", (after - before) / 1024 / std::max(rows, 1));

  const double ascending = ClickHeader(tonwick, 0);
  const double descending = ClickHeader(tonwick, 0);
  std::printf("sort by name:                  %.2f s ascending, %.2f s descending (first row now %ls)\n", ascending,
              descending, tonwick.Cell(0, 0).c_str());

  // Convert: the time until the run names its first row, then Cancel.
  HWND edit = tonwickdriver::ChildOf(tonwick.main, L"TWcEdit.UnicodeClass");
  if (edit) SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(output.c_str()));
  const double convert = Now();
  tonwick.ClickToolButton(2);
  const bool converting =
      WaitFor([&] { return tonwick.StatusText().rfind(L"Converting ", 0) == 0; }, 600000);
  const double firstRow = Now() - convert;
  if (converting)
    std::printf("Convert to the first row:      %.2f s (\"%ls\")\n", firstRow, tonwick.StatusText().c_str());
  else
    std::printf("Convert to the first row:      not seen (status \"%ls\")\n", tonwick.StatusText().c_str());
  tonwick.ClickCancel();
  // The run's end: its summary in place of "Converting i of n".
  WaitFor([&] { return tonwick.StatusText().rfind(L"Converting ", 0) != 0; }, 600000);

  // Remove all (Ctrl+L, then OK in the question); seconds until the list is
  // empty, or -1 when no question came.
  auto removeAll = [&]() -> double {
    tonwick.Press('L', true);
    HWND box = nullptr;
    WaitFor([&] { return (box = tonwick.MessageBoxWindow()) != nullptr; }, 30000);
    if (!box) return -1;
    const double start = Now();
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    WaitFor([&] { return tonwick.Rows() == 0; }, 1800000);
    return Now() - start;
  };
  const double removed = removeAll();
  if (removed < 0) {
    std::printf("remove all:                    no question box came\n");
    return 1;
  }
  std::printf("remove all rows:               %.2f s (%d rows left)\n", removed, tonwick.Rows());
  std::printf("private memory after removing: %.1f MB\n", PrivateBytes(tonwick.Process()) / 1048576);

  // The same drop and Remove all twice more: what stays after each.
  for (int round = 2; round <= 3; ++round) {
    if (!tonwick.Drop(paths)) return 1;
    WaitFor([&] { return tonwick.Rows() == count; }, 1800000);
    const double full = PrivateBytes(tonwick.Process());
    if (removeAll() < 0) return 1;
    std::printf("round %d:                       %.1f MB with the rows, %.1f MB after removing\n", round,
                full / 1048576, PrivateBytes(tonwick.Process()) / 1048576);
  }

  return 0;
}
