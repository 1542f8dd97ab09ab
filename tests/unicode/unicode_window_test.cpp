// Wide text, hints and characters of controls with Unicode windows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "WcErrors.h"
#include "WcMenus.h"
#include "WcSystem.h"
#include "classlib/base/filer.h"
#include "classlib/base/sysutils.h"
#include "classlib/base/formtext.h"
#include "classlib/base/streams.h"
#include "classlib/gui/messages.h"
#include "classlib/gui/shortcuts.h"
#include "gui_fixture.h"
#include "wide_controls.h"

using namespace classlib;
using widetest::TWideEdit;

namespace {

// Cyrillic, CJK and a character beyond the basic plane (a surrogate pair).
const std::wstring kSample = L"\u0416\u0443\u043A \u65E5\u672C \U0001F600";

// Asks the window for its text through the wide message with room for 64 characters, terminator
// included, and builds the string from the count the message returns, so longer text comes back
// cut to 63 characters.
std::wstring SendGetText(HWND window) {
  wchar_t buffer[64] = {};
  LRESULT n = SendMessageW(window, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(buffer));
  return std::wstring(buffer, n);
}

// Each test gets a started Unicode layer, a shown form, and an edit named Edit1 that the form both
// owns and parents; deleting the form in TearDown frees the edit with it.
class UnicodeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    widetest::EnsureUnicodeLayer();
    form_ = guitest::MakeShownForm();
    edit_ = new TWideEdit(form_);
    edit_->SetName("Edit1");
    edit_->SetParent(form_);
  }
  void TearDown() override { delete form_; }
  TForm* form_ = nullptr;
  TWideEdit* edit_ = nullptr;
};

}  // namespace

TEST_F(UnicodeWindowTest, TextSetBeforeTheWindowReachesItAndSurvivesRecreation) {
  auto* edit = new TWideEdit(form_);
  // The text is stored while the edit has no window yet, so the window made on the first Handle()
  // call has to receive it from outside.
  edit->SetWideText(kSample);
  edit->SetParent(form_);
  EXPECT_EQ(SendGetText(edit->Handle()), kSample);
  EXPECT_EQ(edit->GetText(), WideToString(kSample));  // the class library sees the 8-bit form
  // RecreateWnd destroys the window and makes a new one, so the checks after it show that the wide
  // text was kept apart from the window and handed on again.
  edit->RecreateWnd();
  EXPECT_EQ(edit->WideText(), kSample);
  EXPECT_EQ(SendGetText(edit->Handle()), kSample);
}

TEST_F(UnicodeWindowTest, WindowTextMessagesRoundTripWideText) {
  HWND window = edit_->Handle();
  // Text set straight on the window, bypassing the control, must still show up in WideText.
  SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(kSample.c_str()));
  EXPECT_EQ(SendGetText(window), kSample);
  EXPECT_EQ(edit_->WideText(), kSample);
  // WM_GETTEXTLENGTH counts UTF-16 units: three Cyrillic, a space, two CJK, a space and the two
  // halves of the surrogate pair make 9, which equals kSample.size().
  EXPECT_EQ(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(kSample.size()));
  // The class library's own text message goes to the window as 8-bit text.
  edit_->SetText("plain");
  EXPECT_EQ(SendGetText(window), L"plain");
}

TEST_F(UnicodeWindowTest, HintAndLabelCaptionKeepWideTextAndFollowDirectChanges) {
  edit_->SetWideHint(kSample);
  EXPECT_EQ(edit_->WideHint(), kSample);
  EXPECT_EQ(edit_->Hint(), WideToString(kSample));
  // An 8-bit hint set directly replaces the stored wide one, so WideHint follows it.
  edit_->SetHint("direct");
  EXPECT_EQ(edit_->WideHint(), L"direct");

  auto* label = new TLabel(form_);
  label->SetParent(form_);
  // A label has no window of its own, so its wide caption is held by a helper beside the control;
  // it must still give the 8-bit Caption and follow a later SetCaption.
  PutControlWideText(label, kSample);
  EXPECT_EQ(FetchControlWideText(label), kSample);
  EXPECT_EQ(label->Caption(), WideToString(kSample));
  label->SetCaption("Label");
  EXPECT_EQ(FetchControlWideText(label), L"Label");
}

