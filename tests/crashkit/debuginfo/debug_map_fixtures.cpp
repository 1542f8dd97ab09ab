/*
 * Builds test inputs in memory for three debug formats: a column-aligned text map with CRLF line
 * ends, a packed binary file of delta-encoded variable-length tables under a word checksum, and a
 * block of subsections indexed by a trailing directory. Put16 and Put32 append little-endian
 * values, and Set32 patches four bytes in place, which fills offsets once the later parts are
 * known. Jdbg and Td32 collect their parts over repeated calls and lay out bytes only in File or
 * Block. Records refer to names by the indices that XorName, PackedName or Name returned.
 */
#include "debug_map_fixtures.h"

#include <algorithm>
#include <cstdio>

namespace fixtures {
namespace {

// Zero-padded uppercase hex of the given width; Hex(0x1000, 8) gives "00001000".
std::string Hex(uint32_t v, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, v);
  return buffer;
}

}  // namespace

// Low byte first, so 0x0205 is appended as bytes 05 02.
void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v);
  out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}
// operator[] does not grow the string, so the caller must already have made out at least at + 4
// bytes long.
void Set32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}

std::string TextMap::Text() const {
  std::string t = "\r\n Start         Length     Name                   Class\r\n";
  t += " 0001:00401000 " + Hex(codeLength, 8) + "H .text                   CODE\r\n";
  t += " 0002:00402000 00000200H .data                   DATA\r\n\r\n\r\nDetailed map of segments\r\n\r\n";
  for (const Segment& s : segments) {
    std::string unit = s.unit;
    // Pads the unit to 24 characters so the ACBP column lines up; a longer unit is kept whole.
    unit.resize(std::max<size_t>(unit.size(), 24), ' ');
    t += " 0001:" + Hex(s.start, 8) + " " + Hex(s.length, 8) + " C=CODE     S=.text    G=(none)   M=" + unit +
         " ACBP=A9\r\n";
  }
  t += "\r\n\r\n  Address         Publics by Value\r\n\r\n";
  for (const Public& p : publics) t += " 0001:" + Hex(p.address, 8) + "       " + p.name + "\r\n";
  for (const LineBlock& b : lines) {
    t += "\r\n\r\nLine numbers for " + b.unit + "(" + b.unit + ".cpp) segment .text\r\n\r\n";
    for (size_t i = 0; i < b.rows.size(); ++i) {
      char cell[32];
      // The line number is right-aligned in six columns, followed by its code address.
      std::snprintf(cell, sizeof cell, "%6d 0001:%s", b.rows[i].first, Hex(b.rows[i].second, 8).c_str());
      t += cell;
      // Breaks the line after every perLine cells and after the last cell, so five rows with
      // perLine 4 give one line of four cells and one of one.
      t += (i + 1) % b.perLine == 0 || i + 1 == b.rows.size() ? "\r\n" : "";
    }
  }
  if (hasEntry) t += "\r\n\r\nProgram entry point at 0001:" + Hex(entry, 8) + "\r\n";
  return t;
}

// Writes 7 bits per byte, low group first, with the high bit set on each byte but the last; 300
// (0x12C) becomes AC 02, and 0 becomes a single 0 byte because of the do-while.
void Jdbg::Value(std::string& out, uint32_t v) {
  do {
    const uint8_t low = v & 0x7F;
    v >>= 7;
    out += static_cast<char>(v ? low | 0x80 : low);
  } while (v);
}

uint32_t Jdbg::XorName(const std::string& name) {
  // The index is one past the current length of the name table, so the first name gets 1 and each
  // later name gets the 1-based offset of its marker byte.
  const uint32_t index = static_cast<uint32_t>(names_.size()) + 1;
  names_ += '\x01';
  for (const char c : name) names_ += static_cast<char>(c ^ 0xAA);
  names_ += '\0';
  return index;
}

uint32_t Jdbg::PackedName(const std::vector<int>& groups, bool at) {
  const uint32_t index = static_cast<uint32_t>(names_.size()) + 1;
  if (at) names_ += '\x02';
  // Pads the groups with zeros to a multiple of four; each group must fit in 6 bits or it spills
  // into the next one.
  std::vector<int> g = groups;
  while (g.size() % 4) g.push_back(0);
  for (size_t i = 0; i < g.size(); i += 4) {
    // Four groups make 24 bits, written as three bytes with the low byte first; groups {1, 2}
    // become {1, 2, 0, 0}, then 0x81, then bytes 81 00 00.
    const uint32_t bits = g[i] | g[i + 1] << 6 | g[i + 2] << 12 | g[i + 3] << 18;
    for (int k = 0; k < 3; ++k) names_ += static_cast<char>(bits >> (8 * k));
  }
  return index;
}

void Jdbg::Segment(uint32_t address, uint32_t name) {
  // Stores the difference from the previous call; because the arithmetic is unsigned, a smaller
  // value wraps, so 0x10 after 0x20 encodes 0xFFFFFFF0 in five bytes.
  Value(segments_, address - lastSegment_[0]);
  Value(segments_, name - lastSegment_[1]);
  lastSegment_[0] = address, lastSegment_[1] = name;
}

void Jdbg::Public(uint32_t address, uint32_t name, uint32_t second) {
  Value(publics_, address - lastPublic_[0]);
  Value(publics_, name - lastPublic_[1]);
  Value(publics_, second - lastPublic_[2]);
  lastPublic_[0] = address, lastPublic_[1] = name, lastPublic_[2] = second;
}

