// The exception box driven from outside, as a user would: the test finds
// the box of the test program by its window class, reads its texts and
// presses its buttons, and looks at how the program ends.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "screen_pixels.h"
#include "program_run.h"
#include "box/vedExceptionBox.h"
#include "settings/vedSettings.h"
#include "clipboard_text.h"
#include "box_window.h"

namespace {

// Ends a program whose box did not go away (a lost key), so the test fails
// instead of waiting for ever.
void EndIfBoxStays(DWORD processId, HWND box) {
  for (int i = 0; i < 600 && IsWindow(box); ++i) Sleep(100);
  if (!IsWindow(box)) return;
  ADD_FAILURE() << "the box stayed";
  if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId)) {
    TerminateProcess(process, 99);
    CloseHandle(process);
  }
}

// Waits until the box's thread has handled everything posted to it before:
// a button's pushed state, posted after them, is seen.
void AfterPostedMessages(HWND button, bool pushed) {
  PostMessageA(button, BM_SETSTATE, pushed, 0);
  for (int i = 0; i < 200 && ((SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0) != pushed; ++i) Sleep(50);
  ASSERT_EQ((SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0, pushed);
}

// The test program's report is complete and its detailed box was told.
bool WaitForCompleteReport(DWORD processId) {
  HANDLE complete = nullptr;
  for (int i = 0; i < 600 && !complete; ++i) {
    complete = OpenEventA(SYNCHRONIZE, FALSE, ("BoxTestComplete" + std::to_string(processId)).c_str());
    if (!complete) Sleep(100);
  }
  const bool done = complete && WaitForSingleObject(complete, 60000) == WAIT_OBJECT_0;
  if (complete) CloseHandle(complete);
  return done;
}

TEST(ExceptionBox, ShowsTheMessageAndAllSevenButtons) {
  const ProgramRun run = RunTestProgram(L"box_gui.exe", "", [](DWORD processId) {
    HWND box = WaitForBox(processId);
    ASSERT_NE(box, nullptr);
    char caption[128] = {};
    GetWindowTextA(box, caption, sizeof caption);
    EXPECT_STREQ(caption, "box_gui.exe");  // "%appname%"
    const std::vector<BoxChild> children = Children(box);
    std::string message;
    for (const BoxChild& child : children)
      if (child.className == "Static") message = child.text;
    // The message of the settings, then the exception's own, broken after
    // its first sentence.
    EXPECT_EQ(message, "An error occurred in the application.\r\nThe file could not be read.\r\nCheck the disk, then "
                       "try once more.");
    const char* captions[] = {"send bug report",      "save bug report",     "print bug report", "show bug report",
                              "continue application", "restart application", "close application"};
    for (int i = kSend; i <= kClose; ++i) {
      HWND button = BoxButton(box, i);
      ASSERT_NE(button, nullptr) << i;
      char text[64] = {};
      GetWindowTextA(button, text, sizeof text);
      EXPECT_STREQ(text, captions[i]);
      EXPECT_TRUE(IsWindowEnabled(button)) << i;
    }
    Press(BoxButton(box, kContinue));
  });
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_NE(run.output.find("action 8 "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("continued"), std::string::npos) << run.output;
}

// The plain forms (show settings 2 and 3): the program's name as caption,
// the exception's own message, OK and, with 2, Details, which reopens the
// box with the report's tabs.
TEST(ExceptionBox, PlainFormsShowTheMessageWithOkAndDetails) {
  const struct {
    const char* setting;
    bool details;
  } forms[] = {{"GnShowCfg=2", true}, {"GnShowCfg=3", false}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.setting);
    const ProgramRun run = RunTestProgram(L"box_gui.exe", form.setting, [&](DWORD processId) {
      HWND box = WaitForBox(processId);
      ASSERT_NE(box, nullptr);
      char caption[128] = {};
      GetWindowTextA(box, caption, sizeof caption);
      EXPECT_STREQ(caption, "box_gui");
      std::string message;
      for (const BoxChild& child : Children(box))
        if (child.className == "Static") message = child.text;
      EXPECT_EQ(message, "The file could not be read.\r\nCheck the disk, then try once more.");
      for (int i : {kSend, kSave, kPrint, kRestart, kClose}) EXPECT_EQ(BoxButton(box, i), nullptr) << i;
      HWND ok = BoxButton(box, kContinue), details = BoxButton(box, kShow);
      ASSERT_NE(ok, nullptr);
      char text[64] = {};
      GetWindowTextA(ok, text, sizeof text);
      EXPECT_STREQ(text, "&OK");
      EXPECT_EQ(details != nullptr, form.details);
      if (!details) {
        Press(ok);
        return;
      }
      GetWindowTextA(details, text, sizeof text);
      EXPECT_STREQ(text, "&Details");
      Press(details);
      HWND detailed = WaitForBox(processId, box);
      ASSERT_NE(detailed, nullptr);
      EXPECT_NE(ChildOfClass(detailed, "SysTabControl32"), nullptr);
      Press(BoxButton(detailed, kContinue));
    });
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("continued"), std::string::npos) << run.output;
  }
}

// Keys typed into the box, in order.
void Type(HWND box, std::initializer_list<BYTE> keys) {
  EXPECT_TRUE(MakeForeground(box));
  for (BYTE key : keys) {
    keybd_event(key, 0, 0, 0);
    keybd_event(key, 0, KEYEVENTF_KEYUP, 0);
  }
}

TEST(ExceptionBox, ButtonsAndWindowCloseEndTheProgramAsChosen) {
  enum { kWindowClose = -1, kEscapeKey = -2, kHelpThenEscape = -3, kEnterKey = -4 };
  const struct {
    const char* arguments;
    int button;
    DWORD exitCode;
    const char* output;
  } cases[] = {
      {"", kClose, 1, "action 10 "},
      // Continue is not possible: the disabled button cannot be used, and
      // closing the window with continue as the chosen button ends the
      // program.
      {"nocontinue FocusedBtn=4", kWindowClose, 1, "action 10 "},
      // Escape is the window's close: the program goes on when it can.
      {"", kEscapeKey, 0, "action 8 "},
      // F1 asks the handlers for help (action 7) and leaves the box up.
      {"", kHelpThenEscape, 0, "action 7 "},
      // Enter presses the focused button.
      {"FocusedBtn=6", kEnterKey, 1, "action 10 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.arguments) + " " + std::to_string(c.button));
    const ProgramRun run = RunTestProgram(L"box_gui.exe", c.arguments, [&](DWORD processId) {
      HWND box = WaitForBox(processId);
      ASSERT_NE(box, nullptr);
      if (c.button >= 0) {
        Press(BoxButton(box, c.button));
      } else if (c.button != kWindowClose) {
        if (c.button == kEscapeKey) Type(box, {VK_ESCAPE});
        if (c.button == kHelpThenEscape) Type(box, {VK_F1, VK_ESCAPE});
        if (c.button == kEnterKey) Type(box, {VK_RETURN});
        EndIfBoxStays(processId, box);
      } else {
        EXPECT_FALSE(IsWindowEnabled(BoxButton(box, kContinue)));
        PostMessageA(box, WM_CLOSE, 0, 0);
      }
    });
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("continued") != std::string::npos, c.exitCode == 0) << run.output;
    EXPECT_EQ(run.output.find("action 7 ") != std::string::npos, c.button == kHelpThenEscape) << run.output;
  }
}

TEST(ExceptionBox, RestartStartsASuccessorThatGetsTheHandOver) {
  char folder[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, folder);
  const std::string file = std::string(folder) + "box_restart.txt";
  DeleteFileA(file.c_str());
  DWORD oldProcess = 0;
  const ProgramRun run = RunTestProgram(L"box_gui.exe", "handoff=" + file, [&](DWORD processId) {
    oldProcess = processId;
    HWND box = WaitForBox(processId);
    ASSERT_NE(box, nullptr);
    Press(BoxButton(box, kRestart));
  });
  EXPECT_EQ(run.exitCode, 2u) << run.output;
  EXPECT_NE(run.output.find("action 9 "), std::string::npos) << run.output;
  std::string said;
  for (int i = 0; i < 600 && said.empty(); ++i) {
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
      char text[200] = {};
      said.assign(text, std::fread(text, 1, sizeof text - 1, f));
      std::fclose(f);
    }
    if (said.empty()) Sleep(100);
  }
  EXPECT_EQ(said, "restarted from " + std::to_string(oldProcess) + " with 1 exception time(s)");
  DeleteFileA(file.c_str());
}

