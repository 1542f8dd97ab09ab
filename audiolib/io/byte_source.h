// Random-access reading of a media file. Readers never read past the end:
// a short read returns false and the caller gives up on that structure.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace audiolib {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly n bytes at offset; false (and nothing promised in buf) if
  // they are not all there.
  virtual bool read(uint64_t offset, void* buf, size_t n) = 0;

  bool readVector(uint64_t offset, size_t n, std::vector<uint8_t>& out) {
    if (offset > size() || n > size() - offset) return false;
    out.resize(n);
    return n == 0 || read(offset, out.data(), n);
  }
};

// A source over bytes held in memory (tests, fuzzing).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  bool read(uint64_t offset, void* buf, size_t n) override {
    if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
    if (n) std::memcpy(buf, bytes_.data() + offset, n);
    return true;
  }

 private:
  std::string bytes_;
};

inline uint16_t ReadBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t ReadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t ReadBE64(const uint8_t* p) { return uint64_t(ReadBE32(p)) << 32 | ReadBE32(p + 4); }

}  // namespace audiolib