TEST_F(UnicodeWindowTest, FormResourceCarriesWideTextInBinaryAndTextForm) {
  // The holder owns the source and is the stream's root, while the form parents the source so that
  // it has a window.
  widetest::TWideHolder holder(nullptr);
  auto* source = new TWideEdit(&holder);
  source->SetName("Edit1");
  source->SetParent(form_);
  source->SetWideText(kSample);
  // The hint has a short and a long part split by '|' and ends in a surrogate pair, and both must
  // survive streaming.
  source->SetWideHint(L"\u65E5\u672C|\U0001F600");
  TMemoryStream binary;
  WriteComponentToStream(&binary, &holder);
  // The binary image is turned into form text and back into a second binary stream, so the loop
  // checks both the direct binary path and the path through text.
  TMemoryStream text, again;
  binary.SetPosition(0);
  ObjectBinaryToText(&binary, &text);
  text.SetPosition(0);
  ObjectTextToBinary(&text, &again);
  for (TMemoryStream* stream : {&binary, &again}) {
    SCOPED_TRACE(stream == &binary ? "binary" : "text");
    widetest::TWideHolder copy(nullptr);
    stream->SetPosition(0);
    ReadComponentFromStream(stream, &copy);
    auto* edit = dynamic_cast<TWideEdit*>(copy.FindComponent("Edit1"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->WideText(), kSample);
    EXPECT_EQ(edit->WideHint(), L"\u65E5\u672C|\U0001F600");
    // Parenting the read copy to the form gives it a window, which shows that the streamed text
    // reaches the window too.
    edit->SetParent(form_);
    EXPECT_EQ(SendGetText(edit->Handle()), kSample);
  }
}

TEST_F(UnicodeWindowTest, SubclassingAnAnsiWindowIsRefused) {
  auto* plain = new TEdit(form_);
  plain->SetParent(form_);
  // A plain TEdit gets an ANSI window, which is the precondition for the refusal below.
  ASSERT_FALSE(IsWindowUnicode(plain->Handle()));
  try {
    SubClassUnicodeControl(plain, "");
    // Reached only when SubClassUnicodeControl returns without raising.
    FAIL() << "no error";
  } catch (const EWcInternalError& e) {
    EXPECT_STREQ(e.what(), "Internal Error: SubClassUnicodeControl.Control is not Unicode.");
  }
}

namespace {

// An edit whose window class name, and optionally parent window, the test
// chooses.
class TChosenEdit : public TWideEdit {
 public:
  // className_ keeps the pointer and does not copy the string, so that string must outlive the
  // edit; the tests pass literals.
  TChosenEdit(TComponent* owner, const char* className) : TWideEdit(owner), className_(className) {}
  void CreateParams(TCreateParams& params) override {
    TWideEdit::CreateParams(params);
    // snprintf cuts a name that is too long to fit WinClassName and always terminates it.
    snprintf(params.WinClassName, sizeof params.WinClassName, "%s", className_);
    // A parent set by the test overrides the one the base CreateParams chose; nullptr leaves that
    // one.
    if (parent) params.WndParent = parent;
  }
  HWND parent = nullptr;

 private:
  const char* className_;
};

// Registers the Unicode class of `className` with DefWindowProcW, in place of
// one an earlier pass left registered (the layer's own, once it took it back).
bool RegisterForeignClass(const char* className) {
  // The class handled is the control's class name with ".UnicodeClass" appended, for example
  // "TForeignEdit.UnicodeClass".
  const std::wstring name = StringToWide(className) + L".UnicodeClass";
  // Any registration left from earlier is removed first, and only "class does not exist" counts as
  // success, so a class that still has windows makes this return false.
  if (!UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr)) && GetLastError() != ERROR_CLASS_DOES_NOT_EXIST)
    return false;
  WNDCLASSW wc{};
  // DefWindowProcW as the procedure makes the class one the layer did not register itself.
  wc.lpfnWndProc = &DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name.c_str();
  return RegisterClassW(&wc) != 0;
}

