// The test form read from its embedded component stream: real windows,
// handlers bound by name, shortcuts, timer, list rows and window lookup.
#include <gtest/gtest.h>

#include "classlib/base/formtext.h"
#include "gui_fixture.h"
#include "test_form.h"

using namespace classlib;

namespace {

class TestFormFixture : public ::testing::Test {
 protected:
  // MakeForm builds the form from its resource with Application as owner. Show and then
  // ProcessMessages let pending creation and paint messages run before each test.
  void SetUp() override {
    guitest::EnsureApplication();
    form_ = MakeForm<TTestForm>(Application);
    form_->Show();
    Application->ProcessMessages();
  }
  // Deleting the form destroys its components, so each test starts from a new form.
  void TearDown() override { delete form_; }
  TTestForm* form_ = nullptr;
};

TEST_F(TestFormFixture, IsBuiltFromItsResourceWithHandlersBoundByName) {
  // FormCreate ran exactly once during construction.
  EXPECT_EQ(form_->created, 1);
  EXPECT_EQ(form_->GetText(), "Class library test form");
  char title[64] = {};
  GetWindowTextA(form_->Handle(), title, sizeof title);
  EXPECT_STREQ(title, "Class library test form");
  EXPECT_EQ(form_->Font()->Name(), "Tahoma");
  ASSERT_NE(form_->MainMenu1, nullptr);
  EXPECT_EQ(GetMenu(form_->Handle()), form_->MainMenu1->Handle());
  ASSERT_NE(form_->Convert, nullptr);
  // F5 with no modifiers.
  EXPECT_EQ(form_->Convert->ShortCut(), ShortCut(VK_F5, 0));
  EXPECT_EQ(form_->PageControl1->PageCount(), 3);
  EXPECT_EQ(form_->PageControl1->Pages(2)->GetText(), "Log");
  EXPECT_EQ(form_->cmbOutputFormat->Items()->Count(), 2);
  EXPECT_EQ(form_->cmbOutputFormat->GetText(), "MP3");
  EXPECT_EQ(form_->mLog->Lines()->Strings(0), "Ready.");
  EXPECT_EQ(form_->Color(), clBtnFace);
  EXPECT_EQ(form_->mLog->Color(), clInfoBk);
  EXPECT_EQ(form_->ToolBar1->ButtonCount(), 3);
  EXPECT_EQ(form_->StatusBar1->Panels()->Count(), 2);
  // The tool button and the menu item took their captions from the action.
  char text[64] = {};
  // wParam 1 is the button's command identifier, not its index.
  SendMessageA(form_->ToolBar1->Handle(), TB_GETBUTTONTEXTA, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "Add files...");
  TMenuItem* addItem = form_->MainMenu1->Items()->Items(0)->Items(0);
  GetMenuStringA(form_->MainMenu1->Items()->Items(0)->Handle(), addItem->Command(), text, sizeof text, MF_BYCOMMAND);
  // The menu item shows the action's shortcut text after a tab.
  EXPECT_STREQ(text, "Add files...\tCtrl+O");

  // Handlers bound by name run.
  form_->cbSaS->SetChecked(true);
  EXPECT_EQ(form_->saSClicks, 1);
  form_->tbPlayer->SetPosition(40);
  EXPECT_EQ(form_->playerChanges, 1);
  EXPECT_EQ(SendMessageA(form_->tbPlayer->Handle(), TBM_GETPOS, 0, 0), 40);
  // Painting now runs the bound panel draw handler at least once.
  UpdateWindow(form_->StatusBar1->Handle());
  EXPECT_GT(form_->panelDraws, 0);
}

TEST_F(TestFormFixture, EveryWindowedControlIsFoundFromItsHandle) {
  int checked = 0;
  // Depth first: each windowed child is checked, then its own children; controls without windows
  // are skipped.
  std::function<void(TWinControl*)> visit = [&](TWinControl* parent) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
      auto* child = dynamic_cast<TWinControl*>(parent->Controls(i));
      if (!child) continue;
      HWND window = child->Handle();
      EXPECT_EQ(FindControl(window), child) << child->Name();
      ++checked;
      visit(child);
    }
  };
  visit(form_);
  EXPECT_EQ(FindControl(form_->Handle()), form_);
  EXPECT_GE(checked, 11);
}

TEST_F(TestFormFixture, AShortcutSentToTheWindowRunsItsAction) {
  HWND edit = form_->edOutputFolder->Handle();
  // Posted rather than sent, so the key passes through the application's message loop, where F5
  // must reach the Convert action.
  PostMessageA(edit, WM_KEYDOWN, VK_F5, 1);
  Application->ProcessMessages();
  EXPECT_EQ(form_->convertRuns, 1);
  // The menu runs the same action.
  TMenuItem* convertItem = form_->MainMenu1->Items()->Items(0)->Items(2);
  SendMessageA(form_->Handle(), WM_COMMAND, convertItem->Command(), 0);
  EXPECT_EQ(form_->convertRuns, 2);
  // Neither route ran the other action.
  EXPECT_EQ(form_->addFilesRuns, 0);
}

TEST_F(TestFormFixture, TheTimerFires) {
  form_->tmProgress->SetEnabled(true);
  // Waiting for two ticks shows the timer repeats; PumpUntil gives up after its default 2000
  // rounds.
  EXPECT_TRUE(guitest::PumpUntil([&] { return form_->ticks >= 2; }));
  // Stopped before TearDown deletes the form.
  form_->tmProgress->SetEnabled(false);
}

