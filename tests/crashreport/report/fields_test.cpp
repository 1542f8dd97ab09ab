// The fields and attachments lists, alone and as the settings' extra lists.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "settings_access.h"
#include "settings/vedSettings.h"

using namespace crashreport;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reads each entry by index through NameAt and ContentOf; content starts empty for each entry, so
// the pairs show the list's order exactly as stored.
Pairs PairsOf(IMEFields* fields) {
  Pairs pairs;
  for (int i = 0; i < fields->EntryCount(); ++i) {
    std::string content;
    fields->ContentOf(fields->NameAt(i), content);
    pairs.emplace_back(fields->NameAt(i), content);
  }
  return pairs;
}

using Item = std::vector<std::string>;
std::vector<Item> ItemsOf(IMEAttachments* list) {
  std::vector<Item> items;
  Item item(4);
  // The one four-string item is refilled by AttachmentAt and copied into the result each time; the
  // loop ends at the first index for which AttachmentAt returns false.
  for (int i = 0; list->AttachmentAt(i, item[0], item[1], item[2], item[3]); ++i) items.push_back(item);
  return items;
}

// The third argument makes the list accept data; a list made with false ignores PutContent, as the
// second test shows.
NVRef<IMEFields> Accepting() { return CreateFieldList(nullptr, nullptr, true); }

// GetModuleHandleA(nullptr) is the running executable, so these are the program's own module
// settings.
NVRef<IMEModuleSettings> Settings() { return SettingsOfModule(GetModuleHandleA(nullptr)); }

}  // namespace

TEST(Fields, NewNamesGoToTheAddIndex) {
  NVRef<IMEFields> f = Accepting();
  for (const char* name : {"a", "b", "c", "d"}) f->PutContent(name, name);
  IMEFieldsEx* raw = nullptr;
  ASSERT_EQ(f->QueryInterface(IID_IMEFieldsEx, reinterpret_cast<void**>(&raw)), S_OK);
  NVRef<IMEFieldsEx> ex = NVRef<IMEFieldsEx>::Adopt(raw);
  // Entries added with AddPair from here on go to index 2, between "b" and "c", and each addition
  // moves the add index one further.
  ex->PutInsertIndex(2);
  // x, y and z land at 2, 3 and 4, pushing c and d back.
  for (const char* name : {"x", "y", "z"}) f->AddPair(name, name);
  f->AddPair("w", "w");  // the add index moved on to 5
  EXPECT_EQ(PairsOf(f.get()),
            (Pairs{{"a", "a"}, {"b", "b"}, {"x", "x"}, {"y", "y"}, {"z", "z"}, {"w", "w"}, {"c", "c"}, {"d", "d"}}));
  f->RemoveAt(0);  // before the add index: it moves down to 5
  // Adding w made the add index 6; removing "a" drops it to 5, so v lands between w and c: b, x,
  // y, z, w, v, c, d.
  f->AddPair("v", "v");
  EXPECT_EQ(f->NameAt(5), "v");
}