// Returns the ErrorCode of an EOSError the action raises, or 0 when it raises none; any other
// exception passes through.
uint32_t OSErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EOSError& e) {
    return e.ErrorCode;
  }
  return 0;
}

}  // namespace

// A ".UnicodeClass" class someone registered with another procedure is
// registered again with the layer's own; when it cannot be taken back, or
// the window cannot be made, the system's error is raised.
TEST_F(UnicodeWindowTest, ForeignClassesAndFailedWindowsRaiseTheSystemsError) {
  ASSERT_TRUE(RegisterForeignClass("TForeignEdit"));
  auto* edit = new TChosenEdit(form_, "TForeignEdit");
  edit->SetWideText(kSample);
  edit->SetParent(form_);
  ASSERT_TRUE(IsWindowUnicode(edit->Handle()));
  EXPECT_EQ(SendGetText(edit->Handle()), kSample);
  // FindControl mapping the new handle back to the edit shows the window is tied to its control
  // even though the class had first been registered by someone else.
  EXPECT_EQ(FindControl(edit->Handle()), edit);

  // A foreign class that still has a window cannot be taken back.
  ASSERT_TRUE(RegisterForeignClass("TBusyEdit"));
  // Keeping a live window of this foreign class makes the layer's attempt to unregister it fail
  // with ERROR_CLASS_HAS_WINDOWS.
  HWND busy = CreateWindowExW(0, L"TBusyEdit.UnicodeClass", nullptr, 0, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(busy, nullptr);
  auto* refused = new TChosenEdit(form_, "TBusyEdit");
  // The comma operator runs SetParent and then HandleNeeded inside one call, so an error from
  // either one is caught and its code returned.
  EXPECT_EQ(OSErrorOf([&] { refused->SetParent(form_), refused->HandleNeeded(); }), ERROR_CLASS_HAS_WINDOWS);
  EXPECT_FALSE(refused->HandleAllocated());
  DestroyWindow(busy);

  // A window the system will not make: no handle, no control left creating.
  auto* orphan = new TChosenEdit(form_, "TOrphanEdit");
  // A parent handle that the system rejects makes the window creation fail.
  orphan->parent = reinterpret_cast<HWND>(0xDEAD0);
  EXPECT_EQ(OSErrorOf([&] { orphan->SetParent(form_), orphan->HandleNeeded(); }), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(orphan->HandleAllocated());
  // A null CreatingControl() shows that the failed creation left no control marked as being
  // created.
  EXPECT_EQ(CreatingControl(), nullptr);
  // With the parent cleared, the same control can make its window, so the failure left nothing
  // behind that blocks a retry.
  orphan->parent = nullptr;
  orphan->HandleNeeded();
  EXPECT_TRUE(IsWindowUnicode(orphan->Handle()));
}

TEST(WideChars, StashAndRestoreCarryCharactersPastThe8BitKeyHandling) {
  struct Case {
    WPARAM sent, stashed, restored;
  } cases[] = {
      {0x41, 0x41, 0x41},
      {0xE9, 0xE9, 0xE9},
      {0x4E00, 0x4E0000FF, 0x4E00},
      // A high word someone else put there passes the key handling; the
      // system class gets the character alone.
      {0x00410042, 0x00410042, 0x42},
  };
  // The table traced: 0x41 and 0xE9 fit in 8 bits and pass unchanged; 0x4E00 moves into the high
  // word with the placeholder 0xFF in the low byte, giving 0x4E0000FF, and restoring gives back
  // 0x4E00; for 0x00410042 the low word already fits, so only restoring changes it, to 0x42.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    TMessage m{WM_CHAR, c.sent, 0, 0};
    StashWideChar(m);
    EXPECT_EQ(m.WParam, c.stashed);
    // The expected character is the whole sent value when it fits in 16 bits, else its low word,
    // for example 0x42 for 0x00410042.
    EXPECT_EQ(WideCharOfMessage(m), static_cast<wchar_t>(c.sent <= 0xFFFF ? c.sent : LOWORD(c.sent)));
    RestoreWideChar(m);
    EXPECT_EQ(m.WParam, c.restored);
  }
}

TEST_F(UnicodeWindowTest, WideCharPassesClassLibraryAsPlaceholderAndReachesTheEdit) {
  std::vector<char> keys;
  edit_->OnKeyPress = [&](TObject*, char& key) { keys.push_back(key); };
  HWND window = edit_->Handle();
  // Both a WM_CHAR and a WM_IME_CHAR above 8 bits reach OnKeyPress as the 0xFF placeholder, yet
  // the edit inserts the real characters in the order they were sent.
  SendMessageW(window, WM_CHAR, 0x4E00, 1);
  SendMessageW(window, WM_IME_CHAR, 0x3042, 1);
  EXPECT_EQ(edit_->WideText(), L"\u4E00\u3042");
  EXPECT_EQ(keys, (std::vector<char>{'\xFF', '\xFF'}));
}

// The reply follows the window named in wParam, not the window asked: the form's answer matches
// whether its own window is Unicode, the edit's own is Unicode, and an ANSI static window gets
// NFR_ANSI.
TEST_F(UnicodeWindowTest, NotifyFormatAnswersByTheAskingWindow) {
  // A hidden 1x1 ANSI popup with no parent, destroyed at the end of the test.
  HWND ansi = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(SendMessageW(edit_->Handle(), WM_NOTIFYFORMAT, reinterpret_cast<WPARAM>(form_->Handle()), NF_QUERY),
            IsWindowUnicode(form_->Handle()) ? NFR_UNICODE : NFR_ANSI);
  EXPECT_EQ(SendMessageW(edit_->Handle(), WM_NOTIFYFORMAT, reinterpret_cast<WPARAM>(edit_->Handle()), NF_QUERY),
            NFR_UNICODE);
  EXPECT_EQ(SendMessageW(edit_->Handle(), WM_NOTIFYFORMAT, reinterpret_cast<WPARAM>(ansi), NF_QUERY), NFR_ANSI);
  DestroyWindow(ansi);
}

TEST_F(UnicodeWindowTest, WideHintShowsItsShortPartAndTheShortcutsWideName) {
  auto* action = new TWcAction(form_);
  action->OnExecute = [](TObject*) {};
  action->SetWideHint(L"\u65E5\u672C|\u0416\u0443\u043A");
  edit_->SetShowHint(true);
  edit_->SetAction(action);
  // Shortcut 0 means none, so the first pass expects only the short part, and the second expects
  // the short part plus the wide name of Ctrl+O in parentheses.
  for (TShortCut shortCut : {TShortCut(0), ShortCut('O', ssCtrl)}) {
    SCOPED_TRACE(shortCut);
    action->SetShortCut(shortCut);
    // The point lies three pixels inside the edit's client area, converted to screen coordinates,
    // so the hint shown is the edit's.
    Application->ActivateHint(edit_->ClientToScreen(POINT{3, 3}));
    auto* window = dynamic_cast<TWcCustomHintWindow*>(Application->HintWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowUnicode(window->WindowHandle()));
    std::wstring expected = L"\u65E5\u672C";
    if (shortCut) expected += L" (" + WideShortCutText(shortCut) + L")";
    EXPECT_EQ(window->WideCaption(), expected);
    // Cancelled so that the next pass opens a fresh hint.
    Application->CancelHint();
  }
}

TEST_F(UnicodeWindowTest, HintTextReadsRightToLeftWhereTheHintWindowDoes) {
  // The locale flag is saved here and put back before the pixel checks.
  const bool middleEast = SysLocale.MiddleEast;
  // Right-to-left reading is expected only when the locale is MiddleEast and the mode is not
  // bdLeftToRight; outside such a locale even bdRightToLeft gives none.
  const struct {
    bool middleEast;
    TBiDiMode mode;
    bool rightToLeft;
  } cases[] = {{true, bdLeftToRight, false}, {true, bdRightToLeft, true}, {true, bdRightToLeftReadingOnly, true},
               {false, bdRightToLeft, false}};
  auto* hint = new TWcCustomHintWindow(form_);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.middleEast << " " << c.mode);
    SysLocale.MiddleEast = c.middleEast;
    hint->SetBiDiMode(c.mode);
    EXPECT_EQ(hint->TextFlags(), DT_NOPREFIX | DT_WORDBREAK | (c.rightToLeft ? DT_RTLREADING : 0));
  }

  // What the window shows: read right to left, "abc" then a Hebrew word
  // shows the word first, as the word then "abc" read left to right does.
  SysLocale.MiddleEast = true;
  const std::wstring word = L"\u05D0\u05D1\u05D2";
  // Each call makes a hint window, sets its wide caption after activating it with a placeholder
  // 8-bit text, pins it to 190x30 and paints it into a memory bitmap, returning the pixels row by
  // row; the equal sizes make the three vectors comparable.
  auto shown = [&](const std::wstring& caption, TBiDiMode mode, int top) {
    auto* window = new TWcCustomHintWindow(form_);
    window->SetBiDiMode(mode);
    window->ActivateHint(RECT{10, top, 200, top + 30}, "x");
    window->SetWideCaption(caption);
    window->SetBounds(10, top, 190, 30);
    // The window paints on a white bitmap of its size.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 190, 30);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 190, 30};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    window->Canvas()->SetHandle(dc);
    window->Paint();
    // The canvas lets go of the memory DC before the DC is deleted.
    window->Canvas()->SetHandle(nullptr);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 190; ++x) pixels.push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
  };
  const auto rightToLeft = shown(L"abc " + word, bdRightToLeft, 100);
  const auto mirror = shown(word + L" abc", bdLeftToRight, 140);
  const auto leftToRight = shown(L"abc " + word, bdLeftToRight, 180);
  SysLocale.MiddleEast = middleEast;
  // The right-to-left window must paint exactly what the reordered caption paints left to right,
  // and differ from the same caption painted left to right.
  EXPECT_EQ(rightToLeft, mirror);
  EXPECT_NE(rightToLeft, leftToRight);
}