// The program's main window closed while the box of a worker's exception is
// up: the program ends, but the report is saved as AutoSave says and the exit
// code says failure.
TEST(ExceptionBox, AReportIsNotLostWhenTheProgramEndsUnderTheBox) {
  char folder[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, folder);
  const std::string file = std::string(folder) + "box_pending_" + std::to_string(GetCurrentProcessId()) + ".txt";
  DeleteFileA(file.c_str());
  const ProgramRun run = RunTestProgram(L"box_gui.exe", "worker AutoSave=true BugRepFile=" + file, [&](DWORD processId) {
    HWND box = WaitForBox(processId);
    ASSERT_NE(box, nullptr);
    HWND main = nullptr;
    while ((main = FindWindowExA(nullptr, main, "BoxTestWindow", nullptr)) != nullptr) {
      DWORD owner = 0;
      GetWindowThreadProcessId(main, &owner);
      if (owner == processId) break;
    }
    ASSERT_NE(main, nullptr);
    PostMessageA(main, WM_CLOSE, 0, 0);
    EndIfBoxStays(processId, box);
  });
  EXPECT_EQ(run.exitCode, 1u) << run.output;
  FILE* saved = std::fopen(file.c_str(), "rb");
  ASSERT_NE(saved, nullptr) << "no report saved\n" << run.output;
  char text[64] = {};
  const size_t length = std::fread(text, 1, sizeof text - 1, saved);
  std::fclose(saved);
  EXPECT_EQ(std::string(text, length).rfind("date/time", 0), 0u) << text;
  DeleteFileA(file.c_str());
}

