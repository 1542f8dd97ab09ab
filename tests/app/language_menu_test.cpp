// File > Language, driven from outside: Tonwick.exe is copied into a folder
// of the test's own with a "languages" folder beside it and started; the
// menu is walked with the keyboard as a user would (another process's menu
// items cannot be read here), each item known by the texts it brings; the
// language setting lives in the program's key of the test prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "outside_program.h"
#include "scratch_key.h"
#include "test_support.h"

namespace {

using namespace outside;
using testsupport::ScratchKey;

const std::wstring kKey = L"Software\\Quarvel\\Tonwick";
const std::wstring kJapanese = L"\u65E5\u672C\u8A9E";

std::string Utf8(const std::wstring& text) {
  std::string out(text.size() * 4 + 1, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), int(out.size()), nullptr,
                                    nullptr);
  out.resize(n > 0 ? size_t(n) : 0);
  return out;
}

// The window's wide text, as UTF-8.
std::string TextOf(HWND w) {
  wchar_t text[1024] = {};
  SendMessageW(w, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  return Utf8(text);
}

// Tonwick.exe started from its folder.
class Program : public StartedProgram {
 public:
  explicit Program(const std::wstring& folder) : StartedProgram(L"\"" + folder + L"\\Tonwick.exe\"", folder) {}
  // Opens File > Language with the keyboard: the menu bar, File, up past
  // Exit to Language, into its submenu (its first item selected).
  void OpenLanguageMenu() const {
    PostMessageW(Main(), WM_SYSCOMMAND, SC_KEYMENU, 0);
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
    SendMessageTimeoutW(Main(), WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
  }
  bool MenuOpen() const { return TopWindow(L"#32768") != nullptr; }
  // The captions of the tab sheets, joined with "|".
  std::string TabTexts() const {
    std::string out;
    for (HWND w : ChildWindows(Main(), L"TWcTabSheet.UnicodeClass")) out += (out.empty() ? "" : "|") + TextOf(w);
    return out;
  }
  // The "Same as source" check box, the one check box of the window.
  std::string SameAsSourceText() const {
    auto boxes = ChildWindows(Main(), L"TWcCheckBox.UnicodeClass");
    return boxes.size() == 1 ? TextOf(boxes[0]) : "(none)";
  }

 private:
  void Keys(std::initializer_list<UINT> keys) const {
    for (UINT key : keys) {
      PostMessageW(Main(), WM_KEYDOWN, key, 1);
      PostMessageW(Main(), WM_KEYUP, key, 0xC0000001);
      Sleep(100);
    }
  }
};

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

// The Russian file's code page 1251 text, shown in Cyrillic whatever the
// system's code page is.
const std::string kRussianSameAsSource =
    Utf8(L"\u041A\u0430\u043A \u0443 \u0438\u0441\u0442\u043E\u0447\u043D\u0438\u043A\u0430");

TEST_F(LanguageMenuTest, ChoosingGermanTranslatesTheWindowAndComesBackAtTheNextStart) {
  for (const wchar_t* name : {L"English.trl", L"German.trl", L"Russian.trl"}) ShipAsIs(name);
  int german = -1, english = -1;
  {
    Program program(dir_.path());
    ASSERT_NE(program.Main(), nullptr);
    EXPECT_EQ(program.SameAsSourceText(), "Same as source");
    EXPECT_EQ(program.TabTexts(), "Log|Media Player|Output Settings");

    // Three items: English, German and Russian.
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
