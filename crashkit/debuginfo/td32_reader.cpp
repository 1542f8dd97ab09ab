// Borland TD32 debug information: a signature, then chained directories of
// subsections (names, modules, source lines, symbols).
#include <cstring>
#include <set>

#include "byte_block.h"
#include "debug_formats.h"

namespace crashkit {
namespace {

using detail::ByteBlock;

// Parses a TD32 block. ReadDirectories follows the directory chain from the offset at byte 4 and
// collects each subsection as a bounds-checked sub-block, then ReadTd32Block hands them to one
// Td32Reader by type. Names are read first, because Module, SourceLines and Symbols resolve
// 1-based indexes into names_, and an unknown index gives an empty name. Module and line segments
// are sorted and merged before symbols add publics. Symbols come from the newer subsection type
// when any exists, else from the older one.
constexpr uint16_t kNames = 0x130, kModule = 0x120, kSourceLines = 0x127, kSymbols = 0x129, kOldSymbols = 0x125;
// A directory chain longer than this is damage.
constexpr int kMaxDirectories = 256;

// One directory entry: its type and the bytes it covers, bounds-checked against the whole block.
struct Subsection {
  uint16_t type;
  ByteBlock data;
};

bool ReadDirectories(const ByteBlock& block, std::vector<Subsection>& out) {
  uint32_t at = 0;
  if (!block.U32(4, at)) return false;
  std::set<uint32_t> seen;
  while (at != 0) {
    // seen catches a chain that loops back to a directory already read, and the count cap stops an
    // overlong chain; either case fails the read.
    if (static_cast<int>(seen.size()) >= kMaxDirectories || !seen.insert(at).second) return false;
    uint16_t headerSize = 0, entrySize = 0;
    uint32_t count = 0, next = 0;
    // Directory header: header size, entry size, entry count and next offset. Entries must be at
    // least 12 bytes and must all lie inside the block; 64-bit sums keep these bounds from
    // wrapping.
    if (!block.U16(at, headerSize) || !block.U16(at + 2, entrySize) || !block.U32(at + 4, count) ||
        !block.U32(at + 8, next) || entrySize < 12 || !block.Holds(uint64_t{at} + headerSize, uint64_t{count} * entrySize))
      return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t e = uint64_t{at} + headerSize + uint64_t{i} * entrySize;
      uint16_t type = 0;
      uint32_t offset = 0, size = 0;
      // s.data starts as a copy of block only so Sub can fill it. Each entry has its type at 0,
      // offset at 4 and size at 8, and one range outside block fails the whole read.
      Subsection s{0, block};
      if (!block.U16(e, type) || !block.U32(e + 4, offset) || !block.U32(e + 8, size) || !block.Sub(offset, size, s.data))
        return false;
      s.type = type;
      out.push_back(s);
    }
    at = next;
  }
  return true;
}

class Td32Reader {
 public:
  explicit Td32Reader(TMapFile& target) : target_(target) {}

  // Each name is a length byte, the name bytes and one further byte, hence at += length + 2. A
  // short table stops reading and keeps the names read so far.
  void Names(const ByteBlock& s) {
    uint32_t count = 0;
    if (!s.U32(0, count)) return;
    uint64_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t length = 0;
      if (!s.U8(at, length) || !s.Holds(at + 1, uint64_t{length} + 1)) return;
      names_.emplace_back(s.Data() + at + 1, length);
      at += length + 2;
    }
  }

