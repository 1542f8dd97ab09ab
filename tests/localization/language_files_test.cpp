// Language files (.trl): reading, writing, merging and the per-language
// import, on a small form read from text.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "classlib/gui/stdctrls.h"
#include "lang_form.h"
#include "localization/IniFiles.h"
#include "test_support.h"

using namespace classlib;

namespace {

// Exports every kind from 0 up to kKindCount, one after the other, into a single stream that
// starts out holding existing. All kinds use the delimiter "~!@#". The stream's whole text after
// the last kind is the result.
std::string Exported(TtrCustomLang* lang, const std::string& existing = {}) {
  TStringStream stream(existing);
  for (int k = 0; k < kKindCount; ++k) lang->ExportSectionToStream(TStringsType(k), &stream, "~!@#");
  return stream.DataString();
}

// A stream whose reads fail.
class FailingStream : public TStringStream {
 public:
  using TStringStream::TStringStream;
  // Every read throws EReadError, so an import from this stream fails on its first read. Test
  // AFailedRead... expects -1 from that failure and expects the lists to be left as they were.
  int32_t Read(void*, int32_t) override { throw EReadError("Stream read error"); }
};

TEST(LanguageFiles, ReadingASection) {
  // what labels a failing case in the message; file is the stream content; captions is the
  // expected Captions list, written the way Joined writes it: "name~column~" entries joined by
  // "|".
  struct Case {
    const char* what;
    std::string file;
    std::string captions;
  } cases[] = {
      {"no OPTIONS: the delimiter is ~!@#", Block({"[Captions]", "TLangTestForm.lbTitle=Titel~!@#"}),
       "lbTitle~Titel~"},
      {"a value without any delimiter fills two columns", Block({"[Captions]", "TLangTestForm.lbTitle=Hello"}),
       "lbTitle~Hello~Hello~"},
      {"the file's own delimiter", Block({"[OPTIONS]", "DELIMITER=|", "[Captions]", "TLangTestForm.lbTitle=A|B|"}),
       "lbTitle~A~B~"},
      {"another form's keys are ignored and the form's own line goes first",
       Block({"[Captions]", "TLangTestForm.btnPlay=Los~!@#", "TLangTestForm.TLangTestForm=Spieler~!@#",
                 "TOtherForm.btnPlay=Other~!@#"}),
       "TLangTestForm~Spieler~|btnPlay~Los~"},
      {"a prefix in another letter case loses exactly its own length",
       Block({"[Captions]", "tlangtestform.lbTitle=T1~!@#", "langtestform.btnPlay=P1~!@#"}),
       "btnPlay~P1~|lbTitle~T1~"},
      {"bytes 25 and 26 become CR and LF", Block({"[Captions]", "TLangTestForm.lbTitle=Two\x19\x1Alines~!@#"}),
       "lbTitle~Two\r\nlines~"},
  };
  // Each case builds its own form, so no case starts with captions left over from another.
  for (const Case& c : cases) {
    auto form = LoadForm(PlayerFormText());
    // After the rename, the form's name is LangTestForm and its class stays TLangTestForm. In the
    // letter-case case, "tlangtestform." (14 characters) taken off "tlangtestform.lbTitle" leaves
    // "lbTitle", and "langtestform." (13) taken off "langtestform.btnPlay" leaves "btnPlay".
    form->SetName("LangTestForm");
    TStringStream in(c.file);
    // Only a nonnegative result is required here; the failure cases later in this file expect -1.
    EXPECT_GE(form->Lang()->ImportSectionFromStream(stCaptions, &in, true), 0) << c.what;
    EXPECT_EQ(Joined(form->Lang()->Captions()), c.captions) << c.what;
  }
}

TEST(LanguageFiles, NamesAndCollectionKeysRoundTrip) {
  auto form = LoadForm(PlayerFormText());
  TtrLang* lang = form->Lang();
  // Two languages but only one name: the export has to invent the second name, and the check below
  // expects "Language N2".
  lang->PutNumOfLanguages(2);
  lang->LangNames()->Clear();
  lang->LangNames()->Add("English");  // the second name is missing
  lang->Captions()->Add(Entry("TLangTestForm", {"Player", "Spieler"}));
  // The CRLF in the first column must be written as bytes 25 and 26, because a CRLF would end the
  // file line.
  lang->Captions()->Add(Entry("lbTitle", {"Two\r\nlines", "Zwei"}));
  lang->Collections()->Add(Entry("lvFiles.Columns[0].Caption", {"Name", "Name"}));
  // The literal is split so that "e" is not taken into the preceding hex escape; "e" is a hex
  // digit and would otherwise extend it.
  lang->Collections()->Add(Entry("lvFiles.Columns[1].Caption[0]", {"Size", "Gr\xF6\xDF"
                                                                           "e"}));
  const std::string text = Exported(lang);
  // Each key is the form's class name, a dot and the entry name. Every column, the last included,
  // ends with the delimiter, and every line ends with CRLF.
  EXPECT_NE(text.find("TLangTestForm.lbTitle=Two\x19\x1Alines~!@#Zwei~!@#\r\n"), std::string::npos) << text;
  // Brackets are written as "-" for "[" and "+" for "]", so "Columns[0]" becomes "Columns-0+".
  EXPECT_NE(text.find("TLangTestForm.lvFiles.Columns-0+.Caption=Name~!@#Name~!@#\r\n"), std::string::npos);
  // A second pair of brackets in the same key is written the same way.
  EXPECT_NE(text.find("TLangTestForm.lvFiles.Columns-1+.Caption-0+=Size~!@#"), std::string::npos);
  EXPECT_NE(text.find("Language_1=English\r\nLanguage_2=Language N2\r\n"), std::string::npos);
  // The first "[OPTIONS]" in the text must be the one directly followed by "DELIMITER=~!@#", the
  // delimiter passed to the export.
  EXPECT_EQ(text.find("[OPTIONS]\r\nDELIMITER=~!@#\r\n"), text.find("[OPTIONS]")) << text;

  // Back in: the same lines in each list, the form's own line first.
  // (Translation held off: the applier drops a collection line whose path
  // it cannot resolve, and the two-bracket identifier is only a key test.)
  auto other = LoadForm(PlayerFormText());
  TStringStream in(text);
  // BinaryLoading is set only around this one import; every check below reads the lists, not the
  // form's controls.
  other->Lang()->BinaryLoading = true;
  other->Lang()->ImportAllFromStream(&in, true);
  other->Lang()->BinaryLoading = false;
  // Both lists must match the source entry for entry, so the "-"/"+" keys must turn back into the
  // bracketed names.
  for (TStringsType kind : {stCaptions, stCollections})
    EXPECT_EQ(Joined(other->Lang()->List(kind)), Joined(lang->List(kind))) << KindName(kind);
  EXPECT_EQ(other->Lang()->NumOfLanguages(), 2);
  // The invented second name is read back like a real one.
  EXPECT_EQ(Joined(other->Lang()->LangNames()), "English|Language N2");
}

TEST(LanguageFiles, ExportKeepsOtherFormsAndSectionsAndDropsOldKeys) {
  auto form = LoadForm(PlayerFormText());
  form->SetName("LangTestForm");
  form->Lang()->Captions()->Add(Entry("lbTitle", {"Title"}));
  // The existing file holds an old key prefixed by the form's name, a line of another form, a
  // names section under an older header, and two unrelated sections.
  const std::string existing = Block({"[Captions]", "LangTestForm.lbTitle=old style~!@#",
                                         "TOtherForm.btnOk=OK~!@#", "[Language names - for intenal use only!]",
                                         "Language_1=Old", "[Notes]", "Text=kept", "[Tail]", "Last=line"});
  const std::string text = Exported(form->Lang(), existing);
  // Lines of other forms in a section being rewritten are kept.
  EXPECT_NE(text.find("TOtherForm.btnOk=OK~!@#"), std::string::npos);
  // Sections the export does not write are kept, with their lines.
  EXPECT_NE(text.find("[Notes]\r\nText=kept\r\n"), std::string::npos);
  EXPECT_NE(text.find("TLangTestForm.lbTitle=Title~!@#"), std::string::npos);
  // The form-name key for an entry that is now written under the class-name key is gone.
  EXPECT_EQ(text.find("LangTestForm.lbTitle=old style"), std::string::npos);
  // The names section under the older header text is not carried over at all.
  EXPECT_EQ(text.find("intenal"), std::string::npos);
}

TEST(LanguageFiles, AFailedReadLeavesTheListsAndACutFileLoadsWhatItHolds) {
  auto form = LoadForm(PlayerFormText());
  TtrLang* lang = form->Lang();
  // A known entry, so the checks can show that a failed read leaves the list as it was.
  lang->Captions()->Add(Entry("lbTitle", {"Title"}));
  FailingStream failing(Block({"[Captions]", "TLangTestForm.btnPlay=Los~!@#"}));
  // The read failure comes back as -1; the call does not throw.
  EXPECT_EQ(lang->ImportSectionFromStream(stCaptions, &failing, true), -1);
  EXPECT_EQ(Joined(lang->Captions()), "lbTitle~Title~");

  // A file locked by another opener cannot be read: an error, nothing lost.
  testsupport::TempDir dir;
  const std::string path = Narrow(dir.file(L"Locked.trl"));
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"Locked.trl"),
                                          Block({"[Captions]", "TLangTestForm.btnPlay=Los~!@#"})));
  // Share mode 0: while this handle is open, every other attempt to open the file fails.
  HANDLE lock = CreateFileW(dir.file(L"Locked.trl").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  // Both file-based loaders report the sharing failure as ELanguageError, whereas a path that does
  // not exist, below, gives -1 without throwing.
  EXPECT_THROW(lang->LoadLanguageFileInto(path, true), ELanguageError);
  EXPECT_THROW(lang->ImportSectionFromFile(stCaptions, path, true), ELanguageError);
  CloseHandle(lock);
  // Nothing from the locked file reached the list.
  EXPECT_EQ(Joined(lang->Captions()), "lbTitle~Title~");
  EXPECT_EQ(lang->ImportSectionFromFile(stCaptions, path + ".missing", true), -1);

  // Cut in the middle of a line: the whole lines load.
  const std::string whole = Block({"[Captions]", "TLangTestForm.btnPlay=Los~!@#", "TLangTestForm.lbTitle=Titel~!@#"});
  // The last line, "TLangTestForm.lbTitle=Titel~!@#", is 31 characters long, so removing 20 bytes
  // cuts inside it whatever line ending Block adds.
  TStringStream cut(whole.substr(0, whole.size() - 20));
  lang->ImportAllFromStream(&cut, true);
  // Only btnPlay is present, and the earlier lbTitle entry is gone, so this import replaces the
  // list instead of adding to it.
  EXPECT_EQ(Joined(lang->Captions()), "btnPlay~Los~");
}