TEST_F(UnicodeWindowTest, PreparedHintIsTheShortWidePartAloneBeforeTheControlNamesItsShortcut) {
  auto* action = new TWcAction(form_);
  action->OnExecute = [](TObject*) {};
  action->SetShortCut(ShortCut('O', ssCtrl));
  edit_->SetAction(action);
  edit_->SetWideHint(L"\u65E5\u672C|\u0416\u0443\u043A");
  const std::string shortName = WideToString(L"\u65E5\u672C");
  const std::string named = shortName + " (" + ShortCutToText(ShortCut('O', ssCtrl)) + ")";
  THintInfo info;
  info.HintControl = edit_;
  info.HintWindowClass = &THintWindow::ClassInfo();
  // PrepareWideHint must drop the shortcut text already in HintStr and leave only the short wide
  // part in its 8-bit form.
  info.HintStr = named;  // a shortcut named too early stays out
  PrepareWideHint(&info);
  EXPECT_EQ(info.HintStr, shortName);
  // HintData pointing at the info itself is the mark that IsWideHintData looks for.
  EXPECT_EQ(info.HintData, &info);
  EXPECT_EQ(info.HintWindowClass, &TWcCustomHintWindow::ClassInfo());
  // The control's own handling names it, once.
  edit_->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.HintStr, named);
}