TEST(Fields, NamesIgnoreCaseAndBlankContentRemoves) {
  NVRef<IMEFields> f = Accepting();
  f->PutContent("version", "1.0");
  // Content is stored with its surrounding blanks trimmed, as the expectation below shows.
  f->PutContent("Other", "  kept  ");
  // Name matching ignores case: "Version" replaces the content of "version" in its first position,
  // and the stored name takes the new spelling.
  f->PutContent("Version", "2.0");
  EXPECT_EQ(PairsOf(f.get()), (Pairs{{"Version", "2.0"}, {"Other", "kept"}}));
  EXPECT_EQ(f->FieldIndexByName("OTHER"), 1);
  // Content that is all blanks removes the entry instead of storing an empty value.
  f->PutContent("other", "   ");
  EXPECT_EQ(PairsOf(f.get()), (Pairs{{"Version", "2.0"}}));
  std::string content = "unchanged";
  // A name not in the list leaves the output string untouched rather than clearing it.
  f->ContentOf("missing", content);
  EXPECT_EQ(content, "unchanged");
  // An index past the end gives an empty name.
  EXPECT_EQ(f->NameAt(5), "");
  // Inserting an existing name moves the pair.
  f->PutContent("b", "1");
  f->PutContent("c", "1");
  // The list is Version, b, c; inserting "version" at 3, the end, moves the existing pair there
  // with the new spelling and content.
  f->InsertPair(3, "version", "3.0");
  EXPECT_EQ(PairsOf(f.get()), (Pairs{{"b", "1"}, {"c", "1"}, {"version", "3.0"}}));
  f->RenameAt(0, "B2");
  EXPECT_EQ(f->NameAt(0), "B2");
  // A list that does not accept data stays empty until it does.
  NVRef<IMEFields> closed = CreateFieldList(nullptr, nullptr, false);
  closed->PutContent("a", "1");
  EXPECT_EQ(closed->EntryCount(), 0);
  NVRef<IMEFields> copy = f->CopyList();
  // Removing by name ignores case, so "b2" removes "B2"; the copy made before it still holds all
  // three entries.
  f->RemoveName("b2");
  EXPECT_EQ(copy->EntryCount(), 3);
  EXPECT_EQ(f->EntryCount(), 2);
}

TEST(Attachments, NamesFromTheFile) {
  NVRef<IMEAttachments> list = CreateAttachmentList();
  // An empty display name is taken from the file name after the last backslash, and an empty last
  // field from that name without its final extension: "trace.v2.log" gives "trace.v2". Values that
  // are given are kept as passed.
  list->AddAttachment("C:\\logs\\trace.v2.log", "", "", "");
  list->AddAttachment("D:\\x\\shot.png", "screen.png", "all.zip", "image");
  // An empty file path adds nothing.
  list->AddAttachment("", "ignored", "", "");
  EXPECT_EQ(ItemsOf(list.get()), (std::vector<Item>{{"C:\\logs\\trace.v2.log", "trace.v2.log", "", "trace.v2"},
                                                    {"D:\\x\\shot.png", "screen.png", "all.zip", "image"}}));
  NVRef<IMEAttachments> copy = list->CopyList();
  // File paths match ignoring case; RemoveFile is true only when it removed an entry, so the
  // second call is false, and the copy keeps both entries.
  EXPECT_TRUE(list->RemoveFile("c:\\LOGS\\trace.v2.log"));
  EXPECT_FALSE(list->RemoveFile("c:\\LOGS\\trace.v2.log"));
  EXPECT_EQ(list->EntryCount(), 1);
  EXPECT_EQ(copy->EntryCount(), 2);
}

TEST(ExtraLists, ReadFromTheSettings) {
  NVRef<IMEModuleSettings> s = Settings();
  // The program's settings hold two extra fields and two attachments; the second attachment shows
  // a '>' in a file name coming back unchanged.
  EXPECT_EQ(PairsOf(s->ExtraFields().get()), (Pairs{{"Version", "1.0"}, {"Tester", "QA"}}));
  EXPECT_EQ(ItemsOf(s->ExtraAttachments().get()),
            (std::vector<Item>{{"C:\\logs\\run.log", "run.log", "", "log"},
                               {"C:\\logs\\a>b.txt", "a>b.txt", "logs.zip", "a>b"}}));
}

