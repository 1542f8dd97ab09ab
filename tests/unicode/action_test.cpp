// Wide action captions and hints reach the controls and menu items linked
// to the action.
#include <gtest/gtest.h>

#include "WcForms.h"
#include "WcMenus.h"
#include "WcSystem.h"
#include "classlib/gui/comctrls.h"
#include "classlib/gui/extended_controls.h"
#include "gui_fixture.h"
#include "wide_controls.h"

using namespace classlib;

namespace {

// Each of these subclasses only forwards the owner to the TWide base around the stock control
// class.
class TWideToolButton : public widetest::TWide<TToolButton> {
  DECLARE_CLASS(TWideToolButton, TToolButton)
 public:
  explicit TWideToolButton(TComponent* owner) : TWide(owner) {}
};

class TWideSpeedButton : public widetest::TWide<TSpeedButton> {
  DECLARE_CLASS(TWideSpeedButton, TSpeedButton)
 public:
  explicit TWideSpeedButton(TComponent* owner) : TWide(owner) {}
};

class TWideComboBoxEx : public widetest::TWide<TCustomComboBoxEx> {
  DECLARE_CLASS(TWideComboBoxEx, TCustomComboBoxEx)
 public:
  explicit TWideComboBoxEx(TComponent* owner) : TWide(owner) {}
};

// TearDown deletes only the form. The fixture's components, and those the tests add, are all made
// with form_ as their owner.
class WcActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    widetest::EnsureUnicodeLayer();
    form_ = guitest::MakeShownForm();
    action_ = new TWcAction(form_);
    action_->SetCaption("Open");
    auto* menu = new TWcMainMenu(form_);
    item_ = new TWcMenuItem(form_);
    menu->Items()->Add(item_);
    auto* bar = new TToolBar(form_);
    bar->SetParent(form_);
    toolButton_ = new TWideToolButton(form_);
    toolButton_->SetParent(bar);
    button_ = new widetest::TWideButton(form_);
    button_->SetParent(form_);
    // The button's window is created before the action is linked.
    button_->HandleNeeded();
    // The three clients are linked only once all are made and parented, so each link is made on a
    // finished control.
    item_->SetAction(action_);
    toolButton_->SetAction(action_);
    button_->SetAction(action_);
  }
  void TearDown() override { delete form_; }

  TForm* form_ = nullptr;
  TWcAction* action_ = nullptr;
  TWcMenuItem* item_ = nullptr;
  TWideToolButton* toolButton_ = nullptr;
  widetest::TWideButton* button_ = nullptr;
};

}  // namespace

TEST_F(WcActionTest, WideCaptionReachesEveryLinkedClient) {
  // The second and third captions share their 8-bit form with the one before.
  for (const std::wstring caption : {L"\u65E5\u672C\u8A9E \u0416", L"\u4E2D\u6587\u5B57 \u0417", L"Plain",
                                     L"\U0001F600 \u0416"}) {
    SCOPED_TRACE(WideToString(caption));
    action_->SetWideCaption(caption);
    EXPECT_EQ(action_->WideCaption(), caption);
    // The narrow Caption is the 8-bit conversion of the wide one.
    EXPECT_EQ(action_->Caption(), WideToString(caption));
    EXPECT_EQ(item_->WideCaption(), caption);
    EXPECT_EQ(FetchControlWideText(toolButton_), caption);
    EXPECT_EQ(button_->WideText(), caption);
  }
}

