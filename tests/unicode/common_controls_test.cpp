// The Unicode common controls: tool-button captions, tab captions, status
// panels and the progress bar, read back with the W messages.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "WcActnList.h"
#include "WcComCtrls.h"
#include "WcMenus.h"
#include "WcSystem.h"
#include "classlib/base/sysutils.h"
#include "classlib/gui/messages.h"
#include "gui_fixture.h"
#include "wide_controls.h"

using namespace classlib;

namespace {

// The sample ends with a character outside the Basic Multilingual Plane, which takes two wchar_t
// units; size() and the WM_GETTEXT count both count those units.
const std::wstring kSample = L"\u0416\u0443\u043A \u65E5\u672C \U0001F600";

class CommonControlsTest : public widetest::ShownFormTest<> {
 protected:
  // A tool bar that shows captions, on the form, and a button on it.
  TWcToolBar* CaptionedToolBar() {
    auto* bar = new TWcToolBar(form_);
    bar->SetShowCaptions(true);
    bar->SetParent(form_);
    return bar;
  }
  TWcToolButton* AddButton(TWcToolBar* bar) {
    auto* button = new TWcToolButton(form_);
    button->SetParent(bar);
    return button;
  }
};

std::wstring ButtonText(HWND toolBar, int command) {
  wchar_t buffer[128] = {};
  LRESULT n = SendMessageW(toolBar, TB_GETBUTTONTEXTW, command, reinterpret_cast<LPARAM>(buffer));
  return n < 0 ? L"<none>" : std::wstring(buffer, n);
}

std::wstring TabText(HWND tabs, int index) {
  wchar_t buffer[128] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = buffer;
  item.cchTextMax = 128;
  if (!SendMessageW(tabs, TCM_GETITEMW, index, reinterpret_cast<LPARAM>(&item))) return L"<none>";
  return buffer;
}

std::wstring PanelText(HWND bar, int index) {
  wchar_t buffer[128] = {};
  LRESULT r = SendMessageW(bar, SB_GETTEXTW, index, reinterpret_cast<LPARAM>(buffer));
  // The low word of the SB_GETTEXTW result is the text length; the high word holds the drawing
  // type, so it is dropped.
  return std::wstring(buffer, LOWORD(r));
}

}  // namespace

