// Bounded little-endian reads from a block of bytes: a read that would pass
// the end fails instead. Internal to the debug format readers.
#pragma once
#include <cstdint>
#include <string>

namespace crashkit::detail {

class ByteBlock {
 public:
  explicit ByteBlock(const std::string& bytes) : data_(bytes.data()), size_(bytes.size()) {}
  ByteBlock(const std::string& bytes, size_t offset, size_t size)
      : data_(bytes.data() + offset), size_(size) {}

  size_t Size() const { return size_; }
  bool Holds(uint64_t offset, uint64_t count) const { return offset <= size_ && count <= size_ - offset; }
  // The sub-block [offset, offset + count), when it lies inside.
  bool Sub(uint64_t offset, uint64_t count, ByteBlock& out) const {
    if (!Holds(offset, count)) return false;
    out = ByteBlock(data_ + offset, static_cast<size_t>(count));
    return true;
  }
  bool U8(uint64_t at, uint8_t& v) const {
    if (!Holds(at, 1)) return false;
    v = static_cast<uint8_t>(data_[at]);
    return true;
  }
  bool U16(uint64_t at, uint16_t& v) const {
    if (!Holds(at, 2)) return false;
    v = static_cast<uint16_t>(Byte(at) | Byte(at + 1) << 8);
    return true;
  }
  bool U32(uint64_t at, uint32_t& v) const {
    if (!Holds(at, 4)) return false;
    v = Byte(at) | Byte(at + 1) << 8 | Byte(at + 2) << 16 | Byte(at + 3) << 24;
    return true;
  }
  // The value, or 0 past the end (for fields whose place was checked before).
  uint16_t Get16(uint64_t at) const {
    uint16_t v = 0;
    return U16(at, v) ? v : 0;
  }
  uint32_t Get32(uint64_t at) const {
    uint32_t v = 0;
    return U32(at, v) ? v : 0;
  }
  uint32_t Byte(uint64_t at) const { return static_cast<uint8_t>(data_[at]); }
  const char* Data() const { return data_; }

 private:
  ByteBlock(const char* data, size_t size) : data_(data), size_(size) {}
  const char* data_;
  size_t size_;
};

inline void AppendU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

// The file name without its folder.
inline std::string WithoutPath(const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace crashkit::detail