  // The segment count is at 4 and the name index at 8, followed by 12-byte records from offset 28
  // (segment number at +2, start at +4, size at +8). Segment 1 counts as code, and of the other
  // segments only the first non-empty one is added.
  void Module(const ByteBlock& s) {
    uint16_t count = 0;
    uint32_t nameIndex = 0;
    if (!s.U16(4, count) || !s.U32(8, nameIndex)) return;
    const std::string unit = detail::WithoutPath(Name(nameIndex));
    bool dataSeen = false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t e = 28 + uint64_t{i} * 12;
      uint16_t segment = 0;
      uint32_t start = 0, size = 0;
      if (!s.U16(e + 2, segment) || !s.U32(e + 4, start) || !s.U32(e + 8, size)) return;
      if (size == 0) continue;
      const bool code = segment == 1;
      if (!code) {
        if (dataSeen) continue;
        dataSeen = true;
      }
      target_.AddSegment(code, start, size, unit, saRelative | saOrdered);
    }
  }

  // A file count is followed by one U32 record offset per file. A record holds its range count at
  // +0, name index at +2 and U32 line-block offsets from +6; each line block has its pair count at
  // +2, then the U32 code offsets followed by as many U16 line numbers.
  void SourceLines(const ByteBlock& s) {
    uint16_t files = 0;
    if (!s.U16(0, files)) return;
    for (uint32_t f = 0; f < files; ++f) {
      uint32_t record = 0, nameIndex = 0;
      uint16_t ranges = 0;
      if (!s.U32(4 + uint64_t{f} * 4, record) || !s.U16(record, ranges) || !s.U32(uint64_t{record} + 2, nameIndex)) return;
      const std::string file = detail::WithoutPath(Name(nameIndex));
      for (uint32_t r = 0; r < ranges; ++r) {
        uint32_t lineBlock = 0;
        uint16_t pairs = 0;
        if (!s.U32(uint64_t{record} + 6 + uint64_t{r} * 4, lineBlock) || !s.U16(uint64_t{lineBlock} + 2, pairs)) return;
        const uint64_t offsets = uint64_t{lineBlock} + 4, numbers = offsets + uint64_t{pairs} * 4;
        // Both arrays are checked at once (6 bytes per pair), so the unchecked reads below stay
        // inside s.
        if (!s.Holds(offsets, uint64_t{pairs} * 6)) return;
        uint32_t first = 0, last = 0;
        for (uint32_t k = 0; k < pairs; ++k) {
          uint32_t offset = 0;
          uint16_t line = 0;
          s.U32(offsets + uint64_t{k} * 4, offset);
          s.U16(numbers + uint64_t{k} * 2, line);
          target_.AppendLineEntry(line, offset + target_.BaseOfCode);
          if (k == 0) first = offset;
          last = offset;
        }
        // A block's first and last offsets make a code segment for the file, so offsets 0x100 to
        // 0x140 give length 0x41. The segment is skipped when the last offset is below the first.
        if (pairs > 0 && last >= first) target_.AddSegment(true, first, last - first + 1, file, saRelative | saExtend);
      }
    }
  }

  // Each record is a U16 length that does not count itself, then a U16 type; the walk stops at the
  // first header that cannot be read or record that runs past s. Four record types carry a name
  // index and offset at fixed positions; 0x201/0x202 and 0x21 add data publics, the others add
  // code publics.
  void Symbols(const ByteBlock& s, uint32_t from) {
    uint64_t at = from;
    uint16_t length = 0, type = 0;
    while (s.U16(at, length) && s.U16(at + 2, type)) {
      ByteBlock r = s;
      if (!s.Sub(at, uint64_t{length} + 2, r)) return;
      uint32_t name = 0, offset = 0;
      if ((type == 0x204 || type == 0x205) && length >= 44 && r.U32(40, name) && name != 0 && r.U32(28, offset))
        Public(true, name, offset);
      else if ((type == 0x201 || type == 0x202) && length >= 20 && r.U32(16, name) && r.U32(4, offset))
        Public(false, name, offset);
      else if (type == 0x20 && length > 25 && r.U32(12, name) && r.U32(20, offset))
        Public(true, name, offset);
      else if (type == 0x21 && length > 23 && r.U32(12, name) && r.U32(20, offset))
        Public(false, name, offset);
      at += uint64_t{length} + 2;
    }
  }

 private:
  // Indexes are 1-based, so 0, or anything past the end, gives an empty name.
  std::string Name(uint32_t index) const { return index >= 1 && index <= names_.size() ? names_[index - 1] : std::string(); }
  void Public(bool code, uint32_t nameIndex, uint32_t offset) {
    std::string name = Name(nameIndex);
    // Unnamed symbols are dropped.
    if (!name.empty()) target_.AddPublic(code, std::move(name), offset, true);
  }

  TMapFile& target_;
  std::vector<std::string> names_;
};

}  // namespace

bool ReadTd32Block(const std::string& block, TMapFile& target) {
  // Accepts the signatures FB09 and FB0A; the first directory offset follows at byte 4.
  if (block.size() < 8 || (std::memcmp(block.data(), "FB09", 4) != 0 && std::memcmp(block.data(), "FB0A", 4) != 0))
    return false;
  const ByteBlock whole(block);
  std::vector<Subsection> subsections;
  if (!ReadDirectories(whole, subsections)) return false;
  Td32Reader reader(target);
  // Calls read on every subsection of the given type in directory order and reports whether any
  // existed.
  auto each = [&](uint16_t type, auto&& read) {
    bool any = false;
    for (const Subsection& s : subsections)
      if (s.type == type) {
        read(s.data);
        any = true;
      }
    return any;
  };
  each(kNames, [&](const ByteBlock& s) { reader.Names(s); });
  each(kModule, [&](const ByteBlock& s) { reader.Module(s); });
  each(kSourceLines, [&](const ByteBlock& s) { reader.SourceLines(s); });
  target.SortSegments();
  target.MergeSegments(true);
  // Newer symbol subsections are read from offset 32 and older ones from 4; the older type is read
  // only when no newer one exists.
  if (!each(kSymbols, [&](const ByteBlock& s) { reader.Symbols(s, 32); }))
    each(kOldSymbols, [&](const ByteBlock& s) { reader.Symbols(s, 4); });
  target.SortPublics();
  target.MergeSegments(false);
  return true;
}

}  // namespace crashkit
