// The main window's menus and actions are the wide ones: shortcut names in
// the keyboard's language, wide captions set at run time in the menu bar and
// the file list's pop-up menu.
#include <gtest/gtest.h>

#include <cstdlib>

#include "WcForms.h"
#include "WcMenus.h"
#include "WcSystem.h"
#include "forms/Main_form.h"
#include "menu_entry_text.h"
#include "scratch_key.h"
#include "test_support.h"

using namespace classlib;

namespace {

// The index of the entry whose text starts with `caption`, or -1.
int FindEntry(HMENU menu, const std::wstring& caption) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i)
    if (MenuEntryText(menu, i).rfind(caption, 0) == 0) return i;
  return -1;
}

DWORD WINAPI CancelMenuLater(void* window) {
  Sleep(3500);
  PostMessageW(static_cast<HWND>(window), WM_CANCELMODE, 0, 0);
  return 0;
}

class MainMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Application) new TApplication(nullptr);
    if (!Screen) new TScreen(nullptr);
    static bool started = false;
    if (!started) StartUnicodeLayer(L"Tonwick");
    started = true;
    form_ = MakeForm<TMain_form>(Application);
    form_->Show();
    Application->ProcessMessages();
  }
  void TearDown() override {
    form_->Close();
    delete form_;
  }
  HMENU Bar() { return GetMenu(form_->Handle()); }
  HMENU FileMenu() { return GetSubMenu(Bar(), 0); }
  HMENU Popup() { return dynamic_cast<TPopupMenu*>(form_->FindComponent("lvPopupMenu"))->Handle(); }
  TWcAction* Action(const char* name) { return dynamic_cast<TWcAction*>(form_->FindComponent(name)); }

  // The window reads and writes the program's settings: each test starts without them.
  testsupport::ScratchKey settings_{L"Software\\Quarvel\\Tonwick"};
  TMain_form* form_ = nullptr;
};

}  // namespace

TEST_F(MainMenuTest, EntriesShowShortcutNamesAfterATab) {
  struct Case {
    const wchar_t* caption;
    TShortCut shortCut;
  } cases[] = {
      {L"Add files...", ShortCut('O', ssCtrl)}, {L"Remove files", VK_DELETE}, {L"Remove all files", ShortCut('L', ssCtrl)},
      {L"Convert", VK_F5},                      {L"Play", VK_F9},           {L"Stop", VK_F10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToString(c.caption));
    int index = FindEntry(FileMenu(), c.caption);
    ASSERT_GE(index, 0);
    EXPECT_EQ(MenuEntryText(FileMenu(), index), std::wstring(c.caption) + L"\t" + WideShortCutText(c.shortCut));
  }
  EXPECT_EQ(MenuEntryText(FileMenu(), FindEntry(FileMenu(), L"Exit")), L"Exit");
  EXPECT_EQ(MenuEntryText(Bar(), 0), L"File");
  EXPECT_EQ(MenuEntryText(Bar(), 1), L"Help");
  EXPECT_EQ(MenuEntryText(GetSubMenu(Bar(), 1), 0), L"Help\t" + WideShortCutText(VK_F1));
}

TEST_F(MainMenuTest, LanguageEntriesAreWideItemsShowingTheirNames) {
  int index = FindEntry(FileMenu(), L"Language");
  ASSERT_GE(index, 0);
  HMENU languages = GetSubMenu(FileMenu(), index);
  ASSERT_NE(languages, nullptr);
  TMenuItem* menu = form_->File1->Find("Language");
  ASSERT_NE(menu, nullptr);
  ASSERT_GT(menu->Count(), 0);
  for (int i = 0; i < menu->Count(); ++i) {
    auto* item = dynamic_cast<TWcMenuItem*>(menu->Items(i));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(MenuEntryText(languages, i), item->WideCaption());
  }
}

// Translated captions in another script than the 8-bit code page's reach
// the menus whole (the actions are wide ones).
TEST_F(MainMenuTest, RussianCaptionsShowInTheMenus) {
  TMenuItem* russian = form_->File1->Find("Language") ? form_->File1->Find("Language")->Find("Russian") : nullptr;
  ASSERT_NE(russian, nullptr);
  russian->Click();
  EXPECT_EQ(MenuEntryText(Bar(), 0), L"\u0424\u0430\u0439\u043B");
  EXPECT_GE(FindEntry(FileMenu(), L"\u041F\u0440\u0435\u043E\u0431\u0440\u0430\u0437\u043E\u0432\u0430\u0442\u044C\t"), 0);
  EXPECT_GE(FindEntry(Popup(), L"\u041F\u0440\u0435\u043E\u0431\u0440\u0430\u0437\u043E\u0432\u0430\u0442\u044C\t"), 0);
  TMenuItem* english = form_->File1->Find("Language")->Find("English");
  ASSERT_NE(english, nullptr);
  english->Click();
}

TEST_F(MainMenuTest, TaskBarShowsTheWideTitle) {
  wchar_t title[32] = {};
  InternalGetWindowText(Application->Handle(), title, 32);
  EXPECT_STREQ(title, L"Tonwick");
  EXPECT_EQ(FetchAppWideTitle(), L"Tonwick");
}

TEST_F(MainMenuTest, WideCaptionsSetAtRunTimeShowInTheMenuBarAndThePopup) {
  const std::wstring convert = L"\u5909\u63DB \u0416\u0443\u043A \U0001F600";
  Action("Convert")->SetWideCaption(convert);
  dynamic_cast<TWcMenuItem*>(form_->File1)->SetWideCaption(L"\u0424\u0430\u0439\u043B");
  auto* language = new TWcMenuItem(form_);
  language->SetWideCaption(L"\u65E5\u672C\u8A9E");
  form_->File1->Add(language);

  EXPECT_EQ(MenuEntryText(Bar(), 0), L"\u0424\u0430\u0439\u043B");
  EXPECT_GE(FindEntry(FileMenu(), convert + L"\t" + WideShortCutText(VK_F5)), 0);
  EXPECT_GE(FindEntry(Popup(), convert + L"\t" + WideShortCutText(VK_F5)), 0);
  EXPECT_EQ(MenuEntryText(FileMenu(), GetMenuItemCount(FileMenu()) - 1), L"\u65E5\u672C\u8A9E");

  // TONWICK_SCREENSHOT names a Unix file: the File menu and the pop-up menu
  // are saved there while they are open.
  if (const char* path = std::getenv("TONWICK_SCREENSHOT"); path && *path) {
    RECT r;
    GetWindowRect(form_->Handle(), &r);
    struct Shot {
      HMENU menu;
      int x;
      const char* suffix;
    } shots[] = {{FileMenu(), r.left + 8, "-file-menu.png"}, {Popup(), r.left + 300, "-popup-menu.png"}};
    for (const Shot& shot : shots) {
      // The menu window by its place on the screen (a capture of the root
      // shows menus black: they use a visual of their own).
      const std::string place = "+" + std::to_string(shot.x) + "+" + std::to_string(r.top + 50);
      testsupport::RunHost({"/bin/sh", "-c",
                            "(sleep 2; id=$(xwininfo -root -tree | grep -F -e ' " + place + "' | awk '{print $1; exit}'); "
                            "xwd -id \"$id\" | convert xwd:- '" + path + shot.suffix + "') >/dev/null 2>&1 &"});
      CloseHandle(CreateThread(nullptr, 0, CancelMenuLater, form_->Handle(), 0, nullptr));
      SetForegroundWindow(form_->Handle());
      TrackPopupMenu(shot.menu, TPM_LEFTALIGN, shot.x, r.top + 50, 0, form_->Handle(), nullptr);
    }
  }
}
