// Assistant pages built from form resources and run under Xvfb: layout,
// keys, skipping, the page timer, required input, damaged resources and the
// procedures a page may name.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "assistant/assistant.h"
#include "system/system_tools.h"
#include "message_box_watcher.h"

// Procedures a page's OnAction value names: the assistant finds them in this
// program's debug map by their unit and name.
int pageContactEvents = 0;
__attribute__((used, noinline)) void NV_ACTION_CALL PageContactAction(crashkit::INVForm*, uint8_t action,
                                                                      crashkit::INVItem*, IUnknown*) {
  if (action == crashkit::nvaCreated) ++pageContactEvents;
}
// A public that returns like any C function, not like an action handler.
__attribute__((used, noinline)) int PagePlainFunction(int a, int b) { return a * 3 + b; }

namespace crashkit {
namespace {

NVRef<INVWizard> Build(const std::vector<std::string>& names) {
  NVRef<INVWizard> wizard;
  AssistantFromResources(GetModuleHandleA(nullptr), "Tonwick", names, wizard, {});
  return wizard;
}

TNVForm* PageOf(INVForm* form) { return dynamic_cast<TNVForm*>(form); }

// What the wizard's handler does, by action; each test sets what it needs.
std::function<void(INVForm*, uint8_t, INVItem*)> onAction;
void NV_ACTION_CALL WizardHandler(INVForm* form, uint8_t action, INVItem* item, IUnknown*) {
  if (onAction) onAction(form, action, item);
}

class Assistant : public ::testing::Test {
 protected:
  void TearDown() override { onAction = nullptr; }
  static void PostClick(INVForm* form, int index) {
    TNVItem* item = PageOf(form)->Item(index);
    PostMessageA(form->FormWindowHandle(), WM_COMMAND, MAKEWPARAM(100 + index, BN_CLICKED),
                 reinterpret_cast<LPARAM>(item->WindowHandle()));
  }
  static void PostKey(INVForm* form, WPARAM key) {
    PostMessageA(form->FormWindowHandle(), WM_KEYDOWN, key, 1);
  }
};

// A thread timer: runs once in the page's own message loop after the page
// has been shown and painted.
std::function<void()> whenShown;
void CALLBACK RunWhenShown(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (whenShown) whenShown();
}

TEST_F(Assistant, FixturePageLaysItsItemsOut) {
  NVRef<INVWizard> wizard = Build({"Details"});
  ASSERT_EQ(wizard->FormCount(), 1);
  NVRef<INVForm> form = wizard->FormAt(0);
  TNVForm* page = PageOf(form.get());
  ASSERT_EQ(form->ItemCount(), 3 + 7);
  EXPECT_EQ(form->FormName(), "Details");
  EXPECT_EQ(form->FormMessage(), "What went wrong?");

  RECT client{};
  std::vector<RECT> rects;
  LONG remarksStyle = 0;
  std::string focused;
  NVRef<INVBitmap> shot;
  whenShown = [&] {
    GetClientRect(form->FormWindowHandle(), &client);
    for (int i = 0; i < form->ItemCount(); ++i) rects.push_back(page->Item(i)->Rect());
    remarksStyle = GetWindowLongA(page->Item(7)->WindowHandle(), GWL_STYLE);
    if (TNVItem* target = page->FocusTarget()) focused = target->ItemName();
    // Above the windows of tests running beside this one.
    SetWindowPos(form->FormWindowHandle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    shot = CaptureScreen(true);
    PostClick(form.get(), 0);
  };
  SetTimer(nullptr, 0, 500, RunWhenShown);
  EXPECT_EQ(form->RunModal(nullptr), nvrContinued);
  whenShown = nullptr;
  ASSERT_EQ(rects.size(), 10u);

  // Width: at least MinWidth; every item starts at x 21, the first at y 40
  // (a label 2 higher), each after the gap its kind asks for.
  EXPECT_EQ(page->Width(), 420);
  EXPECT_EQ(client.right, 420);
  const int gaps[] = {8, 4, 8, 4, 12, 12};  // after Intro .. SendCopy
  EXPECT_EQ(rects[3].top, 38);
  for (int i = 3; i < 10; ++i) EXPECT_EQ(rects[i].left, 21) << i;
  for (int i = 3; i < 9; ++i) {
    const bool nextIsLabel = page->Item(i + 1)->Kind() == TNVItemKind::label;
    EXPECT_EQ(rects[i + 1].top - rects[i].bottom, gaps[i - 3] - (nextIsLabel ? 2 : 0)) << i;
  }
  // Edits span the page less 46 (plus their 2-pixel border), Remarks has nine
  // lines with a scroll bar and keeps Enter; the image is 32 x 32 plus frame.
  EXPECT_EQ(rects[5].right - rects[5].left, 420 - 46 + 4);
  EXPECT_EQ(rects[7].bottom - rects[7].top - 6, 9 * (rects[5].bottom - rects[5].top - 6));
  EXPECT_EQ(remarksStyle & (ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL), ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL);
  EXPECT_EQ(rects[9].right - rects[9].left, 38);
  EXPECT_EQ(rects[9].bottom - rects[9].top, 38);
  // Height and the button row: owner-drawn buttons 32 high, 9 above the
  // bottom; Skip is invisible and takes no room.
  EXPECT_EQ(client.bottom, 32 + rects[9].bottom + 33);
  EXPECT_EQ(rects[0].left, 8);
  EXPECT_EQ(rects[0].bottom, client.bottom - 9);
  EXPECT_EQ(rects[2].right, 420 - 8);
  EXPECT_EQ(rects[1].right - rects[1].left, 0);
  EXPECT_EQ(focused, "Remarks");
  // After Continue the edits keep what they showed.
  EXPECT_EQ(form->EditByName("Remarks")->EditText(), "first line\r\nsecond line");
  ASSERT_TRUE(shot);
  TINVBitmap::Of(shot.get())->SaveAsPng("assistant_details.png", pngColour);
}

TEST_F(Assistant, ClickedImagesAndCheckBoxesReport) {
  NVRef<INVWizard> wizard = Build({"Details"});
  NVRef<INVForm> form = wizard->FormAt(0);
  NVRef<TINVBitmap> picture = TINVBitmap::Create(100, 60);
  std::fill(picture->Pixels(), picture->Pixels() + picture->PixelCount(), 0xFF0000u);
  std::vector<std::string> clicked;
  onAction = [&](INVForm* f, uint8_t action, INVItem* item) {
    if (action == nvaShowing) {
      f->ImageByName("Shot")->ChangeImageBitmap(picture);
      const RECT r = PageOf(f)->Item(9)->Rect();
      const LPARAM centre = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      PostMessageA(f->FormWindowHandle(), WM_LBUTTONDOWN, MK_LBUTTON, centre);
      PostMessageA(f->FormWindowHandle(), WM_LBUTTONUP, 0, centre);
      PostClick(f, 8);  // the check box
      PostClick(f, 0);
    } else if (action == nvaItemEvent && item) {
      clicked.push_back(item->ItemName());
    }
  };
  wizard->ChangeOnActionHandler(WizardHandler);
  EXPECT_EQ(form->RunModal(nullptr), nvrContinued);
  EXPECT_EQ(clicked, (std::vector<std::string>{"Shot", "SendCopy", "ContinueBtn"}));
  EXPECT_FALSE(form->CheckBoxByName("SendCopy")->IsChecked());
  // Zoomed down to the inside of its frame, keeping its proportions.
  NVRef<INVBitmap> shown = form->ImageByName("Shot")->ImageBitmap();
  EXPECT_EQ(shown->PixelWidth(), 32);
  EXPECT_EQ(shown->PixelHeight(), 19);
}

TEST_F(Assistant, EscapeCancelsOnlyWithCancelEnabledTheCloseBoxAlways) {
  const struct {
    bool cancelEnabled;
    std::vector<UINT> messages;  // posted once the page shows
    uint8_t result;
  } cases[] = {
      {true, {WM_KEYDOWN}, nvrCancelled},
      {true, {WM_SYSCOMMAND}, nvrCancelled},
      {false, {WM_KEYDOWN, WM_COMMAND}, nvrContinued},
      {false, {WM_SYSCOMMAND, WM_COMMAND}, nvrCancelled},
  };
  for (const auto& c : cases) {
    NVRef<INVWizard> wizard = Build({"Nothing"});
    NVRef<INVForm> form = wizard->FormAt(0);
    ASSERT_EQ(form->ItemCount(), 3);  // no resource: the three buttons only
    form->ItemAt(2)->ChangeEnabled(c.cancelEnabled);
    std::vector<uint8_t> actions;
    onAction = [&](INVForm* f, uint8_t action, INVItem*) {
      actions.push_back(action);
      if (action != nvaShowing) return;
      for (UINT m : c.messages) {
        if (m == WM_KEYDOWN) PostKey(f, VK_ESCAPE);
        if (m == WM_SYSCOMMAND) PostMessageA(f->FormWindowHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
        if (m == WM_COMMAND) PostClick(f, 0);
      }
    };
    wizard->ChangeOnActionHandler(WizardHandler);
    EXPECT_EQ(form->RunModal(nullptr), c.result);
    EXPECT_EQ(actions.back(), nvaClosed);
  }
}

TEST_F(Assistant, SkipDuringShowingLeavesNothingBehind) {
  HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  NVRef<INVWizard> wizard = Build({"Details", "Nothing"});
  HWND pageWindow = nullptr;
  bool ownerEnabledMeanwhile = true;
  onAction = [&](INVForm* f, uint8_t action, INVItem*) {
    if (action != nvaShowing) return;
    pageWindow = f->FormWindowHandle();
    ownerEnabledMeanwhile = IsWindowEnabled(owner);
    f->RequestSkip();
  };
  wizard->ChangeOnActionHandler(WizardHandler);
  NVRef<INVForm> first = wizard->FormAt(0);
  EXPECT_EQ(first->RunModal(owner), nvrSkipped);
  EXPECT_TRUE(pageWindow != nullptr);
  EXPECT_FALSE(ownerEnabledMeanwhile);
  EXPECT_FALSE(IsWindow(pageWindow));
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(first->FormWindowHandle(), nullptr);
  // A page skipped before: 2 at once, without a window.
  pageWindow = nullptr;
  EXPECT_EQ(first->RunModal(owner), nvrSkipped);
  EXPECT_EQ(pageWindow, nullptr);
  // Skipped pages count as continued.
  EXPECT_EQ(wizard->RunWizard(owner), nvrContinued);
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

TEST_F(Assistant, PageWhoseWindowGoesWithoutAnAnswerIsCancelled) {
  HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  NVRef<INVWizard> wizard = Build({"Details"});
  NVRef<INVForm> form = wizard->FormAt(0);
  bool ownerEnabledMeanwhile = true;
  whenShown = [&] {
    ownerEnabledMeanwhile = IsWindowEnabled(owner);
    DestroyWindow(form->FormWindowHandle());
  };
  SetTimer(nullptr, 0, 200, RunWhenShown);
  EXPECT_EQ(form->RunModal(owner), nvrCancelled);
  whenShown = nullptr;
  EXPECT_FALSE(ownerEnabledMeanwhile);
  EXPECT_EQ(form->FormResult(), nvrCancelled);
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

TEST_F(Assistant, TimerReportsWithoutItem) {
  NVRef<INVWizard> wizard = Build({"Shots"});
  NVRef<INVForm> form = wizard->FormAt(0);
  EXPECT_EQ(form->TimerInterval(), 250);
  EXPECT_EQ(form->OnActionHandler(), nullptr);  // no procedure of that name
  int ticks = 0;
  DWORD first = 0, last = 0;
  onAction = [&](INVForm* f, uint8_t action, INVItem* item) {
    if (action != nvaItemEvent || item) return;
    last = GetTickCount();
    if (++ticks == 1) first = last;
    if (ticks == 5) PostClick(f, 0);
  };
  wizard->ChangeOnActionHandler(WizardHandler);
  EXPECT_EQ(form->RunModal(nullptr), nvrContinued);
  EXPECT_EQ(ticks, 5);
  // How fast it ticks is the timer's business; the time is shown, not judged.
  std::printf("four intervals took %lu ms\n", static_cast<unsigned long>(last - first));
}

void NV_ACTION_CALL ContactAction(INVForm*, uint8_t, INVItem*, IUnknown*) {}

TEST_F(Assistant, RequiredEmptyEditDisablesNext) {
  pageContactEvents = 0;
  NVRef<INVWizard> wizard = Build({"Contact"});
  NVRef<INVForm> form = wizard->FormAt(0);
  EXPECT_EQ(pageContactEvents, 1);  // the page's own procedure saw it created
  EXPECT_EQ(form->CancelButton()->ButtonCaption(), "Stop");  // AbortBtn is Cancel
  bool before = true, typed = false, cleared = true;
  int editEvents = 0;
  onAction = [&](INVForm* f, uint8_t action, INVItem* item) {
    if (action == nvaItemEvent && item && item->ItemName() == "Email") ++editEvents;
    if (action != nvaShowing) return;
    HWND next = PageOf(f)->Item(0)->WindowHandle();
    before = IsWindowEnabled(next);
    f->EditByName("Email")->ChangeInputValid(true);
    f->EditByName("Email")->ChangeEditText("me@example.org");
    typed = IsWindowEnabled(next);
    f->EditByName("Email")->ChangeEditText("");
    cleared = IsWindowEnabled(next);
    f->EditByName("Email")->ChangeEditText("me@example.org");
    PostClick(f, 0);
  };
  wizard->ChangeOnActionHandler(WizardHandler);
  EXPECT_EQ(wizard->RunWizard(nullptr), nvrContinued);
  EXPECT_FALSE(before);
  EXPECT_TRUE(typed);
  EXPECT_FALSE(cleared);
  EXPECT_EQ(editEvents, 3);  // one per change, none more from the edit's own notification
  EXPECT_EQ(form->EditByName("Email")->EditText(), "me@example.org");
}

TEST_F(Assistant, UnknownValueTypeKeepsWhatWasRead) {
  MessageBoxWatcher watcher;
  NVRef<INVWizard> wizard = Build({"Broken"});
  EXPECT_EQ(watcher.Stop(1), std::vector<std::string>{"Internal error: Invalid assistant resource ($b)."});
  NVRef<INVForm> form = wizard->FormAt(0);
  EXPECT_EQ(form->ItemCount(), 5);
  EXPECT_EQ(form->LabelByName("Second")->LabelCaption(), "Also kept");
  EXPECT_FALSE(form->LabelByName("Third"));
  onAction = [&](INVForm* f, uint8_t action, INVItem*) {
    if (action == nvaShowing) PostClick(f, 0);
  };
  wizard->ChangeOnActionHandler(WizardHandler);
  EXPECT_EQ(form->RunModal(nullptr), nvrContinued);
}

TEST_F(Assistant, CutResourcesAreReadOnlyAsFarAsTheyGo) {
  const std::string whole = ResourceToText(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(10), "TMEDETAILS");
  ASSERT_GT(whole.size(), 100u);
  // A long text that claims more bytes than the resource holds.
  const std::string claim = std::string("TPF0\x06TMEBad\x03") + "Bad\x07Message\x0C\xFF\xFF\xFF\x7F" + "abc";
  const struct {
    std::string data;
    const char* message;
  } cases[] = {{whole.substr(0, 12), ""},
               {whole.substr(0, whole.size() / 2), "What went wrong?"},
               {whole.substr(0, whole.size() - 1), "What went wrong?"},
               {claim, ""}};
  MessageBoxWatcher watcher;
  for (const auto& c : cases) {
    NVRef<TNVForm> page = TNVForm::Create(nullptr, 1, 1, {}, c.data, "Cut");
    EXPECT_LE(page->ItemCount(), 10);
    EXPECT_EQ(page->FormMessage(), c.message);
  }
  EXPECT_EQ(watcher.Stop(4),
            std::vector<std::string>(4, "Internal error: Invalid assistant resource (end of data)."));
}

TEST_F(Assistant, QuitMessageEndsThePageAndStaysPosted) {
  // A quit while a page is up cancels the assistant: the later pages never
  // show, and the quit stays for the loop that called the assistant.
  NVRef<INVWizard> wizard = Build({"Nothing", "Shots", "Details"});
  HWND pageWindow = nullptr;
  std::vector<uint8_t> actions;
  onAction = [&](INVForm* f, uint8_t action, INVItem*) {
    actions.push_back(action);
    if (action != nvaShowing) return;
    pageWindow = f->FormWindowHandle();
    PostQuitMessage(7);
  };
  wizard->ChangeOnActionHandler(WizardHandler);
  EXPECT_EQ(wizard->RunWizard(nullptr), nvrCancelled);
  EXPECT_EQ(wizard->FormAt(0)->FormResult(), nvrCancelled);
  EXPECT_EQ(wizard->FormAt(1)->FormResult(), nvrNone);
  EXPECT_EQ(actions, (std::vector<uint8_t>{nvaShowing, nvaClosed}));
  EXPECT_FALSE(IsWindow(pageWindow));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(Assistant, WizardRunsPagesInOrderAndStopsAtCancel) {
  NVRef<INVWizard> wizard = Build({"Nothing", "Shots", "Details"});
  EXPECT_EQ(wizard->FormByName("shots"), wizard->FormAt(1));
  EXPECT_FALSE(wizard->FormAt(3));
  wizard->ChangeWizardTitle("Report");
  EXPECT_EQ(wizard->FormAt(2)->FormTitle(), "Report");
  std::vector<std::string> shown;
  onAction = [&](INVForm* f, uint8_t action, INVItem*) {
    if (action != nvaShowing) return;
    shown.push_back(f->FormName());
    PostClick(f, shown.size() == 1 ? 0 : 2);
  };
  wizard->ChangeOnActionHandler(WizardHandler);
  EXPECT_EQ(wizard->RunWizard(nullptr), nvrCancelled);
  EXPECT_EQ(wizard->WizardResult(), nvrCancelled);
  EXPECT_EQ(shown, (std::vector<std::string>{"Nothing", "Shots"}));
}

TEST(AssistantActions, OnActionNamesAHandlerOfTheDebugMap) {
  TNVActionHandler contact = ContactAction;
  NVContactFormHandler = contact;
  const TNVActionHandler page = PageContactAction;
  const struct {
    const char* text;
    TNVActionHandler found;
  } cases[] = {
      {"vedUdivez.HandleContactForm", contact}, {"VEDUDIVEZ.handlecontactform", contact},
      {"vedUdivez.HandleScreenshotForm", nullptr},  // that handler is not set
      {"assistant_test.PageContactAction", page}, {"ASSISTANT_TEST.pagecontactaction", page},
      {"assistant_test.PagePlainFunction", nullptr},  // does not return as a handler does
      {"Other.PageContactAction", nullptr}, {"PageContactAction", nullptr},
      {"assistant_test.", nullptr}, {"", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveAssistantAction(c.text), c.found) << c.text;
  NVContactFormHandler = nullptr;
}

}  // namespace
}  // namespace crashkit
