// The translation component: the one-per-form rule, the language
// properties and what the loaded hook makes of stored lists.
#include <gtest/gtest.h>

#include <functional>

#include "classlib/gui/stdctrls.h"
#include "lang_form.h"
#include "localization/ResourceStrings.h"
#include "localization/TextRoutines.h"

using namespace classlib;

namespace {

// Holds only the translation component. Delimiter 1 selects the '\x01' column separator, as
// TabColumnsOfOldFormsBecomeTheDelimiter shows.
const char* kBareForm =
    "object LangTestForm: TLangTestForm\n"
    "  Caption = 'Player'\n"
    "  object trLang1: TtrLang\n"
    "    LangDelim = 1\n"
    "  end\n"
    "end\n";

// ELanguageError is caught first so that the more specific language error is told apart from the
// plain Exception the rule must raise.
TEST(TranslationComponent, OnlyOnePerForm) {
  auto form = LoadForm(kBareForm);
  try {
    // The constructor must throw, so the object is never kept.
    new TtrLang(form.get());
    FAIL() << "a second translation component was accepted";
  } catch (const ELanguageError&) {
    FAIL() << "raised the language error instead of the plain exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Only one TtrCustomLang component per Form/DataModule allowed!");
  }
  // The first one stays the form's only one and keeps working.
  int count = 0;
  // Each component's bool test adds 0 or 1, counting the translation components on the form.
  for (TComponent* c : form->ComponentList()) count += c->Is<TtrCustomLang>();
  EXPECT_EQ(count, 1);
  // Two languages are needed before language 2 can be set, which shows the first component still
  // accepts settings.
  form->Lang()->PutNumOfLanguages(2);
  form->Lang()->PutActiveLanguage(2);
  EXPECT_EQ(form->Lang()->ActiveLanguage(), 2);
}

// A value below 1 or above the language count is refused at run time. The message states the
// allowed range, e.g. [1..3] for three languages.
TEST(TranslationComponent, ActiveLanguageOutOfRangeRaisesAtRunTime) {
  auto form = LoadForm(kBareForm);
  TtrLang* lang = form->Lang();
  struct Case {
    int languages, value;
    const char* message;
  } cases[] = {{1, 0, "0 - is not a valid property value!\rValue must be within [1..1]!"},
               {1, 2, "2 - is not a valid property value!\rValue must be within [1..1]!"},
               {3, 4, "4 - is not a valid property value!\rValue must be within [1..3]!"}};
  // The language of the built-in resource strings has the same range.
  const struct {
    const char* what;
    // The setter and getter lambdas capture lang by reference, so both properties run against the
    // same component.
    std::function<void(int)> set;
    std::function<int()> get;
  } properties[] = {
      {"active language", [&](int n) { lang->PutActiveLanguage(n); }, [&] { return lang->ActiveLanguage(); }},
      {"resource language", [&](int n) { lang->SetResourceLanguageIndex(n); },
       [&] { return lang->ResourceLanguageIndex(); }},
  };
  // The count is set first, so each case's range applies. Because every set fails, both properties
  // remain at 1.
  for (const Case& c : cases) {
    lang->PutNumOfLanguages(c.languages);
    for (const auto& p : properties) {
      try {
        p.set(c.value);
        ADD_FAILURE() << p.what << " " << c.value << " was accepted";
      } catch (const ELanguageError& e) {
        EXPECT_EQ(e.Message, c.message) << p.what;
      }
      EXPECT_EQ(p.get(), 1) << p.what;
    }
  }
  // With three languages left by the last case, index 3 is in range.
  lang->SetResourceLanguageIndex(3);
  EXPECT_EQ(lang->ResourceLanguageIndex(), 3);
}

// NumOfLanguages is read before ActiveLanguage. The out-of-range 7 is dropped silently while
// loading, and the value stays 1.
TEST(TranslationComponent, ActiveLanguageOutOfRangeIsSilentWhileLoading) {
  auto form = LoadForm(
      "object LangTestForm: TLangTestForm\n"
      "  object trLang1: TtrLang\n"
      "    NumOfLanguages = 2\n"
      "    ActiveLanguage = 7\n"
      "    LangDelim = 1\n"
      "  end\n"
      "end\n");
  EXPECT_EQ(form->Lang()->ActiveLanguage(), 1);
  EXPECT_EQ(form->Lang()->NumOfLanguages(), 2);
}

