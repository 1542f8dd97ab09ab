// The packed debug information: writer and reader agree, and damaged or
// foreign data is refused without reading past its end.
#include <gtest/gtest.h>

#include "debuginfo/debug_formats.h"

namespace {

using namespace crashkit;

// Sample addresses are relative to the start of code. Importing adds this base, so the segment at
// 0x40 lands at 0x401040.
constexpr uint32_t kBase = 0x401000;

// Builds three segments, publics out of address order, and lines whose steps vary in size, so that
// the writer uses each packed-integer width.
TPackedDebugInfo Sample() {
  TPackedDebugInfo info;
  info.Segments = {{0x0, 0x40, "main.cpp", 1}, {0x40, 0x200, "Forms.pas", 0}, {0x240, 0x10, "tail", 1}};
  // Address steps of +127, -127 (after a step up) and a 32-bit escape.
  info.Publics = {{"main", 0x0}, {"probe::Alpha(int)", 0x7F}, {"Run", 0x17F}, {"Back", 0x100}, {"Far", 0x240}};
  // Line numbers step by +127 and then -127, and then jump far beyond one byte, matching the
  // pattern of the publics' address steps.
  info.Lines = {{10, 0x0}, {137, 0x4}, {10, 0x83}, {2000000, 0x90}, {11, 0x91}};
  info.HasEntryPoint = true;
  info.EntryPoint = 0x24;
  return info;
}

// Import places the relative addresses using the base and top of code. A top of 0x1000 above the
// base covers every sample address, the highest being 0x240.
TMapFile Target() {
  TMapFile map;
  map.BaseOfCode = kBase;
  map.TopOfCode = kBase + 0x1000;
  return map;
}

TEST(PackedDebugInfo, RoundTripsThroughTheWriter) {
  const TPackedDebugInfo info = Sample();
  // The second argument comes back as the header's Check2. Passing false writes full data with
  // real names, unlike the minimal data written further down.
  const std::string data = WritePackedDebugInfo(info, 0x5F00AB12, false);
  TPackedHeader header;
  ASSERT_TRUE(ReadPackedHeader(data, header));
  EXPECT_EQ(header.Version, 3u);
  EXPECT_EQ(header.Check2, 0x5F00AB12u);
  EXPECT_EQ(MinimalInfoText(header).size(), kMinimalInfoLength);

  TMapFile map = Target();
  ASSERT_TRUE(ImportPackedDebugInfo(data, map));
  EXPECT_TRUE(map.Valid);
  ASSERT_EQ(map.Segments.size(), 3u);
  EXPECT_EQ(map.Segments[1].Start, kBase + 0x40);
  EXPECT_EQ(map.Segments[1].UnitName, "Forms");
  ASSERT_EQ(map.Publics.size(), info.Publics.size());
  // Publics come back sorted by address, so Back (0x100) comes before Run (0x17F), and "::" in a
  // name becomes ".".
  const std::vector<std::pair<std::string, uint32_t>> publics = {
      {"main", 0x0}, {"probe.Alpha(int)", 0x7F}, {"Back", 0x100}, {"Run", 0x17F}, {"Far", 0x240}};
  for (size_t i = 0; i < publics.size(); ++i) {
    EXPECT_EQ(map.Publics[i].Name, publics[i].first);
    EXPECT_EQ(map.Publics[i].Address, kBase + publics[i].second);
  }
  ASSERT_EQ(map.Lines.size(), info.Lines.size());
  for (size_t i = 0; i < info.Lines.size(); ++i) {
    EXPECT_EQ(map.Lines[i].Line, info.Lines[i].Line);
    EXPECT_EQ(map.Lines[i].Address, kBase + info.Lines[i].Address);
  }
  // The relative entry point 0x24 plus the base.
  EXPECT_EQ(map.EntryPoint, kBase + 0x24);
}

TEST(PackedDebugInfo, PackedIntegers) {
  TMiniStream out;
  for (const int32_t v : {127, -127, 128, -128, 0x12345678}) out.WritePackedInt(v);
  // The values 127 and -127 each take one byte, 0x7F and 0x81. 128, -128 and 0x12345678 each take
  // the 0x80 escape plus four little-endian bytes, giving 1 + 1 + 5 + 5 + 5 = 17 bytes.
  EXPECT_EQ(out.Bytes(), std::string("\x7F\x81\x80\x80\x00\x00\x00\x80\x80\xFF\xFF\xFF\x80\x78\x56\x34\x12", 17));

  TMiniStream in(out.Bytes());
  int32_t v = 0;
  for (const int32_t expected : {127, -127, 128, -128, 0x12345678}) {
    ASSERT_TRUE(in.ReadPackedInt(v));
    EXPECT_EQ(v, expected);
  }
  // Once every value has been read, a further read fails.
  EXPECT_FALSE(in.ReadPackedInt(v));
  TMiniStream cut(std::string("\x80\x01\x02", 3));  // the escape without its four bytes
  EXPECT_FALSE(cut.ReadPackedInt(v));
}

TEST(PackedDebugInfo, StreamGrowsInSteps) {
  TMiniStream s;
  s.Write("abc", 3);
  // Capacity grows in 8192-byte steps. Three bytes take the first step, and 3 + 8190 = 8193 bytes
  // need a second.
  EXPECT_EQ(s.Capacity(), 8192u);
  s.Write(std::string(8190, 'x').data(), 8190);
  EXPECT_EQ(s.Capacity(), 16384u);
  char buffer[4];
  TMiniStream in(std::string("ab"));
  // Read returns the number of bytes it actually read: 2 of the 4 asked for.
  EXPECT_EQ(in.Read(buffer, 4), 2u);
  std::string text;
  TMiniStream shortText(std::string("\x05" "abc", 4));
  // The length prefix says 5, but only three characters follow.
  EXPECT_FALSE(shortText.ReadPackedText(text));
}

TEST(PackedDebugInfo, RefusesForeignAndDamagedData) {
  const std::string good = WritePackedDebugInfo(Sample(), 1, false);
  const size_t L = kPackedSignatureLength;
  auto withVersion = [&](uint32_t version) {
    std::string d = good;
    // Overwrites the little-endian 32-bit version field, which starts four bytes after the
    // signature.
    for (int i = 0; i < 4; ++i) d[L + 4 + i] = static_cast<char>(version >> (8 * i));
    return d;
  };
  std::string bodyFlipped = good;
  // Flipping one bit 20 bytes before the end damages the body without touching the header.
  bodyFlipped[bodyFlipped.size() - 20] ^= 0x40;
  std::string otherText = good;
  otherText[0] ^= 1;
  const struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"version 4, one byte over the minimum", withVersion(4).substr(0, L + 9)},
      {"version 4", withVersion(4)},
      {"version 1", withVersion(1)},
      {"header cut inside the check values", good.substr(0, L + 12)},
      {"body one byte short", good.substr(0, good.size() - 1)},
      {"damaged body", bodyFlipped},
      {"another identification text", otherText},
      {"empty", std::string()},
  };
  // Each case must be refused, and the map must not be left marked valid.
  for (const auto& c : cases) {
    TMapFile map = Target();
    EXPECT_FALSE(ImportPackedDebugInfo(c.data, map)) << c.what;
    EXPECT_FALSE(map.Valid) << c.what;
  }
}

