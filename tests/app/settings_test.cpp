// Tonwick.exe's settings in the registry of the test prefix, driven from
// outside through its windows: each case writes the key, starts the
// program, looks at its controls, closes it and reads the key back.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "scratch_key.h"
#include "test_support.h"
#include "util/utilities.h"

namespace {

using testsupport::ScratchKey;

const std::wstring kKey = L"Software\\Quarvel\\Tonwick";
const std::wstring kCyrillicJapanese = L"C:\\\u041C\u0443\u0437\u044B\u043A\u0430\\\u51FA\u529B";

bool WaitFor(const std::function<bool()>& done, int milliseconds = 20000) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < DWORD(milliseconds); Sleep(50))
    if (done()) return true;
  return done();
}

std::wstring ClassOf(HWND w) {
  wchar_t name[128] = {};
  GetClassNameW(w, name, 128);
  return name;
}

// A control's text (another process's control answers only WM_GETTEXT).
std::wstring TextOf(HWND w) {
  wchar_t text[1024] = {};
  SendMessageW(w, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  return text;
}

// Saves a picture of the screen when TONWICK_SCREENSHOT names a Unix file.
void ScreenshotIfAsked(const char* suffix) {
  const char* path = std::getenv("TONWICK_SCREENSHOT");
  if (!path || !*path) return;
  testsupport::RunHost({"/bin/sh", "-c", std::string("xwd -root | convert xwd:- '") + path + suffix + ".png'"});
}

// The program, started from the test's folder, and its windows.
class Program {
 public:
  Program() {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring command = L"Tonwick.exe";
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_);
    if (started_) WaitFor([&] { return (main_ = TopWindow(L"TMain_form")) != nullptr; });
    if (main_) Sleep(300);  // its first paint
  }
  ~Program() {
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
      Close();
      if (WaitForSingleObject(pi_.hProcess, 5000) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 1);
    }
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  HWND Main() const { return main_; }
  // Closes the main window; true when the program ended.
  bool Close() {
    PostMessageW(main_, WM_CLOSE, 0, 0);
    return WaitForSingleObject(pi_.hProcess, 20000) == WAIT_OBJECT_0;
  }
  // A visible top-level window of the program with that class.
  HWND TopWindow(const std::wstring& cls) const {
    struct Search {
      DWORD pid;
      std::wstring cls;
      HWND found = nullptr;
    } s{pi_.dwProcessId, cls};
    struct Visit {
      static BOOL CALLBACK Window(HWND w, LPARAM p) {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid != s->pid || !IsWindowVisible(w) || ClassOf(w) != s->cls) return TRUE;
        s->found = w;
        return FALSE;
      }
    };
    EnumWindows(Visit::Window, reinterpret_cast<LPARAM>(&s));
    return s.found;
  }
  // Child windows of a class, in z-order.
  static std::vector<HWND> Children(HWND parent, const std::wstring& cls) {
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
  HWND Combo(int items) const {
    for (HWND w : Children(main_, L"TComboBox"))
      if (SendMessageW(w, CB_GETCOUNT, 0, 0) == items) return w;
    return nullptr;
  }
  HWND FormatList() const { return Combo(2); }
  HWND BitrateList() const { return Combo(4); }
  HWND FolderEdit() const { return One(L"TEdit"); }
  HWND SameAsSource() const { return One(L"TCheckBox"); }
  HWND BrowseButton() const {
    for (HWND w : Children(main_, L"TButton"))
      if (TextOf(w) == L"...") return w;
    return nullptr;
  }
  // The window's rectangle when not maximised: a maximised window is
  // restored to see it, then maximised again. (Wine gives no placement of
  // another process's window.)
  RECT NormalPlacement() const {
    const bool zoomed = IsZoomed(main_);
    if (zoomed) ShowWindow(main_, SW_RESTORE);
    RECT r{};
    GetWindowRect(main_, &r);
    if (zoomed) ShowWindow(main_, SW_MAXIMIZE);
    return r;
  }
  void PressKey(UINT key) const {
    PostMessageW(main_, WM_KEYDOWN, key, 1);
    PostMessageW(main_, WM_KEYUP, key, 0xC0000001);
  }
  // The text of the message box the program shows, after it is closed with OK.
  std::wstring TakeMessageBox() const {
    HWND box = nullptr;
    if (!WaitFor([&] { return (box = TopWindow(L"#32770")) != nullptr; }, 10000)) return L"(no message box)";
    wchar_t text[512] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 512);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    WaitFor([&] { return !IsWindow(box); }, 5000);
    return text;
  }

 private:
  HWND One(const std::wstring& cls) const {
    auto all = Children(main_, cls);
    return all.size() == 1 ? all[0] : nullptr;
  }
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
  HWND main_ = nullptr;
};

