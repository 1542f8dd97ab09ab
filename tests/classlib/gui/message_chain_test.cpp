// The message chain of a control: thunk → MainWndProc → WindowProc →
// dispatch → default procedure, window re-creation, and the window-to-control
// lookup through the two global atoms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "classlib/gui/comctrls.h"
#include "classlib/gui/object_instance.h"
#include "classlib/gui/stdctrls.h"
#include "gui_fixture.h"

using namespace classlib;

namespace {

// Bound as a TWndMethod. Its result 0x1234 shows that a value set by the method travels back
// through the thunk to the caller.
struct Probe {
  int calls = 0;
  UINT lastMsg = 0;
  void Handle(TMessage& m) {
    ++calls;
    lastMsg = m.Msg;
    m.Result = 0x1234;
  }
};

TEST(ObjectInstance, IsI386CodeThatCallsTheBoundMethod) {
  Probe probe;
  WNDPROC proc = MakeObjectInstance(TWndMethod::Of<Probe, &Probe::Handle>(&probe));
  auto* code = reinterpret_cast<const uint8_t*>(proc);
  // pop eax; push <instance>; push eax; jmp rel32
  EXPECT_EQ(code[0], 0x58);
  EXPECT_EQ(code[1], 0x68);
  uint32_t pushed;
  std::memcpy(&pushed, code + 2, 4);
  // The pushed value is the thunk's own address, so the bound method can be recovered from the
  // thunk alone, as ObjectInstanceMethod does below.
  EXPECT_EQ(pushed, reinterpret_cast<uintptr_t>(proc));
  EXPECT_EQ(code[6], 0x50);
  EXPECT_EQ(code[7], 0xE9);

  // Calling through the system shows the thunk works as an ordinary window procedure: even with a
  // null window, the message reaches Probe and its Result comes back.
  EXPECT_EQ(CallWindowProcA(proc, nullptr, WM_USER + 3, 1, 2), 0x1234);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.lastMsg, WM_USER + 3u);
  TWndMethod bound = TWndMethod::Of<Probe, &Probe::Handle>(&probe);
  EXPECT_TRUE(ObjectInstanceMethod(proc) == bound);
  // The thunk is released only after its last use.
  FreeObjectInstance(proc);
}

// Failures below a window's method that no C++ catch can take (a fault in
// another module, RaiseException) reach the instance exception handler
// with the exception in hand, instead of disappearing in the system's
// message dispatch; the message's result is 0 and the window goes on.
struct Failing {
  // 0 means the method only sets Result.
  DWORD code = 0;
  void Handle(TMessage& m) {
    m.Result = 0x55;
    if (code == EXCEPTION_ACCESS_VIOLATION) {
      using WideLength = size_t(__cdecl*)(const wchar_t*);
      const auto length = reinterpret_cast<WideLength>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), "wcslen"));
      m.Result = static_cast<LRESULT>(length(reinterpret_cast<const wchar_t*>(1)));
    } else if (code) {
      // Any other nonzero code is raised as a system exception with no arguments.
      RaiseException(code, 0, 0, nullptr);
    }
  }
};

std::string g_handled;
// Rethrows the exception in flight so that its text can be kept. It may only run while an
// exception is being handled, which is how the instance handler uses it.
void NoteHandledException() {
  try {
    throw;
  } catch (const std::exception& e) {
    g_handled = e.what();
  }
}

