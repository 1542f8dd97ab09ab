// Wide properties in form streams: the UTF-8 and UTF-7 forms beside each
// wide-string property and the wide-character forms.
#include <gtest/gtest.h>

#include "FileDialogs.h"
#include "WcDialogs.h"
#include "WcErrors.h"
#include "WcFilers.h"
#include "classlib/base/filer.h"
#include "classlib/base/formtext.h"
#include "classlib/base/streams.h"
#include "wide_controls.h"

using namespace classlib;

namespace {

// A component with a wide-character property that has a default.
class TMarkHolder : public TComponent {
  DECLARE_CLASS(TMarkHolder, TComponent)
 public:
  explicit TMarkHolder(TComponent* owner) : TComponent(owner) {}
  // Mark starts as the null character, matching the published default of 0. That is why a fresh
  // holder writes no MarkW (see WideCharacterIsWrittenOnlyWhenNotTheDefault).
  wchar_t Mark = L'\0';
  void DefineProperties(TFiler* filer) override {
    TComponent::DefineProperties(filer);
    // The base call runs first so TComponent keeps its own defined properties. DeclareWideProps
    // then covers the wide forms of the published Mark, which the tests below read as MarkW and
    // Mark_UTF7.
    DeclareWideProps(filer, this);
  }
  // Default(0) is the value the writer compares against: a Mark equal to it is left out of the
  // stream.
  static void Publish(TPublisher<TMarkHolder>& p) { p.WChar("Mark", &TMarkHolder::Mark).Default(0); }
};

// A kindred class, as an inherited form's component may be.
class TMarkHolderKin : public TMarkHolder {
  // This kindred class is used only as the writer's Ancestor in the last test, so it needs no
  // registration.
  DECLARE_CLASS(TMarkHolderKin, TMarkHolder)
 public:
  explicit TMarkHolderKin(TComponent* owner) : TMarkHolder(owner) {}
};

class FilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    widetest::EnsureUnicodeLayer();
    // Registration lets form text that names TMarkHolder be read back. It runs before every test,
    // so each one can rely on it.
    RegisterClasses({&TMarkHolder::ClassInfo()});
  }
  // Resetting the switch after every test stops one that turns it on from changing how later tests
  // read.
  void TearDown() override { UtfPropertyReading = false; }
};

}  // namespace

// With the switch off, the 8-bit Text or Caption value stays. With it on, the UTF-8 (…W) or UTF-7
// (…_UTF7) value read after it replaces it.
TEST_F(FilerTest, Utf8AndUtf7FormsApplyOnlyWhenTheSwitchAllows) {
  struct Case {
    const char* object;  // an edit's Text or a button's Caption, then its other form
    bool reading;
    std::wstring text;
  } cases[] = {
      {"Edit1: TWideEdit\n    Text = 'abc'\n    TextW = #208#150#209#131#208#186", false, L"abc"},
      {"Edit1: TWideEdit\n    Text = 'abc'\n    TextW = #208#150#209#131#208#186", true, L"\u0416\u0443\u043A"},
      {"Edit1: TWideEdit\n    Text = 'abc'\n    Text_UTF7 = '+BBYEQwQ6-'", false, L"abc"},
      {"Edit1: TWideEdit\n    Text = 'abc'\n    Text_UTF7 = '+BBYEQwQ6-'", true, L"\u0416\u0443\u043A"},
      {"Edit1: TWideButton\n    Caption = 'OK'\n    CaptionW = #208#150", false, L"OK"},
      {"Edit1: TWideButton\n    Caption = 'OK'\n    CaptionW = #208#150", true, L"\u0416"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object) + (c.reading ? " on" : " off"));
    UtfPropertyReading = c.reading;
    // A fresh root per case means no Edit1 from an earlier case can be found instead.
    widetest::TWideHolder root(nullptr);
    widetest::ReadFormText(std::string("object Holder: TWideHolder\n  object ") + c.object + "\n  end\nend\n", &root);
    auto* control = dynamic_cast<TControl*>(root.FindComponent("Edit1"));
    ASSERT_NE(control, nullptr);
    // FetchControlWideText gives the same answer for the edit's Text and the button's Caption, so
    // one check serves both classes.
    EXPECT_EQ(FetchControlWideText(control), c.text);
  }
}

