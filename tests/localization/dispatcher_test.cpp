// The language dispatcher: registration, its lifetime rules, the language
// switch through language files and the active language's range.
#include <gtest/gtest.h>

#include "lang_form.h"
#include "classlib/gui/stdctrls.h"
#include "localization/LangDispatcher.h"
#include "test_support.h"

using namespace classlib;

namespace {

TtrLangDispatcher* DispatcherOf(TLangTestForm* form) { return form->Get<TtrLangDispatcher>("trLangDispatcher1"); }

std::string LanguageFile(const std::string& name, const std::string& form, const std::string& title) {
  return Block({"[Language names - for internal use only!]", "Language_1=" + name, "[Captions]",
                "TLangTestForm.TLangTestForm=" + form + "~!@#", "TLangTestForm.lbTitle=" + title + "~!@#"});
}

TEST(LangDispatcher, TheFormsComponentRegistersOnceAndSwitchesThroughFiles) {
  auto form = LoadForm(PlayerFormText(true));
  TtrLangDispatcher* dispatcher = DispatcherOf(form.get());
  ASSERT_EQ(dispatcher->Registered().size(), 1u);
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
    EXPECT_EQ(dispatcher->ActiveLanguage(), 1);
    EXPECT_EQ(Joined(dispatcher->LangNames()), step.name);
    EXPECT_EQ(Joined(form->Lang()->LangNames()), step.name);
    EXPECT_EQ(dispatcher->Language(), step.name);
  }
}

TEST(LangDispatcher, WithoutComponentsASwitchDoesNothing) {
  TtrLangDispatcher dispatcher(nullptr);
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"German.trl"), LanguageFile("Deutsch", "Spieler", "Titel")));
  dispatcher.ImportLanguageFile(Narrow(dir.file(L"German.trl")));
  EXPECT_EQ(Joined(dispatcher.LangNames()), "Language N1");
  EXPECT_EQ(dispatcher.NumOfLanguages(), 1);
}

TEST(LangDispatcher, FreeingEitherSideLeavesNoRegistration) {
  EnsureApplication();
  auto dispatcher = std::make_unique<TtrLangDispatcher>(nullptr);
  {
    auto form = LoadForm(PlayerFormText(true));
    form->Lang()->PutLangDispatcher(dispatcher.get());
    EXPECT_EQ(dispatcher->Registered().size(), 1u);
    EXPECT_EQ(DispatcherOf(form.get())->Registered().size(), 0u);
  }
  EXPECT_TRUE(dispatcher->Registered().empty());

  auto form = LoadForm(PlayerFormText(true));
  form->Lang()->PutLangDispatcher(dispatcher.get());
  dispatcher.reset();
  EXPECT_EQ(form->Lang()->LangDispatcher(), nullptr);
  form->Lang()->PutActiveLanguage(1);  // nothing left that points at the freed dispatcher
}

TEST(LangDispatcher, AnActiveLanguageOutOfRangeIsRefusedAndNotPassedOn) {
  auto form = LoadForm(PlayerFormText(true));
  TtrLangDispatcher* dispatcher = DispatcherOf(form.get());
  dispatcher->PutDispatcherNumOfLanguages(2);
  EXPECT_EQ(form->Lang()->NumOfLanguages(), 2);
  for (int bad : {0, 3}) {
    EXPECT_THROW(dispatcher->PutDispatcherActiveLanguage(bad), ELanguageError) << bad;
    EXPECT_EQ(dispatcher->ActiveLanguage(), 1);
  }
  form->Lang()->Captions()->Add(Entry("lbTitle", {"Title", "Titel"}));
  dispatcher->PutDispatcherActiveLanguage(2);
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->GetText(), "Titel");
  EXPECT_EQ(dispatcher->Language(), "Language N2");

  // A component registering later takes the language that was accepted.
  auto later = LoadForm(PlayerFormText(true));
  later->Lang()->Captions()->Add(Entry("lbTitle", {"Title", "Titel"}));
  later->Lang()->PutLangDispatcher(dispatcher);
  EXPECT_EQ(later->Lang()->ActiveLanguage(), 2);
  EXPECT_EQ(later->Get<TLabel>("lbTitle")->GetText(), "Titel");
  EXPECT_THROW(dispatcher->PutDispatcherLanguage("Svenska"), ELanguageError);
}

}  // namespace
