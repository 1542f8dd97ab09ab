// Raw deflate and inflate between memory buffers, and the CRC-guarded packed
// string built on them. Needs no operating system.
#include <algorithm>
#include <cstring>

#include "deflate_core.h"
#include "packing.h"

namespace crashkit {
namespace {

// zlib counts in 32-bit units: memory goes through in slices of 1 GiB.
constexpr uint64_t kSlice = 1u << 30;

// Hands out memory in slices of at most 1 GiB. A null pointer gives no slice while Remaining stays
// nonzero, which the transfer loops treat as a read failure. A zero length is an empty source.
class MemorySource {
 public:
  MemorySource(const void* data, uint64_t length) : data_(static_cast<const uint8_t*>(data)), length_(length) {}
  bool Next(const uint8_t*& data, uint32_t& size) {
    if (position_ >= length_ || !data_) return false;
    size = static_cast<uint32_t>(std::min(length_ - position_, kSlice));
    data = data_ + position_;
    position_ += size;
    return true;
  }
  uint64_t Remaining() const { return length_ - position_; }

 private:
  const uint8_t* data_;
  uint64_t length_, position_ = 0;
};

// Output room in slices of at most 1 GiB. Next assumes the previous slice was filled, and Finish
// adds only the used part, so BeforeCurrent ends as the total output length.
class MemoryDestination {
 public:
  MemoryDestination(void* data, uint64_t length) : data_(static_cast<uint8_t*>(data)), length_(length) {}
  bool Next(uint8_t*& data, uint32_t& size) {
    // After Finish, windowSize_ is 0, so nothing is counted twice.
    windowStart_ += windowSize_;
    windowSize_ = 0;
    if (windowStart_ >= length_ || !data_) return false;
    windowSize_ = std::min(length_ - windowStart_, kSlice);
    size = static_cast<uint32_t>(windowSize_);
    data = data_ + windowStart_;
    return true;
  }
  void Finish(uint32_t used) {
    windowStart_ += used;
    windowSize_ = 0;
  }
  uint64_t BeforeCurrent() const { return windowStart_; }

 private:
  uint8_t* data_;
  uint64_t length_, windowStart_ = 0, windowSize_ = 0;
};

// Writes v little-endian into out[at..at+3]; out must already be that long.
void PutLittle32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}

}  // namespace

int32_t DeflateBuffer(const void* source, void* dest, int32_t sourceLength, int32_t destCapacity) {
  // A zero-length source is accepted and still yields a short deflate stream; a destination with
  // no bytes cannot hold one.
  if (sourceLength < 0 || destCapacity <= 0) return 0;
  try {
    MemorySource in(source, static_cast<uint64_t>(sourceLength));
    MemoryDestination out(dest, static_cast<uint64_t>(destCapacity));
    return static_cast<int32_t>(detail::DeflateTransfer(in, out));
  } catch (...) {
    return 0;
  }
}

int32_t InflateBuffer(const void* source, void* dest, int32_t sourceLength, int32_t destLength) {
  if (sourceLength < 0 || destLength < 0) return 0;
  try {
    MemorySource in(source, static_cast<uint64_t>(sourceLength));
    MemoryDestination out(dest, static_cast<uint64_t>(destLength));
    return static_cast<int32_t>(detail::InflateTransfer(in, out, static_cast<uint64_t>(destLength)));
  } catch (...) {
    return 0;
  }
}

std::string UnpackGuardedString(const std::string& container) {
  // The 12 header bytes plus at least one body byte.
  if (container.size() < 13) return {};
  uint32_t length = 0, storedCrc = 0;
  // Both fields are read in host byte order, while PackGuardedString writes them little-endian;
  // the two agree on little-endian machines. Bytes 4..7 are not read.
  std::memcpy(&length, container.data(), 4);
  std::memcpy(&storedCrc, container.data() + 8, 4);
  const uint64_t body = container.size() - 12;
  // Deflate cannot expand data by more than about 1032 to 1; a larger claimed
  // length is damage, not a reason to allocate gigabytes.
  if (length == 0 || length > body * 1032 + 64 || length > INT32_MAX) return {};
  try {
    std::string result(length, '\0');
    if (InflateBuffer(container.data() + 12, result.data(), static_cast<int32_t>(body),
                      static_cast<int32_t>(length)) != static_cast<int32_t>(length))
      return {};
    // Catches bodies that inflate to the right length but the wrong bytes.
    if (Crc32Of(result.data(), result.size()) != storedCrc) return {};
    return result;
  } catch (...) {
    return {};
  }
}

std::string PackGuardedString(const std::string& data) {
  // Empty data is refused, matching the zero-length rejection on unpacking; the cap keeps the
  // capacity plus the 12-byte header within int32_t.
  if (data.empty() || data.size() > INT32_MAX / 2) return {};
  try {
    // Room for incompressible data: deflate adds 5 bytes per 16 KiB block.
    const size_t capacity = data.size() + data.size() / 1000 + 64;
    // For 10000 bytes, the capacity is 10000 + 10 + 64 = 10074. The zero fill leaves bytes 4..7 as
    // the unused field.
    std::string out(12 + capacity, '\0');
    const int32_t packed = DeflateBuffer(data.data(), out.data() + 12, static_cast<int32_t>(data.size()),
                                         static_cast<int32_t>(capacity));
    if (packed <= 0) return {};
    // DeflateTransfer needs one spare byte, so packed always stays below capacity.
    out.resize(12 + static_cast<size_t>(packed));
    PutLittle32(out, 0, static_cast<uint32_t>(data.size()));
    PutLittle32(out, 8, Crc32Of(data.data(), data.size()));
    return out;
  } catch (...) {
    return {};
  }
}

}  // namespace crashkit
