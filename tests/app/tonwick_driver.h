// Tonwick.exe driven from another process, as a user drives it: its
// windows found by class, files dropped on it (the drop block is written
// into Tonwick's own memory, as the shell does), keys and clicks, and what
// its list, status bar and log show read back through its windows.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "drop_files.h"
#include "test_support.h"

namespace tonwickdriver {

inline bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  for (int waited = 0; waited < milliseconds; waited += 50) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

inline std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

inline std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
  return text;
}

inline std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM list) WINAPI -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

inline HWND ChildOf(HWND parent, const std::wstring& className, const std::wstring& text = {}) {
  for (HWND child : tonwickdriver::Children(parent))
    if (ClassOf(child) == className && (text.empty() || TextOf(child) == text)) return child;
  return nullptr;
}

// Visible top-level windows of a process.
inline std::vector<HWND> TopWindows(DWORD process) {
  struct Search {
    DWORD process;
    std::vector<HWND> found;
  } search{process, {}};
  EnumWindows(
      [](HWND window, LPARAM data) WINAPI -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->process && IsWindowVisible(window)) s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A visible top-level window of the process with that class.
inline HWND FindWindowByClass(DWORD process, const std::wstring& className) {
  for (HWND window : TopWindows(process))
    if (ClassOf(window) == className) return window;
  return nullptr;
}

// The program's controls are registered under their class names (TkmListView,
// TStatusBar, ...) as copies of the system classes.

// Memory inside the program: list-view and status-bar records and their
// text buffers must live where the controls can read and write them.
class RemoteBlock {
 public:
  RemoteBlock(HANDLE process, size_t size) : process_(process), size_(size) {
    base_ = static_cast<char*>(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  }
  ~RemoteBlock() {
    if (base_) VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
  }
  RemoteBlock(const RemoteBlock&) = delete;
  RemoteBlock& operator=(const RemoteBlock&) = delete;
  char* At(size_t offset) const { return base_ + offset; }
  bool Write(size_t offset, const void* data, size_t size) const {
    return base_ && WriteProcessMemory(process_, base_ + offset, data, size, nullptr);
  }
  bool Read(size_t offset, void* data, size_t size) const {
    return base_ && ReadProcessMemory(process_, base_ + offset, data, size, nullptr);
  }
  // Gives up the block to the program (it frees it itself).
  void Release() { base_ = nullptr; }

 private:
  HANDLE process_;
  char* base_ = nullptr;
  size_t size_;
};

// Where tool button `index` of the main window's tool bar is (0 Add files,
// 1 Remove files, 2 Convert, 3 Cancel): the bar and the point in it, a null
// bar when the bar or its button's place cannot be found.
struct ToolButtonPlace {
  HWND toolbar = nullptr;
  LPARAM at = 0;
};

inline ToolButtonPlace FindToolButton(HANDLE process, HWND main, int index) {
  HWND toolbar = nullptr;
  for (HWND child : tonwickdriver::Children(main))
    if (ClassOf(child).find(L"ToolBar") != std::wstring::npos) toolbar = child;
  if (!toolbar) return {};
  RemoteBlock block(process, sizeof(RECT));
  SendMessageW(toolbar, TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(block.At(0)));
  RECT r{};
  if (!block.Read(0, &r, sizeof r)) return {};
  return {toolbar, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2)};
}

// A click there, posted: it sends nothing, so it also works while the
// program's thread is held.
inline bool PostClick(const ToolButtonPlace& place) {
  return place.toolbar && PostMessageW(place.toolbar, WM_LBUTTONDOWN, MK_LBUTTON, place.at) &&
         PostMessageW(place.toolbar, WM_LBUTTONUP, 0, place.at);
}

// A click on tool button `index` where the bar shows it; false when its
// place cannot be found.
inline bool ClickToolButton(HANDLE process, HWND main, int index) {
  return PostClick(FindToolButton(process, main, index));
}

class Tonwick {
 public:
  // The program of the test's own folder, or another copy of it.
  explicit Tonwick(std::wstring program = {}) {
    if (program.empty()) {
      wchar_t self[MAX_PATH] = {};
      GetModuleFileNameW(nullptr, self, MAX_PATH);
      program = self;
      program = program.substr(0, program.rfind(L'\\') + 1) + L"Tonwick.exe";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring command = L"\"" + program + L"\"";
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info_))
      return;
    WaitFor(
        [&] {
          for (HWND window : TopWindows(info_.dwProcessId))
            if (HWND list = ChildOf(window, L"TkmListView")) {
              main = window;
              this->list = list;
              status = ChildOf(window, L"TWcStatusBar.UnicodeClass");
              return true;
            }
          return false;
        },
        30000);
  }
  ~Tonwick() {
    if (!info_.hProcess) return;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 1);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  HANDLE Process() const { return info_.hProcess; }
  DWORD Id() const { return info_.dwProcessId; }

  int Rows() const { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

  std::wstring Cell(int row, int column) const {
    RemoteBlock block(info_.hProcess, 4096);
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = reinterpret_cast<wchar_t*>(block.At(256));
    item.cchTextMax = 1024;
    block.Write(0, &item, sizeof item);
    const int length = static_cast<int>(SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(block.At(0))));
    std::wstring text(static_cast<size_t>(std::max(length, 0)), L'\0');
    block.Read(256, text.data(), text.size() * sizeof(wchar_t));
    return text;
  }

  void Select(int row) const {
    RemoteBlock block(info_.hProcess, 4096);
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    block.Write(0, &item, sizeof item);
    SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(block.At(0)));
  }

  // The text of the status bar's first panel. The program may change it
  // while it is asked: the length is asked before and after, and the
  // question repeated until both agree.
  std::wstring StatusText() const {
    std::wstring text;
    for (int attempt = 0; attempt < 10; ++attempt) {
      const size_t length = LOWORD(SendMessageW(status, SB_GETTEXTLENGTHW, 0, 0));
      // Room to spare, should the text grow between the questions.
      RemoteBlock block(info_.hProcess, (length + 1) * sizeof(wchar_t) + 4096);
      SendMessageW(status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(block.At(0)));
      text.assign(length, L'\0');
      block.Read(0, text.data(), text.size() * sizeof(wchar_t));
      if (LOWORD(SendMessageW(status, SB_GETTEXTLENGTHW, 0, 0)) == length) break;
    }
    text.resize(std::find(text.begin(), text.end(), L'\0') - text.begin());
    return text;
  }

  // Waits for the run under way to end: the status bar then holds its
  // summary, no longer "Converting i of n" (nor the empty text of a window
  // that has not started one yet). The summary, or empty on a time-out.
  std::wstring WaitForRunEnd(int milliseconds) const {
    std::wstring text;
    WaitFor(
        [&] {
          text = StatusText();
          return !text.empty() && text.rfind(L"Converting ", 0) != 0;
        },
        milliseconds);
    return text.rfind(L"Converting ", 0) == 0 ? std::wstring() : text;
  }

  // The shell's drop: the block in Tonwick's memory, its address as the
  // drop handle. DragFinish in Tonwick lets go of it.
  bool Drop(const std::vector<std::wstring>& paths) const {
    const std::string bytes = apptest::DropFilesBlock(paths);
    RemoteBlock block(info_.hProcess, bytes.size());
    if (!block.Write(0, bytes.data(), bytes.size())) return false;
    if (!PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(block.At(0)), 0)) return false;
    block.Release();
    return true;
  }

  // Keys as the keyboard sends them, to the program in front.
  void Press(WORD key, bool ctrl = false) const {
    SetForegroundWindow(main);
    WaitFor([&] { return GetForegroundWindow() == main; }, 3000);
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, bool up) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = vk;
      input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
      input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
      inputs.push_back(input);
    };
    if (ctrl) add(VK_CONTROL, false);
    add(key, false);
    add(key, true);
    if (ctrl) add(VK_CONTROL, true);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  }

  // A click on tool button `index` (0 Add files, 1 Remove files, 2 Convert,
  // 3 Cancel) where the tool bar shows it.
  void ClickToolButton(int index) const { tonwickdriver::ClickToolButton(info_.hProcess, main, index); }
  void ClickCancel() const { ClickToolButton(3); }
  ToolButtonPlace CancelButton() const { return tonwickdriver::FindToolButton(info_.hProcess, main, 3); }

  // Holds the program's main thread (its windows, and a run, which pumps
  // their messages) while it lives: what is posted meanwhile is read once
  // it goes on. Nothing may be sent to the program's windows while held.
  class Hold {
   public:
    explicit Hold(HANDLE thread) : thread_(thread), held_(SuspendThread(thread) != static_cast<DWORD>(-1)) {}
    ~Hold() {
      if (held_) ResumeThread(thread_);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    bool held() const { return held_; }

   private:
    HANDLE thread_;
    bool held_;
  };
  Hold HoldMainThread() const { return Hold(info_.hThread); }

  // A click on tab `index` of the page control (0 Output Settings, 1 Media
  // Player, 2 Log); false when its place cannot be found.
  bool ShowTab(int index) const {
    HWND tabs = nullptr;
    for (HWND child : tonwickdriver::Children(main))
      if (ClassOf(child).find(L"PageControl") != std::wstring::npos) tabs = child;
    if (!tabs) return false;
    RemoteBlock block(info_.hProcess, sizeof(RECT));
    SendMessageW(tabs, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(block.At(0)));
    RECT r{};
    if (!block.Read(0, &r, sizeof r) || r.right <= r.left) return false;
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    PostMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(tabs, WM_LBUTTONUP, 0, at);
    Sleep(300);  // let it draw before a picture is taken
    return true;
  }

  // The text of the Log tab.
  std::wstring LogText() const {
    HWND memo = nullptr;
    for (HWND child : tonwickdriver::Children(main))
      if (ClassOf(child).find(L"Memo") != std::wstring::npos) memo = child;
    if (!memo) return {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(memo, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length);
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(memo, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                        &got);
    text.resize(got);
    return text;
  }

  // The message box the program shows, if one is up.
  HWND MessageBoxWindow() const { return FindWindowByClass(info_.dwProcessId, L"#32770"); }

  HWND main = nullptr;
  HWND list = nullptr;
  HWND status = nullptr;

 private:
  PROCESS_INFORMATION info_{};
};

inline void Screenshot(const char* suffix) {
  const char* path = std::getenv("TONWICK_SCREENSHOT");
  if (!path || !*path) return;
  testsupport::RunHost({"/bin/sh", "-c", std::string("xwd -root | convert xwd:- '") + path + suffix + ".png'"});
}

}  // namespace tonwickdriver
