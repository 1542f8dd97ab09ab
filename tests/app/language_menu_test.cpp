// File > Language, driven from outside: Tonwick.exe is copied into a folder
// of the test's own with a "languages" folder beside it and started; the
// menu is walked with the keyboard as a user would (another process's menu
// items cannot be read here), each item known by the texts it brings; the
// language setting lives in the program's key of the test prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "scratch_key.h"
#include "test_support.h"

namespace {

using testsupport::ScratchKey;

const std::wstring kKey = L"Software\\Quarvel\\Tonwick";
const std::wstring kJapanese = L"\u65E5\u672C\u8A9E";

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

// The window's 8-bit text as its own code page holds it.
std::string AnsiTextOf(HWND w) {
  char text[1024] = {};
  SendMessageA(w, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

void ScreenshotIfAsked(const char* suffix) {
  const char* path = std::getenv("TONWICK_SCREENSHOT");
  if (!path || !*path) return;
  testsupport::RunHost({"/bin/sh", "-c", std::string("xwd -root | convert xwd:- '") + path + suffix + ".png'"});
}

// Tonwick.exe started from its folder.
class Program {
 public:
  explicit Program(const std::wstring& folder) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring command = L"\"" + folder + L"\\Tonwick.exe\"";
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi_);
    if (started_) WaitFor([&] { return (main_ = MainWindow()) != nullptr; });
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
  bool Close() {
    PostMessageW(main_, WM_CLOSE, 0, 0);
    return WaitForSingleObject(pi_.hProcess, 20000) == WAIT_OBJECT_0;
  }
  // Opens File > Language with the keyboard: the menu bar, File, up past
  // Exit to Language, into its submenu (its first item selected).
  void OpenLanguageMenu() const {
    PostMessageW(main_, WM_SYSCOMMAND, SC_KEYMENU, 0);
    Keys({VK_DOWN, VK_UP, VK_UP, VK_RIGHT});
  }
  void CloseMenu() const { Keys({VK_ESCAPE, VK_ESCAPE, VK_ESCAPE}); }
  // Chooses item n (from 0) of File > Language.
  void ChooseLanguage(int n) const {
    OpenLanguageMenu();
    for (int i = 0; i < n; ++i) Keys({VK_DOWN});
    Keys({VK_RETURN});
    Settle();
  }
  // Waits until no menu of the program is open and its queue is worked off.
  void Settle() const {
    WaitFor([&] { return !MenuOpen(); }, 5000);
    Sleep(400);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
  }
  bool MenuOpen() const {
    struct Search {
      DWORD pid;
      bool found = false;
    } s{pi_.dwProcessId};
    EnumWindows(
        [](HWND w, LPARAM p) WINAPI -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          DWORD pid = 0;
          GetWindowThreadProcessId(w, &pid);
          if (pid == s->pid && IsWindowVisible(w) && ClassOf(w) == L"#32768") s->found = true;
          return !s->found;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
  }
  // The captions of the tab sheets, joined with "|".
  std::string TabTexts() const {
    std::string out;
    for (HWND w : Children(main_, L"TTabSheet")) out += (out.empty() ? "" : "|") + AnsiTextOf(w);
    return out;
  }
  // The "Same as source" check box, the one check box of the window.
  std::string SameAsSourceText() const {
    auto boxes = Children(main_, L"TCheckBox");
    return boxes.size() == 1 ? AnsiTextOf(boxes[0]) : "(none)";
  }

 private:
  HWND MainWindow() const {
    struct Search {
      DWORD pid;
      HWND found = nullptr;
    } s{pi_.dwProcessId};
    EnumWindows(
        [](HWND w, LPARAM p) WINAPI -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          DWORD pid = 0;
          GetWindowThreadProcessId(w, &pid);
          if (pid != s->pid || !IsWindowVisible(w) || ClassOf(w) != L"TMain_form") return TRUE;
          s->found = w;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
  }
  void Keys(std::initializer_list<UINT> keys) const {
    for (UINT key : keys) {
      PostMessageW(main_, WM_KEYDOWN, key, 1);
      PostMessageW(main_, WM_KEYUP, key, 0xC0000001);
      Sleep(100);
    }
  }
  static std::vector<HWND> Children(HWND parent, const std::wstring& cls) {
    struct Search {
      std::wstring cls;
      std::vector<HWND> found;
    } s{cls, {}};
    EnumChildWindows(
        parent,
        [](HWND w, LPARAM p) WINAPI -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          if (ClassOf(w) == s->cls) s->found.push_back(w);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
  }
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
  HWND main_ = nullptr;
};

std::string WideBytes(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), 2 * text.size() + 2);
}

// A copy of a shipped language file with one text replaced.
std::string ShippedWith(const std::wstring& name, const std::string& from, const std::string& to) {
  std::string text = testsupport::ReadFileBytes(L"languages\\" + name);
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The text each item of File > Language brings, in menu order; the item
// after the last is the first again, which shows how many there are.
std::vector<std::string> TextsOfItems(const Program& program, int items) {
  std::vector<std::string> texts;
  for (int n = 0; n <= items; ++n) {
    program.ChooseLanguage(n);
    texts.push_back(program.SameAsSourceText());
  }
  EXPECT_EQ(texts.back(), texts.front()) << "more than " << items << " items";
  texts.pop_back();
  return texts;
}

int IndexOf(const std::vector<std::string>& texts, const std::string& text) {
  auto it = std::find(texts.begin(), texts.end(), text);
  return it == texts.end() ? -1 : int(it - texts.begin());
}

std::vector<std::string> SortedCopy(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class LanguageMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyFileW(L"Tonwick.exe", dir_.file(L"Tonwick.exe").c_str(), FALSE)) << GetLastError();
    ASSERT_TRUE(CreateDirectoryW(Languages().c_str(), nullptr)) << GetLastError();
  }
  std::wstring Languages() const { return dir_.file(L"languages"); }
  void Ship(const std::wstring& name, const std::string& bytes) const {
    ASSERT_TRUE(testsupport::WriteFileBytes(Languages() + L"\\" + name, bytes));
  }
  void ShipAsIs(const std::wstring& name) const { Ship(name, testsupport::ReadFileBytes(L"languages\\" + name)); }

  ScratchKey key_{kKey};
  testsupport::TempDir dir_;
};

const std::string kRussianSameAsSource = "\xCA\xE0\xEA \xF3 \xE8\xF1\xF2\xEE\xF7\xED\xE8\xEA\xE0";

TEST_F(LanguageMenuTest, ChoosingGermanTranslatesTheWindowAndComesBackAtTheNextStart) {
  for (const wchar_t* name : {L"English.trl", L"German.trl", L"Russian.trl"}) ShipAsIs(name);
  int german = -1, english = -1;
  {
    Program program(dir_.path());
    ASSERT_NE(program.Main(), nullptr);
    EXPECT_EQ(program.SameAsSourceText(), "Same as source");
    EXPECT_EQ(program.TabTexts(), "Log|Media Player|Output Settings");

    // Three items: English, German and Russian (code page 1251 texts reach
    // the window unchanged).
    const std::vector<std::string> texts = TextsOfItems(program, 3);
    EXPECT_EQ(SortedCopy(texts), SortedCopy({"Same as source", "Wie Quelle", kRussianSameAsSource}));
    german = IndexOf(texts, "Wie Quelle");
    english = IndexOf(texts, "Same as source");
    ASSERT_GE(german, 0);
    ASSERT_GE(english, 0);

    program.ChooseLanguage(german);
    EXPECT_EQ(program.SameAsSourceText(), "Wie Quelle");
    EXPECT_EQ(program.TabTexts(), "Protokoll|Wiedergabe|Ausgabe");
    program.OpenLanguageMenu();
    Sleep(1500);
    ScreenshotIfAsked("-german");
    program.CloseMenu();
    program.Settle();
    ASSERT_TRUE(program.Close());
  }
  EXPECT_EQ(key_.Read(L"setLanguage").bytes, WideBytes(L"German"));

  Program again(dir_.path());
  ASSERT_NE(again.Main(), nullptr);
  EXPECT_EQ(again.SameAsSourceText(), "Wie Quelle");
  EXPECT_EQ(again.TabTexts(), "Protokoll|Wiedergabe|Ausgabe");

  // German is the checked item: choosing it again does not read its file.
  Ship(L"German.trl", ShippedWith(L"German.trl", "Wie Quelle", "Neu gelesen"));
  again.ChooseLanguage(german);
  EXPECT_EQ(again.SameAsSourceText(), "Wie Quelle");
  again.ChooseLanguage(english);
  EXPECT_EQ(again.SameAsSourceText(), "Same as source");
  EXPECT_EQ(again.TabTexts(), "Log|Media Player|Output Settings");
  again.ChooseLanguage(german);
  EXPECT_EQ(again.SameAsSourceText(), "Neu gelesen");
}

TEST_F(LanguageMenuTest, EveryListedFileLoadsAndOnlyTrlFilesAreListed) {
  ShipAsIs(L"English.trl");
  Ship(L"Dutch.TRL", ShippedWith(L"German.trl", "Wie Quelle", "Zelfde als bron"));
  Ship(L"a.trl.trl", ShippedWith(L"German.trl", "Wie Quelle", "Double"));
  Ship(kJapanese + L".trl", ShippedWith(L"German.trl", "Wie Quelle", "Nihongo"));
  Ship(L"notes.trlx", ShippedWith(L"German.trl", "Wie Quelle", "Not a language"));
  ASSERT_TRUE(CreateDirectoryW((Languages() + L"\\Folder.trl").c_str(), nullptr));
  key_.WriteText(L"setLanguage", kJapanese);

  Program program(dir_.path());
  ASSERT_NE(program.Main(), nullptr);
  // The setting names the wide file: it is found and loaded at the start.
  EXPECT_EQ(program.SameAsSourceText(), "Nihongo");
  const std::vector<std::string> texts = TextsOfItems(program, 4);
  EXPECT_EQ(SortedCopy(texts), SortedCopy({"Same as source", "Zelfde als bron", "Double", "Nihongo"}));
  program.OpenLanguageMenu();
  Sleep(1500);
  ScreenshotIfAsked("-files");
  program.CloseMenu();
  program.Settle();

  const int doubled = IndexOf(texts, "Double");
  ASSERT_GE(doubled, 0);
  program.ChooseLanguage(doubled);
  EXPECT_EQ(program.SameAsSourceText(), "Double");
  ASSERT_TRUE(program.Close());
  EXPECT_EQ(key_.Read(L"setLanguage").bytes, WideBytes(L"a"));
}

}  // namespace