TEST_F(WcActionTest, WideHintReachesClientsAndTheApplicationHint) {
  // The hint has a short and a long part split by '|', and the clients keep it whole.
  action_->SetWideHint(L"\u65E5\u672C|\u0416\u0443\u043A");
  EXPECT_EQ(item_->WideHint(), L"\u65E5\u672C|\u0416\u0443\u043A");
  EXPECT_EQ(button_->WideHint(), L"\u65E5\u672C|\u0416\u0443\u043A");
  // Selecting a pop-up entry linked to the action puts the long part into
  // the application hint.
  auto* popup = new TWcPopupMenu(form_);
  auto* entry = new TWcMenuItem(form_);
  popup->Items()->Add(entry);
  entry->SetAction(action_);
  HMENU system = popup->Handle();
  // WM_MENUSELECT, carrying the entry's command and the pop-up menu's handle, is sent to the
  // pop-up list's window as if the user highlighted the entry.
  SendMessageW(WcPopupList()->Window(), WM_MENUSELECT, MAKEWPARAM(entry->Command(), 0),
               reinterpret_cast<LPARAM>(system));
  EXPECT_EQ(FetchAppWideHint(), L"\u0416\u0443\u043A");
  EXPECT_EQ(Application->Hint(), WideToString(L"\u0416\u0443\u043A"));
  // A flags word of 0xFFFF with no menu handle signals that the menu closed, which clears the
  // application hint.
  SendMessageW(WcPopupList()->Window(), WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  EXPECT_EQ(FetchAppWideHint(), L"");
}

TEST_F(WcActionTest, SpeedButtonsAndExtendedComboBoxesTakeTheirOwnWideLinks) {
  auto* speed = new TWideSpeedButton(form_);
  speed->SetParent(form_);
  // The combo box is never given a parent, so the caption must still reach it through the link.
  auto* comboEx = new TWideComboBoxEx(form_);  // no window: its wide text waits in its helper
  speed->SetAction(action_);
  comboEx->SetAction(action_);
  ASSERT_NE(speed->ActionLink(), nullptr);
  ASSERT_NE(comboEx->ActionLink(), nullptr);
  // Comparing addresses of the link class objects checks that each control got its own wide-aware
  // link type.
  EXPECT_EQ(&speed->ActionLink()->GetLinkClass(), &TWcSpeedButtonActionLink::LinkClass());
  EXPECT_EQ(&comboEx->ActionLink()->GetLinkClass(), &TWcComboBoxExActionLink::LinkClass());
  action_->SetWideCaption(L"\u65E5\u672C \u0416");
  EXPECT_EQ(speed->WideText(), L"\u65E5\u672C \u0416");
  EXPECT_EQ(comboEx->WideText(), L"\u65E5\u672C \u0416");
}

TEST_F(WcActionTest, OrdinaryActionGivesItsCaptionWidened) {
  auto* plain = new TAction(form_);
  plain->SetCaption("Caf\xE9");
  item_->SetAction(plain);
  // The plain action has only an 8-bit caption, which the item widens. Byte E9 becomes U+00E9
  // under code page 1252, and a later SetCaption is followed too.
  EXPECT_EQ(item_->WideCaption(), L"Caf\u00E9");
  plain->SetCaption("Th\xE9");
  EXPECT_EQ(item_->WideCaption(), L"Th\u00E9");
}

TEST_F(WcActionTest, CopyingAnActionCopiesItsWideTexts) {
  action_->SetWideCaption(L"\u65E5\u672C");
  action_->SetWideHint(L"\u0416");
  // The copy lives on the stack with no owner, and Assign must carry the wide caption and hint
  // across.
  TWcAction copy(nullptr);
  copy.Assign(action_);
  EXPECT_EQ(copy.WideCaption(), L"\u65E5\u672C");
  EXPECT_EQ(copy.WideHint(), L"\u0416");
}

// With defaults checked a control keeps a text of its own, but a text that
// is only its name (as a new control has) gives way to the action's caption.
TEST_F(WcActionTest, AControlWhoseTextIsItsNameTakesTheActionsCaption) {
  action_->SetWideCaption(L"\u65E5\u672C");
  auto* named = new widetest::TWideButton(form_);
  named->SetName("btnNamed");
  named->SetParent(form_);
  named->SetWideText(L"btnNamed");
  auto* own = new widetest::TWideButton(form_);
  own->SetName("btnOwn");
  own->SetParent(form_);
  own->SetWideText(L"\u0416");
  // The third argument asks that the control's own text be kept. The named button's text equals
  // its name, so it takes the action's caption, while the other keeps its own text.
  ApplyActionToControl(named, action_, true);
  ApplyActionToControl(own, action_, true);
  EXPECT_EQ(named->WideText(), L"\u65E5\u672C");
  EXPECT_EQ(own->WideText(), L"\u0416");
}
