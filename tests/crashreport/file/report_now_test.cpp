// Reports on request: another process fetches a program's report through
// its export (a remote thread and a named section, or the clipboard), a
// call-stack line reaches a listening development environment, and a
// report printed without a printer fails with its reason.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "program_run.h"
#include "text/string_routines.h"
#include "file/vedReportFile.h"
#include "file/vedReportNow.h"
#include "clipboard_text.h"

namespace {

// Builds a path in the folder of the running test program by keeping everything up to the last
// backslash. For example, "C:\t\tests.exe" and "a.exe" give "C:\t\a.exe". With no backslash, rfind
// gives npos, npos + 1 wraps to 0, and only the name is returned.
std::wstring BesideTest(const std::wstring& name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.rfind(L'\\') + 1) + name;
}

// Puts text on the clipboard as CF_TEXT, terminating zero included. The test sets a marker this
// way so it can tell afterwards whether the clipboard was replaced. The memory is not freed here
// because the clipboard owns it once SetClipboardData succeeds.
void SetClipboardText(const std::string& text) {
  ASSERT_TRUE(OpenClipboard(nullptr)) << GetLastError();
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  std::memcpy(GlobalLock(memory), text.c_str(), text.size() + 1);
  GlobalUnlock(memory);
  SetClipboardData(CF_TEXT, memory);
  CloseClipboard();
}

// The export's offset in the program file.
uintptr_t ExportOffset(const std::wstring& program) {
  // Loads the file without resolving its imports or running its entry point. The export's address
  // minus the image base is an offset that holds in the other process, where the same file may
  // load at a different base. Returns 0 if the file or the export is missing, and the caller
  // treats 0 as a failure.
  HMODULE image = LoadLibraryExW(program.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (!image) return 0;
  auto* proc = reinterpret_cast<BYTE*>(GetProcAddress(image, "zidEdavoRazuviv"));
  const uintptr_t offset = proc ? proc - reinterpret_cast<BYTE*>(image) : 0;
  FreeLibrary(image);
  return offset;
}

// Walks the module snapshot of the given process and returns the load address of the first module
// whose name matches case-insensitively. Returns null if the snapshot fails or no module matches.
BYTE* ModuleBase(DWORD processId, const wchar_t* name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
  if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
  MODULEENTRY32 entry{};
  entry.dwSize = sizeof entry;
  BYTE* base = nullptr;
  for (BOOL more = Module32First(snapshot, &entry); more && !base; more = Module32Next(snapshot, &entry))
    if (_wcsicmp(entry.szModule, name) == 0) base = entry.modBaseAddr;
  CloseHandle(snapshot);
  return base;
}

struct ExportCall {
  // Starts at 0xFFFFFFFF so that a thread that never started is not read as the success value 0.
  DWORD result = 0xFFFFFFFF;
  DWORD threadId = 0;
};

// Runs the export in the target on a new remote thread, passing the size as the thread's only
// parameter; the thread's exit code is the export's result. The thread id is returned as well, so
// the test can later check that the report leaves the asking thread out.
ExportCall CallExport(HANDLE process, BYTE* address, DWORD size) {
  ExportCall call;
  HANDLE thread = CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(address),
                                     reinterpret_cast<void*>(static_cast<uintptr_t>(size)), 0, &call.threadId);
  if (!thread) {
    ADD_FAILURE() << "CreateRemoteThread failed: " << GetLastError();
    return call;
  }
  // Waits up to two minutes. If the wait times out, the exit code read next is the still-running
  // status rather than 0, so the check fails instead of hanging.
  WaitForSingleObject(thread, 120000);
  GetExitCodeThread(thread, &call.result);
  CloseHandle(thread);
  return call;
}

// A section of the given size as a requesting tool makes it, filled with 'Q'.
struct Section {
  explicit Section(DWORD size, const char* name = "zidEdavoRazuvivMap") : size(size) {
    // A named mapping backed by the paging file. If creating or mapping it fails, view stays null,
    // which each test asserts before use.
    handle = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
    view = handle ? static_cast<char*>(MapViewOfFile(handle, FILE_MAP_ALL_ACCESS, 0, 0, size)) : nullptr;
    if (view) std::memset(view, 'Q', size);
  }
  ~Section() {
    if (view) UnmapViewOfFile(view);
    if (handle) CloseHandle(handle);
  }
  // The text ends at the first zero, or at size bytes if there is none.
  std::string Text() const { return std::string(view, strnlen(view, size)); }
  // True only if every byte still holds the 'Q' fill, meaning the export wrote nothing here.
  bool Untouched() const { return std::string(view, size) == std::string(size, 'Q'); }
  DWORD size;
  HANDLE handle = nullptr;
  char* view = nullptr;
};

