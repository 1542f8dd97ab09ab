// ".jdbg" files: a checksummed header and three tables of 7-bit packed
// values (segments, publics, lines) over a name table.
#include <cstring>

#include "byte_block.h"
#include "debug_formats.h"

namespace crashkit {
namespace {

using detail::ByteBlock;

// Reads a .jdbg file into a TMapFile. ReadJdbgData checks the header and, when the header asks for
// it, the checksum. It then takes the offsets of the segment, public, line and name tables and
// reads each table through JdbgReader::Table, whose tuples of running sums become segments,
// publics and line entries in that order. Segments are sorted and merged before publics are read,
// because a public's name loses its unit prefix through a lookup of the segment at its address.
constexpr uint32_t kTableEnd = 0x7FFFFFFF;
constexpr size_t kMaxName = 255;

uint32_t RotateRight8(uint32_t v) { return v >> 8 | v << 24; }

// The sum of every 4-byte word at a multiple of 4, less the value stored at offset 29, must equal
// that stored value once rotated right by 8 bits.
bool ChecksumMatches(const ByteBlock& file) {
  uint32_t sum = 0, stored = 0, word = 0;
  for (size_t at = 0; at + 4 <= file.Size(); at += 4) {
    file.U32(at, word);
    sum += word;
  }
  file.U32(29, stored);
  return RotateRight8(sum - stored) == stored;
}

class JdbgReader {
 public:
  JdbgReader(const ByteBlock& file, uint32_t names, TMapFile& target) : file_(file), names_(names), target_(target) {}

  // Values hold 7 bits a byte, lowest group first; the top bit says that
  // another byte follows.
  bool Value(uint64_t& at, uint32_t& value) const {
    // Example: the bytes 0x85 0x01 give 5 + (1 << 7) = 133. At most five bytes are read; a fifth
    // byte with its top bit set, or the file ending first, fails.
    value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      uint8_t b = 0;
      if (!file_.U8(at++, b)) return false;
      value |= static_cast<uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  }

  // The index is 1-based within the name table at names_, and 0 gives an empty name. Every name
  // stops at 255 characters.
  std::string Name(uint32_t index) const {
    std::string name;
    if (index == 0) return name;
    uint64_t at = uint64_t{names_} + index - 1;
    uint8_t first = 0;
    if (!file_.U8(at, first)) return name;
    // First byte 1: plain bytes follow, each XORed with 0xAA except 0xAA itself, up to a zero
    // byte.
    if (first == 1) {
      uint8_t b = 0;
      for (++at; name.size() < kMaxName && file_.U8(at, b) && b != 0; ++at)
        name += static_cast<char>(b == 0xAA ? b : b ^ 0xAA);
      return name;
    }
    // First byte 2 puts "@" before a packed name that starts after it; any other first byte is
    // already part of the packed name.
    if (first == 2) {
      name = "@";
      ++at;
    }
    // Each 3 bytes hold four 6-bit characters, lowest bits first: 1..10 are "0".."9", 11..36
    // "A".."Z", 37..62 "a".."z" and 63 "_". A 0 ends the name, and bytes past the end read as 0.
    for (;; at += 3) {
      uint32_t bits = 0;
      for (int i = 0; i < 3; ++i) {
        uint8_t b = 0;
        if (file_.U8(at + i, b)) bits |= uint32_t{b} << (8 * i);
      }
      for (int group = 0; group < 4; ++group, bits >>= 6) {
        const uint32_t g = bits & 63;
        if (g == 0 || name.size() >= kMaxName) return name;
        if (g <= 10)
          name += static_cast<char>('0' + g - 1);
        else if (g <= 36)
          name += static_cast<char>('A' + g - 11);
        else if (g <= 62)
          name += static_cast<char>('a' + g - 37);
        else
          name += '_';
      }
      if (!file_.Holds(at + 3, 1)) return name;
    }
  }

