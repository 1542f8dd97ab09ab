// Import slots of loaded modules pointed from one routine to another. A
// module's image is asked for its memory regions once (one query per run of
// pages with the same protection, in practice one per section); descriptors
// and slots are then read in place wherever those regions are readable, and
// the slots to change are written region by region, each region made
// writable once.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/vedBase.h"
#include "hooks/vedHooks.h"
#include "system/system_tools.h"
#include "text/string_routines.h"

namespace crashreport {
namespace {

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A run of committed pages of the image with one protection.
struct TImageRegion {
  uintptr_t start;
  uintptr_t end;
  DWORD protect;
  bool readable;
};

bool ReadableProtection(DWORD protect) {
  return protect != 0 && !(protect & (PAGE_NOACCESS | PAGE_GUARD));
}

// A loaded module's image with its regions as they were when it was opened.
class TImageRegions {
 public:
  explicit TImageRegions(HMODULE module) : base_(reinterpret_cast<const uint8_t*>(module)) {
    if (!module || !AddRegion(Addr(base_))) return;
    const auto* dos = At<IMAGE_DOS_HEADER>(0);
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 || dos->e_lfanew > 0x10000000) return;
    const auto* nt = At<IMAGE_NT_HEADERS32>(static_cast<uint32_t>(dos->e_lfanew));
    if (!nt || nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC ||
        nt->FileHeader.SizeOfOptionalHeader < offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) +
                                                   (IMAGE_DIRECTORY_ENTRY_IMPORT + 1) * sizeof(IMAGE_DATA_DIRECTORY) ||
        nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
      return;
    size_ = nt->OptionalHeader.SizeOfImage;
    const uintptr_t end = Addr(base_) + size_;
    if (end < Addr(base_)) {
      size_ = 0;
      return;
    }
    while (regions_.back().end < end && AddRegion(regions_.back().end)) {
    }
    headers_ = nt;
  }

  const IMAGE_NT_HEADERS32* Headers() const { return headers_; }
  uint32_t Size() const { return size_; }

  // The object at the offset when all its bytes lie in the image's readable
  // regions; nullptr otherwise.
  template <class T>
  const T* At(uint32_t offset) const {
    return Readable(offset, sizeof(T)) ? reinterpret_cast<const T*>(base_ + offset) : nullptr;
  }

  // The region that holds the offset (which At found readable).
  const TImageRegion& RegionOf(uint32_t offset) const {
    const uintptr_t at = Addr(base_) + offset;
    return *std::find_if(regions_.begin(), regions_.end(), [at](const TImageRegion& r) { return at < r.end; });
  }

  void* Address(uint32_t offset) const { return const_cast<uint8_t*>(base_ + offset); }

 private:
  bool Readable(uint32_t offset, uint32_t length) const {
    // Before the size is known only the first region (the headers) counts.
    const uint64_t limit = size_ ? size_ : regions_.empty() ? 0 : regions_.front().end - Addr(base_);
    if (uint64_t{offset} + length > limit) return false;
    uintptr_t at = Addr(base_) + offset;
    const uintptr_t end = at + length;
    for (const TImageRegion& region : regions_) {
      if (at >= region.end) continue;
      if (at < region.start || !region.readable) return false;
      if (end <= region.end) return true;
      at = region.end;
    }
    return false;
  }

  bool AddRegion(uintptr_t at) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) != sizeof info ||
        info.AllocationBase != base_ || info.RegionSize == 0)
      return false;
    const uintptr_t start = Addr(info.BaseAddress);
    const bool readable = info.State == MEM_COMMIT && ReadableProtection(info.Protect);
    regions_.push_back({start, start + info.RegionSize, info.Protect, readable});
    return regions_.back().end > start;
  }

  const uint8_t* base_;
  const IMAGE_NT_HEADERS32* headers_ = nullptr;
  uint32_t size_ = 0;
  std::vector<TImageRegion> regions_;
};

// The offsets of every import slot of the module that holds the address.
// A descriptor whose slot table lies beyond the end of the import
// directory ends the walk: the table is not what it says it is.
std::vector<uint32_t> SlotsHolding(const TImageRegions& image, HMODULE module, const void* address) {
  std::vector<uint32_t> slots;
  const IMAGE_DATA_DIRECTORY& directory = image.Headers()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!directory.VirtualAddress || !directory.Size) return slots;
  for (uint32_t offset = directory.VirtualAddress;; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto* descriptor = image.At<IMAGE_IMPORT_DESCRIPTOR>(offset);
    if (!descriptor || (!descriptor->Name && !descriptor->FirstThunk)) break;
    if (descriptor->FirstThunk >= directory.VirtualAddress + directory.Size) {
      if (module == GetModuleHandleA(nullptr) && IsDebuggerPresent())
        MessageBoxA(nullptr, "The import table is invalid.\r\n\r\nThis way vedUdivez can't install the thread hooks.",
                    ModuleFileName(module).c_str(), MB_OK);
      NoteHookFailure("invalid import table in " + ModuleFileName(module));
      break;
    }
    for (uint32_t slot = descriptor->FirstThunk;; slot += 4) {
      const auto* value = image.At<const void*>(slot);
      if (!value || !*value) break;
      if (*value == address) slots.push_back(slot);
    }
  }
  return slots;
}

// Writes the address into the slots (ascending offsets), each region made
// writable once for all its slots, its protection restored afterwards.
int WriteSlots(const TImageRegions& image, const std::vector<uint32_t>& slots, const void* address) {
  int written = 0;
  for (size_t first = 0; first < slots.size();) {
    const TImageRegion& region = image.RegionOf(slots[first]);
    size_t last = first;
    while (last + 1 < slots.size() && Addr(image.Address(slots[last + 1])) < region.end) ++last;
    void* start = image.Address(slots[first]);
    const size_t length = slots[last] + 4 - slots[first];
    DWORD old = 0;
    if (!VirtualProtect(start, length, PAGE_EXECUTE_READWRITE, &old)) {
      NoteHookFailure("VirtualProtect at " + crashkit::CardinalToHexPadded(Addr(start), 0, '0') + " failed: " +
                      std::to_string(GetLastError()));
    } else {
      for (size_t i = first; i <= last; ++i) {
        // One aligned store per slot: a caller on another thread sees the
        // old routine or the new one, never a mix.
        InterlockedExchange(static_cast<volatile LONG*>(image.Address(slots[i])),
                            static_cast<LONG>(Addr(address)));
        ++written;
      }
      DWORD ignored = 0;
      VirtualProtect(start, length, old, &ignored);
    }
    first = last + 1;
  }
  return written;
}

}  // namespace

int RetargetImportSlots(HMODULE module, const void* oldAddress, const void* newAddress) {
  if (!oldAddress) return 0;
  const TImageRegions image(module);
  if (!image.Headers()) return 0;
  std::vector<uint32_t> slots = SlotsHolding(image, module, oldAddress);
  std::sort(slots.begin(), slots.end());
  return WriteSlots(image, slots, newAddress);
}

int RetargetAllImportSlots(const std::vector<HMODULE>& modules, const void* oldAddress, const void* newAddress) {
  const bool win9x = crashkit::GetOsInfo().IsWin9x;
  int changed = 0;
  for (HMODULE module : modules) {
    // On the 9x family the shared system area belongs to every process.
    if (win9x && Addr(module) >= 0x80000000u) continue;
    changed += RetargetImportSlots(module, oldAddress, newAddress);
  }
  return changed;
}

}  // namespace crashreport
