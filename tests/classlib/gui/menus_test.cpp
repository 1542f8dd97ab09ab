// Pop-up menus report through the replaceable pop-up list; main menus merge.
#include <gtest/gtest.h>

#include "classlib/gui/menus.h"
#include "gui_fixture.h"

using namespace classlib;

namespace {

// owner decides who frees the item, and parent decides where it sits in the menu tree.
TMenuItem* AddItem(TComponent* owner, TMenuItem* parent, const std::string& caption, const std::string& hint = {}) {
  auto* item = new TMenuItem(owner);
  item->SetCaption(caption);
  item->SetHint(hint);
  parent->Add(item);
  return item;
}

TEST(PopupMenus, ThePopupListRunsItemsAndCarriesTheirHints) {
  guitest::EnsureApplication();
  TPopupMenu popup(nullptr);
  int plays = 0;
  TMenuItem* play = AddItem(&popup, popup.Items(), "Play", "Play|Plays the selected file");
  // A "-" caption is still an item, so the menu below has three entries.
  AddItem(&popup, popup.Items(), "-");
  TMenuItem* stop = AddItem(&popup, popup.Items(), "Stop");
  play->OnClick = [&](TObject*) { ++plays; };
  HMENU menu = popup.Handle();
  EXPECT_EQ(GetMenuItemCount(menu), 3);

  HWND list = PopupList->Window();
  ASSERT_NE(list, nullptr);
  // A WM_COMMAND sent to the pop-up list window with the item's command number runs that item's
  // OnClick.
  SendMessageA(list, WM_COMMAND, play->Command(), 0);
  EXPECT_EQ(plays, 1);
  SendMessageA(list, WM_MENUSELECT, MAKEWPARAM(play->Command(), MF_HILITE), reinterpret_cast<LPARAM>(menu));
  // Highlighting an item puts the part of its hint after '|' into the application hint.
  EXPECT_EQ(Application->Hint(), "Plays the selected file");
  SendMessageA(list, WM_MENUSELECT, MAKEWPARAM(stop->Command(), MF_HILITE), reinterpret_cast<LPARAM>(menu));
  // Stop has no hint, so the hint is cleared rather than kept from Play.
  EXPECT_EQ(Application->Hint(), "");
  SendMessageA(list, WM_MENUSELECT, MAKEWPARAM(play->Command(), MF_HILITE), reinterpret_cast<LPARAM>(menu));
  // Flags 0xFFFF with a null menu is the system's report that the menu closed; the hint must clear
  // even though Play set it just before.
  SendMessageA(list, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  EXPECT_EQ(Application->Hint(), "");
}

// A replacement list sees the messages of the menus registered with it.
class TRecordingPopupList : public TPopupList {
 public:
  std::vector<UINT> seen;

 protected:
  void WndProc(TMessage& m) override {
    seen.push_back(m.Msg);
    TPopupList::WndProc(m);
  }
};

TEST(PopupMenus, ThePopupListCanBeReplaced) {
  guitest::EnsureApplication();
  // The global list is swapped for this test and restored at the end, so later tests get the
  // original.
  TPopupList* saved = PopupList;
  TRecordingPopupList replacement;
  PopupList = &replacement;
  {
    TPopupMenu popup(nullptr);
    int clicks = 0;
    TMenuItem* item = AddItem(&popup, popup.Items(), "Convert");
    item->OnClick = [&](TObject*) { ++clicks; };
    // By this point the new menu has registered with the replacement list, the one PopupList
    // pointed at.
    ASSERT_EQ(replacement.Count(), 1);
    EXPECT_EQ(replacement.Items(0), &popup);
    SendMessageA(replacement.Window(), WM_COMMAND, item->Command(), 0);
    EXPECT_EQ(clicks, 1);
    EXPECT_NE(std::find(replacement.seen.begin(), replacement.seen.end(), UINT(WM_COMMAND)), replacement.seen.end());
  }
  // Destroying the pop-up at the end of the block took it off the list again.
  EXPECT_EQ(replacement.Count(), 0);
  PopupList = saved;
}

TEST(MainMenus, MergedItemsFollowTheMenusOwnAndRunFromTheForm) {
  TForm* form = guitest::MakeShownForm();
  auto* menu = new TMainMenu(form);
  AddItem(form, menu->Items(), "&File");
  AddItem(form, menu->Items(), "&Help");
  form->SetMenu(menu);
  EXPECT_EQ(GetMenuItemCount(GetMenu(form->Handle())), 2);

  auto* other = new TMainMenu(form);
  TMenuItem* tools = AddItem(form, other->Items(), "&Tools");
  int toolClicks = 0;
  tools->OnClick = [&](TObject*) { ++toolClicks; };
  // Merge appends the other menu's items to the form's bar, so Tools lands at position 2, after
  // File and Help.
  menu->Merge(other);
  HMENU bar = GetMenu(form->Handle());
  ASSERT_EQ(GetMenuItemCount(bar), 3);
  char text[32] = {};
  GetMenuStringA(bar, 2, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&Tools");
  // The command reaches Tools' OnClick through the form's window even though Tools belongs to the
  // merged menu.
  SendMessageA(form->Handle(), WM_COMMAND, tools->Command(), 0);
  EXPECT_EQ(toolClicks, 1);
  menu->Unmerge(other);
  EXPECT_EQ(GetMenuItemCount(GetMenu(form->Handle())), 2);

  // Hidden and disabled items: out of the menu, greyed in it.
  TMenuItem* help = menu->Items()->Items(1);
  help->SetEnabled(false);
  // Disabling keeps the item in the bar but greys it.
  EXPECT_TRUE(GetMenuState(GetMenu(form->Handle()), help->Command(), MF_BYCOMMAND) & MF_GRAYED);
  help->SetVisible(false);
  // Hiding removes the item, so the bar drops from two items to one.
  EXPECT_EQ(GetMenuItemCount(GetMenu(form->Handle())), 1);
  // The form owns both menus and every item, so deleting it frees them all.
  delete form;
}

}  // namespace
