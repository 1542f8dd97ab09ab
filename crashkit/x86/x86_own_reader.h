// Reads of the own process's code for the analyser and the listing: the
// last readable region is remembered, so that straight code costs one query,
// and the last page read is kept, so that decoding it costs one copy of it
// (reading another process's memory, even the own, is a call into the
// system each time).
#pragma once
#include <cstdint>
#include <vector>

#include "x86_disassembly.h"

namespace crashkit {

// Code addresses as numbers and back (the process is 32-bit).
inline uint32_t CodeAddress(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
inline const void* CodePointer(uint32_t a) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(a)); }

struct OwnReadCache {
  static constexpr uint32_t kPageSize = 4096;
  uint32_t Begin = 0;
  uint32_t End = 0;  // exclusive; empty while nothing is known
  uint32_t PageBase = 0;
  bool PageKept = false;
  std::vector<uint8_t> Page;  // the bytes at PageBase while PageKept (on the heap: readers live on small stacks)
};

// A TCodeReader function; context is an OwnReadCache.
bool ReadOwnCached(void* context, uint32_t address, void* out, uint32_t size);

// A reader over the own process with its own cache.
class OwnCodeReader {
 public:
  const TCodeReader& reader() const { return reader_; }
  bool Read(uint32_t address, void* out, uint32_t size) { return ReadOwnCached(&cache_, address, out, size); }
  void Decode(uint32_t address, TRegisterTable* registers, TInstructionInfo& info, TOperandDetails* details) {
    DecodeInstructionFrom(address, reader_, registers, info, details);
  }

 private:
  OwnReadCache cache_;
  TCodeReader reader_{ReadOwnCached, &cache_};
};

}  // namespace crashkit