TEST(ReportExport, AnotherProcessFetchesTheReport) {
  const std::wstring program = BesideTest(L"report_target.exe");
  const uintptr_t offset = ExportOffset(program);
  ASSERT_NE(offset, 0u) << "report_target.exe exports no zidEdavoRazuviv";
  std::string fullReport;
  DWORD askingThread = 0;
  const ProgramRun run = RunTestProgram(L"report_target.exe", "", [&](DWORD processId) {
    const std::string quitName = "report_target_quit_" + std::to_string(processId);
    HANDLE quit = nullptr;
    // The target creates this event, named after its process id, once it is ready. It is polled
    // 600 times at 100 ms, up to one minute.
    for (int i = 0; i < 600 && !(quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, quitName.c_str())); ++i) Sleep(100);
    ASSERT_NE(quit, nullptr) << "the target did not get ready";
    // All-access rights so that CreateRemoteThread can run in the target.
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
    BYTE* base = ModuleBase(processId, L"report_target.exe");
    ASSERT_TRUE(process && base);
    // The export's address inside the target: the target's load base plus the offset measured in
    // the file.
    BYTE* address = base + offset;

    {
      SCOPED_TRACE("a section of 100 bytes gets 99 characters and the zero");
      Section section(100);
      ASSERT_TRUE(section.view);
      EXPECT_EQ(CallExport(process, address, 100).result, 0u);
      EXPECT_EQ(section.Text().size(), 99u);
      EXPECT_EQ(section.Text().compare(0, 9, "date/time"), 0) << section.Text();
    }
    {
      SCOPED_TRACE("the global section is taken before the session's");
      // Both names exist at once. The export must write the global section and leave the session's
      // one filled with 'Q'.
      Section global(100, "Global\\zidEdavoRazuvivMap"), local(100);
      ASSERT_TRUE(global.view && local.view);
      EXPECT_EQ(CallExport(process, address, 100).result, 0u);
      EXPECT_EQ(global.Text().compare(0, 9, "date/time"), 0) << global.Text();
      EXPECT_TRUE(local.Untouched());
    }
    {
      SCOPED_TRACE("a size beyond the section is cut to the section");
      Section section(100);
      ASSERT_TRUE(section.view);
      // The requested 1,000,000 bytes far exceed the 100-byte section. The target must still be
      // running afterwards: a zero-timeout wait on a live process returns WAIT_TIMEOUT.
      EXPECT_EQ(CallExport(process, address, 1000000).result, 0u);
      EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the target ended";
      // The text ends at the section's end, or where the system does not
      // tell a section's exact size, at the end of the view's last page.
      MEMORY_BASIC_INFORMATION view{};
      // RegionSize is whole pages, for example 4096 for this 100-byte section, so either 99 or
      // 4095 characters is accepted.
      VirtualQuery(section.view, &view, sizeof view);
      const size_t length = strnlen(section.view, view.RegionSize);
      EXPECT_TRUE(length == 99 || length == view.RegionSize - 1) << length;
    }
    {
      SCOPED_TRACE("size 0 puts the whole report on the clipboard");
      Section section(100);
      SetClipboardText("marker");
      // Size 0 sends the report to the clipboard, so the section, although it exists, must stay
      // untouched.
      const ExportCall call = CallExport(process, address, 0);
      EXPECT_EQ(call.result, 0u);
      EXPECT_TRUE(section.Untouched());
      const std::string report = ClipboardText();
      EXPECT_EQ(report.compare(0, 9, "date/time"), 0) << report.substr(0, 200);
      fullReport = report;
      // Longer than the view's page: a write not cut to the view would fault.
      EXPECT_GT(report.size(), 8192u);
      // Kept for the check after the run that the report omits the thread that asked.
      askingThread = call.threadId;
    }
    {
      // The earlier sections were destroyed at the end of their blocks, so no section exists now
      // and the clipboard must keep the marker.
      SCOPED_TRACE("without a section nothing is written");
      SetClipboardText("marker");
      EXPECT_EQ(CallExport(process, address, 100).result, 0u);
      EXPECT_EQ(ClipboardText(), "marker");
    }
    // Setting the quit event lets the target join its threads and end with exit code 0.
    SetEvent(quit);
    CloseHandle(quit);
    CloseHandle(process);
  });
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  // The reporter's own handler thread is listed; the asking thread is not.
  const size_t told = run.output.find("handler thread ");
  ASSERT_NE(told, std::string::npos) << run.output;
  // The target prints "handler thread <id>"; 15 is the length of "handler thread ". stoul stops at
  // the newline that follows.
  const DWORD handler = std::stoul(run.output.substr(told + 15));
  // Formats the thread ids with the same routine and arguments the report uses, so that "thread
  // <hex>:" matches a listed thread.
  EXPECT_NE(fullReport.find("thread " + crashkit::CardinalToHexPadded(handler, 1, '0') + ":"), std::string::npos);
  EXPECT_EQ(fullReport.find("thread " + crashkit::CardinalToHexPadded(askingThread, 1, '0')), std::string::npos);
}

// A development environment's side: its main window and two message
// windows on one thread, counting the lines they are sent.
struct Listener {
  // Manual-reset and initially unset. It is set once the windows exist, so the test sends only
  // after someone is listening.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD threadId = 0;
  std::string line;
  // Receives wParam of the message; the test expects it to be the sending process's id.
  WPARAM sender = 0;
  int calls = 0;
};
// Global because a window procedure has no other way to reach the test's data.
Listener* g_listener = nullptr;