  // Reads tuples of `width` summed values until the end mark; false when the
  // file ends first.
  template <class Each>
  bool Table(uint32_t offset, int width, Each each) const {
    // Each column keeps a running sum, and each value adds to it: address values 0x1000 then 0x20
    // give addresses 0x1000 and 0x1020. Only the first column is checked for the end mark.
    uint64_t at = offset;
    uint32_t sums[3] = {};
    for (;;) {
      for (int k = 0; k < width; ++k) {
        uint32_t v = 0;
        if (!Value(at, v)) return false;
        if (k == 0 && v == kTableEnd) return true;
        sums[k] += v;
      }
      each(sums);
    }
  }

  // Drops the unit name and the one character after it when the code segment at the relative
  // address has that unit name, the public's name starts with it and is longer.
  std::string WithoutUnitOf(uint32_t address, std::string name) const {
    const TMfSegment s = target_.SegmentAtAddress(true, address + target_.BaseOfCode);
    if (s.Valid && !s.UnitName.empty() && name.size() > s.UnitName.size() &&
        name.compare(0, s.UnitName.size(), s.UnitName) == 0)
      name.erase(0, s.UnitName.size() + 1);
    return name;
  }

 private:
  const ByteBlock& file_;
  uint32_t names_;
  TMapFile& target_;
};

}  // namespace

bool ReadJdbgData(const std::string& data, TMapFile& target) {
  const ByteBlock file(data);
  // The header must hold "JDBG" and version byte 1 at offset 4, with a length above 34 that is a
  // multiple of 4.
  if (data.size() <= 34 || data.size() % 4 != 0 || std::memcmp(data.data(), "JDBG", 4) != 0 || data[4] != 1)
    return false;
  // The checksum is checked only when the byte at offset 33 is nonzero.
  if (data[33] != 0 && !ChecksumMatches(file)) return false;
  uint32_t segments = 0, publics = 0, lines = 0, names = 0;
  // The four table offsets sit at 9, 13, 17 and 21; the length check above keeps these reads
  // inside the file.
  file.U32(9, segments);
  file.U32(13, publics);
  file.U32(17, lines);
  file.U32(21, names);
  JdbgReader reader(file, names, target);

  // Each segment tuple is a relative start and a name index and is added with length 1.
  // SortSegments and MergeSegments below run before any public needs a segment lookup.
  const bool segmentsRead = reader.Table(segments, 2, [&](const uint32_t* s) {
    target.AddSegment(true, s[0], 1, detail::WithoutPath(reader.Name(s[1])), saRelative);
  });
  if (!segmentsRead) return false;
  target.SortSegments();
  target.MergeSegments(false);
  // The last code segment is stretched to TopOfCode when that lies above its start, since its
  // table gives no end.
  if (target.TopOfCode != 0) {
    for (size_t i = target.Segments.size(); i-- > 0;) {
      TMfSegment& last = target.Segments[i];
      if (!last.Code) continue;
      if (target.TopOfCode > last.Start) last.Length = target.TopOfCode - last.Start;
      break;
    }
  }

  const bool publicsRead = reader.Table(publics, 3, [&](const uint32_t* p) {
    std::string name = reader.Name(p[1]);
    // A positive second index names a part joined on with a dot, and the result loses its unit
    // prefix through WithoutUnitOf. Publics with an empty name are skipped.
    if (static_cast<int32_t>(p[2]) > 0) name = reader.WithoutUnitOf(p[0], name + "." + reader.Name(p[2]));
    if (!name.empty()) target.AddPublic(true, std::move(name), p[0]);
  });
  if (!publicsRead) return false;
  target.SortPublics();

  // Each line tuple is a relative address and a line number. The entries are appended with the
  // base of code added and are not sorted here; the result says whether the table reached its end
  // mark.
  return reader.Table(lines, 2, [&](const uint32_t* l) {
    target.AppendLineEntry(static_cast<int32_t>(l[1]), l[0] + target.BaseOfCode);
  });
}

}  // namespace crashkit
