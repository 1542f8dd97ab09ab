// Address lookups over the debug map's tables.
#include <gtest/gtest.h>

#include "debuginfo/debug_map.h"

namespace {

using crashkit::TMapFile;

constexpr uint32_t kBase = 0x401000;
constexpr uint32_t kStride = 0x10;

// n publics, line entries and code segments of 8 bytes, every 16 bytes from
// the base of code; the top of code lies 0x100 bytes after the last entry.
void Fill(TMapFile& map, int n) {
  map.BaseOfCode = kBase;
  map.TopOfCode = kBase + n * kStride + 0x100;
  for (int i = 0; i < n; ++i) {
    map.AddSegment(true, i * kStride, 8, "unit" + std::to_string(i), crashkit::saRelative);
    map.AddPublic(true, "f" + std::to_string(i), i * kStride);
    map.AppendLineEntry(100 + i, kBase + i * kStride);
  }
  map.AddSegment(false, 0x9000, 0x10, "data", 0);  // a data segment sorts after the code
  map.SortSegments();
  map.SortPublics();
}

TEST(MapTables, LookupsAtEveryBoundary) {
  for (const int n : {0, 1, 2, 3, 17}) {
    SCOPED_TRACE("entries: " + std::to_string(n));
    TMapFile map;
    Fill(map, n);
    uint32_t next = 0;
    EXPECT_FALSE(map.PublicAtAddress(kBase - 1).Valid);
    EXPECT_FALSE(map.SegmentAtAddress(true, kBase - 1).Valid);
    EXPECT_EQ(map.LineAtAddress(kBase - 1, next), 0);
    EXPECT_FALSE(map.PublicAtAddress(map.TopOfCode).Valid);  // beyond the top of code
    EXPECT_EQ(map.LineAtAddress(map.TopOfCode + 5, next), 0);
    for (int i = 0; i < n; ++i) {
      const uint32_t at = kBase + i * kStride;
      for (const uint32_t probe : {at, at + 5, at + kStride - 1}) {  // the entry, inside, just before the next
        const crashkit::TMfPublic p = map.PublicAtAddress(probe);
        ASSERT_TRUE(p.Valid) << std::hex << probe;
        EXPECT_EQ(p.Name, "f" + std::to_string(i));
        // Segments cover 8 of every 16 bytes: the gaps belong to none.
        const crashkit::TMfSegment s = map.SegmentAtAddress(true, probe);
        EXPECT_EQ(s.Valid, probe - at < 8);
        if (s.Valid) {
          EXPECT_EQ(s.UnitName, "unit" + std::to_string(i));
          EXPECT_EQ(map.LineAtAddress(probe, next), 100 + i);
          EXPECT_EQ(next, i + 1 < n ? at + kStride : probe + 1);
        } else {
          EXPECT_EQ(map.LineAtAddress(probe, next), 0);
        }
      }
    }
    EXPECT_TRUE(map.SegmentAtAddress(false, 0x9008).Valid);
    EXPECT_FALSE(map.SegmentAtAddress(true, 0x9008).Valid);
  }
}

TEST(MapTables, LastPublicReachesAnUnknownTopOfCode) {
  TMapFile map;
  Fill(map, 3);
  map.TopOfCode = 0;
  EXPECT_EQ(map.PublicAtAddress(0xFFFFFF00).Name, "f2");
}

TEST(MapTables, PublicAddressByNameSearchesTheUnitsHalfOpenRange) {
  TMapFile map;
  map.AddSegment(true, 0x100, 0x20, "Main.cpp", 0);
  map.AddSegment(true, 0x120, 0x20, "Other", 0);
  map.AddPublic(true, "Start", 0x100);
  map.AddPublic(true, "Edge", 0x120);  // at the end of Main.cpp: Other's
  map.AddPublic(false, "Start", 0x110);
  map.AddPublic(true, "ListedToo", 0x104);
  map.AddPublic(true, "Listed(int)", 0x10C);
  map.SortSegments();
  map.SortPublics();
  EXPECT_EQ(map.PublicAddressByName(true, "main.cpp", true, "Start"), 0x100u);
  EXPECT_EQ(map.PublicAddressByName(true, "Main", true, "Start"), 0x100u);  // + ".cpp"
  EXPECT_EQ(map.PublicAddressByName(true, "Main", true, "start"), 0u);
  EXPECT_EQ(map.PublicAddressByName(true, "Main", false, "start"), 0x100u);
  EXPECT_EQ(map.PublicAddressByName(true, "Main", true, "Edge"), 0u);
  EXPECT_EQ(map.PublicAddressByName(true, "Other", true, "Edge"), 0x120u);
  EXPECT_EQ(map.PublicAddressByName(true, "Main.h", true, "Start"), 0u);
  // A function's parameter list is not part of the name asked for.
  EXPECT_EQ(map.PublicAddressByName(true, "Main", true, "Listed"), 0x10Cu);
  EXPECT_EQ(map.PublicAddressByName(true, "Main", true, "Listed(int)"), 0x10Cu);
  EXPECT_EQ(map.PublicAddressByName(true, "Main", true, "Listed(char)"), 0u);
  EXPECT_EQ(map.PublicAddressByName(true, "Main", true, "List"), 0u);
}

TEST(MapTables, MergeJoinsUnitsAndCoversGaps) {
  TMapFile map;
  map.AddSegment(true, 0x100, 0x10, "a.pas", 0);  // the extension goes
  map.AddSegment(true, 0x120, 0x10, "A", 0);     // same unit: one segment
  map.AddSegment(true, 0x140, 0x10, "b", 0);
  map.AddSegment(true, 0x140, 0x04, "c", 0);     // same start: the longer b sorts first, c replaces it
  map.AddSegment(false, 0x100, 0x10, "d", 0);
  map.SortSegments();
  map.MergeSegments(false);
  ASSERT_EQ(map.Segments.size(), 3u);
  EXPECT_EQ(map.Segments[0].UnitName, "a");
  EXPECT_EQ(map.Segments[0].Length, 0x40u);  // up to the next unit
  EXPECT_EQ(map.Segments[1].UnitName, "c");
  EXPECT_FALSE(map.Segments[2].Code);
}

TEST(MapTables, PublicNamesTakeTheirUnit) {
  TMapFile map;
  map.AddSegment(true, 0x100, 0x100, "Forms", 0);
  map.AddPublic(true, "Forms", 0x100);                 // named like its unit
  map.AddPublic(true, "@Classes@TList@Add$qqrpv", 0x110);  // another unit's method
  map.AddPublic(true, "@$xp$7TObject", 0x120);          // a type symbol
  map.AddPublic(true, "probe::Alpha(int)", 0x130);
  ASSERT_EQ(map.Publics.size(), 3u);
  EXPECT_EQ(map.Publics[0].Name, "initialization");
  EXPECT_EQ(map.Publics[1].Name, "Classes.TList.Add");
  EXPECT_EQ(map.Publics[2].Name, "probe.Alpha(int)");
  map.CodeOnly = true;
  map.AddPublic(false, "Data", 0x10);
  EXPECT_EQ(map.Publics.size(), 3u);
}

}  // namespace
