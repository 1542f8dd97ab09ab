// Tonwick.exe driven from outside, as a user drives it: files dropped on its
// window (the drop block is written into Tonwick's own memory, as the shell
// does), WAV beside the sources chosen, F5, Del and Ctrl+L pressed, the
// confirmation answered; what it shows is read through its windows.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app_fixtures.h"
#include "drop_files.h"
#include "scratch_key.h"
#include "test_support.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  for (int waited = 0; waited < milliseconds; waited += 50) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
  return text;
}

std::vector<HWND> Children(HWND parent) {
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

HWND ChildOf(HWND parent, const std::wstring& className, const std::wstring& text = {}) {
  for (HWND child : Children(parent))
    if (ClassOf(child) == className && (text.empty() || TextOf(child) == text)) return child;
  return nullptr;
}

// Visible top-level windows of a process.
std::vector<HWND> TopWindows(DWORD process) {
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

class Tonwick {
 public:
  Tonwick() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program = self;
    program = program.substr(0, program.rfind(L'\\') + 1) + L"Tonwick.exe";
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

  std::wstring StatusText() const {
    RemoteBlock block(info_.hProcess, 4096);
    const int length = LOWORD(SendMessageW(status, SB_GETTEXTLENGTHW, 0, 0));
    SendMessageW(status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(block.At(0)));
    std::wstring text(static_cast<size_t>(std::min(length, 1000)), L'\0');
    block.Read(0, text.data(), text.size() * sizeof(wchar_t));
    return text;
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

  // The message box the program shows, if one is up.
  HWND MessageBoxWindow() const {
    for (HWND window : TopWindows(info_.dwProcessId))
      if (ClassOf(window) == L"#32770") return window;
    return nullptr;
  }

  HWND main = nullptr;
  HWND list = nullptr;
  HWND status = nullptr;

 private:
  PROCESS_INFORMATION info_{};
};

void Screenshot(const char* suffix) {
  const char* path = std::getenv("TONWICK_SCREENSHOT");
  if (!path || !*path) return;
  testsupport::RunHost({"/bin/sh", "-c", std::string("xwd -root | convert xwd:- '") + path + suffix + ".png'"});
}

TEST(EndToEnd, DroppedFilesAreListedConvertedAndRemoved) {
  testsupport::TempDir dir;
  const std::wstring a = dir.file(L"a.M4a");
  const std::wstring mp3 = dir.file(L"b.mp3");
  const std::wstring album = dir.file(L"Album.m4b");
  const std::wstring song = dir.file(L"\u65E5\u672C\u8A9E\u306E\u6B4C.m4b");
  const std::wstring longName = std::wstring(258 - dir.path().size() - 1 - 4, L'n') + L".m4a";
  const std::wstring longPath = dir.file(longName);
  ASSERT_EQ(longPath.size(), 258u);
  ASSERT_TRUE(apptest::MakeFixture(a, 1.0, {"-c:a", "aac", "-f", "mp4"}));
  ASSERT_TRUE(apptest::MakeFixture(song, 2.5, {"-c:a", "alac", "-ar", "44100", "-f", "mp4"}));
  ASSERT_TRUE(CopyFileW(a.c_str(), longPath.c_str(), FALSE));
  ASSERT_TRUE(testsupport::WriteFileBytes(mp3, std::string(2048, 'x')));
  ASSERT_TRUE(CreateDirectoryW(album.c_str(), nullptr));

  Tonwick tonwick;
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  EXPECT_EQ(tonwick.Rows(), 0);

  ASSERT_TRUE(tonwick.Drop({a, mp3, album, song, longPath}));
  ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() >= 3; }, 20000));
  Sleep(500);
  ASSERT_EQ(tonwick.Rows(), 3);
  const std::wstring names[] = {L"a.M4a", L"\u65E5\u672C\u8A9E\u306E\u6B4C.m4b", longName};
  const std::wstring paths[] = {a, song, longPath};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(tonwick.Cell(row, 0), names[row]) << row;
    EXPECT_EQ(tonwick.Cell(row, 1), L"Not Processed") << row;
    EXPECT_EQ(tonwick.Cell(row, 3), paths[row]) << row;
  }
  Screenshot("-dropped");

  // WAV beside the sources.
  HWND format = nullptr;
  for (HWND child : Children(tonwick.main))
    if (ClassOf(child) == L"TWcComboBox.UnicodeClass" && SendMessageW(child, CB_GETCOUNT, 0, 0) == 2) {
      wchar_t item[16] = {};
      SendMessageW(child, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(item));
      if (std::wstring(item) == L"WAV") format = child;
    }
  ASSERT_NE(format, nullptr);
  SendMessageW(format, CB_SETCURSEL, 1, 0);
  SendMessageW(GetParent(format), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(format), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(format));
  HWND sameAsSource = ChildOf(tonwick.main, L"TWcCheckBox.UnicodeClass", L"Same as source");
  ASSERT_NE(sameAsSource, nullptr);
  // The setting is kept from the last run of the program: tick it if needed.
  if (SendMessageW(sameAsSource, BM_GETCHECK, 0, 0) != BST_CHECKED) SendMessageW(sameAsSource, BM_CLICK, 0, 0);
  ASSERT_EQ(SendMessageW(sameAsSource, BM_GETCHECK, 0, 0), BST_CHECKED);

  tonwick.Press(VK_F5);
  ASSERT_TRUE(WaitFor([&] { return tonwick.StatusText() == L"Converted!"; }, 180000)) << "status: "
                                                                                         << testing::PrintToString(tonwick.StatusText());
  for (int row = 0; row < 3; ++row) EXPECT_EQ(tonwick.Cell(row, 1), L"Converted") << row;
  const std::wstring wav = dir.file(L"\u65E5\u672C\u8A9E\u306E\u6B4C.wav");
  auto probe = apptest::Probe(wav);
  ASSERT_FALSE(probe["duration"].empty()) << "no WAV beside its source";
  EXPECT_NEAR(std::stod(probe["duration"]), 2.5, 0.03);
  EXPECT_EQ(probe["codec_name"], "pcm_s16le");
  EXPECT_NE(GetFileAttributesW(dir.file(L"a.wav").c_str()), INVALID_FILE_ATTRIBUTES);
  Screenshot("-converted");

  // Del removes the selected row.
  tonwick.Select(0);
  tonwick.Press(VK_DELETE);
  ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 2; }, 10000));
  EXPECT_EQ(tonwick.Cell(0, 0), names[1]);

  // Ctrl+L asks first: Cancel keeps the rows, OK empties the list.
  for (int answer : {IDCANCEL, IDOK}) {
    tonwick.Press('L', true);
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = tonwick.MessageBoxWindow()) != nullptr; }, 10000)) << answer;
    bool asked = false;
    for (HWND child : Children(box))
      asked |= TextOf(child) == L"Are you sure to remove all items from the list?";
    EXPECT_TRUE(asked);
    EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
    EXPECT_NE(GetDlgItem(box, IDCANCEL), nullptr);
    if (answer == IDCANCEL) {
      Sleep(1000);  // let the box paint itself first
      Screenshot("-remove-all");
    }
    PostMessageW(box, WM_COMMAND, answer, 0);
    ASSERT_TRUE(WaitFor([&] { return tonwick.MessageBoxWindow() == nullptr; }, 10000));
    Sleep(300);
    EXPECT_EQ(tonwick.Rows(), answer == IDOK ? 0 : 2) << answer;
  }

  // The emptied list takes new rows, and the program ends cleanly.
  ASSERT_TRUE(tonwick.Drop({song}));
  ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 1; }, 10000));
  PostMessageW(tonwick.main, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(tonwick.Process(), 20000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  GetExitCodeProcess(tonwick.Process(), &exitCode);
  EXPECT_EQ(exitCode, 0u);
}

TEST(EndToEnd, AWideOutputFolderIsShownTakesTheConversionAndComesBack) {
  testsupport::TempDir dir;
  std::wstring folder = dir.file(L"\u97F3\u697D");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  folder += L"\\\u0412\u044B\u0445\u043E\u0434";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring source = dir.file(L"song.m4a");
  ASSERT_TRUE(apptest::MakeFixture(source, 1.0, {"-c:a", "aac", "-f", "mp4"}));
  testsupport::ScratchKey key(L"Software\\Quarvel\\Tonwick");
  key.WriteText(L"setOutputFolder", folder);
  key.WriteDword(L"cbSaS", 0);
  key.WriteDword(L"cmbOutputFormat", 1);  // WAV
  {
    Tonwick tonwick;
    ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
    HWND edit = ChildOf(tonwick.main, L"TWcEdit.UnicodeClass");
    ASSERT_NE(edit, nullptr);
    // The window may be on screen a moment before its settings are shown.
    EXPECT_TRUE(WaitFor([&] { return TextOf(edit) == folder; }, 5000)) << testing::PrintToString(TextOf(edit));
    ASSERT_TRUE(tonwick.Drop({source}));
    ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 1; }, 20000));
    tonwick.Press(VK_F5);
    ASSERT_TRUE(WaitFor([&] { return tonwick.StatusText() == L"Converted!"; }, 120000))
        << "status: " << testing::PrintToString(tonwick.StatusText());
    auto probe = apptest::Probe(folder + L"\\song.wav");
    ASSERT_FALSE(probe["duration"].empty()) << "no WAV in the wide folder";
    EXPECT_NEAR(std::stod(probe["duration"]), 1.0, 0.03);
    Screenshot("-wide-folder");
    PostMessageW(tonwick.main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(tonwick.Process(), 20000), WAIT_OBJECT_0);
  }
  Tonwick again;
  ASSERT_TRUE(again.list);
  HWND edit = ChildOf(again.main, L"TWcEdit.UnicodeClass");
  EXPECT_TRUE(WaitFor([&] { return TextOf(edit) == folder; }, 5000)) << testing::PrintToString(TextOf(edit));
  PostMessageW(again.main, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(again.Process(), 20000), WAIT_OBJECT_0);
}

}  // namespace
