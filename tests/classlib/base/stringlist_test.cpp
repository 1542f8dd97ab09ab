/*
 * Exercises TStringList: splitting and joining Text, comma and delimited text with quoting, sorted
 * lists under each duplicate rule, name=value access, Assign, index errors, batched change events,
 * freeing owned objects, and stream save and load. Items copies a list into a vector so that whole
 * contents can be compared in one expectation.
 */
#include <gtest/gtest.h>

#include "leak_counter.h"
#include "classlib/base/classes.h"

using namespace classlib;

namespace {

using Lines = std::vector<std::string>;

Lines Items(const TStrings& s) {
  Lines out;
  for (int i = 0; i < s.Count(); ++i) out.push_back(s[i]);
  return out;
}

// A line break is CR, LF or CR LF, with CR LF counted as one break. A final break adds no empty
// line, so a lone CRLF gives a single empty item.
TEST(StringList, TextSplitsAtAnyLineEndAndJoinsWithCrLf) {
  struct Row {
    std::string text;
    Lines lines;
  } const rows[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two breaks
      {"\r\n", {""}},
      {" x \r\n", {" x "}},
      {std::string("a\0b", 3), {"a"}},  // NUL ends the text
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    TStringList list;
    list.SetText(row.text);
    EXPECT_EQ(Items(list), row.lines);
  }
  TStringList list;
  list.Add("a");
  list.Add("");
  // Joining puts CRLF after every item, including the last one and empty ones.
  EXPECT_EQ(list.Text(), "a\r\n\r\n");
}

TEST(StringList, CommaTextFollowsTheQuotingRules) {
  // Reading: text → items.
  struct Read {
    const char* text;
    Lines items;
  } const reads[] = {
      {"", {}},
      {"a,b,c", {"a", "b", "c"}},
      {" a , b ", {"a", "b"}},
      {"a b", {"a", "b"}},  // an unquoted blank separates too
      {"\"a b\",c", {"a b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {"a,", {"a", ""}},
      {"\"\"", {""}},
      {"\"open", {"open"}},  // unterminated quote takes the rest
      {"\"a\"b", {"a", "b"}},
  };
  // A quoted item ends at its closing quote, so text right after that quote starts a new item.
  for (const auto& row : reads) {
    SCOPED_TRACE(row.text);
    TStringList list;
    list.SetCommaText(row.text);
    EXPECT_EQ(Items(list), row.items);
  }
  // Writing: items → text.
  struct Write {
    Lines items;
    const char* text;
  } const writes[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"a b", "c,d", "e\"f"}, "\"a b\",\"c,d\",\"e\"\"f\""},
      {{"a", "", "b"}, "a,,b"},
      {{" lead", "tab\t"}, "\" lead\",\"tab\t\""},
  };
  // An item is quoted when it holds a blank, tab, comma or quote, or when it is the only item and
  // is empty; quotes inside an item are doubled.
  for (const auto& row : writes) {
    SCOPED_TRACE(row.text);
    TStringList list;
    for (const auto& s : row.items) list.Add(s);
    EXPECT_EQ(list.CommaText(), row.text);
    // And back, unless an empty item in the middle would vanish into a blank.
    TStringList again;
    again.SetCommaText(list.CommaText());
    EXPECT_EQ(Items(again), row.items);
  }
  TStringList list;
  // Delimiter and QuoteChar replace the comma and the double quote for both reading and writing.
  list.Delimiter = ';';
  list.QuoteChar = '\'';
  list.SetDelimitedText("a;'b;c';d");
  EXPECT_EQ(Items(list), (Lines{"a", "b;c", "d"}));
  EXPECT_EQ(list.DelimitedText(), "a;'b;c';d");
}

TEST(StringList, SortedListsApplyTheDuplicateRule) {
  struct Row {
    TDuplicates rule;
    Lines expected;
    bool raises;
  } const rows[] = {
      {dupIgnore, {"apple", "Banana", "cherry"}, false},
      {dupAccept, {"apple", "Banana", "banana", "cherry"}, false},
      {dupError, {"apple", "Banana", "cherry"}, true},
  };
  // Comparison ignores case, so banana duplicates Banana: dupIgnore drops it silently, dupAccept
  // keeps both, and dupError raises and leaves three items.
  for (const auto& row : rows) {
    SCOPED_TRACE(int(row.rule));
    TStringList list;
    list.Duplicates = row.rule;
    list.SetSorted(true);
    list.Add("cherry");
    list.Add("Banana");
    list.Add("apple");
    if (row.raises) EXPECT_THROW(list.Add("banana"), EStringListError);
    else list.Add("banana");
    EXPECT_EQ(Items(list).size(), row.expected.size());
    EXPECT_EQ(AnsiCompareText(list[0], "apple"), 0);
    int index = -1;
    EXPECT_TRUE(list.Find("BANANA", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.Find("blueberry", index));
    // A failed Find still sets index to the insertion point, which falls after the one or two
    // banana entries: 2 or 3.
    EXPECT_EQ(index, row.rule == dupAccept ? 3 : 2);  // where it would go
    // Inserting at an explicit index is refused on a sorted list.
    EXPECT_THROW(list.Insert(0, "x"), EStringListError);
  }
  TStringList list;
  list.Add("b");
  list.Add("a");
  // Turning Sorted on sorts the items already present; IndexOf also ignores case.
  list.SetSorted(true);
  EXPECT_EQ(Items(list), (Lines{"a", "b"}));
  EXPECT_EQ(list.IndexOf("B"), 1);
}

TEST(StringList, NamesValuesAssignAndIndexErrors) {
  TStringList list;
  list.Add("Width=10");
  list.Add("plain");
  list.Add("Name=a=b");
  // Names splits at the first '=', so Name=a=b has the value a=b. A line without '=' has an empty
  // name, and Values matches names without regard to case.
  EXPECT_EQ(list.Names(0), "Width");
  EXPECT_EQ(list.Names(1), "");
  EXPECT_EQ(list.Values("name"), "a=b");
  // An unknown name is appended as a new line.
  list.SetValue("Height", "5");
  EXPECT_EQ(list[3], "Height=5");
  // Setting an empty value deletes the line, so Width is gone and three lines remain.
  list.SetValue("Width", "");
  EXPECT_EQ(list.IndexOfName("Width"), -1);
  EXPECT_EQ(list.Count(), 3);
  try {
    list.Get(7);
    ADD_FAILURE();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message, "List index out of bounds (7)");
  }
  TComponent owner(nullptr);
  list.PutObject(0, &owner);
  TStringList copy;
  // Assign copies strings together with their object pointers; assigning from a component raises
  // EConvertError naming both classes.
  copy.Assign(&list);
  EXPECT_EQ(Items(copy), Items(list));
  EXPECT_EQ(copy.Objects(0), &owner);
  try {
    copy.Assign(&owner);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a TComponent to a TStringList");
  }
}

TEST(StringList, ChangeEventsWaitForTheOutermostEndUpdate) {
  TStringList list;
  int changes = 0;
  list.OnChange = [&](TObject*) { ++changes; };
  list.Add("a");
  EXPECT_EQ(changes, 1);
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("b");
  list.Delete(0);
  // Only the outermost EndUpdate fires, once, covering the Add and the Delete together.
  list.EndUpdate();
  EXPECT_EQ(changes, 1);
  list.EndUpdate();
  EXPECT_EQ(changes, 2);
}

TEST(StringList, OwnedObjectsAreFreedWithTheirLines) {
  int64_t before = leakcount::LiveBlocks();
  {
    TStringList list;
    list.OwnsObjects = true;
    // With OwnsObjects set, Delete frees the removed line's object and destroying the list frees
    // the rest, so the live block count returns to its starting value.
    list.AddObject("a", new TComponent(nullptr));
    list.AddObject("b", new TComponent(nullptr));
    list.Delete(0);
  }
  EXPECT_EQ(leakcount::LiveBlocks(), before);
}

TEST(StringList, LoadsAndSavesThroughStreams) {
  TStringList list;
  list.Add("one");
  list.Add("two");
  TMemoryStream stream;
  list.SaveToStream(&stream);
  // one and two each followed by CRLF make 3+2+3+2 = 10 bytes; saving leaves the position at the
  // end, so it is rewound before loading.
  EXPECT_EQ(stream.Size(), 10);
  stream.SetPosition(0);
  TStringList back;
  back.LoadFromStream(&stream);
  EXPECT_EQ(Items(back), Items(list));
}

}  // namespace
