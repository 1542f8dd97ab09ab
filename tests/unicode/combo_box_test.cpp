// The Unicode combo box: wide items, recreation, typing and auto-completion.
#include <gtest/gtest.h>

#include "WcComboBox.h"
#include "WcErrors.h"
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
  // Past the last item the window has no text: an empty line.
  EXPECT_EQ(combo_->WideItems()->LineAt(3), L"");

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

// An 8-bit item added while the combo box has no window joins the wide items
// without turning them into their 8-bit forms.
TEST_F(ComboBoxTest, EightBitItemsAddedWithoutAWindowLeaveTheWideItemsWhole) {
  const std::wstring bug = L"\u0416\u0443\u043A";
  combo_->WideItems()->AppendLine(bug);  // before the first window
  combo_->Items()->Add("plain");
  EXPECT_EQ(combo_->WideItems()->LineAt(0), bug);
  combo_->SetParent(form_);
  HWND window = combo_->Handle();
  EXPECT_EQ(SystemItem(window, 0), bug);
  EXPECT_EQ(SystemItem(window, 1), L"plain");

  combo_->SetItemIndex(0);
  combo_->DestroyHandle();  // between two windows
  combo_->Items()->Add("more");
  combo_->Items()->Insert(0, "first");
  combo_->Items()->Delete(2);
  ASSERT_EQ(combo_->WideItems()->LineCount(), 3);
  EXPECT_EQ(combo_->WideItems()->LineAt(1), bug);
  window = combo_->Handle();
  EXPECT_EQ(SystemItem(window, 0), L"first");
  EXPECT_EQ(SystemItem(window, 1), bug);
  EXPECT_EQ(SystemItem(window, 2), L"more");
}

// The item index set while the edit-style box has no window is the one the
// next window selects, and its edit shows that item whole, not the 8-bit
// form the class library keeps as its text.
TEST_F(ComboBoxTest, AnIndexSetWithoutAWindowSelectsTheWholeItemInTheNext) {
  const std::wstring bug = L"\u0416\u0443\u043A";
  for (bool windowBefore : {false, true}) {
    SCOPED_TRACE(windowBefore ? "between two windows" : "before the first window");
    auto* combo = new TWcComboBox(form_);
    combo->WideItems()->AppendLine(bug);
    combo->WideItems()->AppendLine(L"b");
    if (windowBefore) {
      combo->SetParent(form_);
      combo->HandleNeeded();
      combo->SetItemIndex(1);
      combo->DestroyHandle();
    }
    combo->SetItemIndex(0);
    combo->SetParent(form_);
    HWND window = combo->Handle();
    EXPECT_EQ(combo->ItemIndex(), 0);
    EXPECT_EQ(WindowText(window), bug);
    EXPECT_EQ(combo->WideText(), bug);
    delete combo;
  }
}

// A text the program sets after the item is selected is its own, even when it
// reads as the item's 8-bit form: the next window shows it as it was set. An
// item selected after the text still shows whole.
TEST_F(ComboBoxTest, ATextSetAfterTheItemStaysInTheNextWindow) {
  const std::wstring bug = L"\u0416\u0443\u043A";
  ASSERT_EQ(WideToString(bug), "???");
  enum Where { kBeforeTheFirstWindow, kBetweenTwoWindows, kInTheWindow };
  for (Where where : {kBeforeTheFirstWindow, kBetweenTwoWindows, kInTheWindow}) {
    for (bool textLast : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "where " << where << (textLast ? ", text last" : ", item last"));
      auto* combo = new TWcComboBox(form_);
      combo->WideItems()->AppendLine(bug);
      combo->WideItems()->AppendLine(L"b");
      if (where != kBeforeTheFirstWindow) {
        combo->SetParent(form_);
        combo->HandleNeeded();
        combo->SetItemIndex(1);
      }
      if (where == kBetweenTwoWindows) combo->DestroyHandle();
      if (!textLast) combo->SetWideText(L"???");
      combo->SetItemIndex(0);
      if (textLast) combo->SetWideText(L"???");
      if (where == kInTheWindow) combo->RecreateWnd();
      combo->SetParent(form_);
      HWND window = combo->Handle();
      EXPECT_EQ(combo->ItemIndex(), 0);
      EXPECT_EQ(WindowText(window), textLast ? L"???" : bug);
      delete combo;
    }
  }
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
  Fill({L"128", L"192", L"256", L"320", L"330"});
  combo_->SetItemIndex(0);
  int selects = 0;
  combo_->OnSelect = [&](TObject*) { ++selects; };
  SendMessageW(combo_->Handle(), WM_CHAR, L'3', 0);
  SendMessageW(combo_->Handle(), WM_CHAR, L'2', 0);
  EXPECT_EQ(combo_->ItemIndex(), 3);
  EXPECT_EQ(combo_->WideText(), L"320");
  EXPECT_EQ(selects, 1);
  // Backspace shortens the prefix to "3" and keeps the selection: the next
  // "3" makes "33".
  SendMessageW(combo_->Handle(), WM_CHAR, 8, 0);
  EXPECT_EQ(combo_->ItemIndex(), 3);
  SendMessageW(combo_->Handle(), WM_CHAR, L'3', 0);
  EXPECT_EQ(combo_->ItemIndex(), 4);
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