TEST(ObjectInstance, ASystemExceptionBelowTheMethodReachesTheInstanceHandler) {
  const struct {
    DWORD code;
    const char* what;
  } cases[] = {
      {EXCEPTION_ACCESS_VIOLATION, "External exception C0000005"},
      {0xE0000043, "External exception E0000043"},
  };
  // The global handler is saved and put back at the end, so later tests keep whatever was there.
  const TInstanceExceptionHandler previous = InstanceExceptionHandler;
  InstanceExceptionHandler = NoteHandledException;
  Failing failing;
  // AllocateHWnd gives a window whose procedure is the Failing method.
  HWND window = AllocateHWnd(TWndMethod::Of<Failing, &Failing::Handle>(&failing));
  ASSERT_NE(window, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_handled.clear();
    failing.code = c.code;
    // A failure that reached the handler makes the result 0, even though Handle set 0x55 before
    // failing.
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 0, 0), 0);
    EXPECT_EQ(g_handled, c.what);
    failing.code = 0;
    // The same window still answers after the failure, now with 0x55.
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 0, 0), 0x55);
  }
  DeallocateHWnd(window);
  InstanceExceptionHandler = previous;
}

// Each test gets a fresh shown form. Every control that Add makes is owned by the form, so
// deleting the form in TearDown frees them too.
class MessageChain : public ::testing::Test {
 protected:
  void SetUp() override { form_ = guitest::MakeShownForm(); }
  void TearDown() override { delete form_; }
  template <class T>
  T* Add(int top = 8) {
    auto* c = new T(form_);
    c->SetBounds(8, top, 200, 24);
    // The owner form_ decides who frees the control; the parent form_ places its window on the
    // form.
    c->SetParent(form_);
    return c;
  }
  TForm* form_ = nullptr;
};

TEST_F(MessageChain, WindowsUseTheControlsThunkAndTheDefaultProcedureOfTheSystemClass) {
  auto* edit = Add<TEdit>();
  HWND window = edit->Handle();
  // The procedure stored in the window is the control's own thunk, not the EDIT class procedure.
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongA(window, GWL_WNDPROC)), edit->ObjectInstance());
  WNDCLASSA system{};
  ASSERT_TRUE(GetClassInfoA(nullptr, "EDIT", &system));
  // Messages the control leaves unhandled go on to the system EDIT procedure, which is read here
  // from the class registration.
  EXPECT_EQ(edit->DefWndProc(), system.lpfnWndProc);
  char className[64] = {};
  GetClassNameA(window, className, sizeof className);
  // The window class is registered under the control's class name, with the system EDIT procedure
  // behind it.
  EXPECT_STREQ(className, "TEdit");
  // An ANSI window: text travels as 8-bit strings.
  EXPECT_FALSE(IsWindowUnicode(window));
}

TEST_F(MessageChain, AReplacedWindowProcSeesEveryMessageBeforeTheControl) {
  auto* edit = Add<TEdit>();
  HWND window = edit->Handle();
  // Without a replacement, WindowProc is the control's own method.
  EXPECT_EQ(edit->WindowProc(), edit->OwnWndProc());
  {
    guitest::MessageRecorder recorder(edit);
    EXPECT_NE(edit->WindowProc(), edit->OwnWndProc());
    SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("typed"));
    SendMessageA(window, WM_USER + 9, 0, 0);
    edit->SetText("set from code");
    // Invalidating and then updating makes WM_PAINT arrive now rather than wait in the queue.
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    EXPECT_TRUE(recorder.Saw(WM_SETTEXT));
    EXPECT_TRUE(recorder.Saw(WM_USER + 9));
    EXPECT_TRUE(recorder.Saw(CM_TEXTCHANGED));
    EXPECT_TRUE(recorder.Saw(WM_PAINT));
    // The class library's own text reads go through the chain as well.
    EXPECT_TRUE(recorder.Saw(WM_GETTEXTLENGTH));
    EXPECT_TRUE(recorder.Saw(WM_GETTEXT));
  }
  // The recorder's destructor restored the control's own method.
  EXPECT_EQ(edit->WindowProc(), edit->OwnWndProc());
  char text[64] = {};
  GetWindowTextA(window, text, sizeof text);
  // The text set from code reached the window while the recorder sat in the chain.
  EXPECT_STREQ(text, "set from code");
}

