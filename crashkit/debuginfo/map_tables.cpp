// The tables of a TMapFile: adding, sorting, merging and the address lookups.
#include <algorithm>

#include "text/string_routines.h"
#include "system/symbol_names.h"
#include "debug_map.h"

namespace crashkit {
namespace {

// Tables grow to 16 entries first, then by half of their capacity.
template <class T>
void MakeRoom(std::vector<T>& table) {
  // Only a full table grows: capacity 0 to 15 jumps to 16, then 16 becomes 24 and 24 becomes 36.
  if (table.size() < table.capacity()) return;
  table.reserve(table.capacity() < 16 ? 16 : table.capacity() + table.capacity() / 2);
}

// The size check comes first so that the substr start never underflows.
bool EndsWithIgnoreCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && TextEqualsIgnoreCase(text.substr(text.size() - tail.size()), tail);
}

std::string UnitWithoutExtension(std::string unit) {
  // The suffix check ignores case, so "Main.DPR" becomes "Main"; any other extension, such as
  // ".cpp", is kept.
  if (EndsWithIgnoreCase(unit, ".pas") || EndsWithIgnoreCase(unit, ".dpr")) unit.resize(unit.size() - 4);
  return unit;
}

// Table order: code segments first, then by start, the longer first.
bool SegmentBefore(const TMfSegment& a, const TMfSegment& b) {
  // A true Code wins, so every code segment sorts before every data segment. At equal starts the
  // longer comes first, so an enclosing segment precedes the ones inside it.
  if (a.Code != b.Code) return a.Code;
  if (a.Start != b.Start) return a.Start < b.Start;
  return a.Length > b.Length;
}

// The index of the last entry whose address is not above the given one, or
// -1 when every entry lies above it (or there are none).
template <class T, class Key>
int LastAtOrBelow(const std::vector<T>& table, size_t first, size_t last, uint32_t address, Key key) {
  auto begin = table.begin() + static_cast<ptrdiff_t>(first), end = table.begin() + static_cast<ptrdiff_t>(last);
  // The range [first, last) must be sorted by key. upper_bound finds the first key above the
  // address, and the entry before it is the answer. With keys 100, 200 and 300, address 250 gives
  // index 1 and address 50 gives -1. The index counts from the table's start, not from first.
  auto it = std::upper_bound(begin, end, address, [&](uint32_t a, const T& e) { return a < key(e); });
  if (it == begin) return -1;
  return static_cast<int>(it - table.begin()) - 1;
}

}  // namespace

// --- lookups -----------------------------------------------------------------

TMfSegment TMapFile::SegmentAtAddress(bool code, uint32_t address) const {
  // Code segments come first.
  const size_t codeEnd = static_cast<size_t>(
      std::partition_point(Segments.begin(), Segments.end(), [](const TMfSegment& s) { return s.Code; }) -
      Segments.begin());
  // partition_point relies on the code-first order of SegmentBefore: code segments fill [0,
  // codeEnd) and data segments fill the rest.
  const size_t first = code ? 0 : codeEnd, last = code ? codeEnd : Segments.size();
  const int i = LastAtOrBelow(Segments, first, last, address, [](const TMfSegment& s) { return s.Start; });
  if (i < 0) return {};
  const TMfSegment& s = Segments[i];
  // With Start 0x1000 and Length 0x200, 0x11FF is inside and 0x1200 is not. A zero-length segment
  // matches no address.
  if (uint64_t{address} - s.Start >= s.Length) return {};
  return s;
}

TMfPublic TMapFile::PublicAtAddress(uint32_t address) const {
  // Publics must already be sorted by SortPublics.
  const int i = LastAtOrBelow(Publics, 0, Publics.size(), address, [](const TMfPublic& p) { return p.Address; });
  if (i < 0) return {};
  // The next public lies above the address by construction; after the last
  // one the top of code is the limit, when it is known.
  if (static_cast<size_t>(i) + 1 == Publics.size() && TopOfCode != 0 && address >= TopOfCode) return {};
  return Publics[i];
}