LRESULT CALLBACK ListenerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Registered once, on the first call. Registering the same string in any process yields the same
  // message number.
  static const UINT jump = RegisterWindowMessageA("vedUdivezIdeJumpCommand");
  // The line arrives as a C string in lParam. It is copied and counted, and 1 is returned as the
  // reply.
  if (message == jump) {
    g_listener->line = reinterpret_cast<const char*>(lParam);
    g_listener->sender = wParam;
    ++g_listener->calls;
    return 1;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RunEnvironment(Listener* listener) {
  listener->threadId = GetCurrentThreadId();
  // The listening class name ends with this thread's id in hexadecimal, so each environment thread
  // has its own class.
  const std::string listening = "rodIdozoMsgHandlerWindow" + crashkit::CardinalToHexPadded(listener->threadId, 1, '0');
  WNDCLASSA kinds[2] = {};
  kinds[0].lpfnWndProc = DefWindowProcA;
  kinds[0].lpszClassName = "TAppBuilder";
  kinds[1].lpfnWndProc = ListenerProc;
  kinds[1].lpszClassName = listening.c_str();
  for (WNDCLASSA& kind : kinds) {
    kind.hInstance = GetModuleHandleA(nullptr);
    RegisterClassA(&kind);
  }
  // Only the first listening window found is sent the line.
  HWND windows[3] = {};
  // Index 0 gets the main class; indexes 1 and 2 both get the listening class.
  for (int i = 0; i < 3; ++i)
    windows[i] = CreateWindowA(kinds[i == 0 ? 0 : 1].lpszClassName, "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  // Signalled only after all three windows exist, so the line sent next has a window to find.
  SetEvent(listener->ready);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  // The windows are destroyed on the thread that created them. Both classes are unregistered so a
  // later run can register the same names again.
  for (HWND window : windows) DestroyWindow(window);
  UnregisterClassA("TAppBuilder", GetModuleHandleA(nullptr));
  UnregisterClassA(listening.c_str(), GetModuleHandleA(nullptr));
}

TEST(JumpToSourceLine, ReachesARunningEnvironment) {
  Listener listener;
  g_listener = &listener;
  // Sent while no environment runs; it must not block, and it must not be counted later.
  crashreport::JumpToSourceLine("nobody listens");
  std::thread environment(RunEnvironment, &listener);
  WaitForSingleObject(listener.ready, INFINITE);
  crashreport::JumpToSourceLine("0040a1b2 +012 Tonwick.exe main.cpp 42 +3 Run");
  // Ends the environment's message loop. The join that follows must come before the checks,
  // because the other thread writes the listener's fields.
  PostThreadMessageA(listener.threadId, WM_QUIT, 0, 0);
  environment.join();
  // One call shows that neither the earlier send nor the second listening window received the
  // line.
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(listener.line, "0040a1b2 +012 Tonwick.exe main.cpp 42 +3 Run");
  EXPECT_EQ(listener.sender, GetCurrentProcessId());
  CloseHandle(listener.ready);
}

// The first visible dialog box of a thread (message boxes and the system's
// dialogs; not the helper windows the system may show for a moment).
BOOL CALLBACK FirstVisibleWindow(HWND window, LPARAM out) {
  // Sixteen characters are enough to hold "#32770", the system's dialog class name. Returning
  // FALSE stops the enumeration at the first match; TRUE keeps it going.
  char className[16] = {};
  GetClassNameA(window, className, sizeof className);
  if (!IsWindowVisible(window) || std::string(className) != "#32770") return TRUE;
  *reinterpret_cast<HWND*>(out) = window;
  return FALSE;
}

// No printer: the system's own notice tells the user (it is answered
// here), nothing is printed and the reason is kept.
TEST(PrintReport, WithoutAPrinterFailsAndSaysWhy) {
  // The print dialogs belong to the thread that calls PrintReport, so the helper enumerates this
  // thread's windows.
  const DWORD mainThread = GetCurrentThreadId();
  std::atomic<bool> done{false};
  std::string shown;
  // Checks every 100 ms and answers each newly found box once with IDOK, recording its title.
  // answered keeps the same box from being answered twice.
  std::thread user([&] {
    HWND answered = nullptr;
    while (!done) {
      HWND found = nullptr;
      EnumThreadWindows(mainThread, FirstVisibleWindow, reinterpret_cast<LPARAM>(&found));
      if (found && found != answered) {
        char title[256] = {};
        GetWindowTextA(found, title, sizeof title);
        shown += std::string(title) + ";";
        PostMessageA(found, WM_COMMAND, IDOK, 0);
        answered = found;
      }
      Sleep(100);
    }
  });
  // Blocks on this thread while the system's notice is shown; the helper thread answers it.
  const bool printed = crashreport::PrintReport("date/time : now\r\nline", nullptr, nullptr);
  done = true;
  user.join();
  EXPECT_FALSE(printed);
  // Exactly one box, titled "Print", was shown.
  EXPECT_EQ(shown, "Print;");
  EXPECT_EQ(crashreport::LastReportFileError(), "no printer is installed (PrintDlgA: error $1008)");
}

}  // namespace