TEST_F(MessageChain, RecreatedWindowsKeepTheirTextAndItems) {
  auto* edit = Add<TEdit>(8);
  auto* box = Add<TCheckBox>(40);
  auto* combo = Add<TComboBox>(72);
  auto* memo = Add<TMemo>(104);
  edit->SetText("kept text");
  box->SetCaption("&Same as source");
  combo->SetStyle(csDropDownList);
  combo->Items()->Add("MP3");
  combo->Items()->Add("WAV");
  combo->SetItemIndex(1);
  memo->Lines()->Add("first");
  memo->Lines()->Add("second");
  std::vector<TWinControl*> controls{edit, box, combo, memo};
  for (TWinControl* control : controls) {
    SCOPED_TRACE(control->ClassName());
    HWND before = control->Handle();
    // The text is read before re-creation so it can be compared with what the new window shows.
    std::string text = control->GetText();
    control->RecreateWnd();
    ASSERT_TRUE(control->HandleAllocated());
    EXPECT_NE(control->WindowHandle(), before);
    // The old window is destroyed, not just replaced.
    EXPECT_FALSE(IsWindow(before));
    EXPECT_EQ(control->GetText(), text);
    char raw[64] = {};
    GetWindowTextA(control->WindowHandle(), raw, sizeof raw);
    // This checks the new window's own text, not only the control's GetText.
    EXPECT_EQ(std::string(raw), text);
  }
  // Combo items, the selection and memo lines are checked after all four re-creations.
  EXPECT_EQ(combo->Items()->Count(), 2);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(memo->Lines()->Count(), 2);
  EXPECT_EQ(memo->Lines()->Strings(1), "second");
}

TEST_F(MessageChain, TheDestroyingHandleMarkIsSetWhileTheWindowGoes) {
  // Watcher reads the control state at WM_DESTROY, which RecreateWnd causes when it takes down the
  // old window.
  struct Watcher : TEdit {
    using TEdit::TEdit;
    bool markSeen = false;
    void WndProc(TMessage& m) override {
      if (m.Msg == WM_DESTROY) markSeen = (ControlState() & csDestroyingHandle) != 0;
      TEdit::WndProc(m);
    }
  };
  auto* edit = new Watcher(form_);
  edit->SetParent(form_);
  // HandleNeeded makes the window first, so RecreateWnd has a window to destroy.
  edit->HandleNeeded();
  edit->RecreateWnd();
  EXPECT_TRUE(edit->markSeen);
  // Once re-creation is over, the mark is cleared again.
  EXPECT_EQ(edit->ControlState() & csDestroyingHandle, 0u);
}

TEST_F(MessageChain, FindControlUsesTheTwoGlobalAtoms) {
  char expected[32];
  // %.8lX gives eight zero-padded upper-case hex digits: process 0x1A4 gives "000001A4".
  std::snprintf(expected, sizeof expected, "%.8lX", static_cast<unsigned long>(GetCurrentProcessId()));
  EXPECT_EQ(WindowAtomName(), expected);
  // The prefix is followed by the module handle, then the thread id, each as eight hex digits. For
  // example, module 0x400000 and thread 0x2C give "ControlOfs004000000000002C".
  std::snprintf(expected, sizeof expected, "ControlOfs%.8lX%.8lX",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr))),
                static_cast<unsigned long>(GetCurrentThreadId()));
  EXPECT_EQ(ControlAtomName(), expected);

  auto* edit = Add<TEdit>(8);
  auto* list = Add<TListView>(40);
  auto* pages = Add<TPageControl>(72);
  std::vector<TWinControl*> controls{form_, edit, list, pages};
  // GlobalFindAtomA returns 0 when no atom has the name, so nonzero means both atoms exist.
  ATOM controlAtom = GlobalFindAtomA(ControlAtomName().c_str());
  ATOM windowAtom = GlobalFindAtomA(WindowAtomName().c_str());
  ASSERT_NE(controlAtom, 0);
  ASSERT_NE(windowAtom, 0);
  for (TWinControl* control : controls) {
    SCOPED_TRACE(control->ClassName());
    HWND window = control->Handle();
    EXPECT_EQ(FindControl(window), control);
    // Both window properties, keyed by the two atoms, hold the control pointer, and FindControl
    // agrees with them.
    EXPECT_EQ(GetPropA(window, AtomArg(controlAtom)), control);
    EXPECT_EQ(GetPropA(window, AtomArg(windowAtom)), control);
  }
  // A window not made by the library maps to no control.
  EXPECT_EQ(FindControl(GetDesktopWindow()), nullptr);
  HWND gone = edit->Handle();
  delete edit;
  // Deleting the control also destroyed its window.
  EXPECT_FALSE(IsWindow(gone));
}

