// The binary property "TranslationData": its layout, reading variants,
// inherited data and when it is written.
#include <gtest/gtest.h>

#include "lang_form.h"

using namespace classlib;

namespace {

// A form with one trLang1 component using LangDelim = 1. Callers append further trLang1
// properties, then "  end\nend\n" to close trLang1 and the form.
const char* kHead =
    "object LangTestForm: TLangTestForm\n"
    "  Caption = 'Player'\n"
    "  object trLang1: TtrLang\n"
    "    LangDelim = 1\n";

// The TranslationData property goes inside trLang1, ahead of the two closing lines.
std::string FormWithData(const std::string& block) { return kHead + TranslationDataProperty(block) + "  end\nend\n"; }

std::string WrittenBlock(TtrCustomLang* lang) {
  TMemoryStream out;
  lang->WriteTranslationData(&out);
  // The bytes written, taken as they are, so they can be compared directly with a Block.
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

void ReadBlock(TtrCustomLang* lang, const std::string& block) {
  TStringStream in(block);
  lang->ReadTranslationData(&in);
}

TEST(TranslationData, EmptyListsGiveTheElevenKindNames) {
  auto form = LoadForm(kHead + std::string("  end\nend\n"));
  // Cleared so that all eleven lists are empty before writing.
  form->Lang()->DlgsCaptions()->Clear();
  // Each kind name is on its own line with no entries under it, in the fixed order the reader
  // uses.
  EXPECT_EQ(WrittenBlock(form->Lang()),
            Block({"stCaptions", "stHints", "stDisplayLabels", "stFonts", "stMultiLines", "stDlgsCaptions", "stStrings",
                   "stOtherStrings", "stLocales", "stCollections", "stCharSets"}));
}

TEST(TranslationData, ReadsAndWritesTheSameBytes) {
  // lbTitle stores its CRLF as bytes 25 and 26. Reading must give a real CRLF, and writing must
  // give the bytes 25 and 26 back.
  const std::string block =
      Block({"stCaptions", Entry("TLangTestForm", {"Player"}), Entry("lbTitle", {"Two\x19\x1Alines"}), "stHints",
             Entry("TLangTestForm", {""}), "stDisplayLabels", "stFonts", "stMultiLines", "stDlgsCaptions",
             Entry("Yes", {"&Yes"}), "stStrings", "stOtherStrings", "stLocales", "stCollections",
             Entry("lvFiles.Columns[0].Caption", {"Name"}), "stCharSets", Entry("TLangTestForm", {"DEFAULT_CHARSET"})});
  auto form = LoadForm(FormWithData(block));
  TtrLang* lang = form->Lang();
  EXPECT_EQ(lang->Captions()->Strings(1), Entry("lbTitle", {"Two\r\nlines"}));
  EXPECT_EQ(Joined(lang->DlgsCaptions()), "Yes~&Yes~");
  // Writing what was read gives the same bytes.
  EXPECT_EQ(WrittenBlock(lang), block);
}

TEST(TranslationData, ReadingVariants) {
  struct Case {
    const char* what;
    std::string block;
    std::string captions;
  } cases[] = {
      {"no line break after the last entry", "stCaptions\r\n" + Entry("a", {"A"}) + "\r\n" + Entry("b", {"B"}),
       "a~A~|b~B~"},
      {"kind names in another case", "STCAPTIONS\n" + Entry("a", {"A"}) + "\rstHINTS\r\n" + Entry("h", {"H"}), "a~A~"},
      {"the form's line goes first", Block({"stCaptions", Entry("a", {"A"}), Entry("TLangTestForm", {"F"})}),
       "TLangTestForm~F~|a~A~"},
      {"lines before the first kind are ignored", Block({Entry("x", {"X"}), "stCaptions", Entry("a", {"A"})}),
       "a~A~"},
      {"no kind line changes nothing", Block({Entry("x", {"X"})}), "old~O~"},
  };
  // Each case starts with "old" in Captions; every case that names stCaptions ends without it, so
  // reading a kind replaces that list.
  for (const Case& c : cases) {
    auto form = LoadForm(kHead + std::string("  end\nend\n"));
    form->Lang()->Captions()->Add(Entry("old", {"O"}));
    ReadBlock(form->Lang(), c.block);
    EXPECT_EQ(Joined(form->Lang()->Captions()), c.captions) << c.what;
  }
  auto form = LoadForm(kHead + std::string("  end\nend\n"));
  ReadBlock(form->Lang(), "STCAPTIONS\n" + Entry("a", {"A"}) + "\rstHINTS\r\n" + Entry("h", {"H"}));
  EXPECT_EQ(Joined(form->Lang()->Hints()), "h~H~");
}

TEST(TranslationData, InheritedDataKeepsColumnsTheNewLineLeavesEmpty) {
  // IsInheritedOwner changes how a line read in is combined with one already present.
  auto form = LoadForm(kHead + std::string("    IsInheritedOwner = True\n  end\nend\n"));
  TtrLang* lang = form->Lang();
  lang->Captions()->Add(Entry("Play", {"Play", "Play"}));
  lang->Captions()->Add(Entry("Stop", {"Stop", "Stopp"}));
  ReadBlock(lang, Block({"stCaptions", Entry("Play", {"", ""}), Entry("STOP", {"Halt", "", "Arrêt"}),
                         Entry("New", {"N"})}));
  // A column left empty keeps the old value, and STOP matches Stop in any letter case. For
  // example, Stop {Stop, Stopp} read as {Halt, "", Arrêt} becomes Halt, Stopp, Arrêt. New is
  // simply added.
  EXPECT_EQ(Joined(lang->Captions()), "Play~Play~Play~|Stop~Halt~Stopp~Arrêt~|New~N~");
}

TEST(TranslationData, WrittenAgainstAnAncestorOnlyWhenItDiffers) {
  struct Case {
    bool useInherited;
    bool changed;
    bool written;
  } cases[] = {{false, false, false}, {false, true, true}, {true, true, false}};
  for (const Case& c : cases) {
    auto ancestor = LoadForm(kHead + std::string("  end\nend\n"));
    auto form = LoadForm(kHead + std::string("  end\nend\n"));
    form->Lang()->UseInheritedData = c.useInherited;
    if (c.changed) form->Lang()->Captions()->Add(Entry("lbTitle", {"Title"}));
    TMemoryStream binary;
    TWriter writer(&binary);
    writer.WriteDescendent(form.get(), ancestor.get());
    binary.SetPosition(0);
    TStringStream text;
    // The binary stream is turned into text so the property name can be searched for.
    ObjectBinaryToText(&binary, &text);
    EXPECT_EQ(text.DataString().find("TranslationData") != std::string::npos, c.written)
        << c.useInherited << c.changed << "\n" << text.DataString();
  }
}

}  // namespace
