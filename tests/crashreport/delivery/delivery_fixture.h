// Shared pieces of the delivery tests: the program's settings with every
// channel off, a watcher that answers and records message boxes, a recorder
// program registered for a URL scheme in the test prefix, and the recorder's
// output.
#pragma once
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "settings/vedSettings.h"

namespace deliverytest {

using crashreport::IMEModuleSettings;
using crashreport::NVRef;

// A report as the reporter writes it, with what a link must encode: a TAB,
// "&", "?", "%", "#", "+", a non-ASCII letter and line ends.
inline const std::string kReport =
    "date/time          : 2026-12-12, 10:11:12\r\n"
    "exception class    : ETestFailure\r\n"
    "exception message  : Caf\xe9 & more? 100% #1+1\r\n"
    "\r\n"
    "main thread ($1a2c):\r\n"
    "\t0040100a +003 Tonwick.exe main.cpp 12 +1 Run\r\n";

// The executable's own settings, every delivery route off, to be switched on
// by each test.
inline NVRef<IMEModuleSettings> QuietSettings() {
  NVRef<IMEModuleSettings> s = crashreport::MakeModuleSettings(GetModuleHandleA(nullptr));
  EXPECT_TRUE(s->SetUploadViaHttp(false) && s->SetMailAsSmtpServer(false) && s->SetMailAsSmtpClient(false) &&
              s->SetMailViaMapi(false) && s->SetMailViaMailto(false) && s->SetSendInBackgr(false) &&
              s->SetAttachBugRep(false) && s->SetAttachBugRepFile(false) && s->SetDelBugRepFile(false) &&
              s->SetAutoSendBox(false) && s->SetMailFrom("") && s->SetMailAddr("Dev <dev@example.test>; ops@example.test") &&
              s->SetMailSubj("Crash: %exceptClass%") && s->SetMailBody("See the report of %exceptMsg%") &&
              s->SetBugRepZip("") && s->SetScrShotZip("") && s->SetBugRepSendAs("bugreport.txt") &&
              s->SetScrShotSendAs("screenshot.png"));
  s->ExtraAttachments()->RemoveAll();
  s->ExtraFields()->EnterList();
  while (s->ExtraFields()->EntryCount() > 0) s->ExtraFields()->RemoveAt(0);
  s->ExtraFields()->LeaveList();
  return s;
}

// Closes every message box of the process (with its first button) and keeps
// the texts; watching ends with the object.
class BoxWatcher {
 public:
  BoxWatcher() {
    thread_ = std::thread([this] {
      while (!stop_) {
        EnumWindows(&BoxWatcher::Visit, reinterpret_cast<LPARAM>(this));
        Sleep(50);
      }
    });
  }
  ~BoxWatcher() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }

 private:
  static BOOL CALLBACK Visit(HWND window, LPARAM self) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char cls[64] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (pid != GetCurrentProcessId() || strcmp(cls, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    auto* watcher = reinterpret_cast<BoxWatcher*>(self);
    char text[512] = {};
    GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
    {
      std::lock_guard<std::mutex> lock(watcher->mutex_);
      watcher->texts_.push_back(text);
    }
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    // Seen once: wait for it to go before looking again.
    for (int i = 0; i < 100 && IsWindow(window) && IsWindowVisible(window); ++i) Sleep(20);
    return TRUE;
  }

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> texts_;
  std::thread thread_;
};

// The folder of the tests' stand-ins (the recorder, mapi32.dll): beside the
// folder of the programs, never in it.
inline std::string TestHelperFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder = path;
  return folder.substr(0, folder.rfind('\\') + 1) + "..\\test-helpers\\";
}

inline std::string RecorderPath() { return TestHelperFolder() + "link_recorder.exe"; }

// The stand-in mapi32.dll answers for the mail client: the DLL search of
// the test program takes its folder before the system's.
class StandInMailClient : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(SetDllDirectoryA(TestHelperFolder().c_str())) << GetLastError(); }
};

// Registers the recorder as the scheme's "open" command for the test's life.
// Wine reads HKEY_CLASSES_ROOT from the machine's classes only (a user's
// HKCU\Software\Classes entry is not seen), so the machine entry of the
// prefix is replaced and put back afterwards.
class RegisteredRecorder {
 public:
  explicit RegisteredRecorder(const std::string& scheme) : path_(scheme + "\\shell\\open\\command") {
    HKEY key;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    char old[1024] = {};
    DWORD size = sizeof old - 1;
    DWORD type = 0;
    had_ = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS;
    if (had_) old_.assign(old, strnlen(old, sizeof old));
    const std::string command = "\"" + RecorderPath() + "\" \"%1\"";
    EXPECT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                             static_cast<DWORD>(command.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  ~RegisteredRecorder() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path_.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    if (had_)
      RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(old_.c_str()),
                     static_cast<DWORD>(old_.size() + 1));
    else
      RegDeleteValueA(key, nullptr);
    RegCloseKey(key);
  }

 private:
  std::string path_;
  bool had_ = false;
  std::string old_;
};

// Points the recorder at a fresh record file (children inherit it).
inline std::string NewRecordFile(const testsupport::TempDir& dir, const wchar_t* name) {
  const std::string path = testsupport::Utf8(dir.file(name));
  DeleteFileA(path.c_str());
  SetEnvironmentVariableA("LINK_RECORD_FILE", path.c_str());
  return path;
}

// The file's bytes once it exists (waiting up to 30 seconds), else "<none>".
inline std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 600; ++i) {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
      return testsupport::ReadFileBytes(testsupport::Wide(path));
    Sleep(50);
  }
  return "<none>";
}

// Waits (up to a minute) until no recorder program runs any more, so that
// every recorder started so far has written its record. A program started
// by CreateProcess or ShellExecute is listed once the call returns.
inline bool WaitForRecordersToEnd() {
  for (int i = 0; i < 1200; ++i) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool running = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
      if (_wcsicmp(entry.szExeFile, L"link_recorder.exe") == 0) running = true;
    CloseHandle(snapshot);
    if (!running) return true;
    Sleep(50);
  }
  return false;
}

inline bool FileThere(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Undoes the percent-encoding.
inline std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The text (ANSI code page) as UTF-8.
inline std::string AnsiToUtf8(const std::string& ansi) {
  std::wstring wide(ansi.size(), L'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(),
                                    static_cast<int>(wide.size()));
  wide.resize(static_cast<size_t>(n));
  return testsupport::Utf8(wide);
}

}  // namespace deliverytest