// 8-bit messages the class library sends to its own windows, seen through a
// recording WindowProc.
TEST_F(MessageChain, CommonControlsAreWrittenWithAnsiMessages) {
  auto* bar = Add<TStatusBar>(200);
  bar->SetAlign(alBottom);
  auto* panel0 = bar->Panels()->Add();
  panel0->SetWidth(120);
  auto* panel1 = bar->Panels()->Add();
  panel1->SetWidth(60);
  // What each SB_SETTEXTA carried: part (low byte), flags and text.
  struct StatusText {
    WPARAM part;
    std::string text;
  };
  std::vector<StatusText> statusTexts;
  guitest::MessageRecorder barRecorder(bar);
  barRecorder.OnMessage = [&](const TMessage& m) {
    if (m.Msg != SB_SETTEXTA) return;
    // For owner-drawn parts, LParam carries drawing data rather than text, so it is not read as a
    // string.
    bool ownerDraw = m.WParam & SBT_OWNERDRAW;
    statusTexts.push_back({m.WParam, ownerDraw ? std::string() : reinterpret_cast<const char*>(m.LParam)});
  };
  auto sent = [&](WPARAM part, const std::string& text) {
    return std::any_of(statusTexts.begin(), statusTexts.end(),
                       [&](const StatusText& s) { return s.part == part && s.text == text; });
  };
  panel0->SetAlignment(taCenter);
  panel0->SetText("Converting 2 of 5");
  // The status bar control centres text that follows one tab.
  EXPECT_TRUE(sent(0, "\tConverting 2 of 5"));
  panel0->SetAlignment(taRightJustify);
  // Two leading tabs right-align the text.
  EXPECT_TRUE(sent(0, "\t\tConverting 2 of 5"));
  bar->SetSimpleText("simple");
  // 255 is SB_SIMPLEID, the part used in simple mode.
  EXPECT_TRUE(sent(255, "simple"));
  panel1->SetStyle(psOwnerDraw);
  // Part 1 combined with the owner-draw flag, sent with no text.
  EXPECT_TRUE(sent(1 | SBT_OWNERDRAW, ""));

  auto* pages = Add<TPageControl>(40);
  pages->SetHeight(120);
  guitest::MessageRecorder pageRecorder(pages);
  bool insertWithSheet = false, setWithSheet = false;
  TTabSheet* sheet = nullptr;
  pageRecorder.OnMessage = [&](const TMessage& m) {
    // LParam is cast for every message, but it is only read after Msg matches one of the two tab
    // messages.
    auto* item = reinterpret_cast<const TCITEMA*>(m.LParam);
    if (m.Msg == TCM_INSERTITEMA && (item->mask & TCIF_PARAM) && item->lParam == reinterpret_cast<LPARAM>(sheet))
      insertWithSheet = true;
    if (m.Msg == TCM_SETITEMA && (item->mask & TCIF_PARAM) && item->lParam == reinterpret_cast<LPARAM>(sheet) &&
        (item->mask & TCIF_TEXT) && std::string(item->pszText) == "Log")
      setWithSheet = true;
  };
  // sheet is assigned before SetPageControl, so the callback can compare LParam with it.
  sheet = new TTabSheet(form_);
  sheet->SetCaption("Log");
  // Joining the page control produces both an insert and a set message that carry the sheet as
  // item data.
  sheet->SetPageControl(pages);
  EXPECT_TRUE(insertWithSheet);
  EXPECT_TRUE(setWithSheet);

  auto* tools = Add<TToolBar>(8);
  tools->SetShowCaptions(true);
  guitest::MessageRecorder toolRecorder(tools);
  auto* button = new TToolButton(form_);
  button->SetCaption("Convert");
  button->SetParent(tools);
  // Adding a captioned button both adds its text to the toolbar's strings and inserts a button.
  EXPECT_TRUE(toolRecorder.Saw(TB_ADDSTRINGA));
  EXPECT_TRUE(toolRecorder.Saw(TB_INSERTBUTTONA));
  toolRecorder.Clear();
  // A new caption sends both messages again.
  button->SetCaption("Cancel");
  EXPECT_TRUE(toolRecorder.Saw(TB_ADDSTRINGA));
  EXPECT_TRUE(toolRecorder.Saw(TB_INSERTBUTTONA));
  button->SetEnabled(false);
  char text[32] = {};
  SendMessageA(tools->Handle(), TB_GETBUTTONTEXTA, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "Cancel");
  // Both toolbar queries take the button's command identifier, 1, in wParam.
  EXPECT_FALSE(SendMessageA(tools->Handle(), TB_ISBUTTONENABLED, 1, 0));
}

}  // namespace