std::string WideBytes(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), 2 * text.size() + 2);
}

class SettingsTest : public ::testing::Test {
 protected:
  // A whole set of stored settings.
  void Store(int top, int left, int width, int height, bool maximized, const std::wstring& folder, int bitrate,
             bool sameAsSource, int format, const std::wstring& language) {
    key_.WriteDword(L"Top", top);
    key_.WriteDword(L"Left", left);
    key_.WriteDword(L"Width", width);
    key_.WriteDword(L"Height", height);
    key_.WriteDword(L"wsMaximized", maximized);
    key_.WriteText(L"setOutputFolder", folder);
    key_.WriteDword(L"cmbBitrate", bitrate);
    key_.WriteDword(L"cbSaS", sameAsSource);
    key_.WriteDword(L"cmbOutputFormat", format);
    key_.WriteText(L"setLanguage", language);
  }
  ScratchKey key_{kKey};
  testsupport::TempDir work_;
};

TEST_F(SettingsTest, FirstStartCreatesTheKeyWithTheDefaults) {
  Program program;
  ASSERT_NE(program.Main(), nullptr);
  EXPECT_TRUE(key_.Exists());
  EXPECT_EQ(TextOf(program.FolderEdit()), GetPersonalFolder());
  RECT window{};
  GetWindowRect(program.Main(), &window);
  ASSERT_TRUE(program.Close());

  EXPECT_EQ(key_.Dword(L"Top"), DWORD(window.top));
  EXPECT_EQ(key_.Dword(L"Left"), DWORD(window.left));
  EXPECT_EQ(key_.Dword(L"Width"), 800u);
  EXPECT_EQ(key_.Dword(L"Height"), 450u);
  EXPECT_EQ(key_.Read(L"wsMaximized").type, DWORD(REG_DWORD));
  EXPECT_EQ(key_.Dword(L"wsMaximized"), 0u);
  EXPECT_EQ(key_.Read(L"setOutputFolder").bytes, WideBytes(GetPersonalFolder()));
  EXPECT_EQ(key_.Read(L"setLanguage").bytes, WideBytes(L"English"));
  for (const wchar_t* name : {L"cmbBitrate", L"cbSaS", L"cmbOutputFormat"}) {
    EXPECT_EQ(key_.Read(name).type, DWORD(REG_DWORD)) << testsupport::Utf8(name);
    EXPECT_EQ(key_.Dword(name), 0u) << testsupport::Utf8(name);
  }
}