// Showing the texts is part of the read: its failure is the read's result.
TEST(LanguageFiles, ASectionWhoseTranslationFailsReadsAsFailed) {
  auto form = LoadForm(PlayerFormText());
  TtrLang* lang = form->Lang();
  // The handler throws every time a language change is announced.
  lang->OnChangeLanguage = [](TObject*) { throw Exception("the window cannot take it"); };
  TStringStream in(Block({"[Captions]", "TLangTestForm.btnPlay=Los~!@#"}));
  int result = 0;
  // The handler's exception does not leave the import; it becomes the import's result.
  EXPECT_NO_THROW(result = lang->ImportSectionFromStream(stCaptions, &in, true));
  EXPECT_EQ(result, -1);
  // The new captions were already in place before the handler failed, and they stay.
  EXPECT_EQ(Joined(lang->Captions()), "btnPlay~Los~");
}

TEST(LanguageFiles, MergeKeepsLinesTheFileLacksAndPerLanguageImportFillsAColumn) {
  auto form = LoadForm(PlayerFormText());
  TtrLang* lang = form->Lang();
  lang->Captions()->Add(Entry("lbTitle", {"Title"}));
  lang->Captions()->Add(Entry("btnPlay", {"Play"}));
  TStringStream merge(Block({"[Captions]", "TLangTestForm.btnPlay=Los~!@#"}));
  // The merge takes the file's column for btnPlay and keeps lbTitle, which the file does not
  // mention.
  EXPECT_TRUE(lang->MergeAllFromSource(&merge));
  EXPECT_EQ(Joined(lang->Captions()), "btnPlay~Los~|lbTitle~Title~");

  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFileBytes(
      dir.file(L"Two.trl"),
      Block({"[Language names - for internal use only!]", "Language_1=English", "Language_2=Deutsch",
                "[Captions]", "TLangTestForm.lbTitle=Title~!@#Titel~!@#"})));
  const std::string path = Narrow(dir.file(L"Two.trl"));
  // Deutsch is the second name in the file, so its column goes into column 2 here, and the
  // language count grows to 2.
  lang->ImportAllInto(path, "Deutsch");
  EXPECT_EQ(lang->NumOfLanguages(), 2);
  EXPECT_EQ(lang->LangNames()->Strings(1), "Deutsch");
  // FindEntryColumn counts columns from 1, whereas LangNames()->Strings counts from 0: Strings(1)
  // above is the second name.
  EXPECT_EQ(lang->FindEntryColumn(lang->Captions(), "lbTitle", 2), "Titel");
  EXPECT_EQ(lang->FindEntryColumn(lang->Captions(), "lbTitle", 1), "Title");
  lang->DoRaiseExceptions = true;
  // Svenska is not among the file's names; with DoRaiseExceptions set, that raises.
  EXPECT_THROW(lang->ImportAllInto(path, "Svenska"), Exception);
}

