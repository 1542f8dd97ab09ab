// The language dispatcher: registration, its lifetime rules, the language
// switch through language files and the active language's range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang_form.h"
#include "classlib/gui/stdctrls.h"
#include "localization/LangDispatcher.h"
#include "localization/TextRoutines.h"
#include "test_support.h"

using namespace classlib;

namespace {

// Relies on the form having been read from PlayerFormText(true), which is the only text here that
// declares trLangDispatcher1.
TtrLangDispatcher* DispatcherOf(TLangTestForm* form) { return form->Get<TtrLangDispatcher>("trLangDispatcher1"); }

// A one-language file: the language-names section names language 1, and the Captions section gives
// the form's caption and lbTitle's text. Each value ends in the same trailer the other files in
// these tests use, and Block ends every line with CR LF.
std::string LanguageFile(const std::string& name, const std::string& form, const std::string& title) {
  return Block({"[Language names - for internal use only!]", "Language_1=" + name, "[Captions]",
                "TLangTestForm.TLangTestForm=" + form + "~!@#", "TLangTestForm.lbTitle=" + title + "~!@#"});
}

// Reading the form registers its own component exactly once. Each of the two files then replaces
// the captions, and both the dispatcher and the component report that file's single language name.
TEST(LangDispatcher, TheFormsComponentRegistersOnceAndSwitchesThroughFiles) {
  auto form = LoadForm(PlayerFormText(true));
  TtrLangDispatcher* dispatcher = DispatcherOf(form.get());
  // ASSERT rather than EXPECT, because the duplicate check below only means something if the count
  // starts at exactly one.
  ASSERT_EQ(dispatcher->Registered().size(), 1u);
  // Registering the already registered component again must not add a second entry.
  dispatcher->RegisterLang(form->Lang());
  EXPECT_EQ(dispatcher->Registered().size(), 1u);

  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"German.trl"), LanguageFile("Deutsch", "Spieler", "Titel")));
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"English.trl"), LanguageFile("English", "Player", "Title")));
  const struct {
    const wchar_t* file;
    const char* caption;
    const char* title;
    const char* name;
  } steps[] = {{L"German.trl", "Spieler", "Titel", "Deutsch"}, {L"English.trl", "Player", "Title", "English"}};
  for (const auto& step : steps) {
    const std::string path = Narrow(dir.file(step.file));
    dispatcher->PutFileName(path);
    dispatcher->ImportLanguageFile(path);
    EXPECT_EQ(form->GetText(), step.caption);
    EXPECT_EQ(form->Get<TLabel>("lbTitle")->GetText(), step.title);
    // Each file lists only Language_1, so after every switch the active language is 1 and the name
    // list has one entry.
    EXPECT_EQ(dispatcher->ActiveLanguage(), 1);
    EXPECT_EQ(Joined(dispatcher->LangNames()), step.name);
    // The names read from the file reach the registered component, not only the dispatcher.
    EXPECT_EQ(Joined(form->Lang()->LangNames()), step.name);
    EXPECT_EQ(dispatcher->Language(), step.name);
  }
}

// A dispatcher with no owner and no registered component ignores the file's "Deutsch". It keeps
// its default list with the one name "Language N1".
TEST(LangDispatcher, WithoutComponentsASwitchDoesNothing) {
  TtrLangDispatcher dispatcher(nullptr);
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"German.trl"), LanguageFile("Deutsch", "Spieler", "Titel")));
  dispatcher.ImportLanguageFile(Narrow(dir.file(L"German.trl")));
  EXPECT_EQ(Joined(dispatcher.LangNames()), "Language N1");
  EXPECT_EQ(dispatcher.NumOfLanguages(), 1);
}