TEST_F(SettingsTest, SecondStartRestoresPlacementOptionsAndAWideFolder) {
  ASSERT_TRUE(CreateDirectoryW(L"C:\\\u041C\u0443\u0437\u044B\u043A\u0430", nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(CreateDirectoryW(kCyrillicJapanese.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  for (bool maximized : {false, true}) {
    SCOPED_TRACE(maximized ? "maximised" : "normal");
    Store(100, 120, 820, 500, maximized, kCyrillicJapanese, 2, true, 1, L"Deutsch");
    Program program;
    ASSERT_NE(program.Main(), nullptr);
    EXPECT_EQ(IsZoomed(program.Main()) != FALSE, maximized);
    const RECT normal = program.NormalPlacement();
    EXPECT_EQ(normal.left, 120);
    EXPECT_EQ(normal.top, 100);
    EXPECT_EQ(normal.right - normal.left, 820);
    EXPECT_EQ(normal.bottom - normal.top, 500);
    EXPECT_EQ(SendMessageW(program.FormatList(), CB_GETCURSEL, 0, 0), 1);
    EXPECT_FALSE(IsWindowVisible(program.BitrateList()));  // WAV has no bit rate
    EXPECT_EQ(SendMessageW(program.BitrateList(), CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessageW(program.SameAsSource(), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(IsWindowEnabled(program.FolderEdit()));
    EXPECT_FALSE(IsWindowEnabled(program.BrowseButton()));
    if (maximized) ScreenshotIfAsked("-settings-maximised");
    ASSERT_TRUE(program.Close());

    EXPECT_EQ(key_.Read(L"setOutputFolder").bytes, WideBytes(kCyrillicJapanese));
    EXPECT_EQ(key_.Read(L"setLanguage").bytes, WideBytes(L"Deutsch"));
    EXPECT_EQ(key_.Dword(L"Left"), 120u);
    EXPECT_EQ(key_.Dword(L"Top"), 100u);
    EXPECT_EQ(key_.Dword(L"Width"), 820u);
    EXPECT_EQ(key_.Dword(L"Height"), 500u);
    EXPECT_EQ(key_.Dword(L"wsMaximized"), DWORD(maximized));
    EXPECT_EQ(key_.Dword(L"cmbOutputFormat"), 1u);
    EXPECT_EQ(key_.Dword(L"cmbBitrate"), 2u);
    EXPECT_EQ(key_.Dword(L"cbSaS"), 1u);
  }
  RemoveDirectoryW(kCyrillicJapanese.c_str());
  RemoveDirectoryW(L"C:\\\u041C\u0443\u0437\u044B\u043A\u0430");
}

TEST_F(SettingsTest, AnUnreadableValueFallsBackAloneAndKeepsTheOthers) {
  Store(100, 120, 820, 500, false, work_.path(), 3, false, 1, L"Deutsch");
  key_.WriteText(L"Width", L"900");   // text where a number belongs
  key_.WriteDword(L"cmbOutputFormat", 7);  // no such item
  Program program;
  ASSERT_NE(program.Main(), nullptr);
  const RECT normal = program.NormalPlacement();
  EXPECT_EQ(normal.right - normal.left, 800);  // as built
  EXPECT_EQ(normal.left, 120);
  EXPECT_EQ(normal.bottom - normal.top, 500);
  EXPECT_EQ(SendMessageW(program.FormatList(), CB_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(IsWindowVisible(program.BitrateList()));
  EXPECT_EQ(SendMessageW(program.BitrateList(), CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(TextOf(program.FolderEdit()), work_.path());
  ASSERT_TRUE(program.Close());
  EXPECT_EQ(key_.Read(L"setOutputFolder").bytes, WideBytes(work_.path()));
  EXPECT_EQ(key_.Read(L"setLanguage").bytes, WideBytes(L"Deutsch"));
  EXPECT_EQ(key_.Dword(L"Width"), 800u);
  EXPECT_EQ(key_.Dword(L"cmbOutputFormat"), 0u);
}

TEST_F(SettingsTest, AMissingOrTypedFolderIsRefusedByARunAndNotSaved) {
  const struct {
    const char* what;
    std::wstring stored, typed, saved;
  } cases[] = {
      {"stored folder deleted since", work_.file(L"gone"), L"", L""},
      {"typed folder", work_.path(), work_.file(L"typed"), work_.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store(100, 120, 800, 450, false, c.stored, 0, false, 1, L"English");
    Program program;
    ASSERT_NE(program.Main(), nullptr);
    EXPECT_EQ(TextOf(program.FolderEdit()), c.saved);
    if (!c.typed.empty()) SendMessageW(program.FolderEdit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.typed.c_str()));
    program.PressKey(VK_F5);
    EXPECT_EQ(program.TakeMessageBox(), L"Output folder does not exist. Please create new folder and try again.");
    ASSERT_TRUE(program.Close());
    EXPECT_EQ(key_.Read(L"setOutputFolder").bytes, WideBytes(c.saved));
  }
}

TEST_F(SettingsTest, ClosingMinimisedOrOffScreenStillStartsOnScreen) {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  {
    Store(150, 200, 800, 450, false, work_.path(), 0, false, 0, L"English");
    Program program;
    ASSERT_NE(program.Main(), nullptr);
    ShowWindow(program.Main(), SW_MINIMIZE);
    ASSERT_TRUE(WaitFor([&] { return IsIconic(program.Main()) != FALSE; }));
    ASSERT_TRUE(program.Close());
    EXPECT_EQ(key_.Dword(L"Left"), 200u);
    EXPECT_EQ(key_.Dword(L"Top"), 150u);
    EXPECT_EQ(key_.Dword(L"Width"), 800u);
  }
  {
    Program program;  // back where it was before it was minimised
    ASSERT_NE(program.Main(), nullptr);
    RECT window{};
    GetWindowRect(program.Main(), &window);
    EXPECT_EQ(window.left, 200);
    EXPECT_EQ(window.top, 150);
    EXPECT_FALSE(IsIconic(program.Main()));
  }
  // Where an older run left the minimised rectangle, or a screen that is gone.
  for (int offset : {-32000, 30000}) {
    SCOPED_TRACE(offset);
    Store(offset, offset, 800, 450, false, work_.path(), 0, false, 0, L"English");
    Program program;
    ASSERT_NE(program.Main(), nullptr);
    RECT window{};
    GetWindowRect(program.Main(), &window);
    EXPECT_GE(window.left, work.left);
    EXPECT_GE(window.top, work.top);
    EXPECT_LE(window.right, work.right);
    EXPECT_LE(window.bottom, work.bottom);
    EXPECT_EQ(window.right - window.left, 800);
  }
}

TEST_F(SettingsTest, TheBrowseButtonChoosesAFolderAndCancelKeepsIt) {
  // A folder of its own on C:, with one folder inside.
  const std::wstring start = L"C:\\TonwickBrowse", chosen = start + L"\\chosen";
  CreateDirectoryW(start.c_str(), nullptr);
  CreateDirectoryW(chosen.c_str(), nullptr);
  Store(100, 120, 800, 450, false, start, 0, false, 0, L"English");
  Program program;
  ASSERT_NE(program.Main(), nullptr);

  // The browser starts at the folder of the setting; the tree goes one down.
  PostMessageW(program.BrowseButton(), BM_CLICK, 0, 0);
  HWND browser = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (browser = program.TopWindow(L"#32770")) != nullptr; }, 10000));
  bool titled = false;
  for (HWND w : Program::Children(browser, L"Static")) titled |= TextOf(w) == L"Select folder for output files";
  EXPECT_TRUE(titled);
  auto trees = Program::Children(browser, L"SysTreeView32");
  ASSERT_EQ(trees.size(), 1u);
  Sleep(500);
  ScreenshotIfAsked("-browser");
  for (int i = 0; i < 2; ++i) {
    PostMessageW(trees[0], WM_KEYDOWN, VK_RIGHT, 1);
    Sleep(300);
  }
  PostMessageW(browser, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(browser); }));
  EXPECT_EQ(TextOf(program.FolderEdit()), chosen);

  PostMessageW(program.BrowseButton(), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return (browser = program.TopWindow(L"#32770")) != nullptr; }, 10000));
  PostMessageW(browser, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(browser); }));
  EXPECT_EQ(TextOf(program.FolderEdit()), chosen);
  ASSERT_TRUE(program.Close());
  EXPECT_EQ(key_.Read(L"setOutputFolder").bytes, WideBytes(chosen));
  RemoveDirectoryW(chosen.c_str());
  RemoveDirectoryW(start.c_str());
}

}  // namespace