using testsupport::ScreenPixels;

COLORREF PixelAt(const std::string& picture, int width, int x, int y) {
  const auto* p = reinterpret_cast<const unsigned char*>(picture.data()) + (static_cast<size_t>(y) * width + x) * 4;
  return RGB(p[2], p[1], p[0]);
}

COLORREF Blend(COLORREF from, COLORREF to, int k, int of) {
  const auto channel = [&](int shift) {
    return static_cast<COLORREF>((((from >> shift) & 0xFF) * (of - k) + ((to >> shift) & 0xFF) * k) / of) << shift;
  };
  return channel(0) | channel(8) | channel(16);
}

// The countdown line in one picture of the button: a column in the frame
// colour with four lines on each side that blend into the background in
// quarters. Looked at in the row below the icon and caption. Returns
// whether the picture showed a whole line (not at an edge).
bool CheckCountdownLine(const std::string& picture, int width, int height) {
  const int y = height - 2;
  const COLORREF frame = GetSysColor(COLOR_BTNFACE);
  for (int p = 5; p + 5 < width; ++p) {
    if (PixelAt(picture, width, p, y) != frame) continue;
    const COLORREF background = PixelAt(picture, width, p < width / 2 ? width - 1 : 0, y);
    if (background == frame) continue;
    for (int d = 1; d <= 4; ++d) {
      EXPECT_EQ(PixelAt(picture, width, p - d, y), Blend(frame, background, d, 4)) << "left " << d;
      EXPECT_EQ(PixelAt(picture, width, p + d, y), Blend(frame, background, d, 4)) << "right " << d;
    }
    return true;
  }
  return false;
}

TEST(ExceptionBox, CountdownPressesTheCloseButton) {
  DWORD shown = 0;
  std::set<std::string> pictures;
  int width = 0, height = 0;
  const ProgramRun run = RunTestProgram(L"box_gui.exe", "AutoClose=1 AutoDelay=2", [&](DWORD processId) {
    HWND box = WaitForBox(processId);
    ASSERT_NE(box, nullptr);
    shown = GetTickCount();
    // The line that counts down moves across the close button until it
    // presses it: the button shows many pictures before the box goes.
    HWND close = BoxButton(box, kClose);
    RECT place{};
    GetWindowRect(close, &place);
    width = place.right - place.left;
    height = place.bottom - place.top;
    for (int i = 0; i < 600 && IsWindow(close); ++i, Sleep(50)) {
      const std::string picture = ScreenPixels(close);
      if (IsWindow(close) && !picture.empty()) pictures.insert(picture);
    }
  });
  std::printf("the box closed itself %lu ms after it was found; the close button showed %zu pictures\n",
              GetTickCount() - shown, pictures.size());
  EXPECT_GE(pictures.size(), 5u);
  int lines = 0;
  for (const std::string& picture : pictures)
    if (picture.size() == static_cast<size_t>(width) * height * 4 && CheckCountdownLine(picture, width, height)) ++lines;
  EXPECT_GT(lines, 0);
  EXPECT_EQ(run.exitCode, 1u) << run.output;
  EXPECT_NE(run.output.find("action 10 "), std::string::npos) << run.output;
}

