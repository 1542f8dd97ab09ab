// Wide string lists: line splitting, byte-order marks on load and save,
// sorting and searching, objects, change events and the ANSI view.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "WcFileStream.h"
#include "WcSystem.h"
#include "WcWideStrings.h"
#include "classlib/base/streams.h"
#include "test_support.h"

using namespace classlib;

namespace {

// Copies the list's lines in order, to compare them with expected vectors.
std::vector<std::wstring> Lines(const TWideStrings& list) {
  std::vector<std::wstring> lines;
  for (int i = 0; i < list.LineCount(); ++i) lines.push_back(list.LineAt(i));
  return lines;
}

// Runs each action and expects the list error it raises.
void ExpectListErrors(const std::vector<std::pair<std::string, std::function<void()>>>& cases) {
  // Each action must raise EStringListError with exactly the paired message; an action that raises
  // nothing is reported with that message, and the loop goes on.
  for (const auto& [message, action] : cases) {
    try {
      action();
      ADD_FAILURE() << "no error: " << message;
    } catch (const EStringListError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

// Takes the stream's whole content as bytes, whatever its position.
std::string StreamBytes(TMemoryStream& stream) { return std::string(stream.Bytes().begin(), stream.Bytes().end()); }

TEST(WcStringList, SplitsAndJoinsText) {
  // U+2028 counts as a break, so U+2028 and then \n gives an empty middle line, while \r\n and
  // then U+2028 gives a single break; a trailing break adds no empty line, "\r\n" alone is one
  // empty line, and empty text gives none.
  const struct {
    std::wstring text;
    std::vector<std::wstring> lines;
  } cases[] = {
      {L"a\r\nb", {L"a", L"b"}},
      {L"a\u2028\nb", {L"a", L"", L"b"}},
      {L"a\rb\nc\r\n", {L"a", L"b", L"c"}},
      {L"a\r\n\u2028b", {L"a", L"b"}},
      {L"\r\n", {L""}},
      {L"", {}},
  };
  // Each case starts from a list holding "old", so the expected lines also show that PutJoinedText
  // replaces the lines rather than adding to them.
  for (const auto& c : cases) {
    TWcStringList list;
    list.AppendLine(L"old");
    list.PutJoinedText(c.text);
    EXPECT_EQ(Lines(list), c.lines) << testing::PrintToString(c.text);
  }
  TWcStringList list;
  EXPECT_EQ(list.JoinedText(), L"");
  list.AppendLine(L"a");
  list.AppendLine(L"\u65E5\u672C");
  // JoinedText ends every line, the last included, with \r\n.
  EXPECT_EQ(list.JoinedText(), L"a\r\n\u65E5\u672C\r\n");
}

TEST(WcStringList, LoadsEveryByteOrderMarkAndNone) {
  const std::wstring text = L"\u041F\u0435\u0441\u043D\u044F\r\nb";
  // The same text is stored under each mark, and bytes without a mark are read as ANSI; with the
  // UTF-16LE mark, "a\0b\0c" leaves a lone "c" byte, which is dropped to give "ab".
  const struct {
    std::string bytes;
    TStreamEncoding encoding;
    std::vector<std::wstring> lines;
  } cases[] = {
      {std::string("\xFF\xFE", 2) + std::string("\x1F\x04\x35\x04\x41\x04\x3D\x04\x4F\x04\r\0\n\0b\0", 16), seUtf16LE,
       {L"\u041F\u0435\u0441\u043D\u044F", L"b"}},
      {std::string("\xFE\xFF", 2) + std::string("\x04\x1F\x04\x35\x04\x41\x04\x3D\x04\x4F\0\r\0\n\0b", 16), seUtf16BE,
       {L"\u041F\u0435\u0441\u043D\u044F", L"b"}},
      {"\xEF\xBB\xBF\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F\r\nb", seUtf8, {L"\u041F\u0435\u0441\u043D\u044F", L"b"}},
      {"plain\nb", seAnsi, {L"plain", L"b"}},
      {"x", seAnsi, {L"x"}},
      // An odd byte after the mark is dropped.
      {std::string("\xFF\xFE" "a\0b\0c", 7), seUtf16LE, {L"ab"}},
      {std::string("\xFF\xFE", 2), seUtf16LE, {}},
  };
  testsupport::TempDir dir;
  // The file name itself is wide, so the path has to reach the file system as wide text.
  const std::wstring path = dir.file(L"\u65E5\u672C.txt");
  for (const auto& c : cases) {
    ASSERT_TRUE(testsupport::WriteFileBytes(path, c.bytes));
    TWcStringList list;
    list.LoadLinesFromFile(path);
    EXPECT_EQ(list.LastFileEncoding(), c.encoding) << testing::PrintToString(c.bytes);
    EXPECT_EQ(Lines(list), c.lines) << testing::PrintToString(c.bytes);
    // Written back as UTF-16LE with its mark, whatever it was read as.
    list.SaveLinesToFile(path);
    TWcStringList again;
    again.LoadLinesFromFile(path);
    EXPECT_EQ(testsupport::ReadFileBytes(path).substr(0, 2), "\xFF\xFE");
    EXPECT_TRUE(again.SameLines(&list));
  }
}

TEST(WcStringList, StreamsWithAndWithoutMark) {
  TWcStringList list;
  list.AppendLine(L"ab");
  TMemoryStream marked, raw;
  list.SaveLinesToStream(&marked);
  // Calling the base class's version explicitly writes no mark: 8 bytes for "ab\r\n", against 10
  // with the mark.
  list.TWideStrings::SaveLinesToStream(&raw);
  EXPECT_EQ(StreamBytes(marked), std::string("\xFF\xFE" "a\0b\0\r\0\n\0", 10));
  EXPECT_EQ(StreamBytes(raw), std::string("a\0b\0\r\0\n\0", 8));
  // Without detection the bytes are raw UTF-16LE, a mark included.
  marked.SetPosition(0);
  // false turns detection off, so the mark is read as a U+FEFF character at the start of the line.
  list.LoadLinesFromStreamEx(&marked, false);
  EXPECT_EQ(Lines(list), std::vector<std::wstring>{L"\xFEFF" L"ab"});
}

TEST(WcStringList, FailedLoadRaisesAndKeepsTheLines) {
  testsupport::TempDir dir;
  TWcStringList list;
  list.AppendLine(L"kept");
  // The missing file raises before the lines are touched.
  EXPECT_THROW(list.LoadLinesFromFile(dir.file(L"missing.txt")), EWcFOpenError);
  EXPECT_EQ(Lines(list), std::vector<std::wstring>{L"kept"});
  // The batch was closed: changes notify again.
  int changes = 0;
  list.OnChange = [&](TObject*) { ++changes; };
  list.AppendLine(L"x");
  // One OnChange for one append shows the failed load closed its update batch.
  EXPECT_EQ(changes, 1);
}

TEST(WcStringList, SortedListsFollowTheirDuplicatesPolicy) {
  TWcStringList list;
  for (const wchar_t* s : {L"pear", L"Apple", L"fig", L"apple2"}) list.AppendLine(s);
  list.SetSorted(true);
  // Sorting ignores case: "Apple", "apple2", "fig", "pear".
  EXPECT_EQ(Lines(list), (std::vector<std::wstring>{L"Apple", L"apple2", L"fig", L"pear"}));
  // The default policy ignores an equal line: "FIG" matches "fig", so its index 2 comes back and
  // no line is added.
  EXPECT_EQ(list.AppendLine(L"FIG"), 2);  // ignored: the existing index
  EXPECT_EQ(list.LineCount(), 4);
  EXPECT_EQ(list.FindLine(L"PEAR"), 3);
  EXPECT_EQ(list.FindLine(L"plum"), -1);

  list.SetDuplicates(dupError);
  ExpectListErrors({{"String list does not allow duplicates", [&] { list.AppendLine(L"fig"); }}});
  list.SetDuplicates(dupAccept);
  // dupAccept inserts the new line before the equal one already there, at index 2, making five
  // lines.
  EXPECT_EQ(list.AppendLine(L"Fig"), 2);  // before the equal line
  EXPECT_EQ(list.LineCount(), 5);

  // Inserting or replacing at a position is refused on a sorted list and leaves the count at five.
  ExpectListErrors({
      {"Operation not allowed on sorted list", [&] { list.InsertLineAt(0, L"x"); }},
      {"Operation not allowed on sorted list", [&] { list.ReplaceLine(0, L"x"); }},
  });
  EXPECT_EQ(list.LineCount(), 5);
}

TEST(WcStringList, IndexErrorsNameTheIndexAndChangeNothing) {
  TWcStringList list;
  list.AppendLine(L"a");
  // Each bad index is named in its message, and the list keeps its one line.
  ExpectListErrors({
      {"List index out of bounds (1)", [&] { list.LineAt(1); }},
      {"List index out of bounds (-1)", [&] { list.RemoveLine(-1); }},
      {"List index out of bounds (2)", [&] { list.InsertLineAt(2, L"x"); }},
      {"List index out of bounds (5)", [&] { list.SwapLines(5, 0); }},
      {"List index out of bounds (3)", [&] { list.AttachObject(3, nullptr); }},
  });
  EXPECT_EQ(Lines(list), std::vector<std::wstring>{L"a"});
}

// A resource-string hook may hand the list any text as its message: only
// "%d" takes the index.
TEST(WcStringList, AHookedErrorTextIsFilledInWithoutReadingMoreArguments) {
  // Only the index-error resource is rewritten; for every other resource the hook answers false.
  SetWideResStringHook([](const TResStringRec* rec, std::wstring& text) {
    if (rec != &SListIndexError) return false;
    text = L"%s: index %d (%x, 100%%, %d)";
    return true;
  });
  TWcStringList list;
  std::string message;
  try {
    list.LineAt(3);
  } catch (const EStringListError& e) {
    message = e.Message;
  }
  SetWideResStringHook(nullptr);
  // Only the first %d takes the index 3, and %% becomes %, while %s, %x and the second %d stay
  // literal, so no further argument is read.
  EXPECT_EQ(message, "%s: index 3 (%x, 100%, %d)");
}

TEST(WcStringList, ObjectsTravelWithTheirLines) {
  TObject one, two, three;
  TWcStringList list;
  list.AppendLineWithObject(L"c", &one);
  list.AppendLineWithObject(L"a", &two);
  list.AppendLineWithObject(L"b", &three);
  // Sorting moves each object with its line, so "a" keeps &two.
  list.SortAllLines();
  EXPECT_EQ(Lines(list), (std::vector<std::wstring>{L"a", L"b", L"c"}));
  EXPECT_EQ(list.ObjectAt(0), &two);
  EXPECT_EQ(list.FindLineByObject(&one), 2);
  list.SwapLines(0, 2);
  EXPECT_EQ(list.ObjectAt(0), &one);
  list.RelocateLine(0, 2);
  EXPECT_EQ(Lines(list), (std::vector<std::wstring>{L"b", L"a", L"c"}));
  EXPECT_EQ(list.ObjectAt(2), &one);
  // Replacing the text keeps the attached object.
  list.ReplaceLine(2, L"z");
  EXPECT_EQ(list.ObjectAt(2), &one);
  EXPECT_EQ(list.FindLineByObject(nullptr), -1);
}

TEST(WcStringList, FindsLinesByName) {
  for (bool sorted : {false, true}) {
    TWcStringList list;
    for (const wchar_t* s : {L"Title=Song", L"artist=\u0416", L"plain", L"Year=2001"}) list.AppendLine(s);
    list.SetSorted(sorted);
    // Name lookup ignores case and works the same sorted or not, and a line without the separator,
    // like "plain", has no name.
    EXPECT_EQ(list.LineAt(list.FindLineByName(L"ARTIST")), L"artist=\u0416") << sorted;
    EXPECT_EQ(list.FindLineByName(L"plain"), -1) << sorted;
    EXPECT_EQ(list.FindLineByName(L"zzz"), -1) << sorted;
  }
}

TEST(WcStringList, GrowsByTheListRule) {
  TWcStringList list;
  std::vector<int> capacities;
  for (int i = 0; i < 90; ++i) {
    const int before = list.LineRoom();
    list.AppendLine(L"x");
    if (list.LineRoom() != before) capacities.push_back(list.LineRoom());
  }
  // Traced: room grows by 4 while it is at most 8 (4, 8, 12), by 16 while it is at most 64 (28 up
  // to 76), then by a quarter of itself: 76 + 19 = 95.
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95}));
}

TEST(WcStringList, RoomBelowTheCountIsRefusedAndKeepsTheLines) {
  TWcStringList list;
  for (const wchar_t* line : {L"a", L"b", L"c"}) list.AppendLine(line);
  list.PutLineRoom(10);
  EXPECT_EQ(list.LineRoom(), 10);
  // Room equal to the count is allowed.
  list.PutLineRoom(3);
  EXPECT_EQ(list.LineRoom(), 3);
  // Room below the count raises an index error naming the requested room, and leaves both the room
  // and the lines as they were.
  ExpectListErrors({{"List index out of bounds (2)", [&] { list.PutLineRoom(2); }}});
  EXPECT_EQ(list.LineRoom(), 3);
  EXPECT_EQ(Lines(list), (std::vector<std::wstring>{L"a", L"b", L"c"}));
}

TEST(WcStringList, BatchesEndWithOneChange) {
  TWcStringList list;
  int changing = 0, changed = 0;
  list.OnChanging = [&](TObject*) { ++changing; };
  list.OnChange = [&](TObject*) { ++changed; };
  list.AppendLine(L"a");
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(changed, 1);
  // The three lines set through PutJoinedText fire one OnChange and, going by the counts, no
  // further OnChanging.
  list.PutJoinedText(L"x\ny\nz");
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(changed, 2);
}

TEST(WcStringList, CharactersDefaultAndCopyWithTheirFlags) {
  TWcStringList list;
  EXPECT_EQ(list.DefinedFlags(), 0);
  // Reading the delimiter defines it, which sets flag 1.
  EXPECT_EQ(list.Delimiter(), L',');
  EXPECT_EQ(list.DefinedFlags(), 1);
  list.SetNameValueSeparator(L':');
  list.AppendLine(L"a:1");
  TWcStringList copy;
  copy.Assign(&list);
  // The copy carries both flags, 1 for the delimiter plus 4 for the name-value separator, and the
  // ':' separator lets it find "a".
  EXPECT_EQ(copy.DefinedFlags(), 5);
  EXPECT_EQ(copy.FindLineByName(L"a"), 0);
  EXPECT_TRUE(copy.SameLines(&list));
}

TEST(WcStringList, AnsiViewAndAnsiListsConvert) {
  TWcStringList list;
  list.AppendLine(L"caf\u00E9");
  list.AppendLine(L"\u65E5");
  // The view converts each wide line to 8-bit text and back, and changes made through it land in
  // the wide list.
  TStrings* view = list.AnsiView();
  ASSERT_EQ(view->Count(), 2);
  EXPECT_EQ(view->Strings(0), WideToString(L"caf\u00E9"));
  view->Add("plain");
  view->Put(0, "first");
  EXPECT_EQ(Lines(list), (std::vector<std::wstring>{L"first", L"\u65E5", L"plain"}));

  TStringList ansi;
  list.CopyIntoTarget(&ansi);
  EXPECT_EQ(ansi.Count(), 3);
  EXPECT_EQ(ansi.Strings(2), "plain");
  ansi.Delimiter = ';';
  TWcStringList back;
  // Assign takes the ';' delimiter of the 8-bit list over the '|' set here.
  back.SetDelimiter(L'|');  // copying takes the character, not the defined-flag
  back.Assign(&ansi);
  EXPECT_EQ(back.LineAt(0), L"first");
  EXPECT_EQ(back.Delimiter(), L';');

  TMemoryStream utf8;
  // The view is an 8-bit list that reads and writes in any code page.
  auto* codePaged = As<TAnsiStrings>(view);
  ASSERT_NE(codePaged, nullptr);
  // Saving through CP_UTF8 writes U+65E5 as three bytes and ends each line with \r\n; loading
  // those bytes through another list's view gives the same lines.
  codePaged->SaveAnsiToStream(&utf8, CP_UTF8);
  EXPECT_EQ(StreamBytes(utf8), "first\r\n\xE6\x97\xA5\r\nplain\r\n");
  utf8.SetPosition(0);
  TWcStringList loaded;
  As<TAnsiStrings>(loaded.AnsiView())->LoadAnsiFromStream(&utf8, CP_UTF8);
  EXPECT_TRUE(loaded.SameLines(&list));
}

// A view may answer another code page: every conversion follows it.
TEST(WcStringList, AnAnsiViewConvertsWithTheCodePageItAnswers) {
  // Overriding CodePage alone is enough: reading Strings and calling Add both convert through
  // UTF-8.
  struct TUtf8View : TAnsiStringsForWideStringsAdapter {
    using TAnsiStringsForWideStringsAdapter::TAnsiStringsForWideStringsAdapter;
    UINT CodePage() const override { return CP_UTF8; }
  };
  TWcStringList list;
  list.AppendLine(L"\u65E5");
  TUtf8View view(&list);
  EXPECT_EQ(view.Strings(0), "\xE6\x97\xA5");
  view.Add("\xD0\x96");
  EXPECT_EQ(list.LineAt(1), L"\u0416");
}

TEST(WcStringList, MirroredWideValuesNoticeDirectAnsiChanges) {
  std::string ansi;
  std::wstring wide;
  std::vector<std::string> writes;
  auto setter = [&](const std::string& v) {
    writes.push_back(v);
    ansi = v;
  };
  // wide keeps the wide text and ansi its converted form; Fetch returns wide while ansi still
  // matches it, and otherwise converts ansi.
  PutMirroredWide(L"\u65E5\u672C", wide, ansi, setter);
  EXPECT_EQ(FetchMirroredWide(wide, ansi), L"\u65E5\u672C");
  // Another text with the same ANSI form: the ANSI side is poked first.
  const std::string before = ansi;
  writes.clear();
  PutMirroredWide(L"\u4E2D\u6587", wide, ansi, setter);
  const std::string converted = WideToString(L"\u4E2D\u6587");
  // When the new text converts to the same ANSI string and that string does not convert back to
  // it, the setter is given "" first and then the text, so the ANSI side sees a change; otherwise
  // there is one write.
  if (converted == before && StringToWide(converted) != L"\u4E2D\u6587")
    EXPECT_EQ(writes, (std::vector<std::string>{"", converted}));
  else
    EXPECT_EQ(writes, std::vector<std::string>{converted});
  EXPECT_EQ(FetchMirroredWide(wide, ansi), L"\u4E2D\u6587");
  ansi = "direct";
  // A direct change to ansi wins over the stored wide text.
  EXPECT_EQ(FetchMirroredWide(wide, ansi), L"direct");
}

}  // namespace

