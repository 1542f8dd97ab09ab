// The line-list properties of form streams: "Strings" read and written,
// "WideStrings", "WideStringsW" and "WideStrings_UTF7" read.
#include <gtest/gtest.h>

#include <vector>

#include "WcFilers.h"
#include "WcListFilers.h"
#include "classlib/base/filer.h"
#include "classlib/base/formtext.h"
#include "classlib/base/streams.h"
#include "wide_controls.h"

using namespace classlib;

namespace {

// The smallest line list the filers work with.
class TTestLines : public TPersistent {
  DECLARE_CLASS(TTestLines, TPersistent)
 public:
  std::vector<std::wstring> lines;
  int batches = 0;
  int LineCount() const { return static_cast<int>(lines.size()); }
  std::wstring LineAt(int i) const { return lines.at(i); }
  void RemoveAllLines() { lines.clear(); }
  int AppendLine(const std::wstring& s) {
    lines.push_back(s);
    return LineCount() - 1;
  }
  void PutJoinedText(const std::wstring& text) {
    lines.clear();
    size_t start = 0;
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
      lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
  }
  void BeginBatch() { ++batches; }
  void EndBatch() {}
  bool SameLines(const TTestLines* other) const { return lines == other->lines; }

 protected:
  void DefineProperties(TFiler* filer) override {
    DeclareStringsProp(filer, this);
    DeclareWideStringsProps(filer, this);
  }
};

class TLinesHolder : public TComponent {
  DECLARE_CLASS(TLinesHolder, TComponent)
 public:
  explicit TLinesHolder(TComponent* owner) : TComponent(owner) {}
  TTestLines* Lines() const { return &lines_; }
  void SetLines(TTestLines*) {}
  static void Publish(TPublisher<TLinesHolder>& p) { p.Object("Lines", &TLinesHolder::Lines, &TLinesHolder::SetLines); }

 private:
  mutable TTestLines lines_;
};

using Lines = std::vector<std::wstring>;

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
    root.Lines()->lines = c.before;
    widetest::ReadFormText(std::string("object Holder: TLinesHolder\n  ") + c.property + "\nend\n", &root);
    EXPECT_EQ(root.Lines()->lines, c.after);
  }
}

TEST(ListFilers, Utf7AndUtf8FormsReplaceTheLinesWhenTheSwitchAllows) {
  UtfPropertyReading = true;
  for (const char* property : {"Lines.WideStringsW = (#208#150)", "Lines.WideStrings_UTF7 = ('+BBY-')"}) {
    SCOPED_TRACE(property);
    TLinesHolder root(nullptr);
    root.Lines()->lines = {L"old"};
    widetest::ReadFormText(std::string("object Holder: TLinesHolder\n  ") + property + "\nend\n", &root);
    EXPECT_EQ(root.Lines()->lines, Lines{L"\u0416"});
  }
  UtfPropertyReading = false;
}

TEST(ListFilers, OnlyAListWithLinesWritesStrings) {
  TLinesHolder root(nullptr);
  EXPECT_EQ(widetest::WriteFormText(&root).find("Strings"), std::string::npos) << widetest::WriteFormText(&root);
  root.Lines()->lines = {L"a", L"\u0416"};
  std::string text = widetest::WriteFormText(&root);
  EXPECT_NE(text.find("Lines.Strings = ("), std::string::npos) << text;
  EXPECT_NE(text.find("'a'"), std::string::npos) << text;
  EXPECT_NE(text.find("#1046"), std::string::npos) << text;
  EXPECT_EQ(text.find("WideStrings"), std::string::npos) << text;
}
