// Reads of memory that may be unmapped, protected or a guard page.
#include "system_tools.h"

namespace crashkit {

bool IsReadableRange(const void* address, size_t size) {
  if (!address) return false;
  if (size == 0) size = 1;
  const auto start = reinterpret_cast<uintptr_t>(address);
  const uintptr_t end = start + size;
  if (end < start) return false;  // wraps around the address space
  uintptr_t at = start;
  while (at < end) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0) return false;
    const DWORD protect = info.Protect;
    if (info.State != MEM_COMMIT || (protect & (PAGE_NOACCESS | PAGE_GUARD)) || protect == 0) return false;
    const uintptr_t regionEnd = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    if (regionEnd <= at) return false;
    at = regionEnd;
  }
  return true;
}

bool GuardedRead(const void* address, void* out, size_t size) {
  if (!IsReadableRange(address, size)) return false;
  SIZE_T got = 0;
  // The kernel copies for us and reports a fault instead of raising it, in
  // case the memory went away since the check.
  return ReadProcessMemory(GetCurrentProcess(), address, out, size, &got) && got == size;
}

}  // namespace crashkit