// A per-language import keeps what it took when showing the texts fails.
TEST(LanguageFiles, APerLanguageImportWhoseTranslationFailsKeepsItsTexts) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFileBytes(
      dir.file(L"Two.trl"),
      Block({"[Language names - for internal use only!]", "Language_1=English", "Language_2=Deutsch",
             "[Captions]", "TLangTestForm.lbTitle=Title~!@#Titel~!@#", "[Extended]",
             "TLangTestForm.btnPlay.Caption=Play~!@#Los~!@#"})));
  const std::string path = Narrow(dir.file(L"Two.trl"));
  auto form = LoadForm(PlayerFormText());
  TtrLang* lang = form->Lang();
  int translations = 0;
  // Counts each call, then throws, so the test can see that each per-language import still
  // announced its change.
  lang->OnChangeLanguage = [&](TObject*) {
    ++translations;
    throw Exception("the window cannot take it");
  };
  EXPECT_NO_THROW(lang->ImportSectionInto(stCaptions, path, "Deutsch"));
  EXPECT_EQ(lang->FindEntryColumn(lang->Captions(), "lbTitle", 2), "Titel");
  EXPECT_NO_THROW(lang->ImportExtendedInto(path, "Deutsch"));
  ASSERT_EQ(lang->ExtendedTranslations()->Count(), 1);
  // The file's line "Play~!@#Los~!@#" gives "Los" for Deutsch, the second column. The item stores
  // it with byte 1 as the delimiter: an empty first column, then "Los".
  EXPECT_EQ(lang->ExtendedTranslations()->Items(0)->Values, std::string("\x01") + "Los\x01");
  // One call for the section import and one for the extended import; both exceptions were
  // swallowed.
  EXPECT_EQ(translations, 2);
  // The language the file lacks still raises when asked to.
  lang->DoRaiseExceptions = true;
  EXPECT_THROW(lang->ImportSectionInto(stCaptions, path, "Svenska"), Exception);
}