TEST_F(ComboBoxTest, EachKeyReachesTheKeyPreviewAndTheBoxOnce) {
  // A character no item starts with is not taken by the auto-completion:
  // the form (key preview) and the box each see it once, in both kinds.
  const struct {
    TComboBoxStyle style;
    bool toEditPart;
  } cases[] = {{csDropDownList, false}, {csDropDown, true}};
  form_->SetKeyPreview(true);
  int formKeys = 0, boxKeys = 0;
  form_->OnKeyPress = [&](TObject*, char& key) { formKeys += key == 'x'; };
  combo_->OnKeyPress = [&](TObject*, char& key) { boxKeys += key == 'x'; };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style);
    combo_->SetStyle(c.style);
    combo_->SetParent(form_);
    combo_->WideItems()->RemoveAllLines();
    Fill({L"128", L"192"});
    formKeys = boxKeys = 0;
    SendMessageW(c.toEditPart ? combo_->EditHandle() : combo_->Handle(), WM_CHAR, L'x', 0);
    EXPECT_EQ(formKeys, 1);
    EXPECT_EQ(boxKeys, 1);
  }
}

namespace {

// A box that finds items itself: the first item ending with the text.
class TSuffixFindingComboBox : public TWcComboBox, public IWideComboFind {
 public:
  explicit TSuffixFindingComboBox(TComponent* owner) : TWcComboBox(owner) {}
  bool GetInterface(const TGUID& iid, void** obj) override {
    if (iid == IID_WideComboFind) {
      if (obj) *obj = static_cast<IWideComboFind*>(this);
      return true;
    }
    return TWcComboBox::GetInterface(iid, obj);
  }
  int FindString(const std::wstring& value, int startPos) override {
    ++finds;
    for (int i = startPos + 1; i < WideItems()->LineCount(); ++i) {
      const std::wstring item = WideItems()->LineAt(i);
      if (item.size() >= value.size() && item.compare(item.size() - value.size(), value.size(), value) == 0) return i;
    }
    return -1;
  }
  int finds = 0;
};

}  // namespace

TEST_F(ComboBoxTest, AutoCompletionFindsThroughTheBoxesOwnFind) {
  auto* combo = new TSuffixFindingComboBox(form_);
  combo->SetStyle(csDropDownList);
  combo->SetParent(form_);
  for (const wchar_t* item : {L"128", L"192", L"256"}) combo->WideItems()->AppendLine(item);
  combo->SetItemIndex(0);
  SendMessageW(combo->Handle(), WM_CHAR, L'6', 0);  // no item starts with 6; 256 ends with it
  EXPECT_GT(combo->finds, 0);
  EXPECT_EQ(combo->ItemIndex(), 2);
}

TEST_F(ComboBoxTest, CopyingTheSelectionAddsTheItemWithItsObject) {
  combo_->SetParent(form_);
  TObject marker;
  combo_->WideItems()->AppendLine(L"plain");
  combo_->WideItems()->AppendLineWithObject(kSample, &marker);
  combo_->SetItemIndex(1);

  auto* wide = new TWcComboBox(form_);
  wide->SetParent(form_);
  auto* ansi = new TComboBox(form_);
  ansi->SetParent(form_);
  combo_->CopySelection(wide);
  combo_->CopySelection(ansi);
  ASSERT_EQ(wide->WideItems()->LineCount(), 1);
  EXPECT_EQ(SystemItem(wide->Handle(), 0), kSample);  // whole, through the wide list-item interface
  EXPECT_EQ(wide->WideItems()->ObjectAt(0), &marker);
  ASSERT_EQ(ansi->Items()->Count(), 1);
  EXPECT_EQ(ansi->Items()->Strings(0), WideToString(kSample));  // the 8-bit form
  EXPECT_EQ(ansi->Items()->Objects(0), &marker);

  // Nothing selected: nothing copied.
  combo_->SetItemIndex(-1);
  combo_->CopySelection(wide);
  EXPECT_EQ(wide->WideItems()->LineCount(), 1);

  // Any other list control takes the 8-bit form through its own add-item.
  struct TPlainList : TCustomListControl {
    using TCustomListControl::TCustomListControl;
    void AddItem(const std::string& item, TObject* object) override { added.emplace_back(item, object); }
    std::vector<std::pair<std::string, TObject*>> added;
  } plain(nullptr);
  combo_->SetItemIndex(1);
  combo_->CopySelection(&plain);
  ASSERT_EQ(plain.added.size(), 1u);
  EXPECT_EQ(plain.added[0].first, WideToString(kSample));
  EXPECT_EQ(plain.added[0].second, &marker);
}

TEST_F(ComboBoxTest, ANewWindowGetsOnlyTheWideItems) {
  combo_->SetParent(form_);
  TObject marker;
  Fill({L"\u65E5\u672C", L"plain"});
  combo_->WideItems()->AttachObject(1, &marker);
  combo_->SetItemIndex(1);
  std::vector<std::wstring> added;
  guitest::MessageRecorder recorder(combo_);
  recorder.OnMessage = [&](const TMessage& m) {
    if (m.Msg == CB_ADDSTRING) added.emplace_back(reinterpret_cast<const wchar_t*>(m.LParam));
  };
  combo_->RecreateWnd();
  combo_->HandleNeeded();
  // Each item is read from the old window once, wide (an 8-bit reading
  // would make "??" of the first), and only the wide forms reach the new one.
  EXPECT_EQ(recorder.Count(CB_GETLBTEXT), 2);
  EXPECT_EQ(added, (std::vector<std::wstring>{L"\u65E5\u672C", L"plain"}));
  EXPECT_EQ(SystemItem(combo_->Handle(), 0), L"\u65E5\u672C");
  EXPECT_EQ(combo_->WideItems()->ObjectAt(1), &marker);
  EXPECT_EQ(combo_->ItemIndex(), 1);
}
