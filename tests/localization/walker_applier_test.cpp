// Collecting a form's texts into the kind lists and applying a language
// column back to the properties.
#include <gtest/gtest.h>

#include "classlib/gui/actions.h"
#include "classlib/gui/comctrls.h"
#include "classlib/gui/dialogs.h"
#include "classlib/gui/listview.h"
#include "classlib/gui/menus.h"
#include "classlib/gui/stdctrls.h"
#include "lang_form.h"
#include "localization/LangDispatcher.h"

using namespace classlib;

namespace {

// The form covers each kind: plain captions and hints, a button and a menu item that take their
// texts from acPlay, list-view columns, a tab sheet, memo lines, and a menu separator. btnStop is
// the only control with its own font.
const char* kForm = R"(object LangTestForm: TLangTestForm
  Caption = 'Player'
  object lbTitle: TLabel
    Caption = 'Title'
    Hint = 'The title'
  end
  object btnPlay: TButton
    Action = acPlay
  end
  object btnStop: TButton
    Caption = 'Stop'
    ParentFont = False
  end
  object lvFiles: TListView
    Columns = <
      item
        Caption = 'Name'
      end
      item
        Caption = 'Size'
      end>
  end
  object pcTabs: TPageControl
    object tsLog: TTabSheet
      Caption = 'Log'
    end
  end
  object mLog: TMemo
    Lines.Strings = (
      'one'
      'two')
  end
  object ActionList1: TActionList
    object acPlay: TAction
      Caption = 'Play'
      Hint = 'Plays'
    end
  end
  object MainMenu1: TMainMenu
    object miFile: TMenuItem
      Caption = 'File'
      object N1: TMenuItem
        Caption = '-'
      end
      object miPlay: TMenuItem
        Action = acPlay
      end
    end
  end
  object trLang1: TtrLang
    LangDelim = 1
  end
end
)";

// A label whose caption cannot be read or written while Broken is set, and
// whose caption writer raises a list-index error while IndexError is set.
class TFragileLabel : public TComponent {
  // The two flags are static and shared by every instance. Each test that sets one clears it again
  // before the checks.
  DECLARE_CLASS(TFragileLabel, TComponent)
 public:
  using TComponent::TComponent;
  static inline bool Broken = false;
  static inline bool IndexError = false;
  std::string Caption() const {
    if (Broken) throw EInvalidOperation("caption unavailable");
    return caption_;
  }
  void SetCaption(const std::string& v) {
    if (Broken) throw EInvalidOperation("caption unavailable");
    if (IndexError) throw EStringListError("List index out of bounds (3)");
    caption_ = v;
  }
  // Publishing Caption as a string property lets the walker read and write it like any other
  // caption.
  static void Publish(TPublisher<TFragileLabel>& p) { p.Str("Caption", &TFragileLabel::Caption, &TFragileLabel::SetCaption); }

 private:
  std::string caption_ = "Fragile";
};

class WalkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a freshly loaded form and its translation component.
    form = LoadForm(kForm);
    lang = form->Lang();
  }
  // Collects, adds a second language and fills its column.
  void CollectWithSecondLanguage(std::initializer_list<std::pair<TStringsType, std::pair<const char*, const char*>>> texts) {
    // Texts are collected while there is one language, so every entry exists before column 2 is
    // added. Each given identifier then gets its column 2 text.
    lang->CollectTexts();
    lang->PutNumOfLanguages(2);
    for (auto& [kind, t] : texts) lang->StoreEntryText(lang->List(kind), t.second, 2, t.first);
  }
  std::unique_ptr<TLangTestForm> form;
  TtrLang* lang = nullptr;
};