// Covers both orders of destruction: first the form goes while the dispatcher lives, then the
// dispatcher goes while the form lives.
TEST(LangDispatcher, FreeingEitherSideLeavesNoRegistration) {
  EnsureApplication();
  auto dispatcher = std::make_unique<TtrLangDispatcher>(nullptr);
  {
    auto form = LoadForm(PlayerFormText(true));
    // Pointing the component at another dispatcher moves its registration: the new dispatcher
    // counts one, and the form's own dispatcher counts zero.
    form->Lang()->PutLangDispatcher(dispatcher.get());
    EXPECT_EQ(dispatcher->Registered().size(), 1u);
    EXPECT_EQ(DispatcherOf(form.get())->Registered().size(), 0u);
  }
  // The form's destruction at the end of the scope removed its component's registration.
  EXPECT_TRUE(dispatcher->Registered().empty());

  auto form = LoadForm(PlayerFormText(true));
  form->Lang()->PutLangDispatcher(dispatcher.get());
  dispatcher.reset();
  // Destroying the dispatcher clears the component's pointer to it.
  EXPECT_EQ(form->Lang()->LangDispatcher(), nullptr);
  // Translating asks the dispatcher for its test mode: nothing may point at
  // the freed one.
  form->Lang()->PutNumOfLanguages(2);
  // Two columns for lbTitle, so switching to language 2 has a text to show and goes through
  // translation without the dispatcher.
  form->Lang()->Captions()->Add(Entry("lbTitle", {"Title", "Titel"}));
  form->Lang()->PutActiveLanguage(2);
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->GetText(), "Titel");
}

// A translation component whose file load fails.
class TFailingLang : public TtrLang {
  DECLARE_CLASS(TFailingLang, TtrLang)
 public:
  using TtrLang::TtrLang;
  using TtrLang::LoadLanguageFileInto;
  // Throws on every call, so any import that reaches this component fails.
  void LoadLanguageFileInto(const std::wstring&, bool) override { throw ELanguageError("cannot load"); }
};

TEST(LangDispatcher, ComponentsLoadedBeforeAFailingOneShowTheirNewTexts) {
  auto form = LoadForm(PlayerFormText(true));
  TtrLangDispatcher* dispatcher = DispatcherOf(form.get());
  TLangTestForm other(nullptr);
  (new TFailingLang(&other))->PutLangDispatcher(dispatcher);
  ASSERT_EQ(dispatcher->Registered().size(), 2u);

  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"German.trl"), LanguageFile("Deutsch", "Spieler", "Titel")));
  // The error propagates out of ImportLanguageFile, yet the checks below show the component loaded
  // earlier kept its new texts.
  EXPECT_THROW(dispatcher->ImportLanguageFile(dir.file(L"German.trl")), ELanguageError);
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->GetText(), "Titel");
  EXPECT_EQ(form->GetText(), "Spieler");
}

TEST(LangDispatcher, ASwitchGivesALinkedComponentItsContainersNewTexts) {
  auto form = LoadForm(PlayerFormText(true));
  TtrLangDispatcher* dispatcher = DispatcherOf(form.get());
  std::string linkedText = PlayerFormText();
  // The length 10 is that of ": TtrLang\n" (2 + 7 + 1 characters), so only the class name of
  // trLang1 changes.
  linkedText.replace(linkedText.find(": TtrLang\n"), 10, ": TtrLangLinked\n");
  auto linkedForm = LoadForm(linkedText);
  auto* linked = CheckedAs<TtrLangLinked>(linkedForm->FindComponent("trLang1"));
  linked->PutLangDispatcher(dispatcher);
  // Once it shares the form's component as its common container, the linked component's dialog
  // list reads the same as the form's.
  linked->SetCommonContainer(form->Lang());
  ASSERT_EQ(Joined(linked->List(stDlgsCaptions)), Joined(form->Lang()->DlgsCaptions()));

  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFileBytes(
      dir.file(L"German.trl"),
      Block({"[Language names - for internal use only!]", "Language_1=Deutsch", "[Dialogs]", "TLangTestForm.Yes=&Ja~!@#"})));
  dispatcher->ImportLanguageFile(dir.file(L"German.trl"));
  // Joined writes delimiter 1 as "~", so "Yes~&Ja~" is the Yes entry with its new text "&Ja".
  EXPECT_EQ(Joined(form->Lang()->DlgsCaptions()), "Yes~&Ja~");
  EXPECT_EQ(Joined(linked->List(stDlgsCaptions)), "Yes~&Ja~");
}