TEST(WideHintData, OnlyMarkedHintInformationOfAWideHintWindowCounts) {
  // IsWideHintData accepts only a block whose HintData points to itself and whose class is
  // TWcCustomHintWindow, and it answers false for null.
  THintInfo marked;
  marked.HintWindowClass = &TWcCustomHintWindow::ClassInfo();
  marked.HintData = &marked;
  EXPECT_TRUE(IsWideHintData(&marked));
  THintInfo plain = marked;
  plain.HintWindowClass = &THintWindow::ClassInfo();
  plain.HintData = &plain;
  EXPECT_FALSE(IsWideHintData(&plain));
  EXPECT_FALSE(IsWideHintData(nullptr));

  // Foreign data: memory that cannot be read, and a self-marked block whose
  // class pointer leads there.
  void* reserved = VirtualAlloc(nullptr, 0x10000, MEM_RESERVE, PAGE_NOACCESS);
  // The pages are reserved with no access, so the check must find that it cannot read them and
  // answer false without faulting, both for a direct pointer and for one reached through a forged
  // class pointer.
  ASSERT_NE(reserved, nullptr);
  EXPECT_FALSE(IsWideHintData(reserved));
  THintInfo forged;
  forged.HintData = &forged;
  forged.HintWindowClass = static_cast<const TClassRef*>(reserved);
  EXPECT_FALSE(IsWideHintData(&forged));
  VirtualFree(reserved, 0, MEM_RELEASE);
}