TEST_F(WalkerTest, CollectsEveryKindFromTheForm) {
  lang->CollectTexts();
  // Only the form, btnStop and one separator-free menu item have their own captions. btnPlay and
  // miPlay take theirs from the action, and N1 ("-") is not collected.
  EXPECT_EQ(Joined(lang->Captions()), "TLangTestForm~Player~|lbTitle~Title~|btnStop~Stop~|tsLog~Log~|acPlay~Play~|miFile~File~");
  const std::string hints = Joined(lang->Hints());
  // The form's own line comes first, even with an empty hint.
  EXPECT_EQ(hints.substr(0, hints.find('|')), "TLangTestForm~~");
  EXPECT_NE(hints.find("|lbTitle~The title~|"), std::string::npos);
  EXPECT_NE(hints.find("|acPlay~Plays~"), std::string::npos);
  EXPECT_EQ(hints.find("btnPlay"), std::string::npos) << "the action gives the button its hint";
  EXPECT_EQ(Joined(lang->Collections()), "lvFiles.Columns[0].Caption~Name~|lvFiles.Columns[1].Caption~Size~");
  // The memo's lines are stored as one column joined by commas.
  EXPECT_EQ(Joined(lang->MultiLines()), "mLog.Lines~one,two~");
  // Font lines exist for the form and for btnStop, the only control with ParentFont = False.
  EXPECT_EQ(Joined(lang->Fonts()), "TLangTestForm~MS Sans Serif~|btnStop~MS Sans Serif~");
  EXPECT_EQ(Joined(lang->CharSets()), "TLangTestForm~DEFAULT_CHARSET~|btnStop~DEFAULT_CHARSET~");
  // Collecting again changes nothing.
  const std::string before = Joined(lang->Captions()) + Joined(lang->Hints()) + Joined(lang->Collections());
  // A second collection must leave every list exactly as it was.
  lang->CollectTexts();
  EXPECT_EQ(Joined(lang->Captions()) + Joined(lang->Hints()) + Joined(lang->Collections()), before);
}

TEST_F(WalkerTest, ASecondColumnTranslatesTheForm) {
  CollectWithSecondLanguage({{stCaptions, {"TLangTestForm", "Spieler"}},
                             {stCaptions, {"lbTitle", "Titel"}},
                             {stCaptions, {"tsLog", "Protokoll"}},
                             {stCaptions, {"acPlay", "Abspielen"}},
                             {stCaptions, {"miFile", "Datei"}},
                             {stHints, {"lbTitle", "Der Titel"}},
                             {stCollections, {"lvFiles.Columns[0].Caption", "Dateiname"}},
                             {stMultiLines, {"mLog.Lines", "eins,zwei,drei"}}});
  lang->PutActiveLanguage(2);
  EXPECT_EQ(form->Caption(), "Spieler");
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->Caption(), "Titel");
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->Hint(), "Der Titel");
  EXPECT_EQ(form->Get<TTabSheet>("tsLog")->Caption(), "Protokoll");
  EXPECT_EQ(form->Get<TMenuItem>("miFile")->Caption(), "Datei");
  EXPECT_EQ(form->Get<TListView>("lvFiles")->Columns()->Items(0)->Caption(), "Dateiname");
  EXPECT_EQ(Joined(form->Get<TMemo>("mLog")->Lines()), "eins|zwei|drei");
  // The expected state after the three comma-separated texts are applied to the memo: three lines,
  // and WordWrap is on.
  EXPECT_TRUE(form->Get<TMemo>("mLog")->WordWrap());
  // Buttons and menu items with an action show the action's texts.
  EXPECT_EQ(form->Get<TButton>("btnPlay")->Caption(), "Abspielen");
  EXPECT_EQ(form->Get<TMenuItem>("miPlay")->Caption(), "Abspielen");
  // Empty columns leave the texts alone.
  EXPECT_EQ(form->Get<TButton>("btnStop")->Caption(), "Stop");
  EXPECT_EQ(form->Get<TListView>("lvFiles")->Columns()->Items(1)->Caption(), "Size");
  EXPECT_EQ(form->Get<TAction>("acPlay")->Hint(), "Plays");
  lang->PutActiveLanguage(1);
  // Column 2 of the memo is emptied while language 1 shows "one|two", so switching back to
  // language 2 leaves those lines.
  lang->StoreEntryText(lang->MultiLines(), "", 2, "mLog.Lines");
  lang->PutActiveLanguage(2);
  EXPECT_EQ(Joined(form->Get<TMemo>("mLog")->Lines()), "one|two");
  // And back.
  lang->PutActiveLanguage(1);
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->Caption(), "Title");
  EXPECT_EQ(Joined(form->Get<TMemo>("mLog")->Lines()), "one|two");
}

