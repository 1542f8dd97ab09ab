// The Unicode combo box: wide items, recreation, typing and auto-completion.
#include <gtest/gtest.h>

#include "WcComboBox.h"
#include "WcSystem.h"
#include "gui_fixture.h"
#include "wide_controls.h"

using namespace classlib;

namespace {

const std::wstring kSample = L"\u0416\u0443\u043A \u65E5\u672C \U0001F600";

std::wstring SystemItem(HWND combo, int index) {
  wchar_t buffer[128] = {};
  LRESULT n = SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buffer));
  return n < 0 ? L"<error>" : std::wstring(buffer, n);
}

std::wstring WindowText(HWND window) {
  wchar_t buffer[128] = {};
  LRESULT n = SendMessageW(window, WM_GETTEXT, 128, reinterpret_cast<LPARAM>(buffer));
  return std::wstring(buffer, n);
}

class ComboBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    widetest::EnsureUnicodeLayer();
    form_ = guitest::MakeShownForm();
    combo_ = new TWcComboBox(form_);
  }
  void TearDown() override { delete form_; }
  void Fill(std::initializer_list<const wchar_t*> items) {
    for (const wchar_t* item : items) combo_->WideItems()->AppendLine(item);
  }
  TForm* form_ = nullptr;
  TWcComboBox* combo_ = nullptr;
};

}  // namespace

TEST_F(ComboBoxTest, WideItemsBeforeAndAfterTheWindowSurviveRecreation) {
  combo_->WideItems()->AppendLine(kSample);  // no window yet
  combo_->SetParent(form_);
  combo_->WideItems()->AppendLine(L"plain");
  combo_->WideItems()->InsertLineAt(1, L"\u65E5\u672C");
  HWND window = combo_->Handle();
  ASSERT_EQ(combo_->WideItems()->LineCount(), 3);
  EXPECT_EQ(SystemItem(window, 0), kSample);
  EXPECT_EQ(SystemItem(window, 1), L"\u65E5\u672C");
  EXPECT_EQ(combo_->Items()->Get(2), "plain");  // the 8-bit read has room for its terminator
  EXPECT_EQ(combo_->WideItems()->FindLine(L"\u65E5\u672C"), 1);

  combo_->SetItemIndex(1);
  combo_->SetWideText(kSample);
  combo_->RecreateWnd();
  window = combo_->Handle();
  EXPECT_EQ(SystemItem(window, 0), kSample);
  EXPECT_EQ(combo_->WideItems()->LineAt(1), L"\u65E5\u672C");
  EXPECT_EQ(combo_->ItemIndex(), 1);
  EXPECT_EQ(combo_->WideText(), kSample);

  // Clearing the items leaves the text shown.
  combo_->WideItems()->RemoveAllLines();
  EXPECT_EQ(combo_->WideItems()->LineCount(), 0);
  EXPECT_EQ(WindowText(window), kSample);
}

TEST_F(ComboBoxTest, ChildrenStayUnicodeAfterADropDown) {
  combo_->SetParent(form_);
  Fill({L"\u0416", L"\u65E5"});
  combo_->SetDroppedDown(true);
  combo_->SetDroppedDown(false);
  ASSERT_NE(combo_->EditHandle(), nullptr);
  ASSERT_NE(combo_->ListHandle(), nullptr);
  EXPECT_TRUE(IsWindowUnicode(combo_->Handle()));
  EXPECT_TRUE(IsWindowUnicode(combo_->EditHandle()));
  EXPECT_TRUE(IsWindowUnicode(combo_->ListHandle()));
  // A wide character typed into the edit part arrives whole.
  SendMessageW(combo_->EditHandle(), WM_CHAR, L'\u0429', 0);
  EXPECT_EQ(combo_->WideText(), L"\u0429");
}

TEST_F(ComboBoxTest, ListStyleTypingSelectsByTheTypedPrefix) {
  combo_->SetStyle(csDropDownList);
  combo_->SetParent(form_);
  Fill({L"128", L"192", L"256", L"320"});
  combo_->SetItemIndex(0);
  int selects = 0;
  combo_->OnSelect = [&](TObject*) { ++selects; };
  SendMessageW(combo_->Handle(), WM_CHAR, L'3', 0);
  SendMessageW(combo_->Handle(), WM_CHAR, L'2', 0);
  EXPECT_EQ(combo_->ItemIndex(), 3);
  EXPECT_EQ(combo_->WideText(), L"320");
  EXPECT_EQ(selects, 1);
  // Backspace shortens the prefix and keeps the selection.
  SendMessageW(combo_->Handle(), WM_CHAR, 8, 0);
  EXPECT_EQ(combo_->ItemIndex(), 3);
  // After a pause the next character starts a new prefix.
  Sleep(1300);
  SendMessageW(combo_->Handle(), WM_CHAR, L'1', 0);
  EXPECT_EQ(combo_->ItemIndex(), 0);
}

TEST_F(ComboBoxTest, EditStyleCompletesTypedTextFromTheItems) {
  struct Case {
    const wchar_t* typed;
    const wchar_t* text;
    int index;
    int selStart;
  };
  const Case cases[] = {
      {L"a", L"apple", 0, 1},
      {L"apr", L"apricot", 1, 3},
      {L"\u0416", L"\u0416\u0443\u043A", 3, 1},            // Cyrillic
      {L"\u0416\u0430", L"\u0416\u0430\u0431\u0430", 4, 2},
      {L"x", L"x", -1, 1},                                  // no item: the key goes in
  };
  combo_->SetParent(form_);
  Fill({L"Apple", L"Apricot", L"Banana", L"\u0416\u0443\u043A", L"\u0416\u0430\u0431\u0430"});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    combo_->SetItemIndex(-1);
    combo_->SetWideText(L"");
    for (const wchar_t* p = c.typed; *p; ++p) SendMessageW(combo_->EditHandle(), WM_CHAR, *p, 0);
    EXPECT_EQ(combo_->WideText(), c.text);
    EXPECT_EQ(combo_->ItemIndex(), c.index);
    EXPECT_EQ(combo_->WideSelStart(), c.selStart);
    EXPECT_EQ(combo_->WideSelStart() + combo_->WideSelLength(), static_cast<int>(wcslen(c.text)));
  }
}
