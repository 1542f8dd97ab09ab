// Counting replacements of the global allocation functions.
#include "leak_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Counts the blocks currently allocated through these operators; it is atomic so that allocations
// on any thread are counted.
std::atomic<int64_t> live{0};

void* Allocate(std::size_t n) {
  // A zero-byte request still asks malloc for one byte, because malloc(0) may return null, which
  // would look like a failure, and each new must yield a distinct non-null pointer.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  ++live;
  return p;
}

// For the nothrow forms: a failed allocation gives nullptr.
void* AllocateOrNull(std::size_t n) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}

// Null is ignored so that deleting a null pointer does not lower the count.
void Release(void* p) noexcept {
  if (!p) return;
  --live;
  std::free(p);
}
}  // namespace

int64_t leakcount::LiveBlocks() { return live.load(); }

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n); }
// Plain and sized delete forms all go through Release, so every path that frees a block lowers the
// count exactly once.
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