// Applying drops the own caption line of an action-linked button, so the action's text shows. With
// OverrideActionTexts set, the button's own line wins.
TEST_F(WalkerTest, ActionTextsWinOverOwnLinesUnlessOverridden) {
  lang->CollectTexts();
  lang->PutNumOfLanguages(2);
  lang->StoreEntryText(lang->Captions(), "Abspielen", 2, "acPlay");
  lang->Captions()->Add(Entry("btnPlay", {"Play", "Los"}));
  lang->PutActiveLanguage(2);
  EXPECT_EQ(form->Get<TButton>("btnPlay")->Caption(), "Abspielen");
  EXPECT_EQ(Joined(lang->Captions()).find("btnPlay"), std::string::npos);
  // Lines of components without an action stay.
  EXPECT_NE(Joined(lang->Captions()).find("lbTitle~Title~"), std::string::npos);
  EXPECT_NE(Joined(lang->Captions()).find("miFile~File~"), std::string::npos);

  lang->PutActiveLanguage(1);
  lang->OverrideActionTexts = true;
  lang->Captions()->Add(Entry("btnPlay", {"Play", "Los"}));
  lang->PutActiveLanguage(2);
  EXPECT_EQ(form->Get<TButton>("btnPlay")->Caption(), "Los");
}

// An empty font column keeps the font name, but the character set from its own column is still
// applied.
TEST_F(WalkerTest, AnEmptyFontColumnStillSetsTheCharacterSet) {
  lang->PutNumOfLanguages(2);
  lang->Fonts()->Add(Entry("btnStop", {"MS Sans Serif", ""}));
  lang->Fonts()->Add(Entry("lbTitle", {"MS Sans Serif", "Arial"}));
  lang->CharSets()->Add(Entry("btnStop", {"DEFAULT_CHARSET", "RUSSIAN_CHARSET"}));
  lang->CharSets()->Add(Entry("lbTitle", {"DEFAULT_CHARSET", "RUSSIAN_CHARSET"}));
  lang->PutActiveLanguage(2);
  EXPECT_EQ(form->Get<TButton>("btnStop")->Font()->Charset(), 204);
  EXPECT_EQ(form->Get<TButton>("btnStop")->Font()->Name(), "MS Sans Serif");
  // A control that takes its parent's font keeps it.
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->Font()->Charset(), DEFAULT_CHARSET);
  // lbTitle uses its parent's font, so its own font and charset lines are not applied.
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->Font()->Name(), "MS Sans Serif");
}

// A line whose component is not on the form moves to RemovedLines instead of raising, and the
// other lines still apply.
TEST_F(WalkerTest, ALineOfAMissingComponentMovesAside) {
  lang->PutNumOfLanguages(2);
  lang->Captions()->Add(Entry("lbTitle", {"Title", "Titel"}));
  lang->Captions()->Add(Entry("btnGone", {"Gone", "Weg"}));
  EXPECT_NO_THROW(lang->PutActiveLanguage(2));
  EXPECT_EQ(Joined(lang->Captions()), "lbTitle~Title~Titel~");
  ASSERT_NE(lang->RemovedLines(), nullptr);
  EXPECT_EQ(Joined(lang->RemovedLines()), "btnGone~Gone~Weg~");
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->Caption(), "Titel");
}

// Collecting matches the orphan line's first-language text "Stop" to btnStop, carries "Halt" over
// to it, and drops btnOldStop.
TEST_F(WalkerTest, TranslationsOfARemovedComponentCarryOverByText) {
  lang->PutNumOfLanguages(2);
  lang->Captions()->Add(Entry("btnOldStop", {"Stop", "Halt"}));
  lang->CollectTexts();
  EXPECT_NE(Joined(lang->Captions()).find("btnStop~Stop~Halt~"), std::string::npos) << Joined(lang->Captions());
  EXPECT_EQ(Joined(lang->Captions()).find("btnOldStop"), std::string::npos);
}

// Only lines whose columns are all empty are dropped. A space counts as text, so btnStop {"", " "}
// stays.
TEST_F(WalkerTest, AutoSkipEmptiesDropsOnlyLinesWithoutAnyText) {
  lang->PutNumOfLanguages(2);
  lang->SetAutoSkipEmpties(true);
  lang->Captions()->Clear();
  lang->Captions()->Add(Entry("TLangTestForm", {"Player", ""}));
  lang->Captions()->Add(Entry("lbTitle", {"Play ", ""}));
  lang->Captions()->Add(Entry("btnStop", {"", " "}));
  lang->Captions()->Add(Entry("tsLog", {"", ""}));
  lang->AdjustKindList(lang->Captions(), stCaptions);
  EXPECT_EQ(Joined(lang->Captions()), "TLangTestForm~Player~~|lbTitle~Play ~~|btnStop~~ ~");
}

