// The translation collections: sorting, searches, translation look-ups and
// the extended items with their "ValuesEx" stream property.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classlib/base/filer.h"
#include "classlib/base/streams.h"
#include "classlib/base/sysutils.h"
#include "fake_lang.h"

using namespace classlib;

namespace {

// Entry lines separate the name and each value with this byte, which is also the delimiter
// LoadEntries is given.
const std::string D(1, '\x01');  // the entry-line delimiter

// Adds an item with the given name and appends the values in order.
void AddItem(TtrStringsCollection& c, const std::string& name, std::vector<std::string> values) {
  TtrStringsCollectionItem* item = c.Add();
  item->Name = name;
  for (const auto& v : values) item->Values.Add(v);
}

std::vector<std::string> Names(const TtrStringsCollection& c) {
  std::vector<std::string> names;
  for (int i = 0; i < c.Count(); ++i) names.push_back(c.Items(i)->Name);
  return names;
}

// "Caption" finds index 1, the first of two names that differ only in case, so the search ignores
// case and returns the earliest match; an absent name gives -1.
TEST(StringsCollection, NameIndexIgnoresCaseAndScansFromTheStart) {
  TFakeLang lang(nullptr);
  AddItem(lang.Strings, "Title", {"t"});
  AddItem(lang.Strings, "CAPTION", {"c"});
  AddItem(lang.Strings, "caption", {"second"});
  EXPECT_EQ(lang.Strings.NameIndex("Caption"), 1);
  EXPECT_EQ(lang.Strings.NameIndex("Hint"), -1);
  EXPECT_EQ(lang.Strings.Owner(), &lang);
}

// Every stored key is found, also in collections of 0 to 3 items and at the
// last item; keys between and around them are not.
TEST(StringsCollection, BinarySearchesFindEveryItemAndNothingElse) {
  // The missing keys lie before, between and after the stored ones, so every gap a binary search
  // can land in is tried.
  const std::vector<std::string> stored = {"b", "d", "f"};
  const std::vector<std::string> missing = {"a", "c", "e", "g"};
  for (size_t n = 0; n <= stored.size(); ++n) {
    TFakeLang lang(nullptr);
    TtrStringsCollection& byName = lang.Strings;
    TtrStringsCollection& byText = lang.Resources;
    // i-- > 0 visits n-1 down to 0 without unsigned wrap-around; for n == 0 the body never runs.
    for (size_t i = n; i-- > 0;) {  // added in reverse: the sort puts them in order
      AddItem(byName, stored[i], {stored[i] + "1", stored[i] + "2"});
      AddItem(byText, "id" + stored[i], {stored[i], stored[i] + "-translated"});
    }
    // Sort(0) orders by name for ValueOfName; Sort(1) orders by the first value, the source text
    // that TranslateText looks up.
    byName.Sort(0);
    byText.Sort(1);
    for (size_t i = 0; i < n; ++i) {
      // Value 1 is the first value and 2 the second; the upper-cased key still finds its item.
      EXPECT_EQ(byName.ValueOfName(stored[i], 2), stored[i] + "2") << n << " items, key " << stored[i];
      EXPECT_EQ(byName.ValueOfName(UpperCase(stored[i]), 1), stored[i] + "1") << n << " items";
      EXPECT_EQ(byText.TranslateText(stored[i], 2), stored[i] + "-translated") << n << " items, key " << stored[i];
    }
    for (const auto& key : missing) {
      // A missing name yields an empty string, while a missing text is returned unchanged by
      // TranslateText.
      EXPECT_EQ(byName.ValueOfName(key, 1), "") << n << " items, key " << key;
      EXPECT_EQ(byText.TranslateText(key, 2), key) << n << " items, key " << key;
    }
  }
}

// next_permutation, started from sorted order, visits all 120 orders of the five names once.
// Comparing the sorted pointer lists shows that sorting keeps the same item objects, with none
// lost, doubled or replaced.
TEST(StringsCollection, SortPutsEveryOrderRightAndKeepsTheItems) {
  std::vector<std::string> order = {"a", "b", "c", "d", "e"};
  do {
    TFakeLang lang(nullptr);
    std::vector<TCollectionItem*> items;
    for (const auto& name : order) {
      AddItem(lang.Strings, name, {});
      items.push_back(lang.Strings.Items(lang.Strings.Count() - 1));
    }
    lang.Strings.Sort(0);
    ASSERT_EQ(Names(lang.Strings), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    std::vector<TCollectionItem*> after;
    for (int i = 0; i < lang.Strings.Count(); ++i) after.push_back(lang.Strings.Items(i));
    std::sort(items.begin(), items.end());
    std::sort(after.begin(), after.end());
    ASSERT_EQ(after, items);
  } while (std::next_permutation(order.begin(), order.end()));
}

// An exchange done as two moves leaves the items between in their order.
TEST(SortCollection, ExchangeKeepsTheItemsBetweenInOrder) {
  // From "z m1 m2 m3 a": exchanging 0 and 4 puts a first and z last with m1 to m3 unmoved; the
  // order of the arguments does not matter; equal indices change nothing.
  struct Case {
    int first, second;
    std::vector<std::string> expected;
  } cases[] = {
      {0, 4, {"a", "m1", "m2", "m3", "z"}},
      {4, 0, {"a", "m1", "m2", "m3", "z"}},
      {1, 3, {"z", "m3", "m2", "m1", "a"}},
      {0, 1, {"m1", "z", "m2", "m3", "a"}},
      {2, 2, {"z", "m1", "m2", "m3", "a"}},
  };
  for (const auto& c : cases) {
    TFakeLang lang(nullptr);
    for (const char* name : {"z", "m1", "m2", "m3", "a"}) AddItem(lang.Strings, name, {});
    lang.Strings.ExchangeItems(c.first, c.second);
    EXPECT_EQ(Names(lang.Strings), c.expected) << c.first << " <-> " << c.second;
  }
}

// Counts calls to Update; the inherited constructors let it take an owner the way the base does.
class TCountingCollection : public TtrStringsCollection {
 public:
  using TtrStringsCollection::TtrStringsCollection;
  int updates = 0;

 protected:
  void Update(TCollectionItem*) override { ++updates; }
};

TEST(StringsCollection, SortRunsInsideOneUpdateBracket) {
  TCountingCollection empty(nullptr);
  empty.Sort(0);
  EXPECT_EQ(empty.updates, 0);
  TCountingCollection c(nullptr);
  for (const char* name : {"c", "b", "a"}) AddItem(c, name, {});
  // Reset after adding, so only the calls made by Sort are counted.
  c.updates = 0;
  c.Sort(0);
  // One Update for the whole sort even though items move; an empty collection gets none.
  EXPECT_EQ(c.updates, 1);
  EXPECT_EQ(Names(c), (std::vector<std::string>{"a", "b", "c"}));
}

// Rebuilt from entry lines in no order, the collection finds every name,
// among them keys whose "-" and "+" sort differently in the locale than
// byte by byte.
TEST(StringsCollection, LoadedFromUnsortedLinesFindsEveryName) {
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"lvAudiofiles.Columns.Caption", "Spalten"}, {"lvAudiofiles.Columns-0+.Caption", "Datei"},
      {"Zeta", "z"},                               {"alpha", "A"},
      {"lvAudiofiles.Columns-1+.Caption", "Zustand"}, {"lvAudiofiles.Columns-10+.Caption", "Zehn"},
      {"Alpha2", "x"}};
  TStringList lines;
  // Each line is name, D, "first", D, text, D, so value 1 is "first", value 2 is the text and
  // there is no value 3.
  for (const auto& [name, text] : entries) lines.Add(name + D + "first" + D + text + D);
  // The count check expects one more than the entries: the empty line adds nothing, while
  // "NoDelimiter" becomes an item under that name.
  lines.Add("");
  lines.Add("NoDelimiter");
  TFakeLang lang(nullptr);
  // The last argument is 0 here and 1 for Resources below, the same numbers Sort takes above for
  // name and first value.
  lang.Strings.LoadEntries(&lines, '\x01', 0);
  ASSERT_EQ(lang.Strings.Count(), int(entries.size()) + 1);
  for (const auto& [name, text] : entries) {
    EXPECT_EQ(lang.Strings.ValueOfName(name, 2), text) << name;
    EXPECT_EQ(lang.Strings.ValueOfName(name, 3), "") << name;
  }
  EXPECT_EQ(lang.Strings.NameIndex("NoDelimiter") >= 0, true);
  // Every adjacent pair compares ≤ 0 by name, so loading leaves the items in sorted order.
  for (int i = 1; i < lang.Strings.Count(); ++i)
    EXPECT_LE(CompareItemKey(lang.Strings.Items(i - 1), lang.Strings.Items(i)->Name, 0), 0) << i;
}

