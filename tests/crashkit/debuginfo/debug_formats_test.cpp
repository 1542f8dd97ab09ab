// The other debug formats, from hand-made files: the text map (with this
// program's real functions), .jdbg and TD32, and the order in which a map
// tries the files beside its module.
#include <windows.h>

#include <gtest/gtest.h>

#include "debuginfo/debug_formats.h"
#include "debug_map_fixtures.h"
#include "test_support.h"

namespace {

using namespace crashkit;

// Kept out of line so each has its own code address for the map to name.
__attribute__((noinline)) int ProbeAlpha(int x) { return x * 3 + 1; }
__attribute__((noinline)) int ProbeBeta(int x) { return x ^ 0x55; }

// Addresses are handled as 32-bit values, the width of the map's tables.
uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

std::string Ansi(const std::wstring& w) { return testsupport::Utf8(w); }

TEST(TextMap, CarriesOurOwnFunctions) {
  // The map describes this very program: its tables must name our functions.
  const HMODULE self = GetModuleHandleW(nullptr);
  TMapFile bases(true, true, false, self, "Z:\\nonexistent\\none.exe");  // only for the bases
  const uint32_t base = bases.BaseOfCode;
  ASSERT_NE(base, 0u);
  // Offsets from the start of code; either probe may come first, hence low and high.
  const uint32_t alpha = Address(reinterpret_cast<const void*>(&ProbeAlpha)) - base;
  const uint32_t beta = Address(reinterpret_cast<const void*>(&ProbeBeta)) - base;
  const uint32_t low = std::min(alpha, beta), high = std::max(alpha, beta);

  fixtures::TextMap text;
  text.codeLength = bases.TopOfCode - base;
  // 'startup' covers the offsets below low. The second segment runs from low to 0x40 past high, so
  // both probes fall in it.
  text.segments = {{0, low, "startup"}, {low, high - low + 0x40, "debug_formats_test"}};
  text.publics = {{alpha, "ProbeAlpha"}, {beta, "ProbeBeta"}};
  // The third entry is not above the second and is ignored.
  text.lines = {{"debug_formats_test", {{20, low}, {21, low + 4}, {99, low + 2}, {22, high}}, 2}};
  text.hasEntry = true;
  text.entry = 0x20;

  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"copy.map"), text.Text()));
  // The map is found beside the module name: copy.exe leads to the copy.map just written.
  TMapFile map(true, false, false, self, Ansi(dir.file(L"copy.exe")));
  ASSERT_TRUE(map.Valid);
  const uint32_t at = Address(reinterpret_cast<const void*>(&ProbeAlpha));
  EXPECT_EQ(map.PublicAtAddress(at).Name, "ProbeAlpha");
  // One byte into ProbeBeta still names it: a public covers addresses from its start onward.
  EXPECT_EQ(map.PublicAtAddress(Address(reinterpret_cast<const void*>(&ProbeBeta)) + 1).Name, "ProbeBeta");
  EXPECT_EQ(map.SegmentAtAddress(true, at).UnitName, "debug_formats_test");
  // base + 1 is offset 1, which is below low, so it lies in 'startup'.
  EXPECT_EQ(map.SegmentAtAddress(true, base + 1).UnitName, "startup");
  ASSERT_EQ(map.Lines.size(), 3u);
  uint32_t next = 0;
  EXPECT_EQ(map.LineAtAddress(base + low + 5, next), 21);
  // The entry offset 0x20 plus the base of code.
  EXPECT_EQ(map.EntryPoint, base + 0x20);
}

TEST(TextMap, SectionListSetsTheDataSegment) {
  TMapFile map;
  map.BaseOfCode = 0x1000;
  map.BaseOfData = 0x8000;
  // Section 0001 starts at 0x1000 as code and section 0002 at 0x8000 as data. Segment 0003 has no
  // section, so only two segments are kept.
  const std::string text =
      " Start         Length     Name                   Class\r\n"
      " 0001:00001000 00001000H .text                   CODE\r\n"
      " 0002:00008000 00000100H .data                   DATA\r\n\r\n"
      "Detailed map of segments\r\n\r\n"
      " 0001:00000000 00000100 C=CODE     S=.text    G=(none)   M=Code1                    ACBP=A9\r\n"
      " 0002:00000010 00000020 C=DATA     S=.data    G=DGROUP   M=Data1                    ACBP=A9\r\n"
      " 0003:00000010 00000020 C=BSS      S=.bss     G=DGROUP   M=Beyond                   ACBP=A9\r\n\r\n"
      "  Address         Publics by Value\r\n\r\n"
      " 0001:00000004       Go\r\n"
      " 0002:00000010       Counter\r\n"
      " 0002:00000014       Handler(int)\r\n";
  ParseMapText(text, map);
  ASSERT_EQ(map.Segments.size(), 2u);
  EXPECT_TRUE(map.SegmentAtAddress(true, 0x1004).Valid);
  // Offset 0x10 of the data section at 0x8000 is 0x8010.
  EXPECT_EQ(map.SegmentAtAddress(false, 0x8010).UnitName, "Data1");
  ASSERT_EQ(map.Publics.size(), 3u);
  // The Code flag follows the section the public lies in: 0001 is code, 0002 is data.
  EXPECT_TRUE(map.Publics[0].Code);
  EXPECT_FALSE(map.Publics[1].Code);
  EXPECT_EQ(map.Publics[2].Name, "Handler");  // the argument list goes
}

