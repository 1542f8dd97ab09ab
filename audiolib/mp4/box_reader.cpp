/*
 * Reads box headers and walks child lists so callers can descend a path of box types. Every box
 * found is bounded by its parent's end. A 'meta' box is entered past its version field only when
 * its first bytes are not a handler box.
 */
#include "box_reader.h"

namespace audiolib {

bool ReadBox(ByteSource& src, uint64_t pos, uint64_t parentEnd, Box& box) {
  if (pos >= parentEnd || parentEnd - pos < 8) return false;
  uint8_t h[16];
  if (!src.read(pos, h, 8)) return false;
  uint64_t size = ReadBE32(h);
  uint64_t header = 8;
  // Size 1 means a 64-bit size follows the type, which makes the header 16 bytes long.
  if (size == 1) {
    if (parentEnd - pos < 16 || !src.read(pos + 8, h + 8, 8)) return false;
    size = ReadBE64(h + 8);
    header = 16;
  } else if (size == 0) {
    size = parentEnd - pos;
  }
  if (size < header) return false;
  box.type = ReadBE32(h + 4);
  box.start = pos;
  box.payload = pos + header;
  box.clipped = size > parentEnd - pos;
  box.end = box.clipped ? parentEnd : pos + size;
  return true;
}

bool FindChild(ByteSource& src, uint64_t begin, uint64_t end, uint32_t type, Box& out) {
  Box b;
  for (BoxIterator it(src, begin, end); it.next(b);) {
    if (b.type == type) {
      out = b;
      return true;
    }
  }
  return false;
}

uint64_t MetaChildrenStart(ByteSource& src, const Box& meta) {
  uint8_t h[8];
  // Without a version field, the first child is a handler box whose type sits at bytes 4 to 7.
  if (meta.payloadSize() >= 8 && src.read(meta.payload, h, 8) && ReadBE32(h + 4) == FourCC("hdlr"))
    return meta.payload;  // QuickTime: children follow the header directly
  return meta.payload + 4;
}

bool FindPath(ByteSource& src, uint64_t begin, uint64_t end, std::initializer_list<uint32_t> path, Box& out) {
  Box cur;
  for (uint32_t type : path) {
    if (!FindChild(src, begin, end, type, cur)) return false;
    begin = cur.type == FourCC("meta") ? MetaChildrenStart(src, cur) : cur.payload;
    end = cur.end;
    if (begin > end) return false;
  }
  out = cur;
  return true;
}

}  // namespace audiolib
