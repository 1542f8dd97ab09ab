// The in-memory ini store: parsing, look-ups, typed values, writing back.
#include <gtest/gtest.h>

#include <string>

#include "classlib/base/exceptions.h"
#include "classlib/base/stringlist.h"
#include "localization/IniFiles.h"
#include "test_support.h"

using namespace classlib;

namespace {

// A store parsed from text (lines end at CR LF, CR or LF).
std::unique_ptr<TMemIniFile> Parse(const std::string& text) {
  // An empty file name, so the store starts empty and holds only the lines loaded below.
  auto ini = std::make_unique<TMemIniFile>("");
  TStringList lines;
  lines.SetText(text);
  ini->LoadIniLines(&lines);
  return ini;
}

std::string Saved(TMemIniFile& ini) {
  TStringList lines;
  ini.SaveIniLines(&lines);
  // Text ends each line with CR LF, which the expected outputs below spell out.
  return lines.Text();
}

TEST(MemIniFile, ReadsSectionsAndKeysAsTheyAreWritten) {
  // The line before any section header belongs to no section and is dropped.
  auto ini = Parse(
      "Stray=dropped\n"
      "[Captions]\n"
      "; a comment\n"
      "\n"
      "Play=Play\n"
      "Stop=first\n"
      "Stop=last\n"
      "Name\n"
      "key = value\n"
      "[Broken\n"
      "Url=a=b\n"
      "[ Captions ]\n"
      "Play=padded\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Captions", "Play", "Play"},
      {"captions", "PLAY", "Play"},     // names and keys ignore case
      {"Captions", "Stop", "last"},     // a repeated key reads as its last occurrence
      {"Captions", "Name", ""},         // no "=": a key with an empty value
      {"Captions", "key ", " value"},   // blanks belong to key and value
      {"Captions", "key", "<default>"},
      {"Captions", "[Broken", ""},      // no closing bracket: an ordinary line
      {"Captions", "Url", "a=b"},       // split at the first "="
      {" Captions ", "Play", "padded"}, // blanks inside the brackets name another section
      {"Captions", "Stray", "<default>"},
      {"Missing", "Play", "<default>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini->FetchString(c.section, c.key, "<default>"), c.expected) << c.section << "/" << c.key;
}

TEST(MemIniFile, ARepeatedSectionHeaderContinuesTheFirstSection) {
  auto ini = Parse(
      "[Captions]\n"
      "Play=Play\n"
      "[Hints]\n"
      "Play=Starts playing\n"
      "[CAPTIONS]\n"
      "Stop=Stop\n"
      "Play=Play again\n");
  EXPECT_EQ(ini->FetchString("Captions", "Stop", ""), "Stop");
  EXPECT_EQ(ini->FetchString("Captions", "Play", ""), "Play again");
  // The section keeps the spelling of its first header. The two Play lines are both kept, and the
  // later one is written first.
  EXPECT_EQ(Saved(*ini),
            "[Captions]\r\nPlay=Play again\r\nPlay=Play\r\nStop=Stop\r\n\r\n"
            "[Hints]\r\nPlay=Starts playing\r\n\r\n");
}

TEST(MemIniFile, WritesSectionsAndKeysSortedWithAnEmptyLineAfterEach) {
  auto ini = Parse(
      "[Hints]\n"
      "b=2\n"
      "a=1\n"
      "[captions]\n"
      "Columns.Caption=c\n"
      "Columns-0+.Caption=c0\n");
  ini->StoreString("Captions", "Name", "");
  EXPECT_EQ(ini->FetchString("Captions", "columns-0+.caption", ""), "c0");
  EXPECT_EQ(ini->FetchString("Captions", "Columns.Caption", ""), "c");
  // The order is not byte order: '-' is below '.' in ASCII, yet the dot key is written first.
  // Sections also sort regardless of case and keep their own spelling, and an empty value is
  // written as "Name=".
  EXPECT_EQ(Saved(*ini),
            "[captions]\r\nColumns.Caption=c\r\nColumns-0+.Caption=c0\r\nName=\r\n\r\n"
            "[Hints]\r\na=1\r\nb=2\r\n\r\n");
}

TEST(MemIniFile, IntegersAndBooleans) {
  auto ini = Parse("[N]\nhex=0x1F\nupper=0X1f\npascal=$1F\nbare=0x\nmixed=12abc\nneg=-5\nempty=\n"
                   "two=2\nzero=0\nword=True\n");
  struct Case {
    const char* key;
    int32_t expected;
  } ints[] = {{"hex", 31}, {"upper", 31}, {"pascal", 31}, {"bare", 7}, {"mixed", 7},
              {"neg", -5}, {"empty", 7},  {"missing", 7}};
  for (const auto& c : ints) EXPECT_EQ(ini->FetchInteger("N", c.key, 7), c.expected) << c.key;

  // Any nonzero integer reads as true and 0 as false.
  EXPECT_TRUE(ini->FetchBool("N", "two", false));
  EXPECT_FALSE(ini->FetchBool("N", "zero", true));
  EXPECT_TRUE(ini->FetchBool("N", "word", true));  // not an integer: the default
  EXPECT_FALSE(ini->FetchBool("N", "word", false));
  EXPECT_TRUE(ini->FetchBool("N", "missing", true));

  ini->StoreBool("N", "flag", true);
  ini->StoreInteger("N", "count", -12);
  // True is stored as the text "1".
  EXPECT_EQ(ini->FetchString("N", "flag", ""), "1");
  EXPECT_EQ(ini->FetchInteger("N", "count", 0), -12);
}

TEST(MemIniFile, FloatsAndDatesRoundTripAndBadTextGivesTheDefault) {
  auto ini = Parse("[T]\nbad=not a number\n");
  ini->StoreFloat("T", "f", 2.5);
  ini->StoreDate("T", "d", EncodeDate(2024, 2, 29));
  ini->StoreTime("T", "t", EncodeTime(13, 45, 10, 0));
  EXPECT_DOUBLE_EQ(ini->FetchFloat("T", "f", 0), 2.5);
  EXPECT_DOUBLE_EQ(ini->FetchDate("T", "d", 0), EncodeDate(2024, 2, 29));
  // Times are compared with a tolerance of 1e-9.
  EXPECT_NEAR(ini->FetchTime("T", "t", 0), EncodeTime(13, 45, 10, 0), 1e-9);
  EXPECT_DOUBLE_EQ(ini->FetchFloat("T", "bad", 1.5), 1.5);
  EXPECT_DOUBLE_EQ(ini->FetchDate("T", "bad", 3), 3);
  EXPECT_DOUBLE_EQ(ini->FetchDateTime("T", "missing", 4), 4);
}

TEST(MemIniFile, StoresReplacesListsAndDrops) {
  auto ini = Parse("[S]\nb=2\na=1\na=0\n");
  // Of the two "a" lines, the one read is a=0, the last. The lists below show that it is the line
  // replaced.
  ini->StoreString("S", "a", "new");  // replaces the line that is read
  ini->StoreString("S", "x=y", "z");  // cut at "=": key x, value y=z
  EXPECT_EQ(ini->FetchString("S", "a", ""), "new");
  EXPECT_EQ(ini->FetchString("S", "x", ""), "y=z");

  TStringList keys, values;
  ini->ListSectionKeys("S", &keys);
  ini->ListSectionValues("S", &values);
  EXPECT_EQ(keys.CommaText(), "a,a,b,x");
  // The values run in the same sorted order as the keys: the replaced "new" comes before the
  // remaining a=1.
  EXPECT_EQ(values.CommaText(), "new,1,2,y=z");

  ini->DropKey("S", "a");
  // Dropping removes the line that is read, "new", so the other "a" shows again.
  EXPECT_EQ(ini->FetchString("S", "a", ""), "1");
  // Dropping from a missing section is accepted without error.
  ini->DropKey("Missing", "a");

  ini->StoreString("Empty", "k", "v");
  EXPECT_TRUE(ini->HasSection("EMPTY"));
  ini->DropKey("Empty", "k");
  EXPECT_FALSE(ini->HasSection("Empty"));  // a section without keys counts as absent
  ini->DropSection("S");
  EXPECT_FALSE(ini->HasSection("S"));
  ini->ListSectionKeys("S", &keys);
  EXPECT_EQ(keys.Count(), 0);

  TStringList sections;
  ini->ListSections(&sections);
  // "Empty" is still listed even though HasSection reports it absent.
  EXPECT_EQ(sections.CommaText(), "Empty");
  // Each listed section carries a non-null object in the list.
  EXPECT_NE(sections.Objects(0), nullptr);
}

TEST(MemIniFile, LoadsEveryLineBreakAndWritesOnlyOnFlush) {
  testsupport::TempDir dir;
  const std::string expected = "[Captions]\r\nPlay=Spielen\r\nStop=Halt\r\n\r\n";
  // The same file content with each of the three line-break styles.
  for (const char* br : {"\r\n", "\r", "\n"}) {
    const std::wstring path = dir.file(L"lang.trl");
    const std::string text = std::string("[Captions]") + br + "Stop=Halt" + br + "Play=Spielen";
    ASSERT_TRUE(testsupport::WriteFileBytes(path, text));
    {
      TMemIniFile ini(WideToAnsi(path));
      EXPECT_EQ(ini.FetchString("Captions", "Stop", ""), "Halt");
      ini.StoreString("Captions", "Play", "changed");
    }  // freeing the store never writes
    // The change made in the scope above never reached the file.
    EXPECT_EQ(testsupport::ReadFileBytes(path), text);
    TMemIniFile ini(WideToAnsi(path));
    // Flushing a freshly opened, unchanged store still rewrites the file: keys sorted, CR LF
    // breaks, a blank line after the section.
    ini.FlushIniFile();
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(testsupport::ReadFileBytes(path), expected);
  }
}

TEST(MemIniFile, MissingFileIsEmptyAndFlushWithoutANameFails) {
  testsupport::TempDir dir;
  TMemIniFile missing(WideToAnsi(dir.file(L"none.trl")));
  EXPECT_FALSE(missing.HasSection("OPTIONS"));
  TMemIniFile unnamed("");
  unnamed.StoreString("OPTIONS", "DELIMITER", "~!@#");
  // The missing file simply reads as empty, but flushing a store without a file name throws
  // EStreamError.
  EXPECT_THROW(unnamed.FlushIniFile(), EStreamError);
}

}  // namespace