// The focus leaving the box for another window stops the countdown: the
// box waits for its answer however long the user works elsewhere.
TEST(ExceptionBox, TheCountdownStopsWhenTheFocusLeavesTheBox) {
  bool stayed = false;
  // A delay long enough for a busy machine to find the box and move the
  // focus before the countdown would end by itself.
  const ProgramRun run = RunTestProgram(L"box_gui.exe", "AutoClose=1 AutoDelay=8", [&](DWORD processId) {
    HWND box = WaitForBox(processId);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(MakeForeground(box));
    // The box learns that it is the active window from its own messages and
    // timer ticks: give it a second of them on a busy machine before the
    // focus moves on.
    Sleep(1000);
    ASSERT_EQ(GetForegroundWindow(), box);
    HWND elsewhere = CreateWindowExA(0, "STATIC", "elsewhere", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                     nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_TRUE(MakeForeground(elsewhere));
    // More than twice the countdown's delay.
    for (int i = 0; i < 180 && IsWindow(box); ++i) Sleep(100);
    stayed = IsWindow(box) != FALSE;
    DestroyWindow(elsewhere);
    if (IsWindow(box)) Press(BoxButton(box, kContinue));  // the program goes on
  });
  EXPECT_TRUE(stayed) << run.output;
  EXPECT_EQ(run.output.find("action 10 "), std::string::npos) << run.output;
  EXPECT_EQ(run.exitCode, 0u) << run.output;
}

// The detailed box: its tabs, a view that stays when the report does not
// change, and every tab a table.
void CheckDetailedBox(DWORD processId, HWND box) {
  HWND tabs = ChildOfClass(box, "SysTabControl32");
  ASSERT_NE(tabs, nullptr);
  // general, call stack, modules, processes (no context: no registers)
  EXPECT_EQ(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0), 4);
  EXPECT_EQ(BoxButton(box, kShow), nullptr);  // the report is shown already
  // Once the report is complete, a report change that leaves the tab's
  // text as it is keeps the view.
  ASSERT_TRUE(WaitForCompleteReport(processId));
  HWND send = BoxButton(box, kSend);
  AfterPostedMessages(send, true);
  HWND view = ChildOfClass(tabs, "SysListView32");
  ASSERT_NE(view, nullptr);
  EXPECT_GT(SendMessageA(view, LVM_GETITEMCOUNT, 0, 0), 10);
  // The views share the box's image list: none destroys it with itself.
  EXPECT_NE(GetWindowLongA(view, GWL_STYLE) & LVS_SHAREIMAGELISTS, 0);
  PostMessageA(box, 1801, 1357, 2468);
  AfterPostedMessages(send, false);
  EXPECT_TRUE(IsWindow(view));
  EXPECT_EQ(ChildOfClass(tabs, "SysListView32"), view);
  // The arrow key walks the tabs: each shows its section as a table.
  for (int tab = 1; tab < 4; ++tab) {
    PostMessageA(tabs, WM_KEYDOWN, VK_RIGHT, 0);
    for (int i = 0; i < 100 && SendMessageA(tabs, TCM_GETCURSEL, 0, 0) != tab; ++i) Sleep(50);
    ASSERT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), tab);
    AfterPostedMessages(send, tab % 2 == 1);
    HWND shown = ChildOfClass(tabs, "SysListView32");
    ASSERT_NE(shown, nullptr) << tab;
    EXPECT_GT(SendMessageA(shown, LVM_GETITEMCOUNT, 0, 0), 1) << tab;
  }
}

TEST(ExceptionBox, DetailsReopenTheBoxWithTabsAndWithoutCountdown) {
  const ProgramRun run = RunTestProgram(L"box_gui.exe", "AutoContinue=true AutoDelay=60", [](DWORD processId) {
    HWND first = WaitForBox(processId);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ChildOfClass(first, "SysTabControl32"), nullptr);
    Press(BoxButton(first, kShow));
    HWND box = WaitForBox(processId, first);
    ASSERT_NE(box, nullptr);
    CheckDetailedBox(processId, box);
    Press(BoxButton(box, kClose));  // also after a failed check: the program ends
  });
  EXPECT_EQ(run.exitCode, 1u) << run.output;
  EXPECT_NE(run.output.find("action 6 "), std::string::npos) << run.output;
  // The detailed box runs no countdown: its automatic actions are off.
  EXPECT_NE(run.output.find("action 10 AutoClose=0 AutoContinue=0"), std::string::npos) << run.output;
}