// English and Deutsch, and an extended item for the title's caption.
TtrExtendedItem* AddTitleInTwoLanguages(TtrLang* lang, const std::string& values) {
  TStringList names;
  // Setting the text with a CRLF gives two names, English first.
  names.SetText("English\r\nDeutsch");
  lang->PutLangNames(&names);
  TtrExtendedItem* item = lang->ExtendedTranslations()->Add();
  item->SetIdentifier("lbTitle.Caption");
  // Values uses byte 1 to end each column, one column per language.
  item->Values = values;
  return item;
}

// The "Extended" section: each item's values under the form's class name and
// its identifier, its type kind under the same key with "_TypeKind".
TEST(LanguageFiles, TheExtendedSectionIsWrittenWithTypeKindsAndReadsBack) {
  auto form = LoadForm(PlayerFormText());
  TtrLang* lang = form->Lang();
  TtrExtendedItem* item = AddTitleInTwoLanguages(lang, "Title\x01Titel\x01");
  // The type kind is written under the item's key followed by "_TypeKind", as the name
  // "tkLString".
  item->PropertyType = tkLString;
  lang->Captions()->Add(Entry("btnPlay", {"Play", "Los"}));

  // The target already holds an Options section and a Hints line of another form; both must
  // survive the export.
  TStringStream extended(Block({"[Options]", "Other=kept", "[Hints]", "TOtherForm.x=y~!@#"}));
  // The "|" delimiter replaces the item's byte-1 column ends in the written line.
  lang->ExportExtendedToStream(&extended, "|");
  std::string text = extended.DataString();
  EXPECT_NE(text.find("[Extended]\r\nTLangTestForm.lbTitle.Caption=Title|Titel|\r\n"
                      "TLangTestForm.lbTitle.Caption_TypeKind=tkLString\r\n"),
            std::string::npos)
      << text;
  // The delimiter the export used is recorded in the written text.
  EXPECT_NE(text.find("Delimiter=|\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Language_2=Deutsch\r\n"), std::string::npos);
  EXPECT_NE(text.find("Other=kept\r\n"), std::string::npos);
  EXPECT_NE(text.find("TOtherForm.x=y~!@#\r\n"), std::string::npos);

  // Everything, written at the target's position.
  TStringStream all("HEAD");
  // Position 4 is just past "HEAD", so the export writes from there and leaves the prefix in
  // place.
  all.SetPosition(4);
  lang->ExportAllToStream(&all, "~!@#");
  text = all.DataString();
  EXPECT_EQ(text.substr(0, 4), "HEAD");
  EXPECT_NE(text.find("TLangTestForm.btnPlay=Play~!@#Los~!@#\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("TLangTestForm.lbTitle.Caption_TypeKind=tkLString\r\n"), std::string::npos) << text;

  // Read back: the values and the type kind, the "_TypeKind" key no item.
  auto other = LoadForm(PlayerFormText());
  // The substring drops "HEAD", so the stream starts at the exported sections.
  TStringStream in(text.substr(4));
  other->Lang()->ImportExtendedFromStream(&in, true);
  TtrExtendedItems* read = other->Lang()->ExtendedTranslations();
  // The "_TypeKind" line sets the type of the existing item instead of creating a second item.
  ASSERT_EQ(read->Count(), 1);
  EXPECT_EQ(read->Items(0)->Identifier(), "lbTitle.Caption");
  // The columns come back with byte 1 as the delimiter, even though the file used "~!@#".
  EXPECT_EQ(read->Items(0)->Values, "Title\x01Titel\x01");
  EXPECT_EQ(read->Items(0)->PropertyType, tkLString);
}

TEST(LanguageFiles, AMergeOrPerLanguageImportOfAnUnreadableFileKeepsWhatThereIs) {
  testsupport::TempDir dir;
  const std::wstring file = dir.file(L"Locked.trl");
  ASSERT_TRUE(testsupport::WriteFileBytes(
      file, Block({"[Language names - for internal use only!]", "Language_1=Deutsch", "[Captions]",
                   "TLangTestForm.btnPlay=Los~!@#", "[Extended]", "TLangTestForm.lbTitle.Caption=Titel~!@#"})));
  const std::string path = Narrow(file);
  auto form = LoadForm(PlayerFormText());
  TtrLang* lang = form->Lang();
  lang->Captions()->Add(Entry("lbTitle", {"Title"}));
  // The file is kept locked with share mode 0 for every call up to CloseHandle.
  HANDLE lock = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  // The merge goes on through every kind and keeps the lines it had.
  EXPECT_TRUE(lang->MergeSectionFromFile(stCaptions, path));
  EXPECT_TRUE(lang->MergeFromFile(path));
  EXPECT_EQ(Joined(lang->Captions()), "lbTitle~Title~");
  EXPECT_NO_THROW(lang->ImportSectionInto(stCaptions, path, "Deutsch"));
  // The per-language imports do not throw for the locked file.
  EXPECT_NO_THROW(lang->ImportExtendedInto(path, "Deutsch"));
  EXPECT_NO_THROW(lang->ImportAllInto(path, "Deutsch"));
  CloseHandle(lock);
  EXPECT_EQ(Joined(lang->Captions()), "lbTitle~Title~");
  // Nothing from the file's Extended section became an item.
  EXPECT_EQ(lang->ExtendedTranslations()->Count(), 0);
  // The file's single name did not change the language count.
  EXPECT_EQ(lang->NumOfLanguages(), 1);
  // Only a missing file makes the merge fail.
  EXPECT_FALSE(lang->MergeFromFile(path + ".missing"));

  // Readable again, the same calls take the file.
  EXPECT_TRUE(lang->MergeFromFile(path));
  // Once the lock is gone, btnPlay is added and the existing lbTitle stays.
  EXPECT_EQ(Joined(lang->Captions()), "btnPlay~Los~|lbTitle~Title~");
}

TEST(LanguageFiles, PerLanguageImportKeepsTheOtherColumnsOfAnExtendedItem) {
  auto form = LoadForm(PlayerFormText());
  TtrLang* lang = form->Lang();
  // The first language is empty: the values begin with the delimiter.
  TtrExtendedItem* item = AddTitleInTwoLanguages(lang, std::string("\x01") + "Titel\x01");

  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFileBytes(
      dir.file(L"English.trl"), Block({"[Language names - for internal use only!]", "Language_1=English", "[Extended]",
                                       "TLangTestForm.lbTitle.Caption=Title~!@#",
                                       "TLangTestForm.lbTitle.Caption_TypeKind=tkLString"})));
  // English is Language_1 both in the file and here, so column 1 is filled from the file's first
  // column.
  lang->ImportExtendedInto(Narrow(dir.file(L"English.trl")), "English");
  ASSERT_EQ(lang->ExtendedTranslations()->Count(), 1);
  // Column 1 now holds "Title", and column 2 keeps "Titel".
  EXPECT_EQ(item->Values, "Title\x01Titel\x01");
}

// A language file whose lbTitle caption is n characters long.
std::string FileWithCaptionOf(size_t n) {
  // The n-character caption is the first column. The btnPlay line after it shows whether a refused
  // file left anything behind.
  return Block({"[Captions]", "TLangTestForm.lbTitle=" + std::string(n, 'x') + "~!@#Second~!@#",
                "TLangTestForm.btnPlay=Los~!@#"});
}

TEST(LanguageFiles, AFileWithAnOverlongTextIsRefusedAsUnreadable) {
  testsupport::TempDir dir;
  // 4097 characters is one over the limit; 4096 is exactly the limit.
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"Long.trl"), FileWithCaptionOf(4097)));
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"Limit.trl"), FileWithCaptionOf(4096)));
  auto form = LoadForm(PlayerFormText());
  TtrLang* lang = form->Lang();
  lang->Captions()->Add(Entry("btnPlay", {"Play"}));

  const std::string path = Narrow(dir.file(L"Long.trl"));
  try {
    lang->LoadLanguageFileInto(path, true);
    ADD_FAILURE() << "the file was taken";
  } catch (const ELanguageError& e) {
    // The message names the path, the section and the full key of the line that is too long.
    EXPECT_EQ(e.Message, "Cannot read the language file \"" + path +
                             "\": the text of [Captions] TLangTestForm.lbTitle is longer than 4096 characters");
  }
  EXPECT_THROW(lang->ImportAllFromFile(path, true), ELanguageError);
  TStringStream stream(FileWithCaptionOf(4097));
  // A stream import reports the same refusal as -1 instead of throwing.
  EXPECT_EQ(lang->ImportSectionFromStream(stCaptions, &stream, true), -1);
  EXPECT_EQ(Joined(lang->Captions()), "btnPlay~Play~");
  // The label still shows its original text, so the refused file changed nothing on screen either.
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->GetText(), "Title");

  // A text of exactly the limit is a text like any other.
  lang->LoadLanguageFileInto(Narrow(dir.file(L"Limit.trl")), true);
  // With the limit file loaded, column 1 holds all 4096 characters.
  EXPECT_EQ(lang->FindEntryColumn(lang->Captions(), "lbTitle", 1), std::string(4096, 'x'));
}