uint32_t TMapFile::PublicAddressByName(bool code, const std::string& unitName, bool caseSensitive,
                                       const std::string& publicName) const {
  // Publics is searched with lower_bound, so it must be sorted by address.
  auto search = [&](const std::string& unit) -> uint32_t {
    for (const TMfSegment& s : Segments) {
      if (s.Code != code || !TextEqualsIgnoreCase(s.UnitName, unit)) continue;
      // The publics in [start, start + length).
      auto it = std::lower_bound(Publics.begin(), Publics.end(), s.Start,
                                 [](const TMfPublic& p, uint32_t a) { return p.Address < a; });
      // The end is computed in 64 bits so that Start + Length cannot wrap.
      for (; it != Publics.end() && uint64_t{it->Address} < uint64_t{s.Start} + s.Length; ++it) {
        if (it->Code != code) continue;
        // A C++ function's public carries its parameter list after its name.
        const std::string& full = it->Name;
        // With publicName "Foo", "Foo(int)" is cut to "Foo", but "Foobar" stays whole and does not
        // match.
        const bool listed = full.size() > publicName.size() && full[publicName.size()] == '(';
        const std::string bare = listed ? full.substr(0, publicName.size()) : full;
        if (caseSensitive ? bare == publicName : TextEqualsIgnoreCase(bare, publicName)) return it->Address;
      }
    }
    return 0;
  };
  // A found address of 0 reads the same as no match.
  if (const uint32_t found = search(unitName)) return found;
  // A unit given with an extension is not retried. Otherwise ".cpp", ".h" and ".c" are tried in
  // that order, and the first hit wins.
  if (unitName.find('.') != std::string::npos) return 0;
  for (const char* extension : {".cpp", ".h", ".c"})
    if (const uint32_t found = search(unitName + extension)) return found;
  return 0;
}

int32_t TMapFile::LineAtAddress(uint32_t address, uint32_t& nextLineAddress) const {
  nextLineAddress = address + 1;
  if (Lines.empty()) {
    const TMfSegment s = SegmentAtAddress(true, address);
    // With no line table, -1 means the segment claims lines that are not loaded, and 0 means no
    // line.
    return s.Valid && s.HasLines ? -1 : 0;
  }
  const int i = LastAtOrBelow(Lines, 0, Lines.size(), address, [](const TMfLine& l) { return l.Address; });
  if (i < 0) return 0;
  const bool last = static_cast<size_t>(i) + 1 == Lines.size();
  if (last && TopOfCode != 0 && address >= TopOfCode) return 0;
  const TMfSegment s = SegmentAtAddress(true, address);
  // A line entry below the start of the address's code segment belongs to another unit.
  if (!s.Valid || Lines[i].Address < s.Start) return 0;
  if (!last) nextLineAddress = Lines[i + 1].Address;
  return Lines[i].Line;
}

// --- filling -------------------------------------------------------------------

int TMapFile::LastSegmentOfKind(bool code) const {
  // Scanning backwards gives the last segment of the kind in table order.
  for (size_t i = Segments.size(); i-- > 0;)
    if (Segments[i].Code == code) return static_cast<int>(i);
  return -1;
}

void TMapFile::AddSegment(bool code, uint32_t start, uint32_t length, std::string unitName, unsigned how,
                          uint8_t hasLines) {
  if (CodeOnly && !code) return;
  if (how & saRelative) start += BaseOf(code);
  unitName = UnitWithoutExtension(std::move(unitName));
  // saExtend grows the last segment of the kind when the unit matches and start falls within it or
  // at most 2 bytes past its end. For Start 0x1000 with Length 0x10, start 0x1012 with length 4
  // gives Length 0x16, while start 0x1013 starts a new segment.
  if (how & saExtend) {
    const int last = LastSegmentOfKind(code);
    if (last >= 0) {
      TMfSegment& s = Segments[last];
      if (s.UnitName == unitName && start >= s.Start && uint64_t{start} <= uint64_t{s.Start} + s.Length + 2) {
        const uint64_t end = uint64_t{start} + length;
        // The length only grows, capped at UINT32_MAX.
        if (end > uint64_t{s.Start} + s.Length) s.Length = static_cast<uint32_t>(std::min<uint64_t>(end - s.Start, UINT32_MAX));
        return;
      }
    }
  }
  TMfSegment s;
  s.Valid = true;
  s.Code = code;
  s.Start = start;
  s.Length = length;
  s.UnitName = std::move(unitName);
  s.HasLines = hasLines;
  MakeRoom(Segments);
  // upper_bound inserts after equal-ranked entries, which keeps a sorted table sorted. An
  // unordered append needs SortSegments later.
  if (how & saOrdered)
    Segments.insert(std::upper_bound(Segments.begin(), Segments.end(), s, SegmentBefore), std::move(s));
  else
    Segments.push_back(std::move(s));
}