TEST(LangDispatcher, SharedTextsComeFromTheFirstRegisteredComponentThatHasThem) {
  auto form = LoadForm(PlayerFormText(true));
  TtrLangDispatcher* dispatcher = DispatcherOf(form.get());
  TtrLang* first = form->Lang();
  // Puts "&Ja" into column 1 of the Yes entry in the first component's dialog captions.
  first->StoreEntryText(first->DlgsCaptions(), "&Ja", 1, "Yes");
  TStringStream strings(Block({"[Strings]", "TLangTestForm.Greeting=Hallo~!@#"}));
  // A result of zero or more means the section was imported.
  ASSERT_GE(first->ImportSectionFromStream(stStrings, &strings, true), 0);

  auto sharingForm = LoadForm(PlayerFormText());
  TtrLang* sharing = sharingForm->Lang();
  sharing->PutLangDispatcher(dispatcher);
  // Before the sharing options are set, the component reads its own text "&Yes".
  ASSERT_EQ(sharing->EntryText(sharing->DlgsCaptions(), "Yes", false), "&Yes");
  sharing->SetOptions((1u << loUseExtCommonStrings) | (1u << loUseExtUDStrings));
  // Its Locales are the only ones not empty: they are their own source.
  sharing->Locales()->Add(Entry("Decimal Separator", {","}));

  // The row of the Yes entry in the dialog captions. The ASSERT that follows checks that field 0
  // of that row is "Yes" instead of taking the index on trust.
  const int yes = 4;
  ASSERT_EQ(FieldOfLine(first->DlgsCaptions()->Strings(yes), '\x01', 0), "Yes");
  // The look-up by identifier and the look-up by row both give the first component's text.
  EXPECT_EQ(sharing->EntryText(sharing->DlgsCaptions(), "Yes", false), "&Ja");
  EXPECT_EQ(sharing->EntryColumn(sharing->DlgsCaptions(), yes, false), "&Ja");
  EXPECT_EQ(sharing->EntryText(sharing->Strings(), "Greeting", false), "Hallo");
  EXPECT_EQ(sharing->EntryText(sharing->Locales(), "Decimal Separator", false), ",");
  EXPECT_EQ(sharing->EntryColumn(sharing->Locales(), 0, false), ",");

  sharing->PutLangDispatcher(nullptr);
  // With the options still set but no dispatcher, the look-up gives an empty text, not the
  // component's own "&Yes".
  EXPECT_EQ(sharing->EntryText(sharing->DlgsCaptions(), "Yes", false), "");
}

TEST(LangDispatcher, AnActiveLanguageOutOfRangeIsRefusedAndNotPassedOn) {
  auto form = LoadForm(PlayerFormText(true));
  TtrLangDispatcher* dispatcher = DispatcherOf(form.get());
  // The language count set on the dispatcher is passed on to the registered component.
  dispatcher->PutDispatcherNumOfLanguages(2);
  EXPECT_EQ(form->Lang()->NumOfLanguages(), 2);
  // 0 and 3 lie just outside the valid range 1..2.
  for (int bad : {0, 3}) {
    EXPECT_THROW(dispatcher->PutDispatcherActiveLanguage(bad), ELanguageError) << bad;
    EXPECT_EQ(dispatcher->ActiveLanguage(), 1);
  }
  form->Lang()->Captions()->Add(Entry("lbTitle", {"Title", "Titel"}));
  dispatcher->PutDispatcherActiveLanguage(2);
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->GetText(), "Titel");
  // No file named language 2, so the dispatcher reports the default name "Language N2".
  EXPECT_EQ(dispatcher->Language(), "Language N2");

  // A component registering later takes the language that was accepted.
  auto later = LoadForm(PlayerFormText(true));
  later->Lang()->Captions()->Add(Entry("lbTitle", {"Title", "Titel"}));
  later->Lang()->PutLangDispatcher(dispatcher);
  EXPECT_EQ(later->Lang()->ActiveLanguage(), 2);
  EXPECT_EQ(later->Get<TLabel>("lbTitle")->GetText(), "Titel");
  // "Svenska" is not among the listed names, so it is refused.
  EXPECT_THROW(dispatcher->PutDispatcherLanguage("Svenska"), ELanguageError);
  // With no names listed any name is taken, and the active language stays.
  dispatcher->LangNames()->Clear();
  EXPECT_NO_THROW(dispatcher->PutDispatcherLanguage("Svenska"));
  EXPECT_EQ(dispatcher->Language(), "Svenska");
  EXPECT_EQ(dispatcher->ActiveLanguage(), 2);
  EXPECT_EQ(later->Lang()->ActiveLanguage(), 2);
}

