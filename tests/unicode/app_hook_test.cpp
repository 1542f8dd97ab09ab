// The application's message hook: wide characters for Unicode windows pass
// the 8-bit message loop intact; the wide title and hint broadcast.
#include <gtest/gtest.h>

#include "WcForms.h"
#include "classlib/base/sysutils.h"
#include "WcSystem.h"
#include "gui_fixture.h"
#include "wide_controls.h"

using namespace classlib;

namespace {

class AppHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    widetest::EnsureUnicodeLayer();
    form_ = guitest::MakeShownForm();
    edit_ = new widetest::TWideEdit(form_);
    edit_->SetParent(form_);
  }
  void TearDown() override {
    Application->SetDialogHandle(nullptr);
    delete form_;
  }
  // Posts the characters and runs the class library's loop until they are in.
  std::wstring PostAndPump(std::initializer_list<wchar_t> chars) {
    for (wchar_t c : chars) PostMessageW(edit_->Handle(), WM_CHAR, c, 1);
    guitest::PumpUntil([&] { return edit_->WideText().size() >= chars.size(); }, 200);
    return edit_->WideText();
  }
  TForm* form_ = nullptr;
  widetest::TWideEdit* edit_ = nullptr;
};

}  // namespace

TEST_F(AppHookTest, PostedWideCharReachesUnicodeEditIntact) {
  EXPECT_EQ(PostAndPump({L'\u0416', L'A', L'\u3042'}), L"\u0416A\u3042");
}

TEST_F(AppHookTest, CharsForAnAnsiDialogAreLeftToTheClassLibrary) {
  HWND dialog = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  Application->SetDialogHandle(dialog);
  EXPECT_EQ(PostAndPump({L'\u0416'}), L"?");
  Application->SetDialogHandle(nullptr);
  DestroyWindow(dialog);
}

TEST_F(AppHookTest, OnMessageSeesTakenMessagesAndMayKeepThem) {
  std::vector<WPARAM> seen;
  Application->OnMessage = [&](MSG& msg, bool& handled) {
    if (msg.message == WM_CHAR) seen.push_back(msg.wParam);
    handled = msg.wParam == 0x0417;
  };
  EXPECT_EQ(PostAndPump({L'\u0417', L'\u0416'}), L"\u0416");
  Application->OnMessage = nullptr;
  EXPECT_EQ(seen, (std::vector<WPARAM>{0x0417, 0x0416}));
}

TEST(AppHook, WideCharAcceleratorMatches) {
  struct Case {
    uint16_t key;
    const wchar_t* caption;
    bool match;
  } cases[] = {
      {'F', L"&File", true},
      {'f', L"&File", true},           // case does not matter
      {'x', L"E&xit", true},
      {'&', L"Save && Exit", false},   // a literal ampersand is no accelerator
      {'S', L"Save && Exit", false},
      {'S', L"Save", false},           // no "&"
      {0x0416, L"&\u0416\u0443\u043A", true},  // outside the 8-bit code page
      {0x0436, L"&\u0416\u0443\u043A", true},
      {0x0417, L"&\u0416\u0443\u043A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToString(c.caption));
    EXPECT_EQ(IsWideCharAccel(c.key, c.caption), c.match);
  }
}

TEST(AppHook, WideTitleIsTheApplicationWindowText) {
  widetest::EnsureUnicodeLayer();
  PutAppWideTitle(L"Tonwick \u0416\u0443\u043A");
  EXPECT_EQ(FetchAppWideTitle(), L"Tonwick \u0416\u0443\u043A");
  // What the task bar shows: the window's own text, read without a message.
  wchar_t text[64] = {};
  InternalGetWindowText(Application->Handle(), text, 64);
  EXPECT_STREQ(text, L"Tonwick \u0416\u0443\u043A");
  PutAppWideTitle(L"Tests");
}

TEST_F(AppHookTest, HintBroadcastCarriesTheWideHint) {
  std::wstring broadcast;
  Application->OnActionExecute = [&](TBasicAction* action, bool&) {
    if (auto* wide = dynamic_cast<TWcHintAction*>(action)) broadcast = wide->WideHint();
  };
  PutAppWideHint(L"\u65E5\u672C\u8A9E");
  Application->OnActionExecute = nullptr;
  EXPECT_EQ(broadcast, L"\u65E5\u672C\u8A9E");
  EXPECT_EQ(FetchAppWideHint(), L"\u65E5\u672C\u8A9E");
  PutAppWideHint(L"");
}

TEST_F(AppHookTest, HintOfTheControlUnderTheMouseIsBroadcastWide) {
  std::wstring broadcast;
  Application->OnActionExecute = [&](TBasicAction* action, bool&) {
    if (auto* wide = dynamic_cast<TWcHintAction*>(action)) broadcast = wide->WideHint();
  };
  edit_->SetWideHint(L"\u65E5\u672C|\u0416\u0443\u043A");
  // The class library finds the control under the mouse when it is idle; a
  // timer ends each idle wait.
  POINT center = edit_->ClientToScreen(POINT{edit_->Width() / 2, edit_->Height() / 2});
  ASSERT_TRUE(guitest::PlaceCursor(center));
  UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
  for (int i = 0; i < 100 && broadcast.empty(); ++i) Application->HandleMessage();
  KillTimer(nullptr, timer);
  Application->OnActionExecute = nullptr;
  EXPECT_EQ(broadcast, L"\u0416\u0443\u043A");
  EXPECT_EQ(FetchAppWideHint(), L"\u0416\u0443\u043A");
  Application->CancelHint();
}

// The wide message hook belongs to the NT family: on any other platform code
// the application object is not made, and the one there stays.
TEST(AppHook, TheHookIsOnlyInstalledOnTheNtPlatform) {
  widetest::EnsureUnicodeLayer();
  TWcApplication* before = WcApplication;
  const int platform = Win32Platform;
  Win32Platform = VER_PLATFORM_WIN32_WINDOWS;
  try {
    TWcApplication other(nullptr);
    ADD_FAILURE() << "made";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Assertion failure (WcForms, line 885)");
  }
  Win32Platform = platform;
  EXPECT_EQ(WcApplication, before);
}
