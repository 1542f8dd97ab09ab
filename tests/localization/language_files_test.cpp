// Language files (.trl): reading, writing, merging and the per-language
// import, on a small form read from text.
#include <gtest/gtest.h>

#include <windows.h>

#include "classlib/gui/stdctrls.h"
#include "lang_form.h"
#include "localization/IniFiles.h"
#include "test_support.h"

using namespace classlib;

namespace {

std::string Exported(TtrCustomLang* lang, const std::string& existing = {}) {
  TStringStream stream(existing);
  for (int k = 0; k < kKindCount; ++k) lang->ExportSectionToStream(TStringsType(k), &stream, "~!@#");
  return stream.DataString();
}

// A stream whose reads fail.
class FailingStream : public TStringStream {
 public:
  using TStringStream::TStringStream;
  int32_t Read(void*, int32_t) override { throw EReadError("Stream read error"); }
};

TEST(LanguageFiles, ReadingASection) {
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
  for (const Case& c : cases) {
    auto form = LoadForm(PlayerFormText());
    form->SetName("LangTestForm");
    TStringStream in(c.file);
    EXPECT_GE(form->Lang()->ImportSectionFromStream(stCaptions, &in, true), 0) << c.what;
    EXPECT_EQ(Joined(form->Lang()->Captions()), c.captions) << c.what;
  }
}

TEST(LanguageFiles, NamesAndCollectionKeysRoundTrip) {
  auto form = LoadForm(PlayerFormText());
  TtrLang* lang = form->Lang();
  lang->PutNumOfLanguages(2);
  lang->LangNames()->Clear();
  lang->LangNames()->Add("English");  // the second name is missing
  lang->Captions()->Add(Entry("TLangTestForm", {"Player", "Spieler"}));
  lang->Captions()->Add(Entry("lbTitle", {"Two\r\nlines", "Zwei"}));
  lang->Collections()->Add(Entry("lvFiles.Columns[0].Caption", {"Name", "Name"}));
  lang->Collections()->Add(Entry("lvFiles.Columns[1].Caption[0]", {"Size", "Gr\xF6\xDF"
                                                                           "e"}));
  const std::string text = Exported(lang);
  EXPECT_NE(text.find("TLangTestForm.lbTitle=Two\x19\x1Alines~!@#Zwei~!@#\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("TLangTestForm.lvFiles.Columns-0+.Caption=Name~!@#Name~!@#\r\n"), std::string::npos);
  EXPECT_NE(text.find("TLangTestForm.lvFiles.Columns-1+.Caption-0+=Size~!@#"), std::string::npos);
  EXPECT_NE(text.find("Language_1=English\r\nLanguage_2=Language N2\r\n"), std::string::npos);
  EXPECT_EQ(text.find("[OPTIONS]\r\nDELIMITER=~!@#\r\n"), text.find("[OPTIONS]")) << text;

  // Back in: the same lines in each list, the form's own line first.
  // (Translation held off: the applier drops a collection line whose path
  // it cannot resolve, and the two-bracket identifier is only a key test.)
  auto other = LoadForm(PlayerFormText());
  TStringStream in(text);
  other->Lang()->BinaryLoading = true;
  other->Lang()->ImportAllFromStream(&in, true);
  other->Lang()->BinaryLoading = false;
  for (TStringsType kind : {stCaptions, stCollections})
    EXPECT_EQ(Joined(other->Lang()->List(kind)), Joined(lang->List(kind))) << KindName(kind);
  EXPECT_EQ(other->Lang()->NumOfLanguages(), 2);
  EXPECT_EQ(Joined(other->Lang()->LangNames()), "English|Language N2");
}

TEST(LanguageFiles, ExportKeepsOtherFormsAndSectionsAndDropsOldKeys) {
  auto form = LoadForm(PlayerFormText());
  form->SetName("LangTestForm");
  form->Lang()->Captions()->Add(Entry("lbTitle", {"Title"}));
  const std::string existing = Block({"[Captions]", "LangTestForm.lbTitle=old style~!@#",
                                         "TOtherForm.btnOk=OK~!@#", "[Language names - for intenal use only!]",
                                         "Language_1=Old", "[Notes]", "Text=kept", "[Tail]", "Last=line"});
  const std::string text = Exported(form->Lang(), existing);
  EXPECT_NE(text.find("TOtherForm.btnOk=OK~!@#"), std::string::npos);
  EXPECT_NE(text.find("[Notes]\r\nText=kept\r\n"), std::string::npos);
  EXPECT_NE(text.find("TLangTestForm.lbTitle=Title~!@#"), std::string::npos);
  EXPECT_EQ(text.find("LangTestForm.lbTitle=old style"), std::string::npos);
  EXPECT_EQ(text.find("intenal"), std::string::npos);
}

TEST(LanguageFiles, AFailedReadLeavesTheListsAndACutFileLoadsWhatItHolds) {
  auto form = LoadForm(PlayerFormText());
  TtrLang* lang = form->Lang();
  lang->Captions()->Add(Entry("lbTitle", {"Title"}));
  FailingStream failing(Block({"[Captions]", "TLangTestForm.btnPlay=Los~!@#"}));
  EXPECT_EQ(lang->ImportSectionFromStream(stCaptions, &failing, true), -1);
  EXPECT_EQ(Joined(lang->Captions()), "lbTitle~Title~");

  // A file locked by another opener cannot be read: an error, nothing lost.
  testsupport::TempDir dir;
  const std::string path = Narrow(dir.file(L"Locked.trl"));
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"Locked.trl"),
                                          Block({"[Captions]", "TLangTestForm.btnPlay=Los~!@#"})));
  HANDLE lock = CreateFileW(dir.file(L"Locked.trl").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  EXPECT_THROW(lang->LoadLanguageFileInto(path, true), ELanguageError);
  EXPECT_THROW(lang->ImportSectionFromFile(stCaptions, path, true), ELanguageError);
  CloseHandle(lock);
  EXPECT_EQ(Joined(lang->Captions()), "lbTitle~Title~");
  EXPECT_EQ(lang->ImportSectionFromFile(stCaptions, path + ".missing", true), -1);

  // Cut in the middle of a line: the whole lines load.
  const std::string whole = Block({"[Captions]", "TLangTestForm.btnPlay=Los~!@#", "TLangTestForm.lbTitle=Titel~!@#"});
  TStringStream cut(whole.substr(0, whole.size() - 20));
  lang->ImportAllFromStream(&cut, true);
  EXPECT_EQ(Joined(lang->Captions()), "btnPlay~Los~");
}

TEST(LanguageFiles, MergeKeepsLinesTheFileLacksAndPerLanguageImportFillsAColumn) {
  auto form = LoadForm(PlayerFormText());
  TtrLang* lang = form->Lang();
  lang->Captions()->Add(Entry("lbTitle", {"Title"}));
  lang->Captions()->Add(Entry("btnPlay", {"Play"}));
  TStringStream merge(Block({"[Captions]", "TLangTestForm.btnPlay=Los~!@#"}));
  EXPECT_TRUE(lang->MergeAllFromSource(&merge));
  EXPECT_EQ(Joined(lang->Captions()), "btnPlay~Los~|lbTitle~Title~");

  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFileBytes(
      dir.file(L"Two.trl"),
      Block({"[Language names - for internal use only!]", "Language_1=English", "Language_2=Deutsch",
                "[Captions]", "TLangTestForm.lbTitle=Title~!@#Titel~!@#"})));
  const std::string path = Narrow(dir.file(L"Two.trl"));
  lang->ImportAllInto(path, "Deutsch");
  EXPECT_EQ(lang->NumOfLanguages(), 2);
  EXPECT_EQ(lang->LangNames()->Strings(1), "Deutsch");
  EXPECT_EQ(lang->FindEntryColumn(lang->Captions(), "lbTitle", 2), "Titel");
  EXPECT_EQ(lang->FindEntryColumn(lang->Captions(), "lbTitle", 1), "Title");
  lang->DoRaiseExceptions = true;
  EXPECT_THROW(lang->ImportAllInto(path, "Svenska"), Exception);
}

