// Reading settings resources that end early or carry unknown value types.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "message_box_watcher.h"
#include "settings/vedSettingsStore.h"

using namespace crashreport;

namespace {

// The head is a four-byte signature and two names, each led by its length byte (0x0a = 10, 0x09 =
// 9), so 4 + 1 + 10 + 1 + 9 = 25 bytes; a stream whose head differs gives no entries.
std::string Head() { return std::string("TPF0\x0aTVedUdivez\x09vedUdivez", 25); }
// One length byte goes before the characters, so a name must stay under 256 characters; "B1"
// becomes 0x02 'B' '1'.
std::string Name(const std::string& name) { return std::string(1, char(name.size())) + name; }
// The four bytes of v in memory order, which on Windows is little-endian: 70000 = 0x00011170 gives
// 70 11 01 00.
std::string Int32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// One property of each value type the reader takes.
struct Property {
  // The name, the type byte and the value as they stand in the stream; the other fields are what
  // the reader must make of them.
  std::string bytes;
  std::string name;
  uint8_t kind;
  // The integer value, or 0 and 1 for booleans, which are compared with the entry's flag instead.
  int32_t number;
  std::string text;
};
// Type bytes used: 0x02 one signed byte (0xfe reads as -2), 0x03 two bytes little-endian (34 12
// gives 0x1234), 0x04 four bytes, 0x06 a one-byte length then text, 0x0c a four-byte length then
// text, 0x12 a four-byte count of two-byte characters, and 0x08 false and 0x09 true with no value
// bytes.
std::vector<Property> AllTypes() {
  return {
      {Name("B1") + "\x02" + "\xfe", "B1", skInteger, -2, ""},
      {Name("W2") + "\x03" + std::string("\x34\x12", 2), "W2", skInteger, 0x1234, ""},
      {Name("L4") + "\x04" + Int32(70000), "L4", skInteger, 70000, ""},
      {Name("S") + "\x06" + "\x03" + "abc", "S", skText, 0, "abc"},
      {Name("Long") + "\x0c" + Int32(5) + "hello", "Long", skText, 0, "hello"},
      {Name("Wide") + "\x12" + Int32(2) + std::string("h\0i\0", 4), "Wide", skText, 0, "hi"},
      {Name("F") + "\x08", "F", skBoolean, 0, ""},
      {Name("T") + "\x09", "T", skBoolean, 1, ""},
  };
}

// The bytes at the very end of a readable page with a no-access page behind
// it: a read past them faults.
class EdgeBuffer {
 public:
  // Commits two pages and bars the second, so the copied bytes end exactly where readable memory
  // ends; this needs the bytes to fit in 0x1000.
  explicit EdgeBuffer(const std::string& bytes) {
    base_ = static_cast<char*>(VirtualAlloc(nullptr, 0x2000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    VirtualProtect(base_ + 0x1000, 0x1000, PAGE_NOACCESS, &old);
    data_ = base_ + 0x1000 - bytes.size();
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  ~EdgeBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }
  const char* data() const { return data_; }

 private:
  char* base_;
  char* data_;
};

struct ReadList {
  TModuleSettingsList list{};
  ReadList(const std::string& bytes) {
    // The buffer lives only during the read, while the tests read names and texts afterwards, so
    // the list has to hold its own copies.
    EdgeBuffer edge(bytes);
    ReadSettingsStream(edge.data(), bytes.size(), list);
  }
  ~ReadList() { FreeSettingsEntries(list); }
};

}  // namespace

TEST(SettingsStream, ReadsEveryValueType) {
  std::string stream = Head();
  for (const Property& p : AllTypes()) stream += p.bytes;
  // Two zero bytes close the stream, so the reader stops before it reaches the barred page.
  ReadList read(stream + std::string(2, '\0'));
  ASSERT_EQ(read.list.count, 8);
  // 131 is the starting capacity, and eight entries need no growth.
  EXPECT_EQ(read.list.capacity, 131);
  for (int i = 0; i < 8; ++i) {
    const Property& p = AllTypes()[i];
    const TSettingEntry& e = read.list.entries[i];
    SCOPED_TRACE(p.name);
    EXPECT_STREQ(e.name, p.name.c_str());
    EXPECT_EQ(e.kind, p.kind);
    // Booleans are compared through flag and every other kind through number.
    EXPECT_EQ(p.kind == skBoolean ? e.flag : e.number, p.kind == skBoolean ? p.number : p.number);
    // A null text counts as empty, so integer and boolean entries match their empty p.text.
    EXPECT_EQ(e.text ? std::string(e.text) : std::string(), p.text);
  }
}

TEST(SettingsStream, EndsEarlyWithoutReadingPastTheData) {
  std::string stream = Head();
  std::vector<size_t> ends;  // where each property ends
  for (const Property& p : AllTypes()) ends.push_back((stream += p.bytes).size());
  // Cut inside the first name, then one byte short of each property's end.
  std::vector<size_t> cuts{Head().size() + 1};
  // Each cut leaves one property a byte short: ends[0] - 1, for example, drops the value byte of
  // B1, so no entry may come from it.
  for (size_t end : ends) cuts.push_back(end - 1);
  MessageBoxWatcher watcher;
  size_t boxes = 0;
  for (size_t length : cuts) {
    SCOPED_TRACE(length);
    // No terminator is appended, so each cut runs the reader out of data right at the barred page.
    ReadList read(stream.substr(0, length));
    int complete = 0;
    while (complete < int(ends.size()) && ends[complete] <= length) ++complete;
    // Properties that fit wholly must be kept: for length ends[3] - 1, ends[0] to ends[2] fit and
    // the count must be 3, while the first cut gives 0.
    EXPECT_EQ(read.list.count, complete);
    // Each cut is expected to raise exactly one message box.
    ++boxes;
  }
  EXPECT_EQ(watcher.Stop(boxes),
            std::vector<std::string>(boxes, "Internal error: Invalid settings resource (end of data)."));
  // A wrong head leaves the list empty without a message.
  for (const std::string& bad : {std::string("TPF0"), "TPF0\x0aTVedUdivex\x09vedUdivez" + Name("T") + "\x09"}) {
    ReadList read(bad);
    EXPECT_EQ(read.list.count, 0);
  }
}

TEST(SettingsStream, UnknownTypeKeepsWhatWasRead) {
  MessageBoxWatcher watcher;
  // Type 7 is not one the reader takes, so neither the ten filler bytes nor the boolean T after
  // them are read, and only L4 is kept.
  const std::string stream = Head() + AllTypes()[2].bytes + Name("Float") + "\x07" + std::string(10, '\x40') +
                             AllTypes()[7].bytes + std::string(2, '\0');
  ReadList read(stream);
  EXPECT_EQ(watcher.Stop(1), std::vector<std::string>{"Internal error: Invalid settings resource ($7)."});
  ASSERT_EQ(read.list.count, 1);
  EXPECT_STREQ(read.list.entries[0].name, "L4");
}

TEST(SettingsStream, ArraysGrowByTwenty) {
  std::string stream = Head();
  // Keys K0 to K139, each a four-byte integer equal to its index.
  for (int i = 0; i < 140; ++i) stream += Name("K" + std::to_string(i)) + "\x04" + Int32(i);
  ReadList read(stream + std::string(2, '\0'));
  ASSERT_EQ(read.list.count, 140);
  // 140 entries exceed the starting 131, so one growth by twenty gives 151.
  EXPECT_EQ(read.list.capacity, 151);
  EXPECT_EQ(read.list.entries[139].number, 139);
  // FindSettingEntry answers with the entry's index and matches names by case, hence -1 for k131.
  EXPECT_EQ(FindSettingEntry(read.list, "K131"), 131);
  EXPECT_EQ(FindSettingEntry(read.list, "k131"), -1);
}

TEST(SettingsStream, TheProgramCarriesItsSettings) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string program = path;
  // rfind keeps the backslash; with none, npos + 1 wraps to 0 and only the file name is used.
  program = program.substr(0, program.rfind('\\') + 1) + "Tonwick.exe";
  // As a data file the image is mapped for its resources without running its code.
  HMODULE image = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr) << program << ": error " << GetLastError();
  const std::string resource = SettingsResourceOf(image);
  // The resource has already been copied into the string, so the image can be released before the
  // comparison.
  FreeLibrary(image);
  // The same bytes as the test program's copy of the program's settings.
  EXPECT_EQ(resource, SettingsResourceOf(GetModuleHandleA(nullptr)));
  ReadList read(resource);
  EXPECT_EQ(read.list.count, 120);
  EXPECT_STREQ(read.list.entries[0].name, "Enabled");
  EXPECT_STREQ(read.list.entries[119].name, "SendFailMsg");
}