TEST(Jdbg, ReadsItsTablesAndNames) {
  fixtures::Jdbg j;
  const uint32_t unit = j.XorName("C:\\src\\Engine");
  const uint32_t func = j.XorName("Start");
  const uint32_t tail = j.XorName("Tail");
  const uint32_t packed = j.PackedName({11, 37, 0});  // "Aa"
  const uint32_t at = j.PackedName({11, 37}, true);   // "@Aa"
  j.Segment(0x00, unit);
  j.Segment(0x80, tail);
  j.Public(0x10, func);
  j.Public(0x90, packed);
  j.Public(0x94, at);
  j.Line(0x10, 7);
  j.Line(0x14, 8);

  TMapFile map;
  map.BaseOfCode = 0x1000;
  map.TopOfCode = 0x1100;
  ASSERT_TRUE(ReadJdbgData(j.File(), map));
  ASSERT_EQ(map.Segments.size(), 2u);
  // The directory part of the unit name is dropped.
  EXPECT_EQ(map.Segments[0].UnitName, "Engine");
  // A segment reaches the next one: 0x80 - 0x00.
  EXPECT_EQ(map.Segments[0].Length, 0x80u);
  EXPECT_EQ(map.Segments[1].UnitName, "Tail");
  // 0x1100 - (0x1000 + 0x80) = 0x80.
  EXPECT_EQ(map.Segments[1].Length, 0x80u);  // up to the top of code
  ASSERT_EQ(map.Publics.size(), 3u);
  EXPECT_EQ(map.Publics[0].Name, "Start");
  EXPECT_EQ(map.Publics[1].Name, "Aa");
  EXPECT_EQ(map.Publics[2].Name, "@Aa");
  ASSERT_EQ(map.Lines.size(), 2u);
  // Offset 0x14 plus the base of code, 0x1000.
  EXPECT_EQ(map.Lines[1].Address, 0x1014u);
  EXPECT_EQ(map.Lines[1].Line, 8);
}

TEST(Jdbg, RefusesDamage) {
  fixtures::Jdbg j;
  j.Segment(0, j.XorName("Unit"));
  const std::string good = j.File();
  std::string badSum = good;
  badSum[40] ^= 1;
  // From byte 36 on, every byte is 0xFF, so no value in the tables ever terminates.
  std::string unended = good.substr(0, 36) + std::string(good.size() - 36, '\xFF');  // values never end
  unended[33] = 0;  // unchecked, so that the tables are what fails
  const struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"bad checksum", badSum},
      {"size not a multiple of 4", good + "x"},
      {"too short", good.substr(0, 32)},
      {"version 2", std::string("JDBG\x02", 5) + good.substr(5)},
      {"tables that never end", unended},
  };
  for (const auto& c : cases) {
    TMapFile map;
    EXPECT_FALSE(ReadJdbgData(c.data, map)) << c.what;
  }
  TMapFile map;
  EXPECT_TRUE(ReadJdbgData(j.File(false), map)) << "an unchecked file is read";
}

fixtures::Td32 SampleTd32() {
  fixtures::Td32 t;
  const uint32_t unit = t.Name("C:\\src\\engine.cpp");
  const uint32_t start = t.Name("Start");
  // Pairs are segment and (offset, length): segment 1 is 0x100 bytes of code, and segment 2 is
  // data.
  t.Module(unit, {{1, {0x0, 0x100}}, {2, {0x0, 0x20}}, {2, {0x40, 0x20}}});  // the second data entry is left out
  t.Lines(unit, 1, {{0x10, 5}, {0x20, 6}});
  t.Procedure(0x10, start);
  return t;
}