// A set to the current language applies nothing and fires no OnChangeLanguage. A real change
// applies column 2 and fires the handler once.
TEST(TranslationComponent, SettingTheSameLanguageDoesNothing) {
  auto form = LoadForm(kBareForm);
  TtrLang* lang = form->Lang();
  lang->PutNumOfLanguages(2);
  lang->Captions()->Add(Entry("TLangTestForm", {"Player", "Spieler"}));
  int changes = 0;
  lang->OnChangeLanguage = [&](TObject* sender) {
    EXPECT_EQ(sender, lang);
    ++changes;
  };
  lang->PutActiveLanguage(1);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(form->Caption(), "Player");
  lang->PutActiveLanguage(2);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(form->Caption(), "Spieler");
  // Languages without a stored name are called "Language N" plus their number.
  EXPECT_EQ(lang->Language(), "Language N2");
  lang->PutActiveLanguage(2);
  EXPECT_EQ(changes, 1);
}

// Cutting the count from 3 to 2 shortens each entry to the identifier and two columns. Shorter
// entries stay as they are, and the active language 3 is clamped to 2.
TEST(TranslationComponent, FewerLanguagesTrimEntriesNamesAndTheActiveLanguage) {
  auto form = LoadForm(kBareForm);
  TtrLang* lang = form->Lang();
  lang->PutNumOfLanguages(3);
  EXPECT_EQ(Joined(lang->LangNames()), "Language N1|Language N2|Language N3");
  lang->Captions()->Add(Entry("id", {"a", "b", "c"}));
  lang->Hints()->Add(Entry("short", {"a"}));
  lang->PutActiveLanguage(3);
  lang->PutNumOfLanguages(2);
  EXPECT_EQ(Joined(lang->Captions()), "id~a~b~");
  EXPECT_EQ(Joined(lang->Hints()), "short~a~");
  EXPECT_EQ(Joined(lang->LangNames()), "Language N1|Language N2");
  // The active language stays one of the languages left.
  EXPECT_EQ(lang->ActiveLanguage(), 2);
  EXPECT_EQ(lang->Language(), "Language N2");
  EXPECT_NO_THROW(lang->PutActiveLanguage(1));
  try {
    // Zero languages gives a separate message from the range error.
    lang->PutNumOfLanguages(0);
    ADD_FAILURE() << "no languages were accepted";
  } catch (const ELanguageError& e) {
    EXPECT_EQ(e.Message, "0 - is not a valid property value !\rValue must be more than ZERO !");
  }
}

// PutLangNames sets the count from the list's lines. PutLanguage finds a language by name and
// throws for an unknown one. PutLangDelim rewrites the separator in lines already stored,
// including the dialog captions.
TEST(TranslationComponent, LanguageNamesAndDelimiter) {
  auto form = LoadForm(kBareForm);
  TtrLang* lang = form->Lang();
  TStringList names;
  names.SetText("English\r\nDeutsch\r\n");
  lang->PutLangNames(&names);
  EXPECT_EQ(lang->NumOfLanguages(), 2);
  EXPECT_EQ(lang->Language(), "English");
  lang->PutLanguage("Deutsch");
  EXPECT_EQ(lang->ActiveLanguage(), 2);
  EXPECT_THROW(lang->PutLanguage("Klingon"), ELanguageError);
  lang->Captions()->Add(Entry("lbTitle", {"Title", "Titel"}));
  lang->PutLangDelim('|');
  EXPECT_EQ(lang->Captions()->Strings(0), "lbTitle|Title|Titel|");
  EXPECT_EQ(lang->DlgsCaptions()->Strings(0), "Warning|Warning|");
}

