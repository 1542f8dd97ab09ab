// A page of executable memory for hand-assembled code, followed by a page
// that cannot be read.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace testcode {

// "8b 45 08" -> the three bytes.
inline std::string Hex(const char* text) {
  std::string out;
  for (const char* s = text; *s;) {
    if (*s == ' ') {
      ++s;
      continue;
    }
    out += static_cast<char>(std::stoi(std::string(s, 2), nullptr, 16));
    s += 2;
  }
  return out;
}

// An address as the listing's address column writes it ("00401a2b"), and
// without leading zeros ("401a2b").
inline std::string AddressColumn(uint32_t a) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", a);
  return buf;
}
inline std::string ShortHex(uint32_t a) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", a);
  return buf;
}

class CodePage {
 public:
  static constexpr uint32_t kSize = 4096;
  CodePage() {
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * kSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (!base_) throw std::runtime_error("VirtualAlloc failed");
    std::memset(base_, 0xCC, kSize);
    DWORD old;
    VirtualProtect(base_ + kSize, kSize, PAGE_NOACCESS, &old);
  }
  ~CodePage() { VirtualFree(base_, 0, MEM_RELEASE); }
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  // Copies bytes to the next free place at the given alignment.
  const uint8_t* Place(const std::string& bytes, uint32_t alignment) {
    used_ = (used_ + alignment - 1) / alignment * alignment;
    if (used_ + bytes.size() > kSize) throw std::runtime_error("code page full");
    std::memcpy(base_ + used_, bytes.data(), bytes.size());
    const uint8_t* at = base_ + used_;
    used_ += static_cast<uint32_t>(bytes.size());
    return at;
  }
  // Copies bytes so that they end where the unreadable page begins.
  const uint8_t* AtEnd(const std::string& bytes) {
    uint8_t* at = base_ + kSize - bytes.size();
    std::memcpy(at, bytes.data(), bytes.size());
    return at;
  }
  uint8_t* Writable(const uint8_t* at) { return base_ + (at - base_); }
  const uint8_t* Unreadable() const { return base_ + kSize; }
  const uint8_t* Base() const { return base_; }
  static uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

 private:
  uint8_t* base_ = nullptr;
  uint32_t used_ = 0;
};

}  // namespace testcode