// The player form whose dispatcher names a file and whose component leaves
// out hints, with a handler of the dispatcher's link event.
class TLinkedForm : public TLangTestForm {
  DECLARE_CLASS(TLinkedForm, TLangTestForm)
 public:
  using TLangTestForm::TLangTestForm;
  // Records the captions and hints as they stand at the moment of each link.
  void LangLinked(TtrLangDispatcher* dispatcher, TtrCustomLang* lang) {
    links.push_back(Joined(lang->Captions()) + " / " + Joined(lang->Hints()));
  }
  std::vector<std::string> links;  // the lists at each link
  // Publishes LangLinked by name, so that the text "OnLinkToDispatcher = LangLinked" can bind the
  // event to this method.
  static void Publish(TPublisher<TLinkedForm>& p) { p.Method<&TLinkedForm::LangLinked>("LangLinked"); }
};

std::string LinkedFormText(const std::string& file) {
  std::string text = PlayerFormText(true);
  // Must match the dispatcher's header line in PlayerFormText character for character, indentation
  // included, because the text is found by exact search.
  const std::string dispatcher = "  object trLangDispatcher1: TtrLangDispatcher\n";
  text.replace(text.find(dispatcher), dispatcher.size(),
               dispatcher + "    FileName = '" + file + "'\n    OnLinkToDispatcher = LangLinked\n");
  // Only trLang1's object has this line, so the exclusion list is added inside trLang1 and nowhere
  // else.
  const std::string delim = "    LangDelim = 1\n";
  text.replace(text.find(delim), delim.size(), delim + "    ExcludedProperties.Strings = (\n      'Hint')\n");
  return text;
}

TEST(LangDispatcher, AFileImportedAtRegistrationPassesTheExclusionsAndTheFormsHandlerHearsOfTheLink) {
  testsupport::TempDir dir;
  const std::wstring file = dir.file(L"German.trl");
  ASSERT_TRUE(testsupport::WriteFileBytes(
      file, Block({"[Captions]", "LangTestForm.lbTitle=Titel~!@#", "[Hints]", "LangTestForm.btnPlay=Abspielen~!@#"})));
  EnsureApplication();
  TLinkedForm form(nullptr);
  ReadFormText(&form, LinkedFormText(Narrow(file)));
  // Registered while loading, the handler told with the file's lists; the
  // hints then went with the excluded property.
  ASSERT_EQ(form.links.size(), 1u);
  // At the moment of linking, the handler saw both lists filled from the file.
  EXPECT_EQ(form.links[0], "lbTitle~Titel~ / btnPlay~Abspielen~");
  EXPECT_EQ(form.Get<TLabel>("lbTitle")->GetText(), "Titel");
  // The hints are emptied only after linking, because Hint is an excluded property.
  EXPECT_EQ(Joined(form.Lang()->Hints()), "");
}

TEST(LangDispatcher, InDesignModeTheComponentOfADispatcherCollectsBeforeALanguageChangeEvenWhileLoading) {
  auto form = LoadForm(PlayerFormText(true));
  TtrLang* lang = form->Lang();
  lang->PutNumOfLanguages(2);
  // The captions are emptied first, so the entries checked at the end can only come from
  // collecting the current texts.
  lang->Captions()->Clear();
  lang->SetDesigning(true, false);
  lang->SetLoadingState(true);
  lang->PutActiveLanguage(2);
  lang->SetLoadingState(false);
  lang->SetDesigning(false, false);
  EXPECT_EQ(lang->ActiveLanguage(), 2);
  // Column 1 holds the form's current design texts, "Title" and "Play", collected before the
  // switch to language 2 even though the component was still loading.
  EXPECT_EQ(lang->FindEntryColumn(lang->Captions(), "lbTitle", 1), "Title");
  EXPECT_EQ(lang->FindEntryColumn(lang->Captions(), "btnPlay", 1), "Play");
}

}  // namespace