TEST(TranslationComponent, StoredLocalesOfElevenLinesGetTheFourNameLists) {
  std::string block = Block({"stLocales"});
  for (const char* key : {"Currency String", "Thousand Separator", "Decimal Separator", "Date Separator",
                          "Short Date Format", "Long Date Format", "Time Separator", "Time AM String",
                          "Time PM String", "Short Time Format", "Long Time Format"})
    block += Entry(key, {"x"}) + "\r\n";
  auto form = LoadForm(std::string("object LangTestForm: TLangTestForm\n"
                                   "  object trLang1: TtrLang\n"
                                   "    LangDelim = 1\n") +
                       TranslationDataProperty(block) + "  end\nend\n");
  TStrings* locales = form->Lang()->Locales();
  ASSERT_EQ(locales->Count(), 15);
  EXPECT_EQ(FieldOfLine(locales->Strings(11), '\x01', 0), "Short Month Names");
  EXPECT_EQ(FieldOfLine(locales->Strings(14), '\x01', 0), "Long Day Names");
  std::string months;
  // Builds the expected value: the current short month names joined by commas.
  for (const std::string& m : FormatSettings().ShortMonthNames) months += (months.empty() ? "" : ",") + m;
  EXPECT_EQ(FieldOfLine(locales->Strings(11), '\x01', 1), months);
}

// Collects the property names written inside trLang1 until its "end". Lines starting with a quote
// are string-list items, not properties, and are skipped.
TEST(TranslationComponent, StoresOnlyWhatDiffersFromTheDefaults) {
  auto form = LoadForm(kBareForm);
  const std::string text = FormText(form.get());
  const size_t at = text.find("object trLang1: TtrLang");
  ASSERT_NE(at, std::string::npos);
  std::string props;
  TStringList lines;
  lines.SetText(text.substr(at));
  // The loop starts at 1 to skip the "object trLang1" line itself.
  for (int i = 1; i < lines.Count(); ++i) {
    const std::string line = Trim(lines[i]);
    if (line == "end") break;
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos && line[0] != '\'') props += line.substr(0, eq) + ";";
  }
  // Only these properties differ from their defaults and so are written.
  EXPECT_EQ(props, "Version;StringsTypes.Strings;LangDelim;LangNames.Strings;ExcludedProperties.Strings;TranslationData;");
  EXPECT_NE(text.find("Version = '6.0.3.2'"), std::string::npos);
}

// By default there are 15 dialog captions. NeedAllDlgs extends the list to 82, and turning it off
// trims the list back to 15.
TEST(TranslationComponent, NeedAllDlgsAddsAndTrimsTheCommonDialogCaptions) {
  auto form = LoadForm(kBareForm);
  TtrLang* lang = form->Lang();
  ASSERT_EQ(lang->DlgsCaptions()->Count(), 15);
  EXPECT_EQ(Joined(lang->DlgsCaptions()).substr(0, 36), "Warning~Warning~|Error~Error~|Inform");
  EXPECT_EQ(lang->DlgsCaptions()->Strings(13), Entry("Yes To All", {"Yes to &All"}));
  lang->SetNeedAllDlgs(true);
  ASSERT_EQ(lang->DlgsCaptions()->Count(), 82);
  EXPECT_EQ(lang->DlgsCaptions()->Strings(15), Entry("Open", {"&Open"}));
  EXPECT_EQ(lang->DlgsCaptions()->Strings(81), Entry("(None)", {"(None)"}));
  lang->SetNeedAllDlgs(false);
  EXPECT_EQ(lang->DlgsCaptions()->Count(), 15);
}

// StoreEntryText finds the line by identifier without regard to case ("ID" finds "id") and keeps
// the stored spelling. It replaces one column and pads any missing ones with empty columns. For
// example, "id\x01a" with language 3 becomes a, empty, X.
TEST(TranslationComponent, StoreEntryTextReplacesOneLanguage) {
  auto form = LoadForm(kBareForm);
  TtrLang* lang = form->Lang();
  struct Case {
    std::string line;
    int language;
    std::string stored;
  } cases[] = {{Entry("id", {"a", "b", "c"}), 2, Entry("id", {"a", "X", "c"})},
               {Entry("id", {"a"}), 2, Entry("id", {"a", "X"})},
               {Entry("id", {""}), 1, Entry("id", {"X"})},
               {"id\x01" "a", 3, Entry("id", {"a", "", "X"})},
               {"id", 1, Entry("id", {"X"})}};
  for (const Case& c : cases) {
    lang->Hints()->Clear();
    // A preceding line with another identifier shows that only the matching line changes.
    lang->Hints()->Add(Entry("other", {"o"}));
    lang->Hints()->Add(c.line);
    lang->StoreEntryText(lang->Hints(), "X", c.language, "ID");
    std::string expected = c.stored;
    // Joined shows the '\x01' separator as '~', so the expected line is converted the same way.
    std::replace(expected.begin(), expected.end(), '\x01', '~');
    EXPECT_EQ(Joined(lang->Hints()), "other~o~|" + expected) << c.line;
  }
}

