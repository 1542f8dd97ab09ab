// Binary translation files (.trb): hand-made files with a header, a
// directory and component-stream records, and files that are cut or lie.
#include <gtest/gtest.h>

#include "classlib/gui/stdctrls.h"
#include "lang_form.h"
#include "localization/LangDispatcher.h"
#include "localization/TrbFiles.h"
#include "test_support.h"

using namespace classlib;

namespace {

// Le16 writes the low 16 bits of v as two bytes, least significant first. For example, 300
// (0x012C) gives the bytes 0x2C then 0x01. Higher bits are dropped, so a value above 65535 wraps.
std::string Le16(size_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
// Le32 builds four little-endian bytes from two Le16 halves, low half first. For example,
// 0x00010002 gives 02 00 01 00.
std::string Le32(size_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A stored translation component: one language named name, the form's own
// line last (the reader moves it to the top).
std::string Record(const std::string& name, const std::string& form, const std::string& title) {
  // The component has no owner and lives only for this call. Only the bytes it streams out are
  // kept as the record.
  TtrLang lang(nullptr);
  lang.SetName("trLang1");
  // Clearing first leaves name as the only entry of the stored language list.
  lang.LangNames()->Clear();
  lang.LangNames()->Add(name);
  lang.Captions()->Add(Entry("lbTitle", {title}));
  lang.Captions()->Add(Entry("TLangTestForm", {form}));
  TMemoryStream out;
  // The serialised component is the whole record body. Its bytes are copied out of the memory
  // stream into a string.
  WriteComponentToStream(&out, &lang);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

// Pairs the owner name written into the directory with the body bytes placed after it.
struct Rec {
  std::string name, bytes;
};

// Header, record count, fixed languages, directory, then the records.
std::string TrbFile(const std::vector<Rec>& records, const std::string& fixed = "") {
  // The header text comes first, then a 16-bit record count and a 16-bit length of the
  // fixed-languages text, then the text itself.
  std::string head = TTRBFileManager::HeaderText() + Le16(records.size()) + Le16(fixed.size()) + fixed;
  size_t offset = head.size();
  // The first body starts after the whole directory. Each directory entry is a 2-byte name length,
  // the name and a 4-byte offset. For "TLangTestForm" (13 characters) that is 2 + 13 + 4 = 19
  // bytes.
  for (const Rec& r : records) offset += 2 + r.name.size() + 4;
  std::string directory, bodies;
  for (const Rec& r : records) {
    // Offsets count from the start of the file: the first body's start plus the length of every
    // body before this one.
    directory += Le16(r.name.size()) + r.name + Le32(offset + bodies.size());
    bodies += r.bytes;
  }
  return head + directory + bodies;
}

// A fresh reader asks for the "TLangTestForm" record only. Any exception reaches the caller.
void Read(TtrCustomLang* lang, const std::string& bytes) {
  TStringStream in(bytes);
  TTRBFileManager reader;
  reader.ReadTrbRecord(lang, "TLangTestForm", &in);
}

// The record of another form comes first, so the reader must follow the directory to the second
// entry rather than take the first body.
TEST(TrbFile, AHandMadeFileLoadsTheFormsRecord) {
  auto form = LoadForm(PlayerFormText());
  const std::string file = TrbFile({{"TOtherForm", Record("Other", "X", "Y")},
                                    {"TLangTestForm", Record("Deutsch", "Spieler", "Titel")}},
                                   "Deutsch\r\nEnglish");
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"German.trb"), file));
  form->Lang()->LoadTrbInto(Narrow(dir.file(L"German.trb")));
  // The form's own line now comes first, though Record stored it last.
  EXPECT_EQ(Joined(form->Lang()->Captions()), "TLangTestForm~Spieler~|lbTitle~Titel~");
  // The language list comes from the record, not from the fixed-languages text
  // "Deutsch\r\nEnglish".
  EXPECT_EQ(Joined(form->Lang()->LangNames()), "Deutsch");
  EXPECT_EQ(form->GetText(), "Spieler");
  EXPECT_EQ(form->Get<TLabel>("lbTitle")->GetText(), "Titel");
  // The flag must be cleared again once the load has finished.
  EXPECT_FALSE(form->Lang()->BinaryLoading);

  // The dispatcher takes the binary path for ".trb" in any case.
  auto other = LoadForm(PlayerFormText());
  TtrLangDispatcher dispatcher(nullptr);
  other->Lang()->PutLangDispatcher(&dispatcher);
  // The dispatcher hands the file to its linked components, so the second form is translated
  // without loading the file itself.
  dispatcher.ImportLanguageFile(Narrow(dir.file(L"German.trb")));
  EXPECT_EQ(other->Get<TLabel>("lbTitle")->GetText(), "Titel");
  EXPECT_EQ(Joined(dispatcher.LangNames()), "Deutsch");
}

TEST(TrbFile, TheReaderKeepsWhatItLoadedAndAnAssignedCopyHasItsOwn) {
  auto form = LoadForm(PlayerFormText());
  TTRBFileManager reader;
  // Each pass reads a new file for the same owner. The second read replaces the first, so one
  // component remains and it holds "Rubrik".
  for (const char* title : {"Titel", "Rubrik"}) {  // a second load of the form replaces the first
    TStringStream in(TrbFile({{"TLangTestForm", Record("Deutsch", "Spieler", title)}}, "Deutsch"));
    reader.ReadTrbRecord(form->Lang(), "TLangTestForm", &in);
  }
  ASSERT_EQ(reader.LoadedComponents().size(), 1u);

  TTRBFileManager copy;
  // Assign copies owner names, fixed languages and the loaded components.
  copy.Assign(&reader);
  EXPECT_EQ(Joined(copy.OwnerNames()), "TLangTestForm");
  EXPECT_EQ(Joined(copy.FixedLanguages()), "Deutsch");
  ASSERT_EQ(copy.LoadedComponents().size(), 1u);
  auto* original = As<TtrCustomLang>(reader.LoadedComponents()[0].get());
  auto* copied = As<TtrCustomLang>(copy.LoadedComponents()[0].get());
  ASSERT_TRUE(original && copied);
  // The copy holds its own object, not the reader's pointer.
  EXPECT_NE(copied, original);
  // Inside the stored component the lines keep record order, with the form's line last. This
  // differs from a load into a form.
  EXPECT_EQ(Joined(copied->Captions()), "lbTitle~Rubrik~|TLangTestForm~Spieler~");
  EXPECT_EQ(Joined(copied->Captions()), Joined(original->Captions()));
  EXPECT_EQ(Joined(copied->LangNames()), "Deutsch");
}

TEST(TrbFile, FilesWithoutTheFormsRecordChangeNothing) {
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"no records", TrbFile({})},
      {"exactly the header and a record count of 0", TTRBFileManager::HeaderText() + Le16(0)},
      {"names compare case-sensitively", TrbFile({{"tlangtestform", Record("Deutsch", "Spieler", "Titel")}})},
  };
  for (const auto& c : cases) {
    auto form = LoadForm(PlayerFormText());
    // This line is a marker: any load would change it.
    form->Lang()->Captions()->Add(Entry("lbTitle", {"Title"}));
    EXPECT_NO_THROW(Read(form->Lang(), c.file)) << c.what;
    EXPECT_EQ(Joined(form->Lang()->Captions()), "lbTitle~Title~") << c.what;
  }
}