TEST(ExceptionBox, CtrlCCopiesTheMessage) {
  ASSERT_TRUE(OpenClipboard(nullptr)) << GetLastError();
  EmptyClipboard();
  CloseClipboard();
  std::string copied;
  const ProgramRun run = RunTestProgram(L"box_gui.exe", "", [&](DWORD processId) {
    HWND box = WaitForBox(processId);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(MakeForeground(box));
    keybd_event(VK_CONTROL, 0, 0, 0);
    keybd_event('C', 0, 0, 0);
    keybd_event('C', 0, KEYEVENTF_KEYUP, 0);
    keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
    for (int i = 0; i < 100 && copied.empty(); ++i) {
      Sleep(100);
      copied = ClipboardText();
    }
    Press(BoxButton(box, kContinue));
  });
  // The exception's own message, not the box's text around it.
  EXPECT_EQ(copied, "The file could not be read. Check the disk, then try once more.");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
}

// In this process: which button the countdown presses, and that a delay
// of 0 runs no countdown at all.
TEST(ExceptionBox, CountdownOnlyWithADelay) {
  using namespace crashreport;
  const struct {
    int autoClose, autoRestart, autoDelay;
    bool autoContinue;
    int expected;  // -1: no countdown
  } cases[] = {{1, 0, 2, false, kClose},  {1, 0, 0, false, -1},     {0, 0, 5, true, kContinue},
               {0, 0, 5, false, -1},      {0, 1, 5, false, kRestart}, {0, 1, 5, true, kRestart},
               {1, 1, 5, false, kClose},  {0, 1, 0, true, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.autoClose) + " " + std::to_string(c.autoRestart) + " " +
                 std::to_string(c.autoDelay) + " " + std::to_string(c.autoContinue));
    TExceptionParams params;
    params.settings = MakeModuleSettings(GetModuleHandleA(nullptr));
    NVRef<IMEException> exception = CreateExceptionObject(params);
    exception->SetAutoClose(c.autoClose);
    exception->SetAutoRestart(c.autoRestart);
    exception->SetAutoDelay(c.autoDelay);
    exception->SetAutoContinue(c.autoContinue);
    exception->SetPlWaitBox(false);
    TExceptionBox box(exception.get(), false, false, false);
    ASSERT_NE(box.Window(), nullptr);
    HWND pressed = box.CountdownButton();
    if (c.expected < 0)
      EXPECT_EQ(pressed, nullptr);
    else
      EXPECT_EQ(pressed, BoxButton(box.Window(), c.expected));
    box.CloseBox();
    EXPECT_FALSE(IsWindow(box.Window()));
  }
}

// A message far longer than the screen is high: every form of the box stays
// within the screen, its buttons on it.
TEST(ExceptionBox, EveryFormFitsTheScreenHeight) {
  using namespace crashreport;
  std::string message;
  for (int i = 0; i < 300; ++i) message += "Line " + std::to_string(i) + " of a message that has no end.\r\n";
  const std::runtime_error error(message);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const struct {
    bool simple, detailsButton;
  } forms[] = {{false, false}, {true, false}, {true, true}};
  for (const auto& form : forms) {
    SCOPED_TRACE(std::string(form.simple ? "simple" : "full") + (form.detailsButton ? " with details" : ""));
    TExceptionParams params;
    params.settings = MakeModuleSettings(GetModuleHandleA(nullptr));
    params.object = &error;
    NVRef<IMEException> exception = CreateExceptionObject(params);
    exception->SetPlWaitBox(false);
    exception->SetAutoShowBugRep(false);
    TExceptionBox box(exception.get(), false, form.detailsButton, form.simple);
    ASSERT_NE(box.Window(), nullptr);
    RECT outer{};
    GetWindowRect(box.Window(), &outer);
    EXPECT_GE(outer.top, 0);
    EXPECT_LE(outer.bottom, screenHeight);
    HWND button = BoxButton(box.Window(), kContinue);
    ASSERT_NE(button, nullptr);
    RECT place{};
    GetWindowRect(button, &place);
    EXPECT_LE(place.bottom, outer.bottom);
    box.CloseBox();
  }
}

}  // namespace