void TMapFile::AddPublic(bool code, std::string name, uint32_t relativeAddress, bool td32Pass) {
  if (CodeOnly && !code) return;
  // Compiler-made type symbols ("@$xp$...").
  if (name.size() >= 6 && name[0] == '@' && name[1] == '$' && name[2] == 'x' && name[4] == '$') return;
  std::string unit;
  UnmangleSymbol(name, unit);
  const uint32_t address = relativeAddress + BaseOf(code);
  // The lookup sees only the segments added so far, so segments must come before publics.
  const TMfSegment segment = SegmentAtAddress(code, address);
  if (segment.Valid) {
    if (name == segment.UnitName)
      name = "initialization";
    else if (!unit.empty() && !TextEqualsIgnoreCase(unit, segment.UnitName))
      name = unit + "." + name;
  }
  // In the TD32 pass, each unit-qualified public also adds a one-byte segment, which saExtend may
  // merge into that unit's last segment.
  if (td32Pass && !unit.empty()) AddSegment(code, address, 1, unit, saExtend | saOrdered);
  TMfPublic p;
  p.Valid = true;
  p.Code = code;
  p.Name = std::move(name);
  p.Address = address;
  MakeRoom(Publics);
  // Publics are appended unsorted, and SortPublics must run before any lookup.
  Publics.push_back(std::move(p));
}

void TMapFile::AppendLineEntry(int32_t line, uint32_t absoluteAddress) {
  MakeRoom(Lines);
  // Lines are appended unsorted, and SortLines must run before LineAtAddress.
  Lines.push_back({line, absoluteAddress});
}

void TMapFile::SortSegments() { std::stable_sort(Segments.begin(), Segments.end(), SegmentBefore); }

void TMapFile::MergeSegments(bool touchingOnly) {
  if (Segments.empty()) return;
  size_t i = 0;
  for (size_t j = 1; j < Segments.size(); ++j) {
    TMfSegment& a = Segments[i];
    const TMfSegment& b = Segments[j];
    // A zero-length kept segment, or a candidate with the same start, is overwritten by the
    // candidate in place.
    if (a.Length != 0 && a.Start != b.Start) {
      if (a.Code == b.Code && (!touchingOnly || uint64_t{a.Start} + a.Length >= b.Start)) {
        // Unless only touching segments may merge, a is stretched or clipped to end at b.Start.
        // With a = 0x1000/0x80 and b = 0x1100/0x40 of the same unit, a becomes 0x1000/0x140 and b
        // is dropped; with different units, a becomes 0x1000/0x100 and b is kept.
        a.Length = b.Start - a.Start;
        if (TextEqualsIgnoreCase(a.UnitName, b.UnitName)) {
          a.Length += b.Length;
          continue;
        }
      }
      ++i;
    }
    if (i != j) Segments[i] = Segments[j];
  }
  // At least the first segment survives.
  Segments.resize(i + 1);
}

void TMapFile::SortPublics() {
  std::stable_sort(Publics.begin(), Publics.end(),
                   [](const TMfPublic& a, const TMfPublic& b) { return a.Address < b.Address; });
}

void TMapFile::SortLines() {
  // The stable sort keeps the file order of entries at the same address.
  std::stable_sort(Lines.begin(), Lines.end(), [](const TMfLine& a, const TMfLine& b) { return a.Address < b.Address; });
}

void TMapFile::ClearTables() {
  Segments.clear();
  Publics.clear();
  Lines.clear();
  // CodeOnly, the instance and the bases are kept for the next source.
  EntryPoint = 0;
}

}  // namespace crashkit
