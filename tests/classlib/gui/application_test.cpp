// The application object: its 8-bit message loop, idle work, timers,
// keyboard shortcuts reaching actions, modal forms, Run and form lifetime.
#include <gtest/gtest.h>

#include "classlib/gui/actions.h"
#include "classlib/gui/comctrls.h"
#include "classlib/gui/extctrls.h"
#include "classlib/gui/menus.h"
#include "classlib/gui/object_instance.h"
#include "classlib/gui/stdctrls.h"
#include "gui_fixture.h"

using namespace classlib;

namespace {

// A window method that counts and records the order of messages in WM_USER .. WM_USER + 99. All
// other messages go to DefWindowProcA with the window stored after AllocateHWnd.
class Counter {
 public:
  int count = 0;
  std::vector<UINT> seen;
  void Handle(TMessage& m) {
    if (m.Msg >= WM_USER && m.Msg < WM_USER + 100) {
      ++count;
      seen.push_back(m.Msg);
      return;
    }
    m.Result = DefWindowProcA(window, m.Msg, m.WParam, m.LParam);
  }
  // This must be set from AllocateHWnd's result before messages arrive, since Handle passes it to
  // the default processing.
  HWND window = nullptr;
};

TEST(ApplicationLoop, ProcessMessagesReturnsWithTheQueueEmpty) {
  guitest::EnsureApplication();
  Counter counter;
  // TWndMethod::Of binds Handle to this Counter, and the window AllocateHWnd makes delivers its
  // messages there.
  counter.window = AllocateHWnd(TWndMethod::Of<Counter, &Counter::Handle>(&counter));
  // All fifty posted messages must be handled by a single ProcessMessages call.
  for (int i = 0; i < 50; ++i) PostMessageA(counter.window, WM_USER + 1, i, 0);
  Application->ProcessMessages();
  EXPECT_EQ(counter.count, 50);
  MSG msg;
  // PM_NOREMOVE only peeks, so false means the thread queue really is empty.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  DeallocateHWnd(counter.window);
}

// A message hook that takes a message over leaves it numbered 0; the loop
// must then neither dispatch it nor stop.
HHOOK zeroHook = nullptr;
// The message is zeroed only on PM_REMOVE, when it is actually taken off the queue. The hook
// always passes on down the chain.
LRESULT CALLBACK ZeroingHook(int code, WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  if (code >= 0 && wParam == PM_REMOVE && msg->message == WM_USER + 7) msg->message = 0;
  return CallNextHookEx(zeroHook, code, wParam, lParam);
}

TEST(ApplicationLoop, AMessageZeroedByAHookIsNotDispatched) {
  guitest::EnsureApplication();
  Counter counter;
  counter.window = AllocateHWnd(TWndMethod::Of<Counter, &Counter::Handle>(&counter));
  // The hook covers only this thread, where the posted messages wait.
  zeroHook = SetWindowsHookExA(WH_GETMESSAGE, ZeroingHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(zeroHook, nullptr);
  PostMessageA(counter.window, WM_USER + 6, 0, 0);
  PostMessageA(counter.window, WM_USER + 7, 0, 0);
  PostMessageA(counter.window, WM_USER + 8, 0, 0);
  Application->ProcessMessages();
  UnhookWindowsHookEx(zeroHook);
  // The messages before and after the zeroed one both arrive, showing the loop skipped it without
  // stopping.
  EXPECT_EQ(counter.seen, (std::vector<UINT>{WM_USER + 6, WM_USER + 8}));
  DeallocateHWnd(counter.window);
}

TEST(ApplicationLoop, OnMessageSeesMessagesFirstAndCanHandleThem) {
  guitest::EnsureApplication();
  Counter counter;
  counter.window = AllocateHWnd(TWndMethod::Of<Counter, &Counter::Handle>(&counter));
  int offered = 0;
  // OnMessage runs before dispatch, and setting handled keeps the message from reaching the
  // window.
  Application->OnMessage = [&](MSG& msg, bool& handled) {
    if (msg.message == WM_USER + 2) {
      ++offered;
      handled = true;
    }
  };
  PostMessageA(counter.window, WM_USER + 2, 0, 0);
  PostMessageA(counter.window, WM_USER + 3, 0, 0);
  Application->ProcessMessages();
  // Application is shared by later tests, and this lambda captures locals that die with this test.
  Application->OnMessage = nullptr;
  EXPECT_EQ(offered, 1);
  EXPECT_EQ(counter.seen, (std::vector<UINT>{WM_USER + 3}));
  DeallocateHWnd(counter.window);
}

TEST(ApplicationLoop, TimerFires) {
  guitest::EnsureApplication();
  TTimer timer(nullptr);
  int fired = 0;
  timer.SetInterval(10);
  timer.SetOnTimer([&](TObject* sender) {
    EXPECT_EQ(sender, &timer);
    ++fired;
  });
  // PumpUntil returns whether the condition came true, here once the timer has fired twice.
  EXPECT_TRUE(guitest::PumpUntil([&] { return fired >= 2; }));
  // After disabling, one more ProcessMessages must fire nothing.
  timer.SetEnabled(false);
  int stopped = fired;
  Application->ProcessMessages();
  EXPECT_EQ(fired, stopped);
}

TEST(ApplicationLoop, ExceptionsInHandlersReachHandleException) {
  guitest::EnsureApplication();
  std::string reported;
  // An exception thrown in a handler reaches OnException with the exception object, so what() is
  // kept.
  Application->OnException = [&](TObject*, const std::exception& e) { reported = e.what(); };
  TTimer timer(nullptr);
  timer.SetInterval(10);
  timer.SetOnTimer([&](TObject*) {
    // The timer is disabled before throwing so that it throws only once.
    timer.SetEnabled(false);
    throw EConvertError("bad value");
  });
  EXPECT_TRUE(guitest::PumpUntil([&] { return !reported.empty(); }));
  EXPECT_EQ(reported, "bad value");
  Application->OnException = nullptr;
}

// Shortcuts: a key pressed in a control of the form runs the action or menu
// item with that shortcut.
class Shortcuts : public ::testing::Test {
 protected:
  // The edit is focused both through the control and through the platform, so key messages posted
  // to GetFocus() land in a control of the form.
  void SetUp() override {
    form_ = guitest::MakeShownForm();
    edit_ = new TEdit(form_);
    edit_->SetParent(form_);
    edit_->SetFocus();
    SetFocus(edit_->Handle());
    list_ = new TActionList(form_);
  }
  void TearDown() override {
    // Releases a Ctrl left down by a failed test, so the keyboard state does not leak into the
    // next test.
    SetCtrl(false);
    delete form_;
  }
  // Each action is owned by the form and joined to list_, where the shortcut check finds it.
  // Running it increments *counter.
  TAction* AddAction(TShortCut shortCut, int* counter) {
    auto* action = new TAction(form_);
    action->SetActionList(list_);
    action->SetShortCut(shortCut);
    action->OnExecute = [counter](TObject*) { ++*counter; };
    return action;
  }
  // Ctrl is faked by writing the high bit, 0x80, of VK_CONTROL into this thread's keyboard state,
  // which the shortcut check reads.
  static void SetCtrl(bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = down ? 0x80 : 0;
    SetKeyboardState(keys);
  }
  void Press(WORD key, bool ctrl) {
    SetCtrl(ctrl);
    // Falls back to the edit when nothing has focus, so the key still enters through a control of
    // the form.
    HWND target = GetFocus() ? GetFocus() : edit_->Handle();
    PostMessageA(target, WM_KEYDOWN, key, 1);
    Application->ProcessMessages();
    // Ctrl is released right after pumping, so the next Press starts clean.
    SetCtrl(false);
  }
  TForm* form_ = nullptr;
  TEdit* edit_ = nullptr;
  TActionList* list_ = nullptr;
};

TEST_F(Shortcuts, KeysReachTheActionsOfTheForm) {
  int addFiles = 0, convert = 0, remove = 0;
  AddAction(ShortCut('O', ssCtrl), &addFiles);
  AddAction(ShortCut(VK_F5, 0), &convert);
  AddAction(ShortCut(VK_DELETE, 0), &remove);
  struct Case {
    WORD key;
    bool ctrl;
    int* counter;
  } cases[] = {{'O', true, &addFiles}, {VK_F5, false, &convert}, {VK_DELETE, false, &remove}};
  for (const Case& c : cases) {
    int before = *c.counter;
    Press(c.key, c.ctrl);
    // Each press must run its own action exactly once.
    EXPECT_EQ(*c.counter, before + 1) << "key " << c.key;
  }
  // O without Ctrl is typed into the edit, not a shortcut.
  Press('O', false);
  // The count is still 1 from the Ctrl+O case, since a plain O is not a shortcut.
  EXPECT_EQ(addFiles, 1);
}

TEST_F(Shortcuts, ADisabledActionDoesNotRun) {
  int convert = 0;
  TAction* action = AddAction(ShortCut(VK_F5, 0), &convert);
  // OnUpdate runs before execution and disables the action, so F5 finds it disabled.
  action->OnUpdate = [action](TObject*) { action->SetEnabled(false); };
  Press(VK_F5, false);
  EXPECT_EQ(convert, 0);
}

TEST_F(Shortcuts, MenuItemsRunTheirShortCutAndTheirAction) {
  int played = 0;
  TAction* play = AddAction(ShortCut(VK_F9, 0), &played);
  play->SetCaption("Play");
  auto* menu = new TMainMenu(form_);
  auto* file = new TMenuItem(form_);
  file->SetCaption("&File");
  menu->Items()->Add(file);
  auto* item = new TMenuItem(form_);
  // Linking the action gives the item the action's caption and shortcut, as checked just below.
  item->SetAction(play);
  file->Add(item);
  form_->SetMenu(menu);
  EXPECT_EQ(item->Caption(), "Play");
  EXPECT_EQ(item->ShortCut(), ShortCut(VK_F9, 0));
  char text[64] = {};
  GetMenuStringA(file->Handle(), item->Command(), text, sizeof text, MF_BYCOMMAND);
  // The platform menu text is the caption, a tab, and then the shortcut text.
  EXPECT_STREQ(text, "Play\tF9");
  GetMenuStringA(menu->Handle(), file->Command(), text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ(text, "&File");

  Press(VK_F9, false);
  EXPECT_EQ(played, 1);
  // WM_COMMAND with the item's command id runs the same action the key did.
  SendMessageA(form_->Handle(), WM_COMMAND, item->Command(), 0);
  EXPECT_EQ(played, 2);
  // The action's caption follows to the linked item and its system text.
  play->SetCaption("Play again");
  GetMenuStringA(file->Handle(), item->Command(), text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ(text, "Play again\tF9");
}

TEST_F(Shortcuts, KeyPreviewGivesTheFormTheKeyFirst) {
  std::string formSaw, editSaw;
  form_->SetKeyPreview(true);
  // With KeyPreview on, the form's OnKeyPress runs first, and setting key to 0 swallows it before
  // the edit sees it.
  form_->OnKeyPress = [&](TObject*, char& key) {
    formSaw += key;
    if (key == 27) key = 0;  // the form takes Esc
  };
  edit_->OnKeyPress = [&](TObject*, char& key) { editSaw += key; };
  SendMessageA(edit_->Handle(), WM_CHAR, 'a', 1);
  SendMessageA(edit_->Handle(), WM_CHAR, 27, 1);
  EXPECT_EQ(formSaw, "a\x1b");
  // Esc was swallowed by the form, so the edit saw only 'a'.
  EXPECT_EQ(editSaw, "a");
  form_->SetKeyPreview(false);
  SendMessageA(edit_->Handle(), WM_CHAR, 'b', 1);
  // With KeyPreview off, the form sees no further keys.
  EXPECT_EQ(formSaw, "a\x1b");
  EXPECT_EQ(editSaw, "ab");
}

TEST(ShortCutText, NamesAndParsesShortcuts) {
  struct Case {
    TShortCut shortCut;
    const char* text;
  } cases[] = {{ShortCut('O', ssCtrl), "Ctrl+O"},        {ShortCut(VK_DELETE, 0), "Del"},
               {ShortCut(VK_F5, 0), "F5"},               {ShortCut(VK_HOME, ssShift | ssAlt), "Shift+Alt+Home"},
               {ShortCut('L', ssCtrl), "Ctrl+L"},         {ShortCut(VK_F10, 0), "F10"}};
  // Each text parses back to the same value, so ShortCutToText and TextToShortCut undo each other
  // on these cases. Shift comes before Alt in the text.
  for (const Case& c : cases) {
    EXPECT_EQ(ShortCutToText(c.shortCut), c.text);
    EXPECT_EQ(TextToShortCut(c.text), c.shortCut) << c.text;
  }
  // A zero shortcut names to an empty string.
  EXPECT_EQ(ShortCutToText(0), "");
}

TEST(Forms, ShowModalReturnsTheModalResultOfTheButton) {
  guitest::EnsureApplication();
  auto* form = new TForm(Application);
  form->AfterConstruction();
  auto* ok = new TButton(form);
  ok->SetParent(form);
  ok->SetModalResult(mrOk);
  int closes = 0;
  // The click is posted from OnShow, so it arrives inside ShowModal's own loop. The button's mrOk
  // ends that loop.
  form->OnShow = [&](TObject*) { PostMessageA(ok->Handle(), BM_CLICK, 0, 0); };
  form->OnClose = [&](TObject*, TCloseAction& action) { ++closes; };
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(closes, 1);
  // The form is hidden again when ShowModal returns.
  EXPECT_FALSE(IsWindowVisible(form->Handle()));

  // Closing the window cancels; a refusing OnCloseQuery keeps it open first.
  int asked = 0;
  form->OnShow = [&](TObject*) { PostMessageA(form->Handle(), WM_CLOSE, 0, 0); };
  form->OnCloseQuery = [&](TObject*, bool& canClose) {
    // The first query refuses and posts another WM_CLOSE, and the second allows. So asked ends at
    // 2 and the result is mrCancel.
    canClose = ++asked > 1;
    if (!canClose) PostMessageA(form->Handle(), WM_CLOSE, 0, 0);
  };
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_EQ(asked, 2);
  // Visible shows and hides the window too.
  form->OnShow = nullptr;
  form->SetVisible(true);
  EXPECT_TRUE(IsWindowVisible(form->Handle()));
  form->Hide();
  EXPECT_FALSE(IsWindowVisible(form->Handle()));
  delete form;
}

TEST(Forms, ClosingTheMainFormEndsRun) {
  guitest::EnsureApplication();
  auto* form = new TForm(Application);
  form->AfterConstruction();
  // The previous main form is kept and restored afterwards, so later tests see it unchanged.
  TCustomForm* previous = Application->MainForm();
  Application->SetMainForm(form);
  int closes = 0;
  // The close is posted from OnShow, so Run is already looping when it arrives. Closing the main
  // form ends Run.
  form->OnShow = [&](TObject*) { PostMessageA(form->Handle(), WM_CLOSE, 0, 0); };
  form->OnClose = [&](TObject*, TCloseAction&) { ++closes; };
  Application->Run();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(closes, 1);
  // Run leaves Application terminated, so ResetAfterRun is called before any later test pumps
  // messages.
  guitest::ResetAfterRun();
  Application->SetMainForm(previous);
  delete form;
}

TEST(Forms, AnExceptionFromAShortcutDoesNotLeaveRun) {
  guitest::EnsureApplication();
  auto* form = new TForm(Application);
  form->AfterConstruction();
  auto* list = new TActionList(form);
  auto* action = new TAction(form);
  action->SetActionList(list);
  action->SetShortCut(ShortCut(VK_F5, 0));
  // The exception must reach OnException while Run carries on to the posted WM_CLOSE.
  action->OnExecute = [](TObject*) { throw EInvalidOperation("conversion failed"); };
  TCustomForm* previous = Application->MainForm();
  Application->SetMainForm(form);
  std::string reported;
  Application->OnException = [&](TObject*, const std::exception& e) { reported = e.what(); };
  form->OnShow = [&](TObject*) {
    // The key is posted before the close, so Run ending normally shows it got past the exception.
    PostMessageA(form->Handle(), WM_KEYDOWN, VK_F5, 1);
    PostMessageA(form->Handle(), WM_CLOSE, 0, 0);
  };
  Application->Run();
  EXPECT_EQ(reported, "conversion failed");
  Application->OnException = nullptr;
  guitest::ResetAfterRun();
  Application->SetMainForm(previous);
  delete form;
}

// A component that counts its destructions.
class Tracked : public TComponent {
 public:
  explicit Tracked(TComponent* owner, int* deaths) : TComponent(owner), deaths_(deaths) {}
  ~Tracked() override { ++*deaths_; }

 private:
  int* deaths_;
};

// Adds a death counter to any control class by deriving from it.
template <class Base>
class TrackedControl : public Base {
 public:
  TrackedControl(TComponent* owner, int* deaths) : Base(owner), deaths_(deaths) {}
  ~TrackedControl() override { ++*deaths_; }

 private:
  int* deaths_;
};

TEST(Forms, FreeingAFormDestroysItsWindowsAndComponentsOnce) {
  guitest::EnsureApplication();
  int deaths = 0;
  auto* form = new TForm(Application);
  form->AfterConstruction();
  auto* pages = new TrackedControl<TPageControl>(form, &deaths);
  pages->SetParent(form);
  auto* sheet = new TrackedControl<TTabSheet>(form, &deaths);
  sheet->SetPageControl(pages);
  auto* edit = new TrackedControl<TEdit>(form, &deaths);
  edit->SetParent(sheet);
  auto* label = new TrackedControl<TLabel>(form, &deaths);
  label->SetParent(sheet);
  // A control owned by nobody still goes with its parent.
  auto* orphan = new TrackedControl<TButton>(nullptr, &deaths);
  orphan->SetParent(form);
  // Owned by the form but not a control, and never kept in a variable.
  new Tracked(form, &deaths);
  auto* timer = new TTimer(form);
  timer->SetInterval(5);
  timer->SetOnTimer([](TObject*) {});
  form->Show();
  std::vector<HWND> windows{form->Handle(), pages->Handle(), sheet->Handle(), edit->Handle(), orphan->Handle()};
  delete form;
  // Six deaths: pages, sheet, edit, label, the ownerless button and the Tracked component, each
  // exactly once.
  EXPECT_EQ(deaths, 6);
  for (HWND window : windows) {
    EXPECT_FALSE(IsWindow(window));
    // FindControl must no longer map the old handles to objects.
    EXPECT_EQ(FindControl(window), nullptr);
  }
  // Pumps whatever the destroyed windows and the form's timer left queued, after their objects are
  // gone.
  Application->ProcessMessages();
}

TEST(Forms, TheHintBroadcastReachesAStatusBarThroughTheApplicationWindow) {
  guitest::EnsureApplication();
  auto* form = guitest::MakeShownForm();
  TCustomForm* previous = Application->MainForm();
  Application->SetMainForm(form);
  auto* bar = new TStatusBar(form);
  bar->SetParent(form);
  bar->SetAutoHint(true);
  bar->Panels()->Add()->SetWidth(200);
  int hooked = 0;
  // Counts CM_ACTIONEXECUTE messages carrying a THintAction, and returns false so the message
  // still goes on to normal handling.
  struct Hook {
    int* count;
    bool See(TMessage& m) {
      if (m.Msg == CM_ACTIONEXECUTE && reinterpret_cast<TObject*>(m.LParam)->IsClass(THintAction::ClassInfo()))
        ++*count;
      return false;
    }
  } hook{&hooked};
  Application->HookMainWindow(TWindowHook::Of<Hook, &Hook::See>(&hook));
  // SetHint must send a THintAction through the application's window, which the hook sees once.
  // The AutoHint bar then shows the text in its first panel.
  Application->SetHint("Adds files to the list");
  Application->UnhookMainWindow(TWindowHook::Of<Hook, &Hook::See>(&hook));
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(bar->Panels()->Items(0)->Text(), "Adds files to the list");
  char text[64] = {};
  // SB_GETTEXTA reads the platform control itself, showing the panel text reached the real window.
  SendMessageA(bar->Handle(), SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "Adds files to the list");
  // Cleared so the hint does not carry into later tests.
  Application->SetHint("");
  Application->SetMainForm(previous);
  delete form;
}

}  // namespace

namespace {

// Tab from the first edit must land on the second. Return then presses the Default button, and
// Escape the Cancel button.
TEST_F(Shortcuts, DialogKeysMoveTheFocusAndPressTheDefaultAndCancelButtons) {
  auto* second = new TEdit(form_);
  second->SetParent(form_);
  second->SetTop(40);
  auto* ok = new TButton(form_);
  ok->SetParent(form_);
  ok->SetTop(80);
  ok->SetDefault(true);
  auto* cancel = new TButton(form_);
  cancel->SetParent(form_);
  cancel->SetTop(120);
  cancel->SetCancel(true);
  int oks = 0, cancels = 0;
  ok->OnClick = [&](TObject*) { ++oks; };
  cancel->OnClick = [&](TObject*) { ++cancels; };
  SetFocus(edit_->Handle());
  Press(VK_TAB, false);
  EXPECT_EQ(GetFocus(), second->Handle());
  Press(VK_RETURN, false);
  EXPECT_EQ(oks, 1);
  Press(VK_ESCAPE, false);
  EXPECT_EQ(cancels, 1);
}

}  // namespace