// Unlike names, texts are matched with case: "Play" and "play" are found separately and "PLAY"
// comes back unchanged. "Stop" has an empty translation and yields "" while test mode is off.
TEST(StringsCollection, TranslateTextComparesCaseAndUsesTestModeForEmptyTexts) {
  TFakeLang lang(nullptr);
  TStringList lines;
  lines.SetText("a" + D + "Play" + D + "Spielen" + D + "\r\n" +  //
                "b" + D + "play" + D + "spielen (klein)" + D + "\r\n" +  //
                "c" + D + "Stop" + D + D);
  lang.Resources.LoadEntries(&lines, '\x01', 1);
  EXPECT_EQ(lang.Resources.TranslateText("Play", 2), "Spielen");
  EXPECT_EQ(lang.Resources.TranslateText("play", 2), "spielen (klein)");
  EXPECT_EQ(lang.Resources.TranslateText("PLAY", 2), "PLAY");
  EXPECT_EQ(lang.Resources.TranslateText("Stop", 2), "");
  // In test mode an empty translation is built from the source text: tmkFlipCase flips each
  // letter's case and tmkExpandChars puts "*" after each character. Asking for value 1, the source
  // itself, returns "Stop".
  lang.TestMode.Active = true;
  lang.TestMode.Kind = tmkFlipCase;
  EXPECT_EQ(lang.Resources.TranslateText("Stop", 2), "sTOP");
  EXPECT_EQ(lang.Resources.TranslateText("Stop", 1), "Stop");
  lang.TestMode.Kind = tmkExpandChars;
  EXPECT_EQ(lang.Resources.TranslateText("Stop", 2), "S*t*o*p*");
}

