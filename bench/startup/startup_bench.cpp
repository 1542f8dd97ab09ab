// Time from starting a program to its first visible main window, for
// Tonwick and for Wine's notepad in the same prefix.
//   startup_bench [Tonwick.exe] [runs]
// Each program starts once untimed (to warm the file cache), then `runs`
// times (5 unless given), the two taking turns; each window is closed again
// before the next start.
// Prints every time, both medians and their ratio, and for Tonwick the
// median moment of each milestone its start passes.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The moments a start passes, as seen from outside: the process's first
// window (the crash reporter's hidden message window comes first), the class
// library's application window, the main window made (still hidden) and
// shown. Each is seconds from CreateProcess, negative until seen.
enum TMilestone { msFirstWindow, msApplicationWindow, msMainWindowMade, msMainWindowShown, msCount };
const char* const kMilestoneNames[msCount] = {"first window", "application window", "main window made",
                                              "main window shown"};

struct TWindowSearch {
  DWORD processId;
  bool seen[msCount];
  HWND found;
};

// Looks at every top-level window of the process. The main window is one
// with a caption that is not a dialog box and has no visible owner (a class
// library's main form is owned by its hidden application window).
BOOL CALLBACK FindMainWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<TWindowSearch*>(param);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId != search->processId) return TRUE;
  search->seen[msFirstWindow] = true;
  wchar_t className[32] = {};
  GetClassNameW(window, className, 32);
  if (wcscmp(className, L"TApplication") == 0) search->seen[msApplicationWindow] = true;
  if ((GetWindowLongW(window, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) return TRUE;
  if (wcscmp(className, L"#32770") == 0) return TRUE;
  const HWND owner = GetWindow(window, GW_OWNER);
  if (owner && IsWindowVisible(owner)) return TRUE;
  search->seen[msMainWindowMade] = true;
  if (!IsWindowVisible(window)) return TRUE;
  search->seen[msMainWindowShown] = true;
  search->found = window;
  return FALSE;
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

// Seconds from CreateProcess to the main window; negative when it failed.
// The moments of the milestones go to `moments` when given.
double TimeToMainWindow(const std::wstring& commandLine, double limitSeconds, double* moments = nullptr) {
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
  TWindowSearch search{process.dwProcessId, {}, nullptr};
  double elapsed = 0;
  for (int m = 0; moments && m < msCount; ++m) moments[m] = -1;
  for (;;) {
    EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&search));
    QueryPerformanceCounter(&now);
    elapsed = Seconds(start, now);
    for (int m = 0; moments && m < msCount; ++m)
      if (search.seen[m] && moments[m] < 0) moments[m] = elapsed;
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

// One program's starts: every time and the moments of its milestones.
struct TProgramTimes {
  const wchar_t* name;
  std::wstring commandLine;
  std::vector<double> times;
  std::vector<double> milestones[msCount];

  bool Start() {
    double moments[msCount];
    const double seconds = TimeToMainWindow(commandLine, 60, moments);
    if (seconds < 0) return false;
    times.push_back(seconds);
    for (int m = 0; m < msCount; ++m)
      if (moments[m] >= 0) milestones[m].push_back(moments[m]);
    return true;
  }

  void PrintTimes() const {
    std::printf("%-8ls", name);
    for (double t : times) std::printf(" %6.3f", t);
    std::printf("  median %.3f s\n", Median(times));
  }

  // The median moment of each milestone and the time from the one before.
  void PrintBreakdown() const {
    double previous = 0;
    for (int m = 0; m < msCount; ++m) {
      if (milestones[m].size() != times.size()) {
        std::printf("  %-20s not seen in every start\n", kMilestoneNames[m]);
        continue;
      }
      const double at = Median(milestones[m]);
      std::printf("  %-20s at %.3f s (+%.3f s)\n", kMilestoneNames[m], at, at - previous);
      previous = at;
    }
  }
};

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const std::wstring tonwick = argc > 1 ? argv[1] : OwnFolder() + L"Tonwick.exe";
  const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;
  LocalFree(argv);

  TProgramTimes tonwickStarts{L"Tonwick", L"\"" + tonwick + L"\""}, notepadStarts{L"notepad", L"notepad.exe"};
  std::printf("seconds from start to the first visible main window, %d runs each, taking turns\n", runs);
  // One untimed start of each warms the file cache.
  if (TimeToMainWindow(tonwickStarts.commandLine, 60) < 0 || TimeToMainWindow(notepadStarts.commandLine, 60) < 0)
    return 1;
  for (int run = 0; run < runs; ++run) {
    if (!tonwickStarts.Start() || !notepadStarts.Start()) return 1;
    std::printf(".");
    std::fflush(stdout);
  }
  std::printf("\n");
  tonwickStarts.PrintTimes();
  tonwickStarts.PrintBreakdown();
  notepadStarts.PrintTimes();
  const double tonwickMedian = Median(tonwickStarts.times), notepadMedian = Median(notepadStarts.times);
  std::printf("median Tonwick %.3f s, notepad %.3f s, ratio %.2f\n", tonwickMedian, notepadMedian,
              tonwickMedian / notepadMedian);
  return 0;
}