TEST(Td32, ReadsModulesLinesAndSymbols) {
  TMapFile map;
  map.BaseOfCode = 0x1000;
  map.BaseOfData = 0x8000;
  ASSERT_TRUE(ReadTd32Block(SampleTd32().Block(), map));
  ASSERT_EQ(map.Segments.size(), 2u);
  EXPECT_EQ(map.Segments[0].UnitName, "engine.cpp");
  EXPECT_EQ(map.Segments[0].Start, 0x1000u);
  EXPECT_EQ(map.Segments[0].Length, 0x100u);
  EXPECT_FALSE(map.Segments[1].Code);
  EXPECT_EQ(map.Segments[1].Length, 0x20u);
  ASSERT_EQ(map.Publics.size(), 1u);
  EXPECT_EQ(map.Publics[0].Name, "Start");
  // Procedure offset 0x10 plus 0x1000.
  EXPECT_EQ(map.Publics[0].Address, 0x1010u);
  ASSERT_EQ(map.Lines.size(), 2u);
  // Second line offset 0x20 plus 0x1000.
  EXPECT_EQ(map.Lines[1].Address, 0x1020u);
}

TEST(Td32, RefusesDamage) {
  const std::string good = SampleTd32().Block();
  // The block's directory offset, read from bytes 4-7 in host order.
  const uint32_t directory = *reinterpret_cast<const uint32_t*>(good.data() + 4);
  std::string cycle = good;
  // The reader must stop on such a chain instead of following it forever.
  fixtures::Set32(cycle, directory + 8, directory);  // the next directory is itself
  std::string outside = good;
  fixtures::Set32(outside, directory + 16 + 4, static_cast<uint32_t>(good.size()));  // a subsection past the end
  std::string manyEntries = good;
  // 0x10000000 entries cannot fit in the block.
  fixtures::Set32(manyEntries, directory + 4, 0x10000000);
  const struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"a directory chain that cycles", cycle},
      {"a subsection outside the block", outside},
      {"more entries than the block holds", manyEntries},
      {"another signature", "NB09" + good.substr(4)},
      {"cut", good.substr(0, 6)},
  };
  for (const auto& c : cases) {
    TMapFile map;
    EXPECT_FALSE(ReadTd32Block(c.data, map)) << c.what;
  }
}