// With Broken set, reading and writing the caption throw. Collecting and applying swallow these
// errors, leave the lists unchanged, and still apply lbTitle.
TEST_F(WalkerTest, AFailingStepKeepsTheListsAndOtherLinesApply) {
  auto* fragile = new TFragileLabel(form.get());
  fragile->SetName("lbFragile");
  lang->CollectTexts();
  ASSERT_NE(Joined(lang->Captions()).find("lbFragile~Fragile~"), std::string::npos);
  lang->PutNumOfLanguages(2);
  lang->StoreEntryText(lang->Captions(), "Zerbrechlich", 2, "lbFragile");
  lang->StoreEntryText(lang->Captions(), "Titel", 2, "lbTitle");
  const std::string before = Joined(lang->Captions());

  TFragileLabel::Broken = true;
  lang->CollectTexts();
  EXPECT_EQ(Joined(lang->Captions()), before);
  EXPECT_NO_THROW(lang->PutActiveLanguage(2));
  TFragileLabel::Broken = false;
  EXPECT_EQ(Joined(lang->Captions()), before);
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->Caption(), "Titel");
  EXPECT_EQ(fragile->Caption(), "Fragile");
}

TEST_F(WalkerTest, AListIndexErrorWritingOnePropertyLetsTheNextLinesApply) {
  auto* fragile = new TFragileLabel(form.get());
  fragile->SetName("lbFragile");
  lang->CollectTexts();
  lang->PutNumOfLanguages(2);
  lang->StoreEntryText(lang->Captions(), "Zerbrechlich", 2, "lbFragile");
  lang->StoreEntryText(lang->Captions(), "Titel", 2, "lbTitle");
  // The failing line comes first, right after the form's own.
  TStrings* captions = lang->Captions();
  // IndexOf compares whole lines, identifier and both columns included.
  const int at = captions->IndexOf(Entry("lbFragile", {"Fragile", "Zerbrechlich"}));
  ASSERT_GT(at, 0) << Joined(captions);
  const std::string line = captions->Strings(at);
  captions->Delete(at);
  // Index 1 puts the failing line right after the form's line and before lbTitle.
  captions->Insert(1, line);
  const std::string before = Joined(captions);

  TFragileLabel::IndexError = true;
  EXPECT_NO_THROW(lang->PutActiveLanguage(2));
  TFragileLabel::IndexError = false;
  EXPECT_EQ(fragile->Caption(), "Fragile");
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->Caption(), "Titel");
  // The list-index error does not cause the line to be moved or dropped.
  EXPECT_EQ(Joined(captions), before);
}

TEST_F(WalkerTest, ExcludedPropertiesAndUntranslatedComponents) {
  lang->CollectTexts();
  TStringList excluded;
  excluded.Assign(lang->ExcludedProperties());
  excluded.Add("Hint");
  lang->SetExcludedProperties(&excluded);
  // Excluding Hint empties the hints list, while captions stay.
  EXPECT_EQ(lang->Hints()->Count(), 0);
  EXPECT_GT(lang->Captions()->Count(), 0);

  lang->PutNumOfLanguages(2);
  lang->StoreEntryText(lang->Captions(), "Titel", 2, "lbTitle");
  lang->StoreEntryText(lang->Captions(), "Datei", 2, "miFile");
  // At run time a do-not-translate name keeps its line but is skipped when applying.
  lang->DoNotTranslate()->Add("lbTitle");
  lang->PutActiveLanguage(2);
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->Caption(), "Title");
  EXPECT_EQ(form->Get<TMenuItem>("miFile")->Caption(), "Datei");
}

TEST_F(WalkerTest, GetDefaultFallsBackToTheFirstLanguage) {
  lang->PutNumOfLanguages(2);
  lang->Captions()->Add(Entry("lbTitle", {"Heading", ""}));
  lang->PutActiveLanguage(2);
  // Under the default translate type, an empty column 2 leaves the caption as it was.
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->Caption(), "Title");
  lang->PutActiveLanguage(1);
  // The caption is set back to "Title" so that "Heading" can come only from the first column under
  // ttGetDefault.
  form->Get<TLabel>("lbTitle")->SetCaption("Title");
  lang->TranslateType = ttGetDefault;
  lang->PutActiveLanguage(2);
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->Caption(), "Heading");
}