// ---------------------------------------------------------------------------
// Extended items

class TForm1 : public TComponent {
  // The class name TForm1 differs from the component name Form1; identifiers of the form itself
  // show the class name.
  DECLARE_CLASS(TForm1, TComponent)
 public:
  using TComponent::TComponent;
};

// Members initialize in declaration order: form, then lang and button owned by it, then items,
// which refers into lang, so the order must stay.
struct FormWithLang {
  FormWithLang() {
    form.SetName("Form1");
    // Button is renamed to "OkButton", while the stored identifiers below still say "Button1".
    button->SetName("OkButton");
  }
  TForm1 form{nullptr};
  TFakeLang* lang = new TFakeLang(&form);
  TComponent* button = new TComponent(&form);
  TtrExtendedItems& items = *lang->ExtendedTranslations();
};

TEST(ExtendedItems, IdentifiersFollowRenamingAndKnowTheFormItself) {
  FormWithLang f;
  struct Case {
    const char* stored;
    TComponent* related;
    const char* identifier;
    bool isRoot;
  } cases[] = {
      {"Button1.Caption", f.button, "OkButton.Caption", false},
      {"Button1", f.button, "OkButton", false},
      {"Form1.Caption", &f.form, "TForm1.Caption", true},
      {"TForm1.Hint", nullptr, "TForm1.Hint", true},
      {"Form1Panel.Caption", nullptr, "Form1Panel.Caption", false},
      {"TForm1Panel.Caption", nullptr, "TForm1Panel.Caption", false},
  };
  // Identifier replaces the leading component name with the related component's current name, or
  // with the class name for the form, which marks the item as root. "TForm1.Hint" is root without
  // a related component. Names that only begin with Form1 or TForm1 are not root. DisplayName
  // always keeps the stored text.
  for (const auto& c : cases) {
    TtrExtendedItem* item = f.items.Add();
    item->SetIdentifier(c.stored);
    item->RelatedComponent = c.related;
    EXPECT_EQ(item->Identifier(), c.identifier) << c.stored;
    EXPECT_EQ(item->IsRoot(), c.isRoot) << c.stored;
    EXPECT_EQ(item->DisplayName(), c.stored);
  }
  // The lookup uses the current identifier and ignores case; the old stored name no longer
  // matches.
  EXPECT_EQ(f.items.FindByIdentifier("okbutton.caption"), f.items.Items(0));
  EXPECT_EQ(f.items.FindByIdentifier("tform1.caption"), f.items.Items(2));
  EXPECT_EQ(f.items.FindByIdentifier("Button1.Caption"), nullptr);
  // An item without an identifier shows its class name.
  EXPECT_EQ(f.items.Add()->DisplayName(), "TtrExtendedItem");
}

TEST(ExtendedItems, AssignCopiesTheItemsOfAnotherCollection) {
  FormWithLang f;
  f.items.Add()->SetIdentifier("Old.Caption");
  {
    TtrExtendedItems foreign(nullptr);
    TtrExtendedItem* item = foreign.Add();
    item->SetIdentifier("Button1.Caption");
    item->RelatedComponent = f.button;
    item->Values = "OK" + D + "Gut" + D;
    item->PropertyType = tkWString;
    // Assign replaces "Old.Caption". The copy keeps the identifier, values and type but drops
    // RelatedComponent, and it belongs to f.items, so it outlives the foreign collection.
    f.items.Assign(&foreign);
  }  // the foreign collection and its items are gone
  ASSERT_EQ(f.items.Count(), 1);
  TtrExtendedItem* copy = f.items.Items(0);
  EXPECT_EQ(copy->StoredIdentifier(), "Button1.Caption");
  EXPECT_EQ(copy->RelatedComponent, nullptr);
  EXPECT_EQ(copy->Values, "OK" + D + "Gut" + D);
  EXPECT_EQ(copy->PropertyType, tkWString);
  EXPECT_EQ(copy->Collection(), &f.items);

  TFakeLang other(nullptr);
  TtrStringsCollectionItem* stranger = other.Strings.Add();
  // The source is a strings item, not an extended item.
  copy->Assign(stranger);  // another kind of source changes nothing
  EXPECT_EQ(copy->StoredIdentifier(), "Button1.Caption");
}

