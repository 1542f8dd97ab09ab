// Walking ISO base media boxes: 32-bit and 64-bit sizes, size 0 ("to the end
// of the enclosing box"), boxes clipped to their parent on truncated files.
#pragma once
#include <cstdint>

#include "../io/byte_source.h"

namespace audiolib {

constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint8_t(s[3]);
}

struct Box {
  uint32_t type = 0;
  uint64_t start = 0;    // first byte of the header
  uint64_t payload = 0;  // first byte after the header
  uint64_t end = 0;      // one past the last byte (clipped to the parent)
  bool clipped = false;  // the box claims more bytes than its parent has
  uint64_t payloadSize() const { return end - payload; }
};

// Reads the box header at `pos` inside [pos, parentEnd). False when there is
// no room for a header or the size field is impossible (smaller than the
// header itself).
bool ReadBox(ByteSource& src, uint64_t pos, uint64_t parentEnd, Box& box);

// Iterates over the children in [begin, end): for (BoxIterator it(...); it.next(box);)
class BoxIterator {
 public:
  BoxIterator(ByteSource& src, uint64_t begin, uint64_t end) : src_(src), pos_(begin), end_(end) {}
  bool next(Box& box) {
    if (done_ || !ReadBox(src_, pos_, end_, box)) return false;
    pos_ = box.end;
    if (box.end <= box.start) done_ = true;
    return true;
  }

 private:
  ByteSource& src_;
  uint64_t pos_, end_;
  bool done_ = false;
};

// The first child of the given type inside [begin, end).
bool FindChild(ByteSource& src, uint64_t begin, uint64_t end, uint32_t type, Box& out);
// Follows a path of child types from [begin, end), e.g. {moov, udta, meta}.
// A 'meta' box on the way is entered past its version field when it has one.
bool FindPath(ByteSource& src, uint64_t begin, uint64_t end, std::initializer_list<uint32_t> path, Box& out);
// Where the children of a 'meta' box begin (ISO puts a version field first,
// QuickTime files do not).
uint64_t MetaChildrenStart(ByteSource& src, const Box& meta);

}  // namespace audiolib