// A linked component publishes no dialog list of its own. Once linked, it reads the container's 15
// captions, and the link is cleared when the container is destroyed.
TEST(TranslationComponent, LinkedComponentTakesDialogTextsFromItsContainer) {
  auto shared = LoadForm(kBareForm);
  shared->Lang()->PutLangDelim('|');
  auto form = LoadForm(
      "object LangTestForm: TLangTestForm\n"
      "  object trLang1: TtrLangLinked\n"
      "    LangDelim = 1\n"
      "  end\n"
      "end\n");
  auto* linked = As<TtrLangLinked>(form->FindComponent("trLang1"));
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->ListOfKind(stDlgsCaptions), nullptr) << "the linked component publishes no dialog list";
  linked->SetCommonContainer(shared->Lang());
  ASSERT_EQ(linked->DlgsCaptions()->Count(), 15);
  EXPECT_EQ(linked->DlgsCaptions()->Strings(4), Entry("Yes", {"&Yes"}));
  shared.reset();
  EXPECT_EQ(linked->CommonContainer(), nullptr);
}

TEST(TranslationComponent, HandlesResourceStringsWhileItLives) {
  auto form = LoadForm(
      "object LangTestForm: TLangTestForm\n"
      "  object trLang1: TtrLang\n"
      "    HandleResourceStrings = True\n"
      "    LangDelim = 1\n"
      "  end\n"
      "end\n");
  // The global translator is compared through the component's ItrLangContext interface pointer.
  EXPECT_EQ(ResourceStringTranslator(), static_cast<ItrLangContext*>(form->Lang()));
  form.reset();
  // Destroying the form unregisters the component as the translator.
  EXPECT_EQ(ResourceStringTranslator(), nullptr);
}

// A component that goes away leaves the do-not-translate list and takes its
// extended items with it; at run time its entry lines stay.
TEST(TranslationComponent, ARemovedComponentTakesItsNameAndExtendedItemsAlong) {
  auto form = LoadForm(PlayerFormText());
  TtrLang* lang = form->Lang();
  lang->Captions()->Add(Entry("lbTitle", {"Title"}));
  lang->DoNotTranslate()->Add("lbTitle");
  lang->DoNotTranslate()->Add("btnPlay");
  // "LBTITLE.Hint" is removed with the label, so the name matches without regard to case.
  // "lbTitleBar.Caption" stays because the name must be followed by a dot.
  for (const char* id : {"lbTitle.Caption", "LBTITLE.Hint", "lbTitleBar.Caption", "btnPlay.Caption"})
    lang->ExtendedTranslations()->Add()->SetIdentifier(id);
  // Deleting the label notifies the translation component while it is still owned by the form.
  delete form->Get<TLabel>("lbTitle");
  EXPECT_EQ(Joined(lang->DoNotTranslate()), "btnPlay");
  std::string left;
  for (int i = 0; i < lang->ExtendedTranslations()->Count(); ++i)
    left += lang->ExtendedTranslations()->Items(i)->Identifier() + " ";
  EXPECT_EQ(left, "lbTitleBar.Caption btnPlay.Caption ");
  // At run time the caption line of the removed label is kept.
  EXPECT_EQ(Joined(lang->Captions()), "lbTitle~Title~");
}