// The place a list error is raised: the run-time's throw routine is wrapped
// in this program, and the wrapper notes where it was called from.
extern "C" [[noreturn]] void __real___cxa_throw(void* object, std::type_info* type, void (*destructor)(void*));
namespace {
// The address the last throw was called from, set by the wrapper below.
const void* g_throwCalledFrom = nullptr;
}  // namespace
// Records its caller's return address, which lies inside the function that threw, and then passes
// on to the real routine.
extern "C" [[noreturn]] void __wrap___cxa_throw(void* object, std::type_info* type, void (*destructor)(void*)) {
  g_throwCalledFrom = __builtin_return_address(0);
  __real___cxa_throw(object, type, destructor);
}

namespace {
// noinline keeps this a function of its own, with a start address the test can compare against.
__attribute__((noinline)) void FindAListFault() { TWideStrings::RaiseListError(&SListIndexError, 3); }
}  // namespace

// A list error is raised in the code of the one who found the fault, so a
// report of it names that place rather than the raising routine.
TEST(WcStringList, AListErrorIsRaisedWhereTheFaultWasFound) {
  try {
    FindAListFault();
    ADD_FAILURE() << "no error";
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (3)");
  }
  // The recorded address must lie in the 256 bytes after FindAListFault's start, which places the
  // throw call inside FindAListFault's own code.
  const auto from = reinterpret_cast<uintptr_t>(g_throwCalledFrom);
  const auto start = reinterpret_cast<uintptr_t>(&FindAListFault);
  EXPECT_GT(from, start);
  EXPECT_LT(from, start + 256) << std::hex << from << " " << start;
}