TEST_F(UnicodeWindowTest, AfterShutdownANullMessageLeavesTheWindowToItsControl) {
  HWND window = edit_->Handle();
  // Shuts the layer down while the edit's window still exists.
  DoneUnicodeWindows();
  SendMessageW(window, WM_NULL, 0, 0);
  // Recorded now and checked only after the layer has been restarted.
  const bool kept = edit_->HandleAllocated() && edit_->WindowHandle() == window;
  // The shutdown's message still only makes the control forget its window.
  SendMessageW(window, DestroyWindowMessage(), 0, 0);
  const bool forgotten = !edit_->HandleAllocated();
  // The layer is started again and the window handed back before the checks, so later tests and
  // the form's teardown find the edit as it was.
  InitUnicodeWindows();
  edit_->SetWindowHandle(window);  // the trap is still on it: the form frees both
  EXPECT_TRUE(kept);
  EXPECT_TRUE(forgotten);
}

TEST(HelperList, HelpersStaySortedByTheirControlAndLeaveWithIt) {
  widetest::EnsureUnicodeLayer();
  std::vector<std::unique_ptr<TLabel>> labels;
  for (int i = 0; i < 6; ++i) labels.push_back(std::make_unique<TLabel>(nullptr));
  // Other tests in the process may have left helpers, so counts are taken relative to this one.
  const int before = HelperList().Count();
  // Made out of address order, so every insertion has to find its place.
  for (int i : {3, 0, 5, 1, 4, 2}) PutControlWideText(labels[i].get(), std::wstring(1, L'\u0410' + i));
  ASSERT_EQ(HelperList().Count(), before + 6);
  // Neighbours in the list must have strictly rising control addresses.
  for (int i = 1; i < HelperList().Count(); ++i)
    EXPECT_LT(reinterpret_cast<uintptr_t>(HelperList().Items(i - 1)->Served()),
              reinterpret_cast<uintptr_t>(HelperList().Items(i)->Served()))
        << "at " << i;
  for (int i = 0; i < 6; ++i) {
    TWideControlHelper* helper = HelperForControl(labels[i].get(), false);
    ASSERT_NE(helper, nullptr) << i;
    EXPECT_EQ(helper->Control(), labels[i].get());
    EXPECT_EQ(helper->WideText, std::wstring(1, L'\u0410' + i));
  }
  TLabel* gone = labels[2].get();
  // Freeing a label removes its helper, leaving one fewer in the list.
  labels[2].reset();
  EXPECT_EQ(HelperList().Count(), before + 5);
  EXPECT_EQ(HelperList().Find(gone), nullptr);
  // Label 3 still finds its text U+0413 after the removal shifted the list.
  EXPECT_EQ(FetchControlWideText(labels[3].get()), L"\u0413");

  // A helper is only ever made through the list.
  try {
    // Building a helper directly must raise, not make one.
    TWideControlHelper stray(nullptr);
    FAIL() << "a helper was made by the component constructor";
  } catch (const EWcInternalError& e) {
    EXPECT_STREQ(e.what(), "WC Internal Error: TWideComponentHelper.Create should never be encountered.");
  }
}