// At design time the listed components' entries leave every kind but the
// dialog captions, the strings and the locales (the owner's class name
// stands for the form itself); at run time the entries stay.
TEST(TranslationComponent, DoNotTranslateDropsTheListedEntriesAtDesignTime) {
  for (bool designing : {false, true}) {
    SCOPED_TRACE(designing ? "design time" : "run time");
    auto form = LoadForm(PlayerFormText());
    TtrLang* lang = form->Lang();
    lang->Captions()->Add(Entry("TLangTestForm", {"Player"}));
    lang->Captions()->Add(Entry("lbTitle", {"Title"}));
    lang->Captions()->Add(Entry("btnPlay", {"Play"}));
    lang->OtherStrings()->Add(Entry("lbTitle.HelpFile", {"title.hlp"}));
    lang->Strings()->Add(Entry("lbTitle.Note", {"Note"}));
    lang->SetDesigning(designing, false);
    TStringList names;
    names.SetText("lbTitle\r\nTLangTestForm");
    // The entries are dropped inside SetDoNotTranslate while design mode is on. Design mode is
    // switched off before checking.
    lang->SetDoNotTranslate(&names);
    lang->SetDesigning(false, false);
    EXPECT_EQ(Joined(lang->DoNotTranslate()), "lbTitle|TLangTestForm");
    EXPECT_EQ(Joined(lang->Captions()), designing ? "btnPlay~Play~" : "TLangTestForm~Player~|lbTitle~Title~|btnPlay~Play~");
    EXPECT_EQ(Joined(lang->OtherStrings()), designing ? "" : "lbTitle.HelpFile~title.hlp~");
    // The strings list keeps the listed component's line in both modes.
    EXPECT_EQ(Joined(lang->Strings()), "lbTitle.Note~Note~");
  }
}

TEST(TranslationComponent, RenamingAComponentRenamesItsLinesAndOnlyThose) {
  auto form = LoadForm(PlayerFormText());
  TtrLang* lang = form->Lang();
  lang->Captions()->Add(Entry("TLangTestForm", {"Player"}));
  lang->Captions()->Add(Entry("lbTitle", {"Title"}));
  lang->Captions()->Add(Entry("lbTitleBar", {"Bar"}));
  lang->OtherStrings()->Add(Entry("lbTitle.HelpFile", {"title.hlp"}));
  lang->DoNotTranslate()->Add("lbTitle");
  lang->SmartExcludeProps()->Add("lbTitle.Hint");
  TtrExtendedItem* item = lang->ExtendedTranslations()->Add();
  item->SetIdentifier("lbTitle.Caption");
  // Only the exact name or the name followed by a dot is renamed, so "lbTitleBar" keeps its name.
  lang->RenameIdentifier("lbTitle", "lbHeading");
  EXPECT_EQ(Joined(lang->Captions()), "TLangTestForm~Player~|lbHeading~Title~|lbTitleBar~Bar~");
  EXPECT_EQ(Joined(lang->OtherStrings()), "lbHeading.HelpFile~title.hlp~");
  EXPECT_EQ(Joined(lang->DoNotTranslate()), "lbHeading");
  EXPECT_EQ(Joined(lang->SmartExcludeProps()), "lbHeading.Hint");
  EXPECT_EQ(item->Identifier(), "lbHeading.Caption");

  // The form's own lines carry its class name.
  lang->RenameIdentifier("LangTestForm", "PlayerForm");
  // Renaming the form renames its lines, which carry the class name, from TLangTestForm to
  // TPlayerForm.
  EXPECT_EQ(Joined(lang->Captions()), "TPlayerForm~Player~|lbHeading~Title~|lbTitleBar~Bar~");
}

TEST(TranslationComponent, TabColumnsOfOldFormsBecomeTheDelimiter) {
  const struct {
    const char* what;
    const char* delim;
    std::string block;
  } cases[] = {
      {"the tab as delimiter", "9", "stCaptions\r\nlbTitle\tTitel\t\r\nstDlgsCaptions\r\nWarning\tWarnung\t\r\n"},
      {"tab columns under delimiter 1", "1", "stCaptions\r\nlbTitle\tTitel\t\r\nstDlgsCaptions\r\nWarning\tWarnung\t\r\n"},
  };
  // Under either delimiter setting, tab-separated stored lines load with '\x01' columns and the
  // delimiter becomes '\x01'.
  for (const auto& c : cases) {
    const std::string text = std::string("object LangTestForm: TLangTestForm\n") +
                             "  object lbTitle: TLabel\n    Caption = 'Title'\n  end\n" +
                             "  object trLang1: TtrLang\n    LangDelim = " + c.delim + "\n" +
                             TranslationDataProperty(c.block) + "  end\nend\n";
    auto form = LoadForm(text);
    TtrLang* lang = form->Lang();
    EXPECT_EQ(lang->LangDelim(), '\x01') << c.what;
    EXPECT_EQ(Joined(lang->Captions()), "lbTitle~Titel~") << c.what;
    EXPECT_EQ(lang->DlgsCaptions()->Strings(0), Entry("Warning", {"Warnung"})) << c.what;
  }
}

}  // namespace