namespace {

// The hint window class a control names in CM_HINTSHOW is the one shown.
class TRecordingHintWindow : public THintWindow {
 public:
  explicit TRecordingHintWindow(TComponent* owner) : THintWindow(owner) {}
  // These are static because the application makes and owns the hint window, so the test reads
  // what it got through the class.
  static inline std::string shown;
  static inline void* data = nullptr;
  void ActivateHintData(RECT rect, const std::string& hint, void* hintData) override {
    shown = hint;
    data = hintData;
    THintWindow::ActivateHintData(rect, hint, hintData);
  }
  DECLARE_CLASS(TRecordingHintWindow, THintWindow)
};

class THintedEdit : public TEdit {
 public:
  using TEdit::TEdit;
  // CM_HINTSHOW is answered here and not passed on, so the base never sees it. LParam points at
  // the hint info the application filled in.
  void Dispatch(TMessage& m) override {
    if (m.Msg == CM_HINTSHOW) {
      auto* info = reinterpret_cast<THintInfo*>(m.LParam);
      // The application offers the short part of the hint, before '|'.
      EXPECT_EQ(info->HintControl, this);
      EXPECT_EQ(info->HintStr, "Short");
      info->HintWindowClass = &TRecordingHintWindow::ClassInfo();
      // The info pointer itself serves as hint data, so the test can see a non-null value arrive.
      info->HintData = info;
      info->HintStr = "Short, replaced";
      return;
    }
    TEdit::Dispatch(m);
  }
};

TEST_F(MessageChain, HintShowLetsTheControlChooseTextAndHintWindowClass) {
  auto* edit = new THintedEdit(form_);
  edit->SetParent(form_);
  edit->SetHint("Short|The long part");
  edit->SetShowHint(true);
  POINT p = edit->ClientToScreen(POINT{5, 5});
  // The pointer is put over the edit before the hint is asked for, and the test stops if it never
  // gets there.
  ASSERT_TRUE(guitest::PlaceCursor(p));
  Application->ActivateHint(p);
  ASSERT_NE(Application->HintWindow(), nullptr);
  // The application made its hint window of the class the control named.
  EXPECT_TRUE(Application->HintWindow()->IsClass(TRecordingHintWindow::ClassInfo()));
  EXPECT_EQ(TRecordingHintWindow::shown, "Short, replaced");
  EXPECT_NE(TRecordingHintWindow::data, nullptr);
  EXPECT_TRUE(IsWindowVisible(Application->HintWindow()->WindowHandle()));
  // CancelHint hides the window but keeps the object, so HintWindow() is still non-null below.
  Application->CancelHint();
  EXPECT_FALSE(IsWindowVisible(Application->HintWindow()->WindowHandle()));
}

TEST_F(MessageChain, HintsNameTheShortcutOfTheControlsAction) {
  auto* list = new TActionList(form_);
  auto* action = new TAction(form_);
  action->SetActionList(list);
  // Ctrl+O is the shortcut whose text the hint gains in parentheses.
  action->SetShortCut(ShortCut('O', ssCtrl));
  action->SetHint("Add files|Adds audio files");
  action->OnExecute = [](TObject*) {};
  auto* button = Add<TButton>();
  button->SetAction(action);
  button->SetShowHint(true);
  // The control names it while it handles CM_HINTSHOW: the hint window shows it.
  auto shown = [&] {
    Application->ActivateHint(button->ClientToScreen(POINT{3, 3}));
    return Application->HintWindow() ? Application->HintWindow()->GetText() : std::string("<no hint>");
  };
  EXPECT_EQ(shown(), "Add files (Ctrl+O)");
  // With shortcuts in hints off, only the short hint remains; the setting is turned back on below
  // for later tests.
  Application->SetHintShortCuts(false);
  EXPECT_EQ(shown(), "Add files");
  Application->SetHintShortCuts(true);
  Application->CancelHint();
}

TEST_F(MessageChain, ComboChildrenAreSubclassedWithAnsiProcedures) {
  auto* combo = Add<TComboBox>();
  combo->Items()->Add("MP3");
  // The combo's edit child is subclassed by the control, with EditInstance as its procedure.
  HWND edit = combo->EditHandle();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongA(edit, GWL_WNDPROC)), combo->EditInstance());
  EXPECT_NE(combo->DefEditProc(), nullptr);
  EXPECT_FALSE(IsWindowUnicode(edit));
  // The list child is checked only when the combo has one.
  if (combo->ListHandle())
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongA(combo->ListHandle(), GWL_WNDPROC)), combo->ListInstance());
  // Characters typed into the edit child reach the control's key handling.
  std::string typed;
  combo->OnKeyPress = [&](TObject*, char& key) {
    typed += key;
    // Setting key to 0 swallows the character, so 'x' is reported but not typed, leaving "M".
    if (key == 'x') key = 0;
  };
  SendMessageA(edit, WM_CHAR, 'M', 0);
  SendMessageA(edit, WM_CHAR, 'x', 0);
  EXPECT_EQ(typed, "Mx");
  EXPECT_EQ(combo->GetText(), "M");
  // The subclass is undone when the window goes.
  combo->RecreateWnd();
  EXPECT_NE(combo->EditHandle(), edit);
  // The new edit child is subclassed again with the same instance.
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongA(combo->EditHandle(), GWL_WNDPROC)), combo->EditInstance());
}

TEST_F(MessageChain, FormClientSizeIsKeptBeforeAndAfterTheWindowExists) {
  auto* about = new TForm(Application);
  about->SetBorderStyle(bsDialog);
  // A client size set before any window exists is kept by the form and applied when the window is
  // made.
  about->SetClientWidth(420);
  about->SetClientHeight(267);
  EXPECT_EQ(about->ClientWidth(), 420);
  EXPECT_EQ(about->ClientHeight(), 267);
  about->HandleNeeded();
  RECT r;
  GetClientRect(about->Handle(), &r);
  // GetClientRect's left and top are always 0, so right and bottom are the width and height.
  EXPECT_EQ(r.right, 420);
  EXPECT_EQ(r.bottom, 267);
  delete about;
}

}  // namespace