TEST(AlignLeadingTabs, GivesTheWideTextTheTabsOfTheAnsiText) {
  struct Case {
    const wchar_t* wide;
    const char* ansi;
    const wchar_t* expected;
  };
  // In a status panel one leading TAB centres the text and two right-align it. The wide text takes
  // the ANSI text's leading TABs and drops its own.
  const Case cases[] = {
      {L"\u0416", "\t?", L"\t\u0416"},          // centred
      {L"\u0416", "\t\t?", L"\t\t\u0416"},      // right-aligned
      {L"\t\u0416", "?", L"\u0416"},            // a TAB too many goes
      {L"\t\u0416", "\t?", L"\t\u0416"},
      {L"", "", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(AlignLeadingTabs(c.wide, c.ansi), c.expected) << c.ansi;
}

TEST_F(CommonControlsTest, ToolButtonCaptionsAreWideAndRefreshesReuseTheirStrings) {
  auto* bar = CaptionedToolBar();
  auto* first = AddButton(bar);
  auto* second = AddButton(bar);
  first->SetWideCaption(kSample);
  second->SetWideCaption(L"\u65E5\u672C");
  HWND window = bar->Handle();
  EXPECT_TRUE(IsWindowUnicode(window));
  EXPECT_EQ(ButtonText(window, first->Index() + 1), kSample);
  EXPECT_EQ(ButtonText(window, second->Index() + 1), L"\u65E5\u672C");

  // Refreshing a button, or setting the caption it already has, must not add strings to the pool;
  // only a new caption adds exactly one.
  const int pooled = bar->PooledStringCount();
  for (int i = 0; i < 5; ++i) {
    first->RefreshControl();
    second->SetWideCaption(L"\u65E5\u672C");
  }
  EXPECT_EQ(bar->PooledStringCount(), pooled);
  first->SetWideCaption(L"\u0410");
  EXPECT_EQ(ButtonText(window, first->Index() + 1), L"\u0410");
  EXPECT_EQ(bar->PooledStringCount(), pooled + 1);
}

TEST_F(CommonControlsTest, ButtonInfoWithTextGivesTheButtonAPooledWideString) {
  auto* bar = CaptionedToolBar();
  auto* button = AddButton(bar);
  HWND window = bar->Handle();
  button->SetWideCaption(kSample);
  // The class library's way to give a button a new text: its string, then
  // the button record that names it.
  const std::string ansi = WideToString(kSample) + '\0';
  // TB_ADDSTRING takes a list ended by an empty string, so the extra terminator after the single
  // string ends the list.
  bar->Perform(TB_ADDSTRINGA, 0, reinterpret_cast<LPARAM>(ansi.c_str()));
  TBBUTTONINFOA info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
  // The text field carries a small integer, not a string pointer. The test only checks that the
  // button then names a valid index into the pool and reads back as the wide sample.
  info.pszText = reinterpret_cast<LPSTR>(static_cast<INT_PTR>(99));
  EXPECT_NE(bar->Perform(TB_SETBUTTONINFOA, button->Index(), reinterpret_cast<LPARAM>(&info)), 0);
  // The window holds the text as an index into its strings, not a copy.
  TBBUTTON record{};
  ASSERT_TRUE(SendMessageW(window, TB_GETBUTTON, button->Index(), reinterpret_cast<LPARAM>(&record)));
  EXPECT_GE(record.iString, 0);
  EXPECT_LT(record.iString, bar->PooledStringCount());
  EXPECT_EQ(ButtonText(window, button->Index() + 1), kSample);
}

TEST_F(CommonControlsTest, ToolBarWindowKeepsTheWideCaption) {
  auto* bar = CaptionedToolBar();
  bar->SetWideText(kSample);
  wchar_t buffer[64] = {};
  // WM_GETTEXT returns the number of UTF-16 units copied, which for the sample is its size(); the
  // text must also survive recreating the window.
  EXPECT_EQ(SendMessageW(bar->Handle(), WM_GETTEXT, 64, reinterpret_cast<LPARAM>(buffer)),
            static_cast<LRESULT>(kSample.size()));
  EXPECT_EQ(std::wstring(buffer), kSample);
  bar->RecreateWnd();
  EXPECT_EQ(bar->WideText(), kSample);
}

TEST_F(CommonControlsTest, AMainMenuGivesTheToolBarOneWideButtonPerItem) {
  auto* menu = new TWcMainMenu(form_);
  const std::vector<std::wstring> captions{L"\u0416\u0443\u043A", L"\u65E5\u672C"};
  for (const std::wstring& caption : captions) {
    auto* item = new TWcMenuItem(form_);
    item->SetWideCaption(caption);
    menu->Items()->Add(item);
  }
  auto* bar = CaptionedToolBar();
  // Setting the menu replaces this hand-made button, so the count is exactly one per menu item.
  AddButton(bar);  // goes when the menu comes
  bar->SetMenu(menu);
  ASSERT_EQ(bar->ButtonCount(), 2);
  std::vector<std::wstring> shown;
  for (int i = 0; i < bar->ButtonCount(); ++i) {
    auto* button = dynamic_cast<TWcToolButton*>(bar->Buttons(i));
    ASSERT_NE(button, nullptr);
    auto* item = dynamic_cast<TWcMenuItem*>(button->MenuItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ButtonText(bar->Handle(), button->Index() + 1), item->WideCaption());
    shown.push_back(item->WideCaption());
  }
  // Every item has its button (the class library places them).
  std::vector<std::wstring> expected = captions;
  // The class library decides the button order, so the captions are compared as sorted sets.
  std::sort(shown.begin(), shown.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shown, expected);
}

TEST_F(CommonControlsTest, TabCaptionsAreWideAndTheirHotKeysSelectThePage) {
  auto* pages = new TWcPageControl(form_);
  pages->SetParent(form_);
  auto* one = new TWcTabSheet(form_);
  one->SetPageControl(pages);
  one->SetWideText(L"&\u0416\u0443\u043A");
  auto* two = new TWcTabSheet(form_);
  two->SetPageControl(pages);
  two->SetWideText(L"\u65E5&\u0411");
  HWND window = pages->Handle();
  EXPECT_TRUE(IsWindowUnicode(window));
  EXPECT_TRUE(IsWindowUnicode(one->Handle()));
  EXPECT_EQ(TabText(window, 0), L"&\u0416\u0443\u043A");
  EXPECT_EQ(TabText(window, 1), L"\u65E5&\u0411");
  two->SetWideText(kSample);
  EXPECT_EQ(TabText(window, 1), kSample);
  two->SetWideText(L"\u65E5&\u0411");

  pages->SetActivePage(one);
  // The character sent is the lower-case form of the letter after the ampersand in the second
  // caption, so the hot key matches regardless of case. A result of 1 means the page control took
  // the key.
  EXPECT_EQ(pages->Perform(CM_DIALOGCHAR, L'\u0431', 0), 1);
  EXPECT_EQ(pages->ActivePage(), two);
  pages->RecreateWnd();
  EXPECT_EQ(TabText(pages->Handle(), 0), L"&\u0416\u0443\u043A");
}

TEST_F(CommonControlsTest, ACaptionSetAsEightBitTextBeforeTheSheetsWindowIsItsCaption) {
  auto* pages = new TWcPageControl(form_);
  auto* sheet = new TWcTabSheet(form_);
  sheet->SetPageControl(pages);
  sheet->SetWideText(L"\u65E5\u672C");  // its 8-bit form is "??"
  sheet->SetText("A");
  sheet->SetText("??");  // meant as it stands, not as the old wide caption
  EXPECT_FALSE(sheet->HandleAllocated());
  EXPECT_EQ(sheet->WideText(), L"??");
  pages->SetParent(form_);
  EXPECT_EQ(TabText(pages->Handle(), 0), L"??");
}

TEST_F(CommonControlsTest, TabsReadRightToLeftWhereThePageControlDoes) {
  auto* pages = new TWcPageControl(form_);
  pages->SetParent(form_);
  auto* sheet = new TWcTabSheet(form_);
  sheet->SetPageControl(pages);
  pages->HandleNeeded();
  std::vector<UINT> masks;
  guitest::MessageRecorder recorder(pages);
  recorder.OnMessage = [&](const TMessage& m) {
    if (m.Msg == TCM_SETITEMW) masks.push_back(reinterpret_cast<const TCITEMW*>(m.LParam)->mask);
  };
  // The locale flag is forced on for the cases and restored afterwards. Each case looks only at
  // the mask of the last TCM_SETITEMW it recorded.
  const bool middleEast = SysLocale.MiddleEast;
  SysLocale.MiddleEast = true;
  const struct {
    TBiDiMode mode;
    bool rtl;
  } cases[] = {{bdLeftToRight, false}, {bdRightToLeft, true}, {bdRightToLeftReadingOnly, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    pages->SetBiDiMode(c.mode);
    masks.clear();
    sheet->SetWideText(L"\u05D0\u05D1 " + std::to_wstring(c.mode));
    ASSERT_FALSE(masks.empty());
    EXPECT_EQ((masks.back() & TCIF_RTLREADING) != 0, c.rtl);
    EXPECT_TRUE(masks.back() & TCIF_TEXT);
  }
  SysLocale.MiddleEast = middleEast;
  // The tab keeps the text set by the last case.
  EXPECT_EQ(TabText(pages->Handle(), 0), L"\u05D0\u05D1 3");
}

TEST_F(CommonControlsTest, StatusPanelsAndSimpleTextAreWideWithTheirAlignment) {
  auto* bar = new TWcStatusBar(form_);
  bar->SetParent(form_);
  TWcStatusPanel* left = bar->FetchStatusPanels()->Add();
  left->SetWidth(200);
  TWcStatusPanel* centred = bar->FetchStatusPanels()->Add();
  centred->SetAlignment(taCenter);
  left->SetWideText(kSample);
  centred->SetWideText(L"\u0416\u0443\u043A");
  HWND window = bar->Handle();
  EXPECT_TRUE(IsWindowUnicode(window));
  EXPECT_EQ(PanelText(window, 0), kSample);
  // A centred panel reads back with one leading TAB, while the 8-bit Text() holds the sample's
  // 8-bit form.
  EXPECT_EQ(PanelText(window, 1), L"\t\u0416\u0443\u043A");
  EXPECT_EQ(left->Text(), WideToString(kSample));

  // Texts whose 8-bit forms are equal still reach the panel.
  left->SetWideText(L"\u0416\u0416");
  // Both texts have the same 8-bit form, so a comparison on the 8-bit text alone would leave the
  // panel unchanged.
  left->SetWideText(L"\u0411\u0411");
  EXPECT_EQ(PanelText(window, 0), L"\u0411\u0411");

  bar->SetSimplePanel(true);
  bar->SetWideSimpleText(L"\u65E5\u672C");
  // A simple status bar shows a single part, so it reads as part 0, and its window text length is
  // 2 units.
  EXPECT_EQ(PanelText(window, 0), L"\u65E5\u672C");  // the simple panel reads as the first
  EXPECT_EQ(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0), 2);
}

TEST_F(CommonControlsTest, AutoHintShowsTheWideHintInPanelZero) {
  auto* bar = new TWcStatusBar(form_);
  bar->SetParent(form_);
  bar->SetAutoHint(true);
  bar->FetchStatusPanels()->Add();
  TWcHintAction hint(nullptr);
  hint.SetWideHint(kSample);
  // The bar takes the hint action and reports it handled, putting the wide hint into the first
  // panel.
  EXPECT_TRUE(bar->ExecuteAction(&hint));
  EXPECT_EQ(PanelText(bar->Handle(), 0), kSample);
}

TEST_F(CommonControlsTest, ProgressBarIsAUnicodeWindowThatKeepsItsPosition) {
  auto* progress = new TWcProgressBar(form_);
  progress->SetParent(form_);
  progress->SetWideHint(kSample);
  progress->SetPosition(40);
  EXPECT_TRUE(IsWindowUnicode(progress->Handle()));
  EXPECT_EQ(SendMessageW(progress->Handle(), PBM_GETPOS, 0, 0), 40);
  // The position and the wide hint must both survive recreating the window.
  progress->RecreateWnd();
  EXPECT_EQ(SendMessageW(progress->Handle(), PBM_GETPOS, 0, 0), 40);
  EXPECT_EQ(progress->WideHint(), kSample);
}