TEST(LanguageFiles, AFileIsOpenedByItsWidePath) {
  const std::wstring japanese = L"\u65E5\u672C\u8A9E";
  testsupport::TempDir dir;
  // A folder with a non-ASCII name, holding a file of the same name, so both path parts need the
  // wide path.
  ASSERT_TRUE(CreateDirectoryW(dir.file(japanese).c_str(), nullptr)) << GetLastError();
  const std::wstring path = dir.file(japanese + L"\\" + japanese + L".trl");
  ASSERT_TRUE(testsupport::WriteFileBytes(path, Block({"[Captions]", "TLangTestForm.btnPlay=Los~!@#"})));
  auto form = LoadForm(PlayerFormText());
  // The loader is called here with the std::wstring path, not a narrowed one.
  form->Lang()->LoadLanguageFileInto(path, true);
  EXPECT_EQ(Joined(form->Lang()->Captions()), "btnPlay~Los~");
}

TEST(LanguageFiles, FilesSavedAsUnicodeGiveEachLanguageItsCharacterSetsText) {
  // German in the Western character set, Russian in the Cyrillic one: each
  // column becomes the 8-bit text of its own code page (1252 and 1251).
  const std::wstring text =
      L"[Language names - for internal use only!]\r\nLanguage_1=Deutsch\r\nLanguage_2=Russkij\r\n"
      L"[CharSets]\r\nTLangTestForm.TLangTestForm=ANSI_CHARSET~!@#RUSSIAN_CHARSET~!@#\r\n"
      L"[Captions]\r\nTLangTestForm.lbTitle=Gr\u00F6\u00DFe~!@#\u0420\u0430\u0437\u043C\u0435\u0440~!@#\r\n"
      L"TLangTestForm.btnPlay=Los~!@#\r\n";
  testsupport::TempDir dir;
  for (const char* encoding : {"UTF-8", "UTF-16LE", "UTF-16BE"}) {
    const std::wstring path = dir.file(testsupport::Wide(encoding) + L".trl");
    // Each encoding is written with its byte-order mark, which tells the loader how the file is
    // encoded.
    ASSERT_TRUE(testsupport::WriteFileBytes(path, testsupport::WithByteOrderMark(text, encoding)));
    auto form = LoadForm(PlayerFormText());
    form->Lang()->LoadLanguageFileInto(path, true);
    // The literal is split so that "e" does not extend the \xDF hex escape.
    EXPECT_EQ(Joined(form->Lang()->Captions()),
              "btnPlay~Los~|lbTitle~Gr\xF6\xDF"
              "e~\xD0\xE0\xE7\xEC\xE5\xF0~")
        << encoding;
    EXPECT_EQ(Joined(form->Lang()->LangNames()), "Deutsch|Russkij") << encoding;
  }
}

