// The standard Unicode controls: wide text through their properties and
// windows, memo lines, label drawing, password character and hot keys.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "WcComboBox.h"
#include "WcStdCtrls.h"
#include "WcSystem.h"
#include "classlib/base/exceptions.h"
#include "classlib/base/sysutils.h"
#include "classlib/gui/messages.h"
#include "gui_fixture.h"
#include "wide_controls.h"

using namespace classlib;

namespace {

// Cyrillic, CJK and a character beyond the basic plane (a surrogate pair).
const std::wstring kSample = L"\u0416\u0443\u043A \u65E5\u672C \U0001F600";

std::wstring WindowText(HWND window) {
  wchar_t buffer[128] = {};
  LRESULT n = SendMessageW(window, WM_GETTEXT, 128, reinterpret_cast<LPARAM>(buffer));
  return std::wstring(buffer, n);
}

class StdControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    widetest::EnsureUnicodeLayer();
    form_ = guitest::MakeShownForm();
  }
  void TearDown() override { delete form_; }

 public:
  template <class C>
  C* Make() {
    auto* control = new C(form_);
    control->SetParent(form_);
    return control;
  }

 protected:
  TForm* form_ = nullptr;
};

struct WideTextCase {
  const char* name;
  std::function<TControl*(StdControlsTest&)> make;
};

}  // namespace