TEST(LanguageFiles, PerLanguageImportKeepsTheOtherColumnsOfAnExtendedItem) {
  auto form = LoadForm(PlayerFormText());
  TtrLang* lang = form->Lang();
  TStringList names;
  names.SetText("English\r\nDeutsch");
  lang->PutLangNames(&names);
  // The first language is empty: the values begin with the delimiter.
  TtrExtendedItem* item = lang->ExtendedTranslations()->Add();
  item->SetIdentifier("lbTitle.Caption");
  item->Values = std::string("\x01") + "Titel\x01";

  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFileBytes(
      dir.file(L"English.trl"), Block({"[Language names - for internal use only!]", "Language_1=English", "[Extended]",
                                       "TLangTestForm.lbTitle.Caption=Title~!@#",
                                       "TLangTestForm.lbTitle.Caption_TypeKind=tkLString"})));
  lang->ImportExtendedInto(Narrow(dir.file(L"English.trl")), "English");
  ASSERT_EQ(lang->ExtendedTranslations()->Count(), 1);
  EXPECT_EQ(item->Values, "Title\x01Titel\x01");
}

// A language file whose lbTitle caption is n characters long.
std::string FileWithCaptionOf(size_t n) {
  return Block({"[Captions]", "TLangTestForm.lbTitle=" + std::string(n, 'x') + "~!@#Second~!@#",
                "TLangTestForm.btnPlay=Los~!@#"});
}

TEST(LanguageFiles, AFileWithAnOverlongTextIsRefusedAsUnreadable) {
  testsupport::TempDir dir;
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
    EXPECT_EQ(e.Message, "Cannot read the language file \"" + path +
                             "\": the text of [Captions] TLangTestForm.lbTitle is longer than 4096 characters");
  }
  EXPECT_THROW(lang->ImportAllFromFile(path, true), ELanguageError);
  TStringStream stream(FileWithCaptionOf(4097));
  EXPECT_EQ(lang->ImportSectionFromStream(stCaptions, &stream, true), -1);
  EXPECT_EQ(Joined(lang->Captions()), "btnPlay~Play~");
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->GetText(), "Title");

  // A text of exactly the limit is a text like any other.
  lang->LoadLanguageFileInto(Narrow(dir.file(L"Limit.trl")), true);
  EXPECT_EQ(lang->FindEntryColumn(lang->Captions(), "lbTitle", 1), std::string(4096, 'x'));
}

TEST(LanguageFiles, AFileIsOpenedByItsWidePath) {
  const std::wstring japanese = L"\u65E5\u672C\u8A9E";
  testsupport::TempDir dir;
  ASSERT_TRUE(CreateDirectoryW(dir.file(japanese).c_str(), nullptr)) << GetLastError();
  const std::wstring path = dir.file(japanese + L"\\" + japanese + L".trl");
  ASSERT_TRUE(testsupport::WriteFileBytes(path, Block({"[Captions]", "TLangTestForm.btnPlay=Los~!@#"})));
  auto form = LoadForm(PlayerFormText());
  form->Lang()->LoadLanguageFileInto(path, true);
  EXPECT_EQ(Joined(form->Lang()->Captions()), "btnPlay~Los~");
}

}  // namespace