TEST_F(WalkerTest, ExtendedTranslationsLocalesAndRelativePaths) {
  lang->PutNumOfLanguages(2);
  TtrExtendedItem* title = lang->ExtendedTranslations()->Add();
  title->SetIdentifier("lbTitle.Caption");
  // Values hold one '\x01'-terminated text per language.
  title->Values = std::string("Title\x01Titel\x01");
  TtrExtendedItem* column = lang->ExtendedTranslations()->Add();
  column->SetIdentifier("lvFiles.Columns[1].Caption");
  column->Values = std::string("Size\x01Gr\xF6\xDF" "e\x01");
  TtrExtendedItem* gone = lang->ExtendedTranslations()->Add();
  gone->SetIdentifier("btnGone.Caption");
  gone->Values = std::string("a\x01" "b\x01");

  auto* dialog = new TOpenDialog(form.get());
  dialog->SetName("dlgOpen");
  dialog->SetTitle("C:\\Music");
  lang->OtherStrings()->Add(Entry("dlgOpen.Title", {"C:\\Music", "C:\\Music\\..\\Music"}));

  // Applying locales changes the global format settings, so the separator is saved and restored on
  // a later line.
  const char savedSeparator = FormatSettings().DecimalSeparator;
  lang->SetChangeLocales(true);
  ASSERT_EQ(lang->Locales()->Count(), 15);
  lang->StoreEntryText(lang->Locales(), "#", 2, "Decimal Separator");

  lang->PutActiveLanguage(2);
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->Caption(), "Titel");
  EXPECT_EQ(form->Get<TListView>("lvFiles")->Columns()->Items(1)->Caption(), "Gr\xF6\xDF" "e");
  EXPECT_EQ(FormatSettings().DecimalSeparator, '#');
  // The same folder by another way is not written; another folder is.
  EXPECT_EQ(dialog->Title(), "C:\\Music");
  FormatSettings().DecimalSeparator = savedSeparator;
  lang->StoreEntryText(lang->OtherStrings(), "C:\\Music\\..\\Videos", 2, "dlgOpen.Title");
  // Putting the list again reapplies its lines to the dialog.
  lang->PutOtherStrings(lang->OtherStrings());
  EXPECT_EQ(dialog->Title(), "C:\\Music\\..\\Videos");

  // Collecting drops items whose path is gone and takes in current texts.
  form->Get<TLabel>("lbTitle")->SetCaption("Heading");
  // Collecting drops the btnGone item. It stores the current caption "Heading" into the active
  // language's column 2, after language 1's "Title".
  lang->CollectTexts();
  ASSERT_EQ(lang->ExtendedTranslations()->Count(), 2);
  EXPECT_EQ(lang->ExtendedTranslations()->Items(0)->Values, std::string("Title\x01Heading\x01"));
}

// With DefaultLanguage 3, an empty column 2 stays empty until UseDefaultLanguage is set; then it
// takes column 3. A filled column, like column 1's "Player", is never replaced.
TEST_F(WalkerTest, AnEmptyTextOfTheFormTakesTheDefaultLanguageWhenAsked) {
  lang->PutNumOfLanguages(3);
  lang->Captions()->Insert(0, Entry("TLangTestForm", {"Player", "", "Spieler"}));
  TtrExtendedItem* hint = lang->ExtendedTranslations()->Add();
  hint->SetIdentifier("lbTitle.Hint");
  // Column 2 of this item is empty, which is the case the default language fills.
  hint->Values = std::string("The title\x01\x01" "Der Titel\x01");
  lang->SetDefaultLanguage(3);
  EXPECT_EQ(lang->ColumnWithDefault(lang->Captions()->Strings(0), 2), "");
  lang->PutActiveLanguage(2);
  EXPECT_EQ(form->GetText(), "Player");
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->Hint(), "The title");

  lang->PutActiveLanguage(1);
  lang->UseDefaultLanguage = true;
  EXPECT_EQ(lang->ColumnWithDefault(lang->Captions()->Strings(0), 2), "Spieler");
  EXPECT_EQ(lang->ColumnWithDefault(lang->Captions()->Strings(0), 1), "Player");
  lang->PutActiveLanguage(2);
  EXPECT_EQ(form->GetText(), "Spieler");
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->Hint(), "Der Titel");
}