TEST_F(StdControlsTest, WideTextThroughPropertyWindowAndRecreation) {
  const WideTextCase cases[] = {
      {"edit", [](StdControlsTest& t) { return t.Make<TWcEdit>(); }},
      {"memo", [](StdControlsTest& t) { return t.Make<TWcMemo>(); }},
      {"button", [](StdControlsTest& t) { return t.Make<TWcButton>(); }},
      {"check box", [](StdControlsTest& t) { return t.Make<TWcCheckBox>(); }},
      {"combo box", [](StdControlsTest& t) { return t.Make<TWcComboBox>(); }},
      {"label", [](StdControlsTest& t) { return t.Make<TWcLabel>(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TControl* control = c.make(*this);
    PutControlWideText(control, kSample);
    EXPECT_EQ(FetchControlWideText(control), kSample);
    auto* windowed = dynamic_cast<TWinControl*>(control);
    if (!windowed) continue;
    HWND window = windowed->Handle();
    EXPECT_TRUE(IsWindowUnicode(window));
    EXPECT_EQ(WindowText(window), kSample);
    windowed->RecreateWnd();
    EXPECT_TRUE(IsWindowUnicode(windowed->Handle()));
    EXPECT_EQ(WindowText(windowed->Handle()), kSample);
    EXPECT_EQ(FetchControlWideText(control), kSample);
    // Written from outside through the window.
    SendMessageW(windowed->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"\u0410\u0411"));
    EXPECT_EQ(FetchControlWideText(control), L"\u0410\u0411");
  }
}

TEST_F(StdControlsTest, MemoLinesAreWideAndAppendAfterTheLastLine) {
  auto* memo = Make<TWcMemo>();
  TWcStrings* lines = memo->WideLines();
  EXPECT_EQ(lines->LineCount(), 0);
  lines->AppendLine(kSample);
  lines->AppendLine(L"\u65E5\u672C");
  lines->AppendLine(L"");
  lines->AppendLine(L"last");
  ASSERT_EQ(lines->LineCount(), 4);
  EXPECT_EQ(lines->LineAt(0), kSample);
  EXPECT_EQ(lines->LineAt(1), L"\u65E5\u672C");
  EXPECT_EQ(lines->LineAt(2), L"");
  EXPECT_EQ(memo->WideText(), kSample + L"\r\n\u65E5\u672C\r\n\r\nlast\r\n");
  lines->ReplaceLine(1, L"\u0416");
  lines->InsertLineAt(0, L"first");
  EXPECT_EQ(lines->LineAt(0), L"first");
  EXPECT_EQ(lines->LineAt(2), L"\u0416");
  lines->RemoveLine(0);
  EXPECT_EQ(lines->LineAt(0), kSample);

  // A text without a final line break takes the next line after a break.
  lines->PutJoinedText(L"a\nb");
  EXPECT_EQ(memo->WideText(), L"a\r\nb");
  lines->AppendLine(L"c");
  EXPECT_EQ(memo->WideText(), L"a\r\nb\r\nc");
  EXPECT_EQ(lines->LineCount(), 3);
}

TEST_F(StdControlsTest, MemoLinesWrittenBeforeTheWindowStayWide) {
  auto* memo = new TWcMemo(form_);
  memo->WideLines()->AppendLine(kSample);
  memo->WideLines()->AppendLine(L"x");
  memo->WideLines()->InsertLineAt(1, L"\u65E5");
  EXPECT_EQ(memo->WideLines()->LineCount(), 3);
  EXPECT_EQ(memo->WideLines()->LineAt(0), kSample);
  memo->SetParent(form_);
  EXPECT_EQ(WindowText(memo->Handle()), kSample + L"\r\n\u65E5\r\nx\r\n");
  EXPECT_EQ(memo->WideLines()->LineAt(1), L"\u65E5");
}

// A log of many lines: each appended line lands after the last one, with
// its index, whether the memo has its window (its text then past 64 K) or
// holds its text until it gets one.
TEST_F(StdControlsTest, MemoAppendsALongLogInOrder) {
  auto line = [](int i) { return kSample + L" " + std::to_wstring(i); };
  for (const auto& [windowed, count] : {std::pair{true, 5000}, std::pair{false, 1000}}) {
    SCOPED_TRACE(windowed ? "with its window" : "before its window");
    std::wstring expected;
    for (int i = 0; i < count; ++i) expected += line(i) + L"\r\n";
    auto* memo = new TWcMemo(form_);
    memo->SetWidth(600);
    memo->SetVisible(false);  // as the log is behind its tab
    if (windowed) memo->SetParent(form_);
    ASSERT_EQ(memo->HandleAllocated(), windowed);
    TWcStrings* lines = memo->WideLines();
    for (int i = 0; i < count; ++i) ASSERT_EQ(lines->AppendLine(line(i)), i);
    EXPECT_EQ(lines->LineCount(), count);
    EXPECT_EQ(memo->WideText(), expected);
    if (!windowed) memo->SetParent(form_);
    EXPECT_EQ(SendMessageW(memo->Handle(), EM_GETLINECOUNT, 0, 0), count + 1);  // and the empty last row
    for (int i : {0, 1, count / 2, count - 1}) EXPECT_EQ(lines->LineAt(i), line(i));
  }
}

// Counts the replaces of a memo window's selection (each one rewrites the
// window's text after the caret).
LRESULT replaces = 0;
WNDPROC memoProc = nullptr;
LRESULT CALLBACK CountReplaces(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == EM_REPLACESEL) ++replaces;
  return CallWindowProcW(memoProc, window, msg, wParam, lParam);
}

// Lines appended together give the text they give one by one (empty ones
// too, after a last line with or without its break); a window gets them
// in one replace.
TEST_F(StdControlsTest, MemoAppendsLinesAtOnceAsOneByOne) {
  const std::vector<std::wstring> added = {L"x", L"", kSample, L"", L"y"};
  for (const bool windowed : {true, false}) {
    for (const wchar_t* start : {L"", L"a\r\nb", L"a\r\nb\r\n"}) {
      if (!windowed && *start) continue;  // a text is put through the window
      SCOPED_TRACE(testing::Message() << (windowed ? "with its window, " : "before its window, ")
                                      << WideToString(start).size() << " characters before");
      auto* oneByOne = new TWcMemo(form_);
      auto* atOnce = new TWcMemo(form_);
      for (TWcMemo* memo : {oneByOne, atOnce}) {
        if (!windowed) continue;
        memo->SetParent(form_);
        memo->WideLines()->PutJoinedText(start);
      }
      for (const std::wstring& line : added) oneByOne->WideLines()->AppendLine(line);
      if (windowed) {
        replaces = 0;
        memoProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(atOnce->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountReplaces)));
      }
      atOnce->AppendLines(added);
      if (windowed) {
        SetWindowLongPtrW(atOnce->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(memoProc));
        EXPECT_EQ(replaces, 1);
      }
      EXPECT_EQ(atOnce->WideText(), oneByOne->WideText());
      EXPECT_EQ(atOnce->WideLines()->LineCount(), oneByOne->WideLines()->LineCount());
      atOnce->AppendLines({});
      EXPECT_EQ(atOnce->WideText(), oneByOne->WideText());
    }
  }
}