// Streams root and returns the raw bytes, so tests can search them for property names.
std::string StreamBytes(TComponent* root) {
  TMemoryStream s;
  WriteComponentToStream(&s, root);
  auto bytes = s.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

TEST(ExtendedItems, ValuesRoundTripThroughTheFormStreamWhenNotEmpty) {
  RegisterClasses({&TFakeLang::ClassInfo()});
  TFakeLang lang(nullptr);
  lang.SetName("trLang1");
  // Built with an explicit length of 8, so the embedded NUL is kept. The values also carry CRLF,
  // showing that ValuesEx holds arbitrary bytes.
  const std::string values = "Line 1\r\nLine 2" + D + std::string("Zeile\0 1", 8) + D;
  TtrExtendedItem* full = lang.ExtendedTranslations()->Add();
  full->SetIdentifier("TMain_form.lvAudiofiles.Columns[0].Width");
  full->PropertyType = tkInteger;
  full->Values = values;
  lang.ExtendedTranslations()->Add()->SetIdentifier("Empty.Hint");

  const std::string bytes = StreamBytes(&lang);
  size_t first = bytes.find("ValuesEx");
  ASSERT_NE(first, std::string::npos);
  // The item with empty values writes no ValuesEx, and IsRoot is never written.
  EXPECT_EQ(bytes.find("ValuesEx", first + 1), std::string::npos);  // the empty item writes none
  EXPECT_EQ(bytes.find("IsRoot"), std::string::npos);

  TFakeLang back(nullptr);
  TMemoryStream s;
  // The stream is rewound to 0 after writing, or reading would start at its end.
  s.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  s.SetPosition(0);
  ReadComponentFromStream(&s, &back);
  ASSERT_EQ(back.ExtendedTranslations()->Count(), 2);
  const TtrExtendedItem* read = back.ExtendedTranslations()->Items(0);
  EXPECT_EQ(read->Identifier(), "TMain_form.lvAudiofiles.Columns[0].Width");
  EXPECT_EQ(read->PropertyType, tkInteger);
  EXPECT_EQ(read->Values, values);
  EXPECT_EQ(back.ExtendedTranslations()->Items(1)->Values, "");
  // Streaming the read copy gives identical bytes, so reading lost nothing.
  EXPECT_EQ(StreamBytes(&back), bytes);
}

// Without an ancestor, values are written only when not empty. With one, they are written only
// when they differ, case counting ("a" against "A"). UseInheritedData suppresses even differing
// values, and empty values are never written.
TEST(ExtendedItems, AgainstAnAncestorItemValuesAreWrittenOnlyWhenTheyDiffer) {
  struct Case {
    const char* values;
    const char* ancestor;  // nullptr: no ancestor
    bool useInherited;
    bool written;
  } cases[] = {
      {"a", nullptr, false, true}, {"", nullptr, false, false}, {"a", "a", false, false},
      {"a", "A", false, true},     {"a", "b", true, false},     {"", "b", false, false},
  };
  for (const auto& c : cases) {
    TFakeLang lang(nullptr), ancestorLang(nullptr);
    lang.UseInheritedData = c.useInherited;
    TtrExtendedItem* item = lang.ExtendedTranslations()->Add();
    item->Values = c.values;
    TtrExtendedItem* ancestor = ancestorLang.ExtendedTranslations()->Add();
    ancestor->Values = c.ancestor ? c.ancestor : "";
    TMemoryStream s;
    TWriter writer(&s);
    // WriteProperties writes only this item's properties, compared with the ancestor only when the
    // case has one.
    writer.Ancestor = c.ancestor ? ancestor : nullptr;
    writer.WriteProperties(item);
    auto bytes = s.Bytes();
    const bool written = std::string(bytes.begin(), bytes.end()).find("ValuesEx") != std::string::npos;
    EXPECT_EQ(written, c.written) << "values '" << c.values << "' ancestor '" << (c.ancestor ? c.ancestor : "none")
                                  << "' inherited " << c.useInherited;
  }
}

}  // namespace