// A translation component of a class the streaming does not know cannot
// take a record: the error names the class.
class TUnregisteredLang : public TtrLang {
  DECLARE_CLASS(TUnregisteredLang, TtrLang)
 public:
  // The owner is passed on unchanged to TtrLang.
  explicit TUnregisteredLang(TComponent* owner) : TtrLang(owner) {}
};

TEST(TrbFile, AComponentOfAnUnregisteredClassIsRefusedByName) {
  TUnregisteredLang lang(nullptr);
  lang.Captions()->Add(Entry("lbTitle", {"Title"}));
  try {
    Read(&lang, TrbFile({{"TLangTestForm", Record("Deutsch", "Spieler", "Titel")}}));
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message,
              "Unable to obtain TUnregisteredLang class reference! Please be sure you don't use the VCL and CLX units "
              "in same application.");
  }
  // The failed read left the component's existing lines untouched.
  EXPECT_EQ(Joined(lang.Captions()), "lbTitle~Title~");
}

TEST(TrbFile, BadFilesFailCleanlyAndChangeNothing) {
  const std::string good = TrbFile({{"TLangTestForm", Record("Deutsch", "Spieler", "Titel")}});
  const std::string header = TTRBFileManager::HeaderText();
  // The directory starts after the header, the 2-byte record count and the 2-byte fixed-languages
  // length. The fixed text is empty in good.
  const size_t directory = header.size() + 4;
  std::string pastTheEnd = good;
  // Skipping the 2-byte name length and the 13 characters of "TLangTestForm" reaches the 4-byte
  // offset. The offset is set 100 bytes past the end of the file.
  pastTheEnd.replace(directory + 2 + 13, 4, Le32(good.size() + 100));
  std::string longName = good;
  // The first name's length field now claims 60000 bytes.
  longName.replace(directory, 2, Le16(60000));
  std::string longFixed = good;
  // This is the fixed-languages length field, just after the record count.
  longFixed.replace(header.size() + 2, 2, Le16(60000));
  const struct {
    const char* what;
    std::string file;
    const char* message;  // the start of the error's text
  } cases[] = {
      {"a header without its zero byte", header.substr(0, header.size() - 1) + "X" + good.substr(header.size()),
       "Unrecognized stream format!"},
      {"only part of the header", header.substr(0, 20), "Unrecognized stream format!"},
      {"cut inside the directory", good.substr(0, directory + 5), "Corrupt binary translation file"},
      {"an offset past the end", pastTheEnd, "Corrupt binary translation file"},
      {"a name longer than the file", longName, "Corrupt binary translation file"},
      {"a fixed-languages text longer than the file", longFixed, "Corrupt binary translation file"},
      {"cut inside the record", good.substr(0, good.size() - 30), ""},
  };
  for (const auto& c : cases) {
    auto form = LoadForm(PlayerFormText());
    form->Lang()->Captions()->Add(Entry("lbTitle", {"Title"}));
    try {
      Read(form->Lang(), c.file);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Exception& e) {
      // rfind(message, 0) == 0 tests for a prefix. An empty message matches any text, so a cut
      // record only needs to raise some Exception.
      EXPECT_EQ(e.Message.rfind(c.message, 0), 0u) << c.what << ": " << e.Message;
    }
    EXPECT_EQ(Joined(form->Lang()->Captions()), "lbTitle~Title~") << c.what;
    // The loading flag must also be reset when reading fails.
    EXPECT_FALSE(form->Lang()->BinaryLoading) << c.what;
  }
}

}  // namespace