// By default extended items apply after the lists, so the item's text wins. TranslateExtendedFirst
// reverses the order, so the list wins.
TEST_F(WalkerTest, ExtendedTranslationsComeLastUnlessAskedFirst) {
  lang->PutNumOfLanguages(2);
  lang->Captions()->Add(Entry("lbTitle", {"Title", "From the list"}));
  TtrExtendedItem* item = lang->ExtendedTranslations()->Add();
  item->SetIdentifier("lbTitle.Caption");
  item->Values = std::string("Title\x01" "From the item\x01");
  for (const bool first : {false, true}) {
    // Returning to language 1 first is needed because setting the current language again applies
    // nothing.
    lang->PutActiveLanguage(1);
    lang->TranslateExtendedFirst = first;
    lang->PutActiveLanguage(2);
    EXPECT_EQ(form->Get<TLabel>("lbTitle")->Caption(), first ? "From the list" : "From the item") << first;
  }
}

// The cursor shows ChangingCursor while OnChangeLanguage runs. Afterwards it returns to crDefault,
// even when the handler throws and the exception reaches the caller.
TEST_F(WalkerTest, TheChangingCursorShowsWhileTranslatingAndGoesAfterwards) {
  lang->PutNumOfLanguages(2);
  lang->ChangingCursor = crHourGlass;
  int during = 0;
  bool fail = false;
  lang->OnChangeLanguage = [&](TObject*) {
    during = Screen->Cursor();
    if (fail) throw EInvalidOperation("handler failed");
  };
  lang->PutActiveLanguage(2);
  EXPECT_EQ(during, crHourGlass);
  EXPECT_EQ(Screen->Cursor(), crDefault);
  fail = true;
  during = 0;
  EXPECT_THROW(lang->PutActiveLanguage(1), EInvalidOperation);
  EXPECT_EQ(during, crHourGlass);
  EXPECT_EQ(Screen->Cursor(), crDefault);
}

TEST_F(WalkerTest, AnotherComponentsCharacterSetsServeAsTheFontSource) {
  auto other = LoadForm(PlayerFormText());
  other->Lang()->PutNumOfLanguages(2);
  other->Lang()->CharSets()->Add(Entry("TLangTestForm", {"ANSI_CHARSET", "RUSSIAN_CHARSET"}));
  lang->PutNumOfLanguages(2);
  // With its own character-set lines cleared, the component has no line of its own and stays at
  // DEFAULT_CHARSET.
  lang->CharSets()->Clear();
  lang->PutActiveLanguage(2);
  EXPECT_EQ(lang->CurrentCharset(), DEFAULT_CHARSET);
  lang->PutActiveLanguage(1);
  // FontSource supplies the other component's line for the same form class.
  lang->FontSource = other->Lang();
  lang->PutActiveLanguage(2);
  EXPECT_EQ(lang->CurrentCharset(), RUSSIAN_CHARSET);
  // The component's own line comes first.
  lang->PutActiveLanguage(1);
  lang->CharSets()->Add(Entry("TLangTestForm", {"ANSI_CHARSET", "GREEK_CHARSET"}));
  lang->PutActiveLanguage(2);
  EXPECT_EQ(lang->CurrentCharset(), GREEK_CHARSET);
}

// In test mode, an empty column shows the first language's text transformed. Flip case swaps each
// letter's case, and expand chars adds '*' after each character. Inactive, the text stays as it
// is.
TEST(DispatcherTestMode, UntranslatedTextsShowTheFirstLanguageTransformed) {
  const struct {
    bool active;
    TTestModeKind kind;
    const char* shown;
  } cases[] = {
      {false, tmkFlipCase, "Title"},
      {true, tmkFlipCase, "tITLE"},
      {true, tmkExpandChars, "T*i*t*l*e*"},
  };
  for (const auto& c : cases) {
    auto form = LoadForm(PlayerFormText(true));
    TtrLangDispatcher* dispatcher = form->Get<TtrLangDispatcher>("trLangDispatcher1");
    dispatcher->TestModeInfo()->Kind = c.kind;
    dispatcher->SetTestMode(c.active);
    TtrLang* lang = form->Lang();
    lang->PutNumOfLanguages(2);
    lang->Captions()->Add(Entry("lbTitle", {"Title", ""}));
    lang->PutActiveLanguage(2);
    EXPECT_EQ(form->Get<TLabel>("lbTitle")->Caption(), c.shown) << c.shown;
  }
}

}  // namespace