TEST_F(StdControlsTest, MemoRefusesLinesPastTheEndAndOverlongLines) {
  auto* memo = Make<TWcMemo>();
  TWcStrings* lines = memo->WideLines();
  lines->AppendLine(L"one");
  EXPECT_THROW(lines->InsertLineAt(5, L"lost"), EStringListError);
  EXPECT_THROW(lines->InsertLineAt(-1, L"lost"), EStringListError);
  EXPECT_THROW(lines->LineAt(1), EStringListError);
  EXPECT_EQ(memo->WideText(), L"one\r\n");

  memo->SetWordWrap(false);
  SendMessageW(memo->Handle(), EM_SETLIMITTEXT, 100000, 0);
  lines->PutJoinedText(std::wstring(70000, L'\u0416'));
  ASSERT_EQ(SendMessageW(memo->Handle(), WM_GETTEXTLENGTH, 0, 0), 70000);
  EXPECT_THROW(lines->LineAt(0), EOutOfResources);
}

TEST_F(StdControlsTest, LabelMeasuresItsWideCaption) {
  auto* label = Make<TWcLabel>();
  label->SetAutoSize(true);
  const std::wstring caption = L"\u0416\u0416\u0416\u0416\u0416\u0416";
  label->SetWideText(caption);
  // The 8-bit form ("??????" where the code page has no Cyrillic) would
  // give another width: the label measures what it draws.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, label->Font()->Handle());
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &r, DT_CALCRECT | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(label->Width(), r.right);
  EXPECT_EQ(label->Height(), r.bottom);
}

TEST_F(StdControlsTest, LabelDrawsInItsReadingOrder) {
  // Read right to left, "abc" then a Hebrew word shows the Hebrew word
  // first: the same picture as the word then "abc" read left to right.
  const bool middleEast = SysLocale.MiddleEast;
  SysLocale.MiddleEast = true;
  auto make = [&](int top, const std::wstring& caption, TBiDiMode mode) {
    auto* label = Make<TWcLabel>();
    label->SetAutoSize(true);
    label->SetBiDiMode(mode);
    label->SetTop(top);
    label->SetWideText(caption);
    return label;
  };
  const std::wstring word = L"\u05D0\u05D1\u05D2";
  TWcLabel* rightToLeft = make(10, L"abc " + word, bdRightToLeft);
  TWcLabel* mirror = make(40, word + L" abc", bdLeftToRight);
  TWcLabel* leftToRight = make(70, L"abc " + word, bdLeftToRight);
  RedrawWindow(form_->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  SysLocale.MiddleEast = middleEast;
  ASSERT_EQ(rightToLeft->Width(), mirror->Width());
  // Pixels of a label's place on the form, row by row.
  auto picture = [&](TControl* label) {
    std::vector<COLORREF> pixels;
    HDC dc = GetDC(form_->Handle());
    for (int y = 0; y < label->Height(); ++y)
      for (int x = 0; x < label->Width(); ++x) pixels.push_back(GetPixel(dc, label->Left() + x, label->Top() + y));
    ReleaseDC(form_->Handle(), dc);
    return pixels;
  };
  const auto shown = picture(rightToLeft);
  EXPECT_EQ(shown, picture(mirror));
  EXPECT_NE(shown, picture(leftToRight));
}

TEST_F(StdControlsTest, PasswordCharacterIsWideInTheWindow) {
  auto* edit = Make<TWcEdit>();
  edit->SetWidePasswordChar(L'\u25CF');
  EXPECT_EQ(edit->PasswordChar(), '*');
  EXPECT_EQ(SendMessageW(edit->Handle(), EM_GETPASSWORDCHAR, 0, 0), 0x25CF);
  edit->RecreateWnd();
  EXPECT_EQ(SendMessageW(edit->Handle(), EM_GETPASSWORDCHAR, 0, 0), 0x25CF);
  // Set directly on the class library's side, the 8-bit character wins.
  edit->SetPasswordChar('#');
  EXPECT_EQ(edit->WidePasswordChar(), L'#');
}

TEST_F(StdControlsTest, WideHotKeysClickTheButtonAndToggleTheCheckBox) {
  auto* button = Make<TWcButton>();
  button->SetWideText(L"&\u0416\u0443\u043A");
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  auto* box = Make<TWcCheckBox>();
  box->SetWideText(L"\u65E5&\u0411\u0443\u043A");
  box->SetTop(40);

  EXPECT_EQ(form_->Perform(CM_DIALOGCHAR, L'\u0436', 0), 1);  // lower-case Zhe
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(form_->Perform(CM_DIALOGCHAR, L'\u0411', 0), 1);
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(form_->Perform(CM_DIALOGCHAR, L'\u65E5', 0), 0);  // not the hot key
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(WindowText(button->Handle()), L"&\u0416\u0443\u043A");
}