TEST(ExtraLists, PersistedFormsReadBackAsWritten) {
  // Names and contents hold '|', '=', '>' and '^' so the persisted forms must escape them.
  const Pairs pairs{{"Path", "C:\\Program Files\\Tonwick\\"}, {"a|b", "c=d"}, {"x=y", "1>2|3"}, {"^caret", "^"}};
  const std::vector<Item> items{{"C:\\a|b\\c>d.txt", "c>d=e.txt", "z|ip.zip", "f=g"},
                                {"\\\\server\\share\\x.log", "x.log", "", "x"}};
  // The program's list lives while one settings object holds it.
  NVRef<IMEModuleSettings> s = Settings();
  {
    NVRef<IMEFields> fields = s->ExtraFields();
    fields->RemoveName("Version");
    fields->RemoveName("Tester");
    for (const auto& [name, content] : pairs) fields->PutContent(name, content);
    NVRef<IMEAttachments> list = s->ExtraAttachments();
    list->RemoveAll();
    // After RemoveAll the stored attachments text is empty.
    EXPECT_EQ(TextOf(s, "AddAttachs"), "");
    for (const Item& i : items) list->AddAttachment(i[0], i[1], i[2], i[3]);
    // Pairs are joined by '|' as name=content, and '|', '=', '>' and '^' in either part get a '^'
    // before them: "a|b" becomes "a^|b" and "^caret" becomes "^^caret"; backslashes stay as they
    // are.
    EXPECT_EQ(TextOf(s, "AddFields"), "Path=C:\\Program Files\\Tonwick\\|a^|b=c^=d|x^=y=1^>2^|3|^^caret=^^");
  }
  // Another settings object of the program reads the shared, changed values.
  NVRef<IMEModuleSettings> again = MakeModuleSettings(GetModuleHandleA(nullptr));
  // The new object sees the pairs and items exactly as written, in order.
  EXPECT_EQ(PairsOf(again->ExtraFields().get()), pairs);
  EXPECT_EQ(ItemsOf(again->ExtraAttachments().get()), items);
  again->ReloadSettings();
}

TEST(ExtraLists, ClearingAnEmptyListChangesNothing) {
  NVRef<IMEModuleSettings> s = MakeModuleSettings(GetModuleHandleA(nullptr));
  NVRef<IMEAttachments> list = s->ExtraAttachments();
  list->RemoveAll();
  // The text is stored directly, bypassing the list, which is already empty.
  ASSERT_TRUE(static_cast<TIMESettings*>(s.get())->StoreTextSetting("AddAttachs", "kept"));
  list->RemoveAll();  // already empty: the setting is not rewritten
  EXPECT_EQ(TextOf(s, "AddAttachs"), "kept");
  s->ReloadSettings();
}

TEST(ExtraLists, FourThreadsWriteAtOnce) {
  NVRef<IMEModuleSettings> s = MakeModuleSettings(GetModuleHandleA(nullptr));
  NVRef<IMEFields> fields = s->ExtraFields();
  NVRef<IMEAttachments> list = s->ExtraAttachments();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread adds 300 uniquely named entries to both lists and removes those whose n is
      // divisible by 3 (n = 0, 3, ..., 297, so 100 of them), leaving 200 per thread.
      for (int n = 0; n < 300; ++n) {
        const std::string name = "t" + std::to_string(t) + "_" + std::to_string(n);
        // The content holds '|', so the persisted form needs escaping under contention too.
        fields->PutContent(name, "v|" + name);
        list->AddAttachment("C:\\" + name + ".log", "", "", "");
        if (n % 3 == 0) {
          fields->RemoveName(name);
          list->RemoveFile("C:\\" + name + ".log");
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  // 4 threads times 200 kept entries, plus the 2 entries each list held before the threads
  // started.
  EXPECT_EQ(fields->EntryCount(), 2 + 4 * 200);
  EXPECT_EQ(list->EntryCount(), 2 + 4 * 200);
  // The persisted forms hold the final lists.
  NVRef<IMEModuleSettings> again = MakeModuleSettings(GetModuleHandleA(nullptr));
  // A fresh settings object reading the stored text must see the same final lists in the same
  // order, so no write was lost or stored out of order.
  EXPECT_EQ(PairsOf(again->ExtraFields().get()), PairsOf(fields.get()));
  EXPECT_EQ(ItemsOf(again->ExtraAttachments().get()), ItemsOf(list.get()));
  s->ReloadSettings();
}
