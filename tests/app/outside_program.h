// Tonwick.exe driven from outside, as a user would: the started process,
// its windows found by class, waiting and screenshots.
#pragma once
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace outside {

inline bool WaitFor(const std::function<bool()>& done, int milliseconds = 20000) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < DWORD(milliseconds); Sleep(50))
    if (done()) return true;
  return done();
}

inline std::wstring ClassOf(HWND w) {
  wchar_t name[128] = {};
  GetClassNameW(w, name, 128);
  return name;
}

// Saves a picture of the screen when TONWICK_SCREENSHOT names a Unix file.
inline void ScreenshotIfAsked(const char* suffix) {
  const char* path = std::getenv("TONWICK_SCREENSHOT");
  if (!path || !*path) return;
  testsupport::RunHost({"/bin/sh", "-c", std::string("xwd -root | convert xwd:- '") + path + suffix + ".png'"});
}

// The bytes of a wide registry text, its terminating zero included.
inline std::string WideBytes(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), 2 * text.size() + 2);
}

// A visible top-level window of the process with that class.
inline HWND TopWindowOf(DWORD pid, const std::wstring& cls) {
  struct Search {
    DWORD pid;
    std::wstring cls;
    HWND found = nullptr;
  } s{pid, cls};
  struct Visit {
    static BOOL CALLBACK Window(HWND w, LPARAM p) {
      auto* s = reinterpret_cast<Search*>(p);
      DWORD owner = 0;
      GetWindowThreadProcessId(w, &owner);
      if (owner != s->pid || !IsWindowVisible(w) || ClassOf(w) != s->cls) return TRUE;
      s->found = w;
      return FALSE;
    }
  };
  EnumWindows(Visit::Window, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Child windows of a class, in z-order.
inline std::vector<HWND> ChildWindows(HWND parent, const std::wstring& cls) {
  struct Search {
    std::wstring cls;
    std::vector<HWND> found;
  } s{cls, {}};
  struct Visit {
    static BOOL CALLBACK Window(HWND w, LPARAM p) {
      auto* s = reinterpret_cast<Search*>(p);
      if (ClassOf(w) == s->cls) s->found.push_back(w);
      return TRUE;
    }
  };
  EnumChildWindows(parent, Visit::Window, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// The program started with a command line in a working folder (empty: the
// test's own), its main window found; closed, or ended, with the object.
class StartedProgram {
 public:
  StartedProgram(std::wstring command, const std::wstring& folder) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder.empty() ? nullptr : folder.c_str(), &si, &pi_);
    if (started_) WaitFor([&] { return (main_ = TopWindow(L"TMain_form")) != nullptr; });
    if (main_) Sleep(300);  // its first paint
  }
  ~StartedProgram() {
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
      Close();
      if (WaitForSingleObject(pi_.hProcess, 5000) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 1);
    }
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  HWND Main() const { return main_; }
  // Closes the main window; true when the program ended.
  bool Close() {
    PostMessageW(main_, WM_CLOSE, 0, 0);
    return WaitForSingleObject(pi_.hProcess, 20000) == WAIT_OBJECT_0;
  }
  HWND TopWindow(const std::wstring& cls) const { return TopWindowOf(pi_.dwProcessId, cls); }

 private:
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
  HWND main_ = nullptr;
};

}  // namespace outside
