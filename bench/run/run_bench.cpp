// Converts many short files to WAV with F5 in Tonwick.exe, driven from
// another process as a user does, and prints the time of the whole run and
// the time per file over its first and its last tenth (read from the
// status bar's "Converting i of n" while the run goes on).
//   run_bench <Tonwick.exe> <folder of the files> <count> <output folder>
// The folder holds f00000.m4a ... (count files). The program's settings are
// set to WAV into the output folder before it starts.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "many_files.h"
#include "tonwick_driver.h"

using benchfiles::Now;
using tonwickdriver::Tonwick;
using tonwickdriver::WaitFor;

namespace {

bool SetOutputSettings(const std::wstring& folder) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quarvel\\Tonwick", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const DWORD no = 0, wav = 1;
  bool ok = RegSetValueExW(key, L"cbSaS", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&no), sizeof no) == 0 &&
            RegSetValueExW(key, L"cmbOutputFormat", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&wav), sizeof wav) == 0 &&
            RegSetValueExW(key, L"setOutputFolder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                           DWORD((folder.size() + 1) * sizeof(wchar_t))) == 0;
  RegCloseKey(key);
  return ok;
}

// The row number of "Converting i of n ...", 0 for another text.
int ConvertingRow(const std::wstring& status) {
  int row = 0;
  return std::swscanf(status.c_str(), L"Converting %d of", &row) == 1 ? row : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: run_bench <Tonwick.exe> <folder> <count> <output folder>\n");
    return 2;
  }
  const std::wstring folder = argv[2];
  const int count = _wtoi(argv[3]);
  if (count < 10 || !SetOutputSettings(argv[4])) {
    std::fprintf(stderr, "at least 10 files, and the settings must be writable\n");
    return 2;
  }
  const std::vector<std::wstring> paths = benchfiles::FileNames(folder, count);
  Tonwick tonwick(argv[1]);
  if (!tonwick.list) {
    std::fprintf(stderr, "Tonwick's window did not appear\n");
    return 1;
  }
  if (!tonwick.Drop(paths) || !WaitFor([&] { return tonwick.Rows() == count; }, 1800000)) {
    std::fprintf(stderr, "the rows did not come (%d of %d)\n", tonwick.Rows(), count);
    return 1;
  }
  // When each row was first seen converting.
  std::vector<double> seen(size_t(count) + 2, 0);
  const double start = Now();
  tonwick.Press(VK_F5);
  std::wstring status;
  int last = 0;
  while (Now() - start < 3600) {
    status = tonwick.StatusText();
    const int row = ConvertingRow(status);
    if (row > last && row <= count) {
      for (int r = last + 1; r <= row; ++r) seen[size_t(r)] = Now() - start;
      last = row;
    } else if (!row && last) {
      break;
    }
    Sleep(2);
  }
  const double total = Now() - start;
  seen[size_t(count) + 1] = total;
  const int tenth = count / 10;
  const double first = (seen[size_t(tenth) + 1] - seen[1]) / tenth;
  const double lastTenth = (seen[size_t(count) + 1] - seen[size_t(count - tenth) + 1]) / tenth;
  std::printf("files:                           %d one-second AAC files to WAV\n", count);
  std::printf("run (F5 until its end):          %.2f s, %.1f ms a file (\"%ls\")\n", total, total * 1000 / count,
              status.c_str());
  std::printf("per file, first tenth:           %.1f ms\n", first * 1000);
  std::printf("per file, last tenth:            %.1f ms\n", lastTenth * 1000);
  return 0;
}