TEST(PackedDebugInfo, ShortTablesFailInsteadOfLooping) {
  std::string body;
  // A segment count of 0xFFFFFFFF with no entries after it must end in failure rather than a long
  // loop.
  for (const uint32_t count : {0xFFFFFFFFu}) body.append(reinterpret_cast<const char*>(&count), 4);
  TMapFile map = Target();
  EXPECT_FALSE(ReadPackedTables(body, false, map));
  const std::string noPublics = std::string("\0\0\0\0", 4);  // no segments, then nothing
  EXPECT_FALSE(ReadPackedTables(noPublics, false, map));
  // Three zero 32-bit counts, one each for segments, publics and lines.
  const std::string empty = std::string(12, '\0');  // three empty tables
  EXPECT_TRUE(ReadPackedTables(empty, false, map));
}

TEST(PackedDebugInfo, MinimalDataNamesByIndex) {
  // Passing true writes minimal data. Names are then rebuilt from each entry's index, as in
  // segment%0 and public%1.
  const std::string data = WritePackedDebugInfo(Sample(), 7, true);
  TMapFile map = Target();
  // No settings stream names a matching file: the data's own tables serve.
  ASSERT_TRUE(ImportPackedDebugInfo(data, map));
  ASSERT_EQ(map.Segments.size(), 3u);
  EXPECT_EQ(map.Segments[0].UnitName, "segment%0");
  EXPECT_EQ(map.Segments[0].HasLines, 1);
  EXPECT_EQ(map.Publics[1].Name, "public%1");
}

TEST(PackedDebugInfo, KeyDependsOnTheBodyLength) {
  // The key is 56 characters long, the same for the same length, and different for a length one
  // greater.
  const std::string a = DeriveDebugInfoKey(1000), b = DeriveDebugInfoKey(1001);
  EXPECT_EQ(a.size(), 56u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, DeriveDebugInfoKey(1000));
}

TEST(PackedDebugInfo, FindsTheMinimalTextInSettings) {
  const std::string text = "$00001234, $89abcdef, $5f00ab12";
  // The setting's name is followed by a 32-bit length of 0x1F, which is 31, the length of the
  // text.
  const std::string settings = std::string("\x07junk\x0CMinDebugInfo\x0C\x1F\x00\x00\x00", 23) + text + "rest";
  std::string found;
  ASSERT_TRUE(FindMinDebugInfoSetting(settings, found));
  EXPECT_EQ(found, text);
  // Cutting 10 bytes leaves the value shorter than its stated length, so the search fails.
  EXPECT_FALSE(FindMinDebugInfoSetting(settings.substr(0, settings.size() - 10), found));
}

}  // namespace