// A module file that does not exist: only the files beside it count.
class SiblingFiles : public ::testing::Test {
 protected:
  // prog.exe itself is written only by the TD32 test; the lookup reads its siblings.
  std::string Module() const { return Ansi(dir_.file(L"prog.exe")); }
  void Write(const wchar_t* name, const std::string& bytes) {
    ASSERT_TRUE(testsupport::WriteFileBytes(dir_.file(name), bytes));
  }
  void Age(const wchar_t* name, int days) {
    HANDLE f = CreateFileW(dir_.file(name).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    // 864,000,000,000 is one day in FILETIME's 100-ns ticks: 86,400 s × 10^7.
    t.QuadPart -= static_cast<uint64_t>(days) * 864000000000ull;
    const FILETIME then{t.LowPart, t.HighPart};
    EXPECT_TRUE(SetFileTime(f, nullptr, nullptr, &then));
    CloseHandle(f);
  }
  // One unit and a public at 0x10, so PublicAtAddress(0x10) tells which file was read.
  fixtures::TextMap TextWith(const std::string& name) const {
    fixtures::TextMap text;
    text.segments = {{0, 0x100, "MapUnit"}};
    text.publics = {{0x10, name}};
    return text;
  }
  testsupport::TempDir dir_;
};

TEST_F(SiblingFiles, TdsOlderThanTheMapIsIgnored) {
  Write(L"prog.map", TextWith("FromMap").Text());
  Write(L"prog.tds", SampleTd32().Block());
  {
    // With no module handle the bases are 0, so addresses are plain offsets.
    TMapFile map(true, false, false, nullptr, Module());
    ASSERT_TRUE(map.Valid);
    // A .tds written after the map wins over it.
    EXPECT_EQ(map.PublicAtAddress(0x10).Name, "Start");
  }
  Age(L"prog.tds", 2);
  TMapFile map(true, false, false, nullptr, Module());
  ASSERT_TRUE(map.Valid);
  EXPECT_EQ(map.PublicAtAddress(0x10).Name, "FromMap");
}

TEST_F(SiblingFiles, OrderAndAbsence) {
  {
    TMapFile none(true, false, false, nullptr, Module());
    EXPECT_FALSE(none.Valid);
  }
  // A GNU ld map holds nothing of the text-map layout: absent. The packed
  // file is next, then the .jdbg file.
  Write(L"prog.map", "Archive member included to satisfy reference by file (symbol)\n\n.text 0x00401000 0x100\n");
  fixtures::Jdbg j;
  j.Public(0x10, j.XorName("FromJdbg"));
  Write(L"prog.jdbg", j.File());
  {
    TMapFile map(true, false, false, nullptr, Module());
    ASSERT_TRUE(map.Valid);
    EXPECT_EQ(map.PublicAtAddress(0x10).Name, "FromJdbg");
  }
  TPackedDebugInfo info;
  info.Segments = {{0, 0x100, "VedUnit", 0}};
  info.Publics = {{"FromVed", 0x10}};
  // Once the .ved exists, it is taken before the .jdbg, with the unusable map still in place.
  Write(L"prog.ved", WritePackedDebugInfo(info, 0, false));
  {
    TMapFile map(true, false, false, nullptr, Module());
    ASSERT_TRUE(map.Valid);
    EXPECT_EQ(map.PublicAtAddress(0x10).Name, "FromVed");
  }
  // Only the packed file when asked for it.
  Write(L"prog.map", TextWith("FromMap").Text());
  TMapFile packedOnly(true, true, false, nullptr, Module());
  EXPECT_EQ(packedOnly.PublicAtAddress(0x10).Name, "FromVed");
  TMapFile all(true, false, false, nullptr, Module());
  EXPECT_EQ(all.PublicAtAddress(0x10).Name, "FromMap");
}

// A PE file whose debug directory (in its first section) points at a TD32
// block that fills its last section.
std::string ImageWithTd32(const std::string& block) {
  std::string f(0x400, '\0');
  f[0] = 'M', f[1] = 'Z';
  // The header offset at 0x3C points to 0x40. The file header follows the 4-byte signature, the
  // 0xE0-byte optional header follows that, and then the section table.
  fixtures::Set32(f, 0x3C, 0x40);
  f.replace(0x40, 4, std::string("PE\0\0", 4));
  const size_t header = 0x44, optional = header + 20, sections = optional + 0xE0;
  f[header] = 0x4C, f[header + 1] = 0x01;  // i386
  f[header + 2] = 2;                      // two sections
  f[header + 16] = static_cast<char>(0xE0);
  f[optional] = 0x0B, f[optional + 1] = 0x01;
  // Sixteen data directories; entry 6 is the debug directory, 28 bytes, one debug entry.
  fixtures::Set32(f, optional + 92, 16);
  fixtures::Set32(f, optional + 96 + 8 * 6, 0x1100);  // the debug directory
  fixtures::Set32(f, optional + 96 + 8 * 6 + 4, 28);
  // Section header fields: virtual size, address, raw size, raw offset and characteristics.
  auto section = [&](int i, uint32_t va, uint32_t rawSize, uint32_t raw, uint32_t flags) {
    const size_t at = sections + 40 * i;
    fixtures::Set32(f, at + 8, rawSize);
    fixtures::Set32(f, at + 12, va);
    fixtures::Set32(f, at + 16, rawSize);
    fixtures::Set32(f, at + 20, raw);
    fixtures::Set32(f, at + 36, flags);
  };
  // RVA 0x1100 lies 0x100 into section 0, whose raw data starts at 0x200, so the debug entry sits
  // at file offset 0x300.
  section(0, 0x1000, 0x200, 0x200, 0x40000040);
  section(1, 0x2000, static_cast<uint32_t>(block.size()), 0x400, 0x42000040);
  fixtures::Set32(f, 0x300 + 12, 9);  // CodeView type of Borland's entries
  fixtures::Set32(f, 0x300 + 16, static_cast<uint32_t>(block.size()));
  // Raw offset of the TD32 block, the start of the last section.
  fixtures::Set32(f, 0x300 + 24, 0x400);
  return f + block;
}

TEST_F(SiblingFiles, Td32InsideTheModuleFile) {
  Write(L"prog.exe", ImageWithTd32(SampleTd32().Block()));
  TMapFile map(true, false, false, nullptr, Module());
  ASSERT_TRUE(map.Valid);
  EXPECT_EQ(map.PublicAtAddress(0x10).Name, "Start");
  // The entry must point at the last section.
  std::string elsewhere = ImageWithTd32(SampleTd32().Block());
  // 0x200 is the raw start of the first section.
  fixtures::Set32(elsewhere, 0x300 + 24, 0x200);
  Write(L"prog.exe", elsewhere);
  EXPECT_FALSE(TMapFile(true, false, false, nullptr, Module()).Valid);
}

TEST_F(SiblingFiles, FailedSourceLeavesNothingBehind) {
  // The .map adds its publics; the damaged .ved that follows must not add to
  // them, and a .jdbg that fails half-way leaves no tables.
  fixtures::Jdbg j;
  j.Segment(0, j.XorName("Half"));
  std::string half = j.File(false);
  // File(false) leaves the file unchecked, so the failure comes from the tables; the segment table
  // read before the publics must not survive.
  fixtures::Set32(half, 13, static_cast<uint32_t>(half.size() - 1));  // publics start at the last byte
  Write(L"prog.jdbg", half);
  TMapFile map(true, false, false, nullptr, Module());
  EXPECT_FALSE(map.Valid);
  EXPECT_TRUE(map.Segments.empty());
  EXPECT_TRUE(map.Publics.empty());
}

}  // namespace
