// Time from starting a program to its first visible main window, for
// Tonwick and for Wine's notepad in the same prefix.
//   startup_bench [Tonwick.exe] [runs]
// Each program starts once untimed (to warm the file cache), then `runs`
// times (5 unless given); each window is closed again before the next start.
// Prints every time, both medians and their ratio.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct TWindowSearch {
  DWORD processId;
  HWND found;
};

// A visible top-level window of the process with a caption that is not a
// dialog box and has no visible owner (a class library's main form is owned
// by its hidden application window).
BOOL CALLBACK FindMainWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<TWindowSearch*>(param);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId != search->processId || !IsWindowVisible(window)) return TRUE;
  if ((GetWindowLongW(window, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) return TRUE;
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (wcscmp(className, L"#32770") == 0) return TRUE;
  const HWND owner = GetWindow(window, GW_OWNER);
  if (owner && IsWindowVisible(owner)) return TRUE;
  search->found = window;
  return FALSE;
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

// Seconds from CreateProcess to the main window; negative when it failed.
double TimeToMainWindow(const std::wstring& commandLine, double limitSeconds) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring line = commandLine;
  LARGE_INTEGER start, now;
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "CreateProcess of %ls failed: %lu\n", commandLine.c_str(), GetLastError());
    return -1;
  }
  TWindowSearch search{process.dwProcessId, nullptr};
  double elapsed = 0;
  for (;;) {
    EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&search));
    QueryPerformanceCounter(&now);
    elapsed = Seconds(start, now);
    if (search.found || elapsed > limitSeconds || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
    Sleep(2);
  }
  if (!search.found) {
    std::fprintf(stderr, "%ls: no main window after %.2f s\n", commandLine.c_str(), elapsed);
    elapsed = -1;
  } else {
    PostMessageW(search.found, WM_CLOSE, 0, 0);
  }
  if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "%ls did not end after WM_CLOSE: terminated\n", commandLine.c_str());
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 5000);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return elapsed;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The folder of this program, where Tonwick.exe is built next to it.
std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

bool TimeProgram(const wchar_t* name, const std::wstring& commandLine, int runs, std::vector<double>& times) {
  if (TimeToMainWindow(commandLine, 60) < 0) return false;  // warm-up, untimed
  std::printf("%-8ls", name);
  for (int run = 0; run < runs; ++run) {
    const double seconds = TimeToMainWindow(commandLine, 60);
    if (seconds < 0) return false;
    times.push_back(seconds);
    std::printf(" %6.3f", seconds);
    std::fflush(stdout);
  }
  std::printf("  median %.3f s\n", Median(times));
  return true;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const std::wstring tonwick = argc > 1 ? argv[1] : OwnFolder() + L"Tonwick.exe";
  const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;
  LocalFree(argv);

  std::vector<double> tonwickTimes, notepadTimes;
  std::printf("seconds from start to the first visible main window, %d runs each\n", runs);
  if (!TimeProgram(L"Tonwick", L"\"" + tonwick + L"\"", runs, tonwickTimes)) return 1;
  if (!TimeProgram(L"notepad", L"notepad.exe", runs, notepadTimes)) return 1;
  const double tonwickMedian = Median(tonwickTimes), notepadMedian = Median(notepadTimes);
  std::printf("median Tonwick %.3f s, notepad %.3f s, ratio %.2f\n", tonwickMedian, notepadMedian,
              tonwickMedian / notepadMedian);
  return 0;
}