TEST_F(FilerTest, OpenDialogsReadAndWriteTheirWideTexts) {
  UtfPropertyReading = true;
  widetest::TWideHolder root(nullptr);
  // FilterW mixes character codes with a quoted '|*.m4a' part. The expected filter shows both
  // pieces joined into one wide string.
  widetest::ReadFormText("object Holder: TWideHolder\n  object Open1: TWcOpenDialog\n    Filter = 'Audio|*.m4a'\n"
                         "    FilterW = #208#150#209#131#208#186'|*.m4a'\n    Title_UTF7 = '+BBYEQwQ6-'\n  end\nend\n",
                         &root);
  auto* dialog = dynamic_cast<TWcOpenDialog*>(root.FindComponent("Open1"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->WideFilter(), L"\u0416\u0443\u043A|*.m4a");
  EXPECT_EQ(dialog->WideTitle(), L"\u0416\u0443\u043A");

  // Written out and read back, the wide texts come back whole.
  dialog->SetInitialDir(std::wstring(L"C:\\\u65E5\u672C"));
  // InitialDir was set only in code, after loading, so this round trip shows that a wide value set
  // at run time is written too, not just one that was read.
  const std::string text = widetest::WriteFormText(&root);
  widetest::TWideHolder again(nullptr);
  widetest::ReadFormText(text, &again);
  auto* copy = dynamic_cast<TWcOpenDialog*>(again.FindComponent("Open1"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->WideInitialDir(), L"C:\\\u65E5\u672C");
  EXPECT_EQ(copy->WideTitle(), L"\u0416\u0443\u043A");
}

TEST_F(FilerTest, ItemBasedDialogsTravelInFormStreams) {
  widetest::TWideHolder root(nullptr);
  // The root owns both dialogs, so they go when the root goes at the end of the test.
  auto* save = new TFileSaveDialog(&root);
  save->SetName("Save1");
  save->Title = L"\u0416\u0443\u043A";
  save->ClientGuid = L"{12345678-1234-1234-1234-123456789ABC}";
  save->DefaultFolder = L"C:\\\u65E5\u672C";
  save->FileTypeIndex = 2;
  save->Options = FileDialogOption(fdoAllowMultiSelect) | FileDialogOption(fdoFileMustExist);
  // Each Add returns the new item, which is filled in place. The round trip must keep exactly one
  // file type and one favourite link.
  TFileTypeItem* type = save->FileTypes()->Add();
  type->DisplayName = L"\u0410udio";
  type->FileMask = L"*.m4a";
  save->FavoriteLinks()->Add()->Location = L"C:\\Music";
  new TFileOpenDialog(&root);
  // The open dialog is the root's second component, so Components(1) reaches it to give it a name.
  root.Components(1)->SetName("Open1");

  const std::string text = widetest::WriteFormText(&root);
  // The option set is written as a bracketed list of names in this order. The << text prints the
  // whole form when the check fails.
  EXPECT_NE(text.find("Options = [fdoAllowMultiSelect, fdoFileMustExist]"), std::string::npos) << text;
  widetest::TWideHolder again(nullptr);
  widetest::ReadFormText(text, &again);
  auto* copy = dynamic_cast<TFileSaveDialog*>(again.FindComponent("Save1"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Title, save->Title);
  EXPECT_EQ(copy->ClientGuid, save->ClientGuid);
  EXPECT_EQ(copy->DefaultFolder, save->DefaultFolder);
  EXPECT_EQ(copy->FileTypeIndex, 2u);
  EXPECT_EQ(copy->Options, save->Options);
  ASSERT_EQ(copy->FileTypes()->Count(), 1);
  EXPECT_EQ(copy->FileTypes()->Item(0)->DisplayName, L"\u0410udio");
  EXPECT_EQ(copy->FileTypes()->Item(0)->FileMask, L"*.m4a");
  ASSERT_EQ(copy->FavoriteLinks()->Count(), 1);
  EXPECT_EQ(copy->FavoriteLinks()->Item(0)->Location, L"C:\\Music");
  auto* open = dynamic_cast<TFileOpenDialog*>(again.FindComponent("Open1"));
  ASSERT_NE(open, nullptr);
  // The open dialog's FileTypeIndex was never set, so 1 is the value it is created with and read
  // back with.
  EXPECT_EQ(open->FileTypeIndex, 1u);

  // Their events are published for the form's handlers; only saving asks
  // about overwriting.
  for (const char* event : {"OnExecute", "OnFileOkClick", "OnFolderChange", "OnFolderChanging", "OnSelectionChange",
                            "OnShareViolation", "OnTypeChange"}) {
    // Each event is checked on both the fresh open dialog and the read-back save dialog, so both
    // classes publish the common events.
    EXPECT_TRUE(PropIsType(open, event, tkMethod)) << event;
    EXPECT_TRUE(PropIsType(copy, event, tkMethod)) << event;
  }
  // OnOverwrite is a method property of the save dialog only. For the open dialog it is not
  // published at all.
  EXPECT_TRUE(PropIsType(copy, "OnOverwrite", tkMethod));
  EXPECT_FALSE(IsPublishedProp(open, "OnOverwrite"));
}

TEST_F(FilerTest, IllFormedUtf7IsAnError) {
  widetest::TWideHolder root(nullptr);
  // '+!' is not well-formed UTF-7, so reading the form raises an Exception instead of storing a
  // partial text.
  EXPECT_THROW(widetest::ReadFormText("object Holder: TWideHolder\n  object Edit1: TWideEdit\n    Text_UTF7 = '+!'\n  end\nend\n",
                        &root),
               Exception);
}

TEST_F(FilerTest, WideCharacterForms) {
  struct Case {
    const char* line;
    wchar_t mark;
  } cases[] = {
      {"MarkW = ''", L'\0'},
      {"MarkW = 'x'", L'x'},
      {"MarkW = #1046", L'\u0416'},
      {"Mark_UTF7 = '+BBY-'", L'\u0416'},
      {"Mark_UTF7 = ''", L'\0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TMarkHolder root(nullptr);
    // Mark is set to '?' first. A case that expects '\0' then shows that the reader really stored
    // the empty value rather than leaving Mark alone.
    root.Mark = L'?';
    widetest::ReadFormText(std::string("object Marks: TMarkHolder\n  ") + c.line + "\nend\n", &root);
    EXPECT_EQ(root.Mark, c.mark);
  }
  // More than one character in quotes, or a bare number instead of a character, must fail with
  // EReadError. Its text must contain "Invalid property value".
  for (const char* bad : {"MarkW = 'ab'", "MarkW = 5"}) {
    SCOPED_TRACE(bad);
    TMarkHolder root(nullptr);
    try {
      widetest::ReadFormText(std::string("object Marks: TMarkHolder\n  ") + bad + "\nend\n", &root);
      FAIL() << "no error";
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find("Invalid property value"), std::string::npos) << e.what();
    }
  }
}

TEST_F(FilerTest, WideCharacterIsWrittenOnlyWhenNotTheDefault) {
  TMarkHolder root(nullptr);
  // At the default '\0' the writer leaves the property out, so no MarkW appears.
  EXPECT_EQ(widetest::WriteFormText(&root).find("MarkW"), std::string::npos);
  root.Mark = L'\u0416';
  // A non-default wide character is written as its character code, here #1046.
  EXPECT_NE(widetest::WriteFormText(&root).find("MarkW = #1046"), std::string::npos) << widetest::WriteFormText(&root);
}

TEST_F(FilerTest, WideCharacterClearedAgainstAnInheritedFormIsWritten) {
  // The ancestor form gives the mark 'x'; this form cleared it to the
  // declared default. Only where the ancestor's form is really this one's
  // ancestor must the cleared mark be written, or loading brings 'x' back.
  for (bool inherited : {true, false}) {
    SCOPED_TRACE(inherited);
    TMarkHolder instance(nullptr);
    TMarkHolderKin ancestor(nullptr);
    ancestor.Mark = L'x';
    widetest::TWideHolder root(nullptr), rootAncestor(nullptr);
    TMemoryStream stream;
    // DefineProperties is called straight on a bare writer, so the stream holds only what the
    // wide-property code writes and no component header.
    TWriter writer(&stream);
    writer.Root = &root;
    writer.Ancestor = &ancestor;
    // With RootAncestor set, the ancestor's 'x' is what '\0' is compared against, so MarkW is
    // written. Without it, only the declared default counts, and '\0' equals that default.
    writer.RootAncestor = inherited ? &rootAncestor : nullptr;
    instance.DefineProperties(&writer);
    const std::string bytes(stream.Bytes().begin(), stream.Bytes().end());
    // The raw written bytes are searched for the property name. It must appear exactly when the
    // ancestor counts.
    EXPECT_EQ(bytes.find("MarkW") != std::string::npos, inherited);
  }
}
