// The text map (".map") of the Borland linker: section list, detailed map of
// segments, publics by value, line numbers and the program entry point.
#include <algorithm>

#include "debug_formats.h"

namespace crashkit {
namespace {

// One line from its first non-blank character; positions are 1-based and a
// position past the end reads as a NUL character.
struct MapLine {
  std::string text;
  // At counts from 1, while Hex below takes 0-based indexes; At(5) is text[4].
  char At(size_t position) const { return position >= 1 && position <= text.size() ? text[position - 1] : '\0'; }
  bool Has(const char* what) const { return text.find(what) != std::string::npos; }
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// count hexadecimal digits from the 0-based index; false unless all are digits.
bool Hex(const std::string& text, size_t index, size_t count, uint32_t& value) {
  value = 0;
  // The overflow-free length check also rejects an index past the end.
  if (index > text.size() || text.size() - index < count) return false;
  for (size_t i = 0; i < count; ++i) {
    const int digit = HexValue(text[index + i]);
    if (digit < 0) return false;
    // Eight digits fill 32 bits: "0040100A" gives 0x40100A. On failure, value holds the digits
    // read so far.
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

bool Decimal(const std::string& text, uint32_t& value) {
  value = 0;
  // Nine digits at most keeps the value under 2^32, since 999999999 fits. A sign or a blank fails.
  if (text.empty() || text.size() > 9) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return true;
}

std::vector<MapLine> SplitLines(const std::string& text) {
  std::vector<MapLine> lines;
  size_t start = 0;
  // Using <= yields one more line after a trailing newline, so "a\r\n" gives "a" and then "".
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    lines.push_back({first == std::string::npos ? std::string() : line.substr(first)});
    start = end + 1;
  }
  return lines;
}

class MapTextReader {
 public:
  explicit MapTextReader(TMapFile& target) : target_(target) {}

  void SectionLine(const MapLine& l) {
    uint32_t value = 0;
    if (l.Has(".text") && l.At(5) == ':' && l.At(14) == ' ' && l.At(23) == 'H' && Hex(l.text, 14, 8, value))
      codeRound_ = static_cast<uint32_t>((uint64_t{value} + 4095) / 4096 * 4096);
    if (l.Has(".data")) {
      uint32_t d = 0;
      // The first four characters must be a decimal from 2 to 9, else 2 is used. Each ".data" line
      // overwrites the value.
      dataSegment_ = Decimal(l.text.substr(0, 4), d) && d >= 2 && d <= 9 ? d : 2;
    }
  }

  void SegmentLine(const MapLine& l) {
    if (l.text.size() <= 72 || l.At(5) != ':' || l.At(14) != ' ' || l.At(23) != ' ' || l.text.compare(23, 2, "C=") != 0)
      return;
    uint32_t segment = 0, start = 0, length = 0;
    if (!Hex(l.text, 0, 4, segment) || !Hex(l.text, 5, 8, start) || !Hex(l.text, 14, 8, length)) return;
    // The unit name is the text before the last blank, with trailing blanks trimmed, taken after
    // the last '=', '\' or '|'.
    std::string cut = l.text.substr(0, l.text.find_last_of(' '));
    cut.erase(cut.find_last_not_of(' ') + 1);
    const size_t mark = cut.find_last_of("=\\|");
    const std::string unit = mark == std::string::npos ? cut : cut.substr(mark + 1);
    if (segment < 1 || segment > dataSegment_) return;
    // Segment 1 is code, segments 2 to D-1 are further code placed after the rounded first
    // section, D is data, and others are skipped. With D=3 and R=0x2000, segment 2 start 0x10
    // becomes 0x2010.
    if (segment > 1 && segment < dataSegment_) start += codeRound_;
    target_.AddSegment(segment < dataSegment_, start, length, unit, saRelative);
  }

  void PublicLine(const MapLine& l) {
    if (l.text.size() <= 13 || l.At(5) != ':') return;
    size_t cut = l.text.size();
    if (l.text.back() == ')') {
      const size_t open = l.text.find_last_of('(');
      // A trailing parameter list is cut off, so the name is the last word before "(".
      if (open != std::string::npos && open >= 13) cut = open;
    }
    size_t blank = cut == 0 ? std::string::npos : l.text.find_last_of(' ', cut - 1);
    if (blank == std::string::npos || blank < 13) blank = 13;
    std::string name = blank < cut ? l.text.substr(blank + 1, cut - blank - 1) : std::string();
    uint32_t segment = 0, address = 0;
    if (!Hex(l.text, 0, 4, segment) || !Hex(l.text, 5, 8, address)) return;
    if (segment < 1 || segment > dataSegment_ || name.empty()) return;
    if (dataSegment_ > 2 && segment > 1 && segment < dataSegment_) {
      address += codeRound_;
      // Segments were added and merged before publics are read, so this lookup can see them.
      const TMfSegment s = target_.SegmentAtAddress(true, address + target_.BaseOfCode);
      if (s.Valid && !s.UnitName.empty() && name.size() > s.UnitName.size() + 1 &&
          name.compare(0, s.UnitName.size(), s.UnitName) == 0)
        name.erase(0, s.UnitName.size() + 1);
    }
    target_.AddPublic(segment < dataSegment_, std::move(name), address);
  }

  void LineEntries(const MapLine& l, bool firstOfBlock) {
    const std::string& t = l.text;
    size_t at = 0;
    for (;;) {
      at = t.find_first_not_of(' ', at);
      if (at == std::string::npos) return;
      const size_t colon = t.find(':', at);
      // Each entry reads "<line> <seg>:<offset>". Trimmed "12 0001:00000010" has its colon at 7,
      // the segment at 3 to 6 and the line "12" before the blank at 2.
      if (colon == std::string::npos || t.size() - colon - 1 < 8 || colon < at + 5 || t[colon - 5] != ' ') return;
      uint32_t segment = 0, offset = 0, line = 0;
      const bool parsed = Hex(t, colon - 4, 4, segment) && Hex(t, colon + 1, 8, offset) &&
                          Decimal(t.substr(at, colon - 5 - at), line);
      if (parsed && segment >= 1 && segment < dataSegment_) {
        const uint32_t address = offset + target_.BaseOfCode + (segment > 1 ? codeRound_ : 0);
        // After a block's first entry, only entries above the last stored address are kept.
        if (firstOfBlock || target_.Lines.empty() || address > target_.Lines.back().Address)
          target_.AppendLineEntry(static_cast<int32_t>(line), address);
      }
      // Colon + 9 skips the 8-digit offset. An entry that fails to parse is skipped without ending
      // the scan.
      at = colon + 9;
    }
  }

  void EntryPoint(const MapLine& l) {
    uint32_t value = 0;
    // The value at index 28 follows a ':' at index 27 and is relative to BaseOfCode.
    if (l.text.size() >= 35 && l.At(28) == ':' && Hex(l.text, 28, 8, value)) target_.EntryPoint = value + target_.BaseOfCode;
  }

 private:
  TMapFile& target_;
  // Until a section line says otherwise, segment 1 is code and segment 2 is data, with no shift.
  uint32_t dataSegment_ = 2;  // D
  uint32_t codeRound_ = 0;    // R
};

}  // namespace

void ParseMapText(const std::string& text, TMapFile& target) {
  const std::vector<MapLine> lines = SplitLines(text);
  MapTextReader reader(target);
  size_t i = 0;
  // The non-empty lines of a block that may start after empty lines.
  auto block = [&](auto&& each) {
    ++i;
    while (i < lines.size() && lines[i].text.empty()) ++i;
    for (bool first = true; i < lines.size() && !lines[i].text.empty(); ++i, first = false) each(lines[i], first);
  };
  while (i < lines.size()) {
    const MapLine& l = lines[i];
    if (l.Has("Start         Length     Name                   Class")) {
      // Here the list must follow its header directly: the first empty line ends it.
      for (++i; i < lines.size() && !lines[i].text.empty(); ++i) reader.SectionLine(lines[i]);
    } else if (l.Has("Detailed map of segments")) {
      block([&](const MapLine& s, bool) { reader.SegmentLine(s); });
      target.SortSegments();
      // Segments are merged before publics so that PublicLine and AddPublic can find each
      // address's unit.
      target.MergeSegments(false);
    } else if (l.Has("Publics by Value")) {
      block([&](const MapLine& p, bool) { reader.PublicLine(p); });
    } else if (const size_t at = l.text.find("Line numbers for "); at != std::string::npos &&
                                                                  l.text.find('(', at) != std::string::npos &&
                                                                  l.text.find(')', l.text.find('(', at)) != std::string::npos) {
      block([&](const MapLine& e, bool first) { reader.LineEntries(e, first); });
    } else {
      if (l.Has("Program entry point at ")) reader.EntryPoint(l);
      ++i;
    }
  }
  // Lines are not sorted here; the TMapFile constructor sorts them after loading.
  target.SortPublics();
}

}  // namespace crashkit
