// Tonwick.exe's settings in the registry of the test prefix, driven from
// outside through its windows: each case writes the key, starts the
// program, looks at its controls, closes it and reads the key back.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "outside_program.h"
#include "scratch_key.h"
#include "test_support.h"
#include "util/utilities.h"

namespace {

using namespace outside;
using testsupport::ScratchKey;

// Each fixture builds a ScratchKey on this key, and every test writes and reads its values only
// through that key.
const std::wstring kKey = L"Software\\Quarvel\\Tonwick";
// A two-level path of non-ASCII characters. The second test creates the parent folder itself, then
// this one, so that the stored folder exists when the program checks it.
const std::wstring kCyrillicJapanese = L"C:\\\u041C\u0443\u0437\u044B\u043A\u0430\\\u51FA\u529B";

// A control's text (another process's control answers only WM_GETTEXT).
std::wstring TextOf(HWND w) {
  // WM_GETTEXT copies at most 1023 characters plus the terminator, so a longer text comes back
  // cut.
  wchar_t text[1024] = {};
  SendMessageW(w, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  return text;
}

// The program, started from the test's folder, and its windows.
class Program : public StartedProgram {
 public:
  Program() : StartedProgram(L"Tonwick.exe", L"") {}
  static std::vector<HWND> Children(HWND parent, const std::wstring& cls) { return ChildWindows(parent, cls); }
  // The combo boxes carry no distinguishing text, so one is picked by its item count. The first
  // combo whose count matches wins, and the result is null when none does.
  HWND Combo(int items) const {
    for (HWND w : Children(Main(), L"TWcComboBox.UnicodeClass"))
      if (SendMessageW(w, CB_GETCOUNT, 0, 0) == items) return w;
    return nullptr;
  }
  // Two items picks the format list; four items picks the bit-rate list.
  HWND FormatList() const { return Combo(2); }
  HWND BitrateList() const { return Combo(4); }
  // The field and the check box are each the only control of their class, so One finds them; it
  // gives null if there are none or several.
  HWND FolderEdit() const { return One(L"TWcEdit.UnicodeClass"); }
  HWND SameAsSource() const { return One(L"TWcCheckBox.UnicodeClass"); }
  // Two buttons of this class can exist, so the browse button is told apart by its caption "...".
  HWND BrowseButton() const {
    for (HWND w : Children(Main(), L"TWcButton.UnicodeClass"))
      if (TextOf(w) == L"...") return w;
    return nullptr;
  }
  // The window's rectangle when not maximised: a maximised window is
  // restored to see it, then maximised again. (Wine gives no placement of
  // another process's window.)
  RECT NormalPlacement() const {
    // GetWindowRect of a maximised window gives the maximised bounds, so the window is restored
    // for the measurement and then put back.
    const bool zoomed = IsZoomed(Main());
    if (zoomed) ShowWindow(Main(), SW_RESTORE);
    RECT r{};
    GetWindowRect(Main(), &r);
    if (zoomed) ShowWindow(Main(), SW_MAXIMIZE);
    return r;
  }
  void PressKey(UINT key) const {
    // Posted straight into the main window's queue, so the key needs no focus. An lParam of 1
    // means a repeat count of one.
    PostMessageW(Main(), WM_KEYDOWN, key, 1);
    // 0xC0000001 sets the previous-state and transition bits that a real key release carries, with
    // a repeat count of one.
    PostMessageW(Main(), WM_KEYUP, key, 0xC0000001);
  }
  // The text of the message box the program shows, after it is closed with OK.
  std::wstring TakeMessageBox() const {
    HWND box = nullptr;
    // "#32770" is the dialog class that message boxes use. On a time-out the sentinel text
    // returned can never equal an expected message.
    if (!WaitFor([&] { return (box = TopWindow(L"#32770")) != nullptr; }, 10000)) return L"(no message box)";
    wchar_t text[512] = {};
    // 0xFFFF is the control id under which the box's message text is read; the text is taken
    // before the box is closed.
    GetDlgItemTextW(box, 0xFFFF, text, 512);
    // Posting IDOK closes the box as the OK button would. The wait result that follows is ignored,
    // because the caller only needs the text.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    WaitFor([&] { return !IsWindow(box); }, 5000);
    return text;
  }

 private:
  HWND One(const std::wstring& cls) const {
    auto all = Children(Main(), cls);
    return all.size() == 1 ? all[0] : nullptr;
  }
};

class SettingsTest : public ::testing::Test {
 protected:
  // A whole set of stored settings.
  void Store(int top, int left, int width, int height, bool maximized, const std::wstring& folder, int bitrate,
             bool sameAsSource, int format, const std::wstring& language) {
    // Every value is rewritten on each call, so a loop iteration never depends on what the
    // previous run saved.
    key_.WriteDword(L"Top", top);
    key_.WriteDword(L"Left", left);
    key_.WriteDword(L"Width", width);
    key_.WriteDword(L"Height", height);
    // The bool goes in as DWORD 0 or 1, and the same happens for cbSaS.
    key_.WriteDword(L"wsMaximized", maximized);
    key_.WriteText(L"setOutputFolder", folder);
    key_.WriteDword(L"cmbBitrate", bitrate);
    key_.WriteDword(L"cbSaS", sameAsSource);
    key_.WriteDword(L"cmbOutputFormat", format);
    key_.WriteText(L"setLanguage", language);
  }
  ScratchKey key_{kKey};
  testsupport::TempDir work_;
};

TEST_F(SettingsTest, FirstStartCreatesTheKeyWithTheDefaults) {
  // The fixture's key has not been written, so this is the program's first start.
  Program program;
  ASSERT_NE(program.Main(), nullptr);
  EXPECT_TRUE(key_.Exists());
  EXPECT_EQ(TextOf(program.FolderEdit()), GetPersonalFolder());
  RECT window{};
  // The start position is taken while the program runs, because Top and Left must equal wherever
  // it first appeared.
  GetWindowRect(program.Main(), &window);
  ASSERT_TRUE(program.Close());

  EXPECT_EQ(key_.Dword(L"Top"), DWORD(window.top));
  EXPECT_EQ(key_.Dword(L"Left"), DWORD(window.left));
  EXPECT_EQ(key_.Dword(L"Width"), 800u);
  EXPECT_EQ(key_.Dword(L"Height"), 450u);
  // The type is checked as well as the value, so a zero saved as text would fail.
  EXPECT_EQ(key_.Read(L"wsMaximized").type, DWORD(REG_DWORD));
  EXPECT_EQ(key_.Dword(L"wsMaximized"), 0u);
  EXPECT_EQ(key_.Read(L"setOutputFolder").bytes, WideBytes(GetPersonalFolder()));
  EXPECT_EQ(key_.Read(L"setLanguage").bytes, WideBytes(L"English"));
  for (const wchar_t* name : {L"cmbBitrate", L"cbSaS", L"cmbOutputFormat"}) {
    EXPECT_EQ(key_.Read(name).type, DWORD(REG_DWORD)) << testsupport::Utf8(name);
    EXPECT_EQ(key_.Dword(name), 0u) << testsupport::Utf8(name);
  }
}

TEST_F(SettingsTest, SecondStartRestoresPlacementOptionsAndAWideFolder) {
  ASSERT_TRUE(CreateDirectoryW(L"C:\\\u041C\u0443\u0437\u044B\u043A\u0430", nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  // Creation may fail only because the folder is already there.
  ASSERT_TRUE(CreateDirectoryW(kCyrillicJapanese.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  for (bool maximized : {false, true}) {
    SCOPED_TRACE(maximized ? "maximised" : "normal");
    // Top 100, left 120, width 820, height 500, format 1, bit rate 2, same-as-source on.
    Store(100, 120, 820, 500, maximized, kCyrillicJapanese, 2, true, 1, L"German");
    Program program;
    ASSERT_NE(program.Main(), nullptr);
    // IsZoomed returns a nonzero BOOL, so it is turned into a bool before the comparison.
    EXPECT_EQ(IsZoomed(program.Main()) != FALSE, maximized);
    // Even when maximised, the restored rectangle must be the stored one: right − left = 820 and
    // bottom − top = 500.
    const RECT normal = program.NormalPlacement();
    EXPECT_EQ(normal.left, 120);
    EXPECT_EQ(normal.top, 100);
    EXPECT_EQ(normal.right - normal.left, 820);
    EXPECT_EQ(normal.bottom - normal.top, 500);
    EXPECT_EQ(SendMessageW(program.FormatList(), CB_GETCURSEL, 0, 0), 1);
    EXPECT_FALSE(IsWindowVisible(program.BitrateList()));  // WAV has no bit rate
    // The hidden bit-rate list still holds its stored index.
    EXPECT_EQ(SendMessageW(program.BitrateList(), CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessageW(program.SameAsSource(), BM_GETCHECK, 0, 0), BST_CHECKED);
    // With same-as-source checked, both the folder field and the browse button are disabled.
    EXPECT_FALSE(IsWindowEnabled(program.FolderEdit()));
    EXPECT_FALSE(IsWindowEnabled(program.BrowseButton()));
    EXPECT_EQ(TextOf(program.FolderEdit()), kCyrillicJapanese);
    if (maximized) ScreenshotIfAsked("-settings-maximised");
    ASSERT_TRUE(program.Close());

    EXPECT_EQ(key_.Read(L"setOutputFolder").bytes, WideBytes(kCyrillicJapanese));
    EXPECT_EQ(key_.Read(L"setLanguage").bytes, WideBytes(L"German"));
    EXPECT_EQ(key_.Dword(L"Left"), 120u);
    EXPECT_EQ(key_.Dword(L"Top"), 100u);
    EXPECT_EQ(key_.Dword(L"Width"), 820u);
    EXPECT_EQ(key_.Dword(L"Height"), 500u);
    EXPECT_EQ(key_.Dword(L"wsMaximized"), DWORD(maximized));
    EXPECT_EQ(key_.Dword(L"cmbOutputFormat"), 1u);
    EXPECT_EQ(key_.Dword(L"cmbBitrate"), 2u);
    EXPECT_EQ(key_.Dword(L"cbSaS"), 1u);
  }
  // RemoveDirectoryW removes only empty folders, so the inner folder goes first.
  RemoveDirectoryW(kCyrillicJapanese.c_str());
  RemoveDirectoryW(L"C:\\\u041C\u0443\u0437\u044B\u043A\u0430");
}

TEST_F(SettingsTest, AnUnreadableValueFallsBackAloneAndKeepsTheOthers) {
  // The folder is the temp directory, so it exists; bit rate 3 is valid for the four-item list.
  Store(100, 120, 820, 500, false, work_.path(), 3, false, 1, L"German");
  // Width becomes a text value, which must fall back to the built-in 800 while height 500 and left
  // 120 survive.
  key_.WriteText(L"Width", L"900");   // text where a number belongs
  // The format list has two items (indexes 0 and 1), so 7 falls back to 0. That fallback makes the
  // bit-rate list visible again.
  key_.WriteDword(L"cmbOutputFormat", 7);  // no such item
  Program program;
  ASSERT_NE(program.Main(), nullptr);
  const RECT normal = program.NormalPlacement();
  EXPECT_EQ(normal.right - normal.left, 800);  // as built
  EXPECT_EQ(normal.left, 120);
  EXPECT_EQ(normal.bottom - normal.top, 500);
  EXPECT_EQ(SendMessageW(program.FormatList(), CB_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(IsWindowVisible(program.BitrateList()));
  EXPECT_EQ(SendMessageW(program.BitrateList(), CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(TextOf(program.FolderEdit()), work_.path());
  ASSERT_TRUE(program.Close());
  EXPECT_EQ(key_.Read(L"setOutputFolder").bytes, WideBytes(work_.path()));
  EXPECT_EQ(key_.Read(L"setLanguage").bytes, WideBytes(L"German"));
  // On close, the fallbacks are saved over the unreadable values.
  EXPECT_EQ(key_.Dword(L"Width"), 800u);
  EXPECT_EQ(key_.Dword(L"cmbOutputFormat"), 0u);
}

// A stored folder that cannot be reached (a drive unplugged) is refused by
// a run but stays the setting; a typed one is used but not saved.
TEST_F(SettingsTest, AMissingOrTypedFolderIsRefusedByARunAndNotSaved) {
  // Per case: the folder stored, the folder typed before the run (empty for none), what the field
  // shows at start, and what is saved on close.
  const struct {
    const char* what;
    std::wstring stored, typed, shown, saved;
  } cases[] = {
      {"stored folder deleted since", work_.file(L"gone"), L"", L"", work_.file(L"gone")},
      {"stored folder on a drive that is not there", L"Q:\\Music", L"", L"", L"Q:\\Music"},
      {"typed folder", work_.path(), work_.file(L"typed"), work_.path(), work_.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store(100, 120, 800, 450, false, c.stored, 0, false, 1, L"English");
    Program program;
    ASSERT_NE(program.Main(), nullptr);
    EXPECT_EQ(TextOf(program.FolderEdit()), c.shown);
    // WM_SETTEXT is sent across processes, and the system copies the string for the other process.
    // This sets the field without a keyboard.
    if (!c.typed.empty()) SendMessageW(program.FolderEdit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.typed.c_str()));
    program.PressKey(VK_F5);
    // The box names the folder, the stored one where the field is empty.
    EXPECT_EQ(program.TakeMessageBox(), L"Output folder \"" + (c.typed.empty() ? c.stored : c.typed) +
                                            L"\" does not exist. Please create new folder and try again.");
    ASSERT_TRUE(program.Close());
    // A refused stored folder stays saved, and a typed one never replaces the stored one.
    EXPECT_EQ(key_.Read(L"setOutputFolder").bytes, WideBytes(c.saved));
  }
}

// A saved folder of 100,000 characters (a corrupt setting) gives a box
// that fits on the screen with its OK button: the folder's text is cut
// with an ellipsis, the rest of the message stays whole.
TEST_F(SettingsTest, AnOverlongSavedFolderGivesABoxThatFitsOnTheScreen) {
  // Both paths grow past 100,000 characters. The unbroken path has 3 + 10 × 10000 = 100003
  // characters; the spaced one has 3 + 9 × 11111 = 100002, with spaces where lines could wrap.
  std::wstring unbroken = L"C:\\", spaced = L"C:\\";
  while (unbroken.size() < 100000) unbroken += L"abcdefghij";
  while (spaced.size() < 100000) spaced += L"My Music\\";
  const std::wstring rest = L"\" does not exist. Please create new folder and try again.";
  for (const std::wstring& folder : {unbroken, spaced}) {
    SCOPED_TRACE(testsupport::Utf8(folder.substr(0, 20)));
    Store(100, 120, 800, 450, false, folder, 0, false, 1, L"English");
    Program program;
    ASSERT_NE(program.Main(), nullptr);
    program.PressKey(VK_F5);
    HWND box = nullptr;
    // Here the box handle is needed, so the helper that closes the box at once is not used.
    ASSERT_TRUE(WaitFor([&] { return (box = program.TopWindow(L"#32770")) != nullptr; }, 10000));
    Sleep(300);  // let it draw before a picture is taken
    ScreenshotIfAsked(folder == unbroken ? "-long-folder" : "-long-spaced-folder");
    // The primary screen's size is used as the bounds that the box and its OK button must stay
    // inside.
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT boxRect{}, okRect{};
    GetWindowRect(box, &boxRect);
    HWND ok = GetDlgItem(box, IDOK);
    ASSERT_NE(ok, nullptr);
    GetWindowRect(ok, &okRect);
    for (const RECT& r : {boxRect, okRect}) {
      EXPECT_GE(r.left, screen.left);
      EXPECT_GE(r.top, screen.top);
      EXPECT_LE(r.right, screen.right);
      EXPECT_LE(r.bottom, screen.bottom);
    }
    std::wstring text(8192, L'\0');
    // The buffer is cut to the number of characters that were actually copied.
    text.resize(GetDlgItemTextW(box, 0xFFFF, text.data(), int(text.size())));
    // The last five characters of the folder: "fghij" for the unbroken path, "usic\" for the
    // spaced one. They must be followed by the whole rest of the message.
    const std::wstring tail = folder.substr(folder.size() - 5) + rest;
    // rfind at position 0 tests for a prefix: the message opens with the folder's first ten
    // characters, e.g. "C:\abcdefg".
    EXPECT_EQ(text.rfind(L"Output folder \"" + folder.substr(0, 10), 0), 0u) << testsupport::Utf8(text);
    EXPECT_NE(text.find(L"\u2026"), std::wstring::npos) << testsupport::Utf8(text);
    // If the text is shorter than the tail, the whole text is compared instead, so substr is never
    // called with an underflowed start.
    EXPECT_EQ(text.size() >= tail.size() ? text.substr(text.size() - tail.size()) : text, tail);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }, 5000));
    ASSERT_TRUE(program.Close());
  }
}

TEST_F(SettingsTest, ClosingMinimisedOrOffScreenStillStartsOnScreen) {
  RECT work{};
  // The off-screen cases must land inside this work area, which the desktop's bars do not cover.
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  {
    Store(150, 200, 800, 450, false, work_.path(), 0, false, 0, L"English");
    Program program;
    ASSERT_NE(program.Main(), nullptr);
    ShowWindow(program.Main(), SW_MINIMIZE);
    ASSERT_TRUE(WaitFor([&] { return IsIconic(program.Main()) != FALSE; }));
    // The program closes while still minimised.
    ASSERT_TRUE(program.Close());
    // The saved position is the normal rectangle, not the minimised one.
    EXPECT_EQ(key_.Dword(L"Left"), 200u);
    EXPECT_EQ(key_.Dword(L"Top"), 150u);
    EXPECT_EQ(key_.Dword(L"Width"), 800u);
  }
  {
    // No Store here, so the program reads what the run before saved.
    Program program;  // back where it was before it was minimised
    ASSERT_NE(program.Main(), nullptr);
    RECT window{};
    GetWindowRect(program.Main(), &window);
    EXPECT_EQ(window.left, 200);
    EXPECT_EQ(window.top, 150);
    EXPECT_FALSE(IsIconic(program.Main()));
  }
  // Where an older run left the minimised rectangle, or a screen that is gone.
  for (int offset : {-32000, 30000}) {
    SCOPED_TRACE(offset);
    Store(offset, offset, 800, 450, false, work_.path(), 0, false, 0, L"English");
    Program program;
    ASSERT_NE(program.Main(), nullptr);
    RECT window{};
    GetWindowRect(program.Main(), &window);
    EXPECT_GE(window.left, work.left);
    EXPECT_GE(window.top, work.top);
    EXPECT_LE(window.right, work.right);
    EXPECT_LE(window.bottom, work.bottom);
    // The stored size is kept and only the position is moved.
    EXPECT_EQ(window.right - window.left, 800);
  }
}

TEST_F(SettingsTest, TheBrowseButtonChoosesAFolderAndCancelKeepsIt) {
  // A folder of its own on C:, with one folder inside.
  const std::wstring start = L"C:\\TonwickBrowse", chosen = start + L"\\chosen";
  // Results are not checked, because the folders may already exist.
  CreateDirectoryW(start.c_str(), nullptr);
  CreateDirectoryW(chosen.c_str(), nullptr);
  Store(100, 120, 800, 450, false, start, 0, false, 0, L"English");
  Program program;
  ASSERT_NE(program.Main(), nullptr);

  // The browser starts at the folder of the setting; the tree goes one down.
  PostMessageW(program.BrowseButton(), BM_CLICK, 0, 0);
  HWND browser = nullptr;
  // The folder browser is a dialog of the same "#32770" class.
  ASSERT_TRUE(WaitFor([&] { return (browser = program.TopWindow(L"#32770")) != nullptr; }, 10000));
  bool titled = false;
  // The caption is matched in any static control, since the browser may hold several.
  for (HWND w : Program::Children(browser, L"Static")) titled |= TextOf(w) == L"Select folder for output files";
  EXPECT_TRUE(titled);
  auto trees = Program::Children(browser, L"SysTreeView32");
  ASSERT_EQ(trees.size(), 1u);
  // The wait gives the tree time to fill before the keys arrive.
  Sleep(500);
  ScreenshotIfAsked("-browser");
  // In a tree view, the first Right expands the selected folder and the second moves to its first
  // child, here the one folder inside.
  for (int i = 0; i < 2; ++i) {
    PostMessageW(trees[0], WM_KEYDOWN, VK_RIGHT, 1);
    Sleep(300);
  }
  PostMessageW(browser, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(browser); }));
  EXPECT_EQ(TextOf(program.FolderEdit()), chosen);

  PostMessageW(program.BrowseButton(), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return (browser = program.TopWindow(L"#32770")) != nullptr; }, 10000));
  PostMessageW(browser, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(browser); }));
  // Cancel leaves the field at the earlier choice.
  EXPECT_EQ(TextOf(program.FolderEdit()), chosen);
  ASSERT_TRUE(program.Close());
  // A folder picked with the browser is saved, unlike a typed one.
  EXPECT_EQ(key_.Read(L"setOutputFolder").bytes, WideBytes(chosen));
  RemoveDirectoryW(chosen.c_str());
  RemoveDirectoryW(start.c_str());
}

}  // namespace