TEST_F(TestFormFixture, TheListViewHoldsRowsWithDataPointers) {
  TCustomListView* list = form_->lvFiles;
  HWND window = list->Handle();
  ASSERT_EQ(list->Items()->Count(), 3);
  ASSERT_EQ(SendMessageA(window, LVM_GETITEMCOUNT, 0, 0), 3);
  for (int i = 0; i < 3; ++i) {
    TListItem* item = list->Items()->Item(i);
    // Data was set to the caption's own text in FormCreate, so the two compare equal as text.
    EXPECT_EQ(static_cast<const char*>(item->Data()), item->Caption());
    LVITEMA record{};
    record.mask = LVIF_PARAM;
    record.iItem = i;
    SendMessageA(window, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&record));
    // The window's item lParam is the TListItem itself.
    EXPECT_EQ(reinterpret_cast<TListItem*>(record.lParam), item);
    char text[32] = {};
    LVITEMA sub{};
    // Sub-item 2 is the second SubItems string, because sub-item 0 is the caption.
    sub.iSubItem = 2;
    sub.pszText = text;
    sub.cchTextMax = sizeof text;
    // LVM_GETITEMTEXTA takes the row in wParam.
    SendMessageA(window, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(&sub));
    EXPECT_EQ(std::string(text), item->SubItems()->Strings(1));
  }
  // Multi-select and the selected rows.
  list->Items()->Item(0)->SetSelected(true);
  list->Items()->Item(2)->SetSelected(true);
  EXPECT_EQ(list->SelCount(), 2);
  // Selected gives the first selected row, row 0.
  EXPECT_EQ(list->Selected(), list->Items()->Item(0));
  // Sorting reorders the rows, and the item list follows the window.
  list->OnCompare = [](TObject*, TListItem* a, TListItem* b, int, int& result) {
    // The negated comparison sorts descending: third, second, first.
    result = -lstrcmpA(a->Caption().c_str(), b->Caption().c_str());
  };
  list->AlphaSort();
  EXPECT_EQ(list->Items()->Item(0)->Caption(), "third.aac");
  EXPECT_EQ(list->Items()->Item(2)->Caption(), "first.m4a");
  char first[32] = {};
  LVITEMA caption{};
  caption.pszText = first;
  caption.cchTextMax = sizeof first;
  SendMessageA(window, LVM_GETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&caption));
  EXPECT_STREQ(first, "third.aac");
  // Rows survive a new window.
  list->RecreateWnd();
  // Re-creation rebuilds all three rows in the new window.
  EXPECT_EQ(SendMessageA(list->Handle(), LVM_GETITEMCOUNT, 0, 0), 3);
  list->Items()->Delete(1);
  EXPECT_EQ(SendMessageA(list->Handle(), LVM_GETITEMCOUNT, 0, 0), 2);
}

// The header's text of column index.
std::wstring HeaderText(HWND list, int index) {
  wchar_t text[64] = {};
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT;
  column.pszText = text;
  column.cchTextMax = 64;
  // The wide message shows the characters the header actually holds, whatever the thread's code
  // page.
  SendMessageW(list, LVM_GETCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
  return text;
}

TEST_F(TestFormFixture, ColumnCaptionsAreShownInTheCharacterSetOfTheListsFont) {
  TCustomListView* list = form_->lvFiles;
  const struct {
    int charset;
    const char* caption;
    const wchar_t* shown;
  } cases[] = {
      {DEFAULT_CHARSET, "Filename", L"Filename"},
      {RUSSIAN_CHARSET, "\xC8\xEC\xFF \xF4\xE0\xE9\xEB\xE0", L"\u0418\u043C\u044F \u0444\u0430\u0439\u043B\u0430"},
      {GREEK_CHARSET, "\xD8\xED\xEF\xEC\xE1", L"\u03A8\u03BD\u03BF\u03BC\u03B1"},
  };
  for (const auto& c : cases) {
    // The font's charset decides which code page turns the 8-bit caption into header text.
    list->Font()->SetCharset(c.charset);
    list->Columns()->Items(0)->SetCaption(c.caption);
    EXPECT_EQ(HeaderText(list->Handle(), 0), c.shown) << c.charset;
    list->RecreateWnd();  // every column again
    EXPECT_EQ(HeaderText(list->Handle(), 0), c.shown) << c.charset;
  }
}

TEST_F(TestFormFixture, WrittenOutItHoldsEveryComponentOnce) {
  TMemoryStream binary;
  // The form is written in binary, then turned to text, so each component can be found as an
  // "object Name: Class" line.
  WriteComponentToStream(&binary, form_);
  binary.SetPosition(0);
  TStringStream text;
  ObjectBinaryToText(&binary, &text);
  const std::string& t = text.DataString();
  // Guards against a loop that would pass with no components.
  ASSERT_GT(form_->ComponentCount(), 10);
  for (TComponent* c : form_->ComponentList()) {
    const std::string entry = "object " + c->Name() + ": " + c->ClassName() + "\r\n";
    const size_t at = t.find(entry);
    EXPECT_NE(at, std::string::npos) << c->Name();
    // A second match after the first means the component was written twice.
    EXPECT_EQ(t.find(entry, at + 1), std::string::npos) << c->Name() << " written twice";
  }
}

}  // namespace
