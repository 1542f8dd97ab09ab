// The line-list properties of form streams: "Strings" read and written,
// "WideStrings", "WideStringsW" and "WideStrings_UTF7" read.
#include <gtest/gtest.h>

#include <vector>

#include "WcFilers.h"
#include "WcWideStrings.h"
#include "classlib/base/filer.h"
#include "classlib/base/formtext.h"
#include "classlib/base/streams.h"
#include "wide_controls.h"

using namespace classlib;

namespace {

class TLinesHolder : public TComponent {
  DECLARE_CLASS(TLinesHolder, TComponent)
 public:
  explicit TLinesHolder(TComponent* owner) : TComponent(owner) {}
  // The getter is const but returns the mutable member, so the reader can fill the list in place
  // through the published property.
  TWcStringList* Lines() const { return &lines_; }
  // SetLines copies the source's lines into the member; the holder keeps its own list and does not
  // take the passed one.
  void SetLines(TWcStringList* lines) { lines_.CopyFromSource(lines); }
  static void Publish(TPublisher<TLinesHolder>& p) { p.Object("Lines", &TLinesHolder::Lines, &TLinesHolder::SetLines); }

 private:
  // The list is mutable so that the const getter above can hand out a non-const pointer.
  mutable TWcStringList lines_;
};

using Lines = std::vector<std::wstring>;

Lines LinesOf(const TWideStrings* list) {
  Lines lines;
  // The lines are copied into a vector so a whole list compares in one EXPECT_EQ.
  for (int i = 0; i < list->LineCount(); ++i) lines.push_back(list->LineAt(i));
  return lines;
}

void SetLines(TWideStrings* list, const Lines& lines) {
  // The list is emptied first, so an empty vector leaves it empty and earlier lines never survive.
  list->RemoveAllLines();
  for (const std::wstring& line : lines) list->AppendLine(line);
}

}  // namespace

TEST(ListFilers, ReadingFillsOrKeepsTheLines) {
  RegisterClasses({&TLinesHolder::ClassInfo()});
  struct Case {
    Lines before;
    const char* property;
    Lines after;
  } cases[] = {
      {{}, "Lines.Strings = ('a'\n #1046)", {L"a", L"\u0416"}},
      {{L"old"}, "Lines.Strings = 'one'#13#10'two'", {L"one", L"two"}},
      {{L"old"}, "Lines.WideStrings = ('x'\n #26085#26412)", {L"x", L"\u65E5\u672C"}},
      {{}, "Lines.WideStringsW = (#208#150\n 'b')", {L"\u0416", L"b"}},
      {{L"kept"}, "Lines.WideStringsW = (#208#150\n 'b')", {L"kept"}},
      {{L"kept"}, "Lines.WideStrings_UTF7 = ('+BBY-')", {L"kept"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    TLinesHolder root(nullptr);
    SetLines(root.Lines(), c.before);
    widetest::ReadFormText(std::string("object Holder: TLinesHolder\n  ") + c.property + "\nend\n", &root);
    EXPECT_EQ(LinesOf(root.Lines()), c.after);
  }
}

TEST(ListFilers, Utf7AndUtf8FormsReplaceTheLinesWhenTheSwitchAllows) {
  // Only with the switch on do these two forms replace the existing lines.
  UtfPropertyReading = true;
  for (const char* property : {"Lines.WideStringsW = (#208#150)", "Lines.WideStrings_UTF7 = ('+BBY-')"}) {
    SCOPED_TRACE(property);
    TLinesHolder root(nullptr);
    SetLines(root.Lines(), {L"old"});
    widetest::ReadFormText(std::string("object Holder: TLinesHolder\n  ") + property + "\nend\n", &root);
    EXPECT_EQ(LinesOf(root.Lines()), Lines{L"\u0416"});
  }
  // The switch goes back off so later tests read as before.
  UtfPropertyReading = false;
}

TEST(ListFilers, OnlyAListWithLinesWritesStrings) {
  TLinesHolder root(nullptr);
  // An empty list writes no Strings at all; the << prints the form when the check fails.
  EXPECT_EQ(widetest::WriteFormText(&root).find("Strings"), std::string::npos) << widetest::WriteFormText(&root);
  SetLines(root.Lines(), {L"a", L"\u0416"});
  std::string text = widetest::WriteFormText(&root);
  EXPECT_NE(text.find("Lines.Strings = ("), std::string::npos) << text;
  EXPECT_NE(text.find("'a'"), std::string::npos) << text;
  // A non-ASCII line is written as its character code inside the Strings list. No WideStrings
  // property is written.
  EXPECT_NE(text.find("#1046"), std::string::npos) << text;
  EXPECT_EQ(text.find("WideStrings"), std::string::npos) << text;
}