// A named pipe's server end, for as long as it lives.
class PipeServer {
 public:
  explicit PipeServer(const std::wstring& name)
      : handle_(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr)) {}
  ~PipeServer() {
    // Closes only a handle that was actually created.
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool Made() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

TEST(LanguageFiles, WhatIsNoLanguageFileIsRefusedWithTheReason) {
  testsupport::TempDir dir;
  ASSERT_TRUE(CreateDirectoryW(dir.file(L"Folder.trl").c_str(), nullptr));
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"Empty.trl"), ""));
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"Prose.trl"), "Los means go.\r\nTitel means title.\r\n"));
  // 64 << 20 is 67108864, so the file is 67108865 bytes, the size named in the expected message.
  ASSERT_TRUE(testsupport::WriteFileOfSize(dir.file(L"Huge.trl"), (int64_t(64) << 20) + 1));
  // The process id keeps the pipe name apart from other processes running the same test.
  const std::wstring pipe = L"\\\\.\\pipe\\tonwick_language_" + std::to_wstring(GetCurrentProcessId());
  PipeServer server(pipe);
  ASSERT_TRUE(server.Made()) << GetLastError();
  const struct {
    std::wstring path;
    std::string reason;
  } cases[] = {
      {dir.file(L"Folder.trl"), "it is a folder, not a file"},
      {pipe, "it is a pipe or a device, not a file"},
      {dir.file(L"Empty.trl"), "the file is empty"},
      {dir.file(L"Prose.trl"), "it holds no section of a language file"},
      {dir.file(L"Huge.trl"), "the file is 67108865 bytes long, more than the 64 MiB a language file may have"},
  };
  for (const auto& c : cases) {
    // The message carries the path in UTF-8, so the expected text is built from the same
    // conversion.
    const std::string path = testsupport::Utf8(c.path);
    auto form = LoadForm(PlayerFormText());
    form->Lang()->Captions()->Add(Entry("lbTitle", {"Title"}));
    try {
      form->Lang()->LoadLanguageFileInto(c.path, true);
      ADD_FAILURE() << path << " was taken";
    } catch (const ELanguageError& e) {
      EXPECT_EQ(e.Message, "Cannot read the language file \"" + path + "\": " + c.reason);
    }
    // After every refusal, the list keeps the entry it had before the load.
    EXPECT_EQ(Joined(form->Lang()->Captions()), "lbTitle~Title~") << path;
  }

  // Nothing under the name at all: nothing to load and nothing to say.
  auto form = LoadForm(PlayerFormText());
  form->Lang()->Captions()->Add(Entry("lbTitle", {"Title"}));
  // A path with nothing under it is no error: the load neither throws nor changes the list.
  EXPECT_NO_THROW(form->Lang()->LoadLanguageFileInto(dir.file(L"Missing.trl"), true));
  EXPECT_EQ(Joined(form->Lang()->Captions()), "lbTitle~Title~");
}

}  // namespace