namespace {

// A message procedure someone else puts in front of a control's, passing on to
// the one it replaced. Counts one message; a loop in the chain is cut short.
struct ChainedHook {
  static constexpr UINT kCounted = WM_APP + 7;
  TWndMethod next;
  int counted = 0;
  int depth = 0;
  // Counts kCounted on each entry and then passes the message on; from the sixth nested entry it
  // returns without passing it, so a chain that leads back into the hook stops.
  void Handle(TMessage& m) {
    if (m.Msg == kCounted) ++counted;
    if (depth > 4) return;
    ++depth;
    next(m);
    --depth;
  }
  // The method is bound to this hook object, so the hook must outlive every procedure slot that
  // holds it.
  TWndMethod Method() { return TWndMethod::Of<ChainedHook, &ChainedHook::Handle>(this); }
};

// The hook outlives the form.
class TrapChainTest : public UnicodeWindowTest {
 protected:
  // As a fixture member the hook is destroyed only after TearDown has deleted the form.
  ChainedHook hook_;
};

}  // namespace

TEST_F(TrapChainTest, AHookInFrontOfTheTrapKeepsItsPlaceWhenTheWindowIsMadeAgain) {
  edit_->SetWideText(kSample);
  edit_->HandleNeeded();
  // The hook goes in front once the window exists, taking the current procedure as the one it
  // passes to.
  hook_.next = edit_->WindowProc();
  edit_->SetWindowProc(hook_.Method());
  edit_->RecreateWnd();
  HWND window = edit_->Handle();
  // After RecreateWnd the hook is still the control's WindowProc.
  EXPECT_TRUE(edit_->WindowProc() == hook_.Method());
  EXPECT_EQ(SendGetText(window), kSample);
  SendMessageW(window, ChainedHook::kCounted, 0, 0);
  EXPECT_EQ(hook_.counted, 1);
  std::vector<char> keys;
  edit_->OnKeyPress = [&](TObject*, char& key) { keys.push_back(key); };
  // With the hook in front, a wide character still passes the key handling as the placeholder and
  // reaches the edit as the real character.
  edit_->SetWideText(L"");
  SendMessageW(window, WM_CHAR, 0x4E00, 1);
  EXPECT_EQ(keys, (std::vector<char>{'\xFF'}));
  EXPECT_EQ(edit_->WideText(), L"\u4E00");
  // The form frees the edit without the hook.
  edit_->SetWindowProc(edit_->OwnWndProc());
}

TEST_F(TrapChainTest, AHookThatPassesTheTrapByGetsTheTrapInFrontOfIt) {
  auto* edit = new TWideEdit(form_);
  // The hook passes straight to the control's own procedure, past the trap, and is installed
  // before any window exists.
  hook_.next = edit->OwnWndProc();
  edit->SetWindowProc(hook_.Method());
  edit->SetParent(form_);
  HWND window = edit->Handle();
  // Making the window puts the trap in front of the hook, so WindowProc is no longer the hook, yet
  // the counted message still reaches the hook exactly once.
  EXPECT_FALSE(edit->WindowProc() == hook_.Method());
  SendMessageW(window, ChainedHook::kCounted, 0, 0);
  EXPECT_EQ(hook_.counted, 1);
  std::vector<char> keys;
  edit->OnKeyPress = [&](TObject*, char& key) { keys.push_back(key); };
  SendMessageW(window, WM_CHAR, 0x4E00, 1);
  EXPECT_EQ(keys, (std::vector<char>{'\xFF'}));
  EXPECT_EQ(edit->WideText(), L"\u4E00");
}