void Jdbg::Line(uint32_t address, int line) {
  Value(lines_, address - lastLine_[0]);
  // The line is cast to unsigned, so a falling or negative line wraps in the same way as the
  // addresses.
  Value(lines_, static_cast<uint32_t>(line) - lastLine_[1]);
  lastLine_[0] = address, lastLine_[1] = static_cast<uint32_t>(line);
}

std::string Jdbg::File(bool checksumValid) const {
  std::string f = "JDBG";
  f += '\x01';
  // The header is "JDBG" and a byte 1, zero-filled to 36 bytes; the table offsets at 9, 13, 17 and
  // 21 and the checksum at 29 start out zero.
  f.resize(36, '\0');
  const auto table = [&](size_t offsetAt, const std::string& body, bool ended) {
    // Each table's offset field receives the position where that table starts in the file.
    Set32(f, offsetAt, static_cast<uint32_t>(f.size()));
    f += body;
    // The three record tables end with 0x7FFFFFFF encoded as FF FF FF FF 07; the name table has no
    // end marker.
    if (ended) Value(f, 0x7FFFFFFF);
  };
  table(9, segments_, true);
  table(13, publics_, true);
  table(17, lines_, true);
  table(21, names_, false);
  while (f.size() % 4) f += '\0';
  f[33] = checksumValid ? 1 : 0;
  // Adds the file as little-endian 32-bit words, wrapping on overflow; the flag at 33 is set first
  // so that it is included in the sum.
  uint32_t sum = 0;
  for (size_t at = 0; at < f.size(); at += 4)
    sum += static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8 | static_cast<uint8_t>(f[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(f[at + 3])) << 24;
  Set32(f, 29, sum);  // the sum of the file with the checksum field still 0
  return f;
}

uint32_t Td32::Name(const std::string& name) {
  names_.push_back(name);
  // The count after the push is the index, so the first name is 1.
  return static_cast<uint32_t>(names_.size());
}

void Td32::Module(uint32_t nameIndex, std::vector<std::pair<uint16_t, std::pair<uint32_t, uint32_t>>> segments) {
  std::string s(28, '\0');
  // The segment count takes a single byte, so more than 255 segments would wrap; the name index
  // goes at byte 8 of the 28-byte header.
  s[4] = static_cast<char>(segments.size());
  Set32(s, 8, nameIndex);
  // Each segment adds 12 bytes: a zero word, its number and the two values of its range.
  for (const auto& [number, range] : segments) {
    Put16(s, 0);
    Put16(s, number);
    Put32(s, range.first);
    Put32(s, range.second);
  }
  subsections_.push_back({0x120, s});
}

void Td32::Lines(uint32_t fileName, uint16_t segment, const std::vector<std::pair<uint32_t, uint16_t>>& rows) {
  std::string s;
  Put16(s, 1);  // one file
  Put16(s, 0);
  // The 8 points just past these eight bytes, where the file record begins.
  Put32(s, 8);  // its record
  Put16(s, 1);  // one range
  Put32(s, fileName);
  // 18 is 8 plus the record's 2 + 4 + 4 bytes, where the line block begins.
  Put32(s, 18);  // its line block
  Put16(s, segment);
  Put16(s, static_cast<uint16_t>(rows.size()));
  // All offsets come first, then all line numbers, both in row order.
  for (const auto& r : rows) Put32(s, r.first);
  for (const auto& r : rows) Put16(s, r.second);
  subsections_.push_back({0x127, s});
}

void Td32::Procedure(uint32_t offset, uint32_t nameIndex) {
  std::string r;
  Put16(r, 44);
  Put16(r, 0x205);
  // A 46-byte record whose leading length, 44, counts the bytes after that field; the offset goes
  // at 28 and the name index at 40.
  r.resize(46, '\0');
  Set32(r, 28, offset);
  Set32(r, 40, nameIndex);
  symbols_ += r;
}

std::string Td32::Block() const {
  std::string b = "FB09";
  // A placeholder, later set to the directory's position.
  Put32(b, 0);
  std::vector<std::pair<uint16_t, std::string>> all;
  std::string names;
  Put32(names, static_cast<uint32_t>(names_.size()));
  // The names subsection holds a count, then each name with a one-byte length prefix and a zero
  // terminator.
  for (const std::string& n : names_) names += static_cast<char>(n.size()) + n + '\0';
  all.push_back({0x130, names});
  all.insert(all.end(), subsections_.begin(), subsections_.end());
  // symbols_ starts with 32 zero bytes, so the subsection is emitted only after at least one
  // Procedure call.
  if (symbols_.size() > 32) all.push_back({0x129, symbols_});
  std::vector<std::pair<uint32_t, uint32_t>> places;
  for (const auto& s : all) {
    places.push_back({static_cast<uint32_t>(b.size()), static_cast<uint32_t>(s.second.size())});
    b += s.second;
  }
  // The directory starts right after the last subsection; its header is 16, 12, the count and two
  // zero words, followed by a 12-byte entry per subsection giving tag, 1, offset and size.
  Set32(b, 4, static_cast<uint32_t>(b.size()));
  Put16(b, 16);
  Put16(b, 12);
  Put32(b, static_cast<uint32_t>(all.size()));
  Put32(b, 0);
  Put32(b, 0);
  for (size_t i = 0; i < all.size(); ++i) {
    Put16(b, all[i].first);
    Put16(b, 1);
    Put32(b, places[i].first);
    Put32(b, places[i].second);
  }
  return b;
}

}  // namespace fixtures
