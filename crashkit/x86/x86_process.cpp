// The decoder in the own process: guarded reads, readable-memory snapshots,
// the kernel module and the run-time addresses the analyser recognises.
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "x86_disassembly.h"
#include "system/system_tools.h"
#include "text/string_routines.h"
#include "x86_own_reader.h"

extern "C" void __cxa_throw(void*, void*, void (*)(void*));
extern "C" void _Unwind_Resume(void*);

namespace crashkit {
namespace {

const std::string kKernelName = "\x3e\x30\x27\x3b\x30\x39\x66\x67\x7b\x31\x39\x39";  // kernel32.dll
const std::string kExitProcessName = "\x10\x2d\x3c\x21\x05\x27\x3a\x36\x30\x26\x26";  // ExitProcess

constexpr auto Addr = CodeAddress;
constexpr auto Ptr = CodePointer;

bool ReadOwn(void* context, uint32_t address, void* out, uint32_t size) {
  return SafeRead(Ptr(address), out, size, static_cast<const TDATryRead*>(context));
}

}  // namespace

// Reads are served from the remembered region when the whole range lies inside it; otherwise
// VirtualQuery is asked once and the new region is remembered. Bytes are then copied from
// whole-page copies, and only the last page is kept, so decoding many instructions on one page
// costs one ReadProcessMemory.
bool ReadOwnCached(void* context, uint32_t address, void* out, uint32_t size) {
  auto* cache = static_cast<OwnReadCache*>(context);
  // Computed in 64 bits so a range at the top of the address space does not wrap: 0xFFFFFFF0 +
  // 0x20 gives 0x100000010, which fails the region test instead of becoming 0x10.
  const uint64_t end = uint64_t{address} + size;
  if (!(address >= cache->Begin && end <= cache->End)) {
    MEMORY_BASIC_INFORMATION info;
    // A zero-sized read outside the cached region fails here, as do an unmapped address and a
    // region that is not committed and readable; none of them change the cache.
    if (size == 0 || VirtualQuery(Ptr(address), &info, sizeof info) == 0 ||
        !IsReadableProtection(info.State, info.Protect))
      return false;
    const uint64_t regionEnd = uint64_t{Addr(info.BaseAddress)} + info.RegionSize;
    if (end > regionEnd) return GuardedRead(Ptr(address), out, size);  // spans regions: check them all
    cache->Begin = Addr(info.BaseAddress);
    // Only a read wholly inside one region updates the cache. The end is clamped because a region
    // reaching 4 GiB would end at 0x100000000, which does not fit 32 bits.
    cache->End = static_cast<uint32_t>(std::min<uint64_t>(regionEnd, 0xFFFFFFFFull));
  }
  // Whole pages of the region, each read once; memory that went away since
  // is reported, not raised.
  auto* to = static_cast<uint8_t*>(out);
  while (size > 0) {
    // Example: address 0x00401A37 gives base 0x00401000, offset 0xA37 and at most 0x5C9 bytes from
    // this page; a read past the page boundary continues on the next pass with the following page.
    const uint32_t base = address & ~(OwnReadCache::kPageSize - 1);
    if (!cache->PageKept || cache->PageBase != base) {
      // Cleared before the copy, so a failed or short ReadProcessMemory never leaves
      // half-overwritten bytes marked as the page at the old PageBase.
      cache->PageKept = false;
      cache->Page.resize(OwnReadCache::kPageSize);
      SIZE_T got = 0;
      if (!ReadProcessMemory(GetCurrentProcess(), Ptr(base), cache->Page.data(), OwnReadCache::kPageSize, &got) ||
          got != OwnReadCache::kPageSize)
        return false;
      cache->PageBase = base;
      cache->PageKept = true;
    }
    const uint32_t offset = address - base;
    const uint32_t part = std::min(size, OwnReadCache::kPageSize - offset);
    std::copy(cache->Page.data() + offset, cache->Page.data() + offset + part, to);
    to += part, address += part, size -= part;
  }
  return true;
}

bool IsReadableProtection(uint32_t state, uint32_t protect) {
  if (state != MEM_COMMIT) return false;
  if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
  switch (protect & 0xFF) {
    case PAGE_READONLY: case PAGE_READWRITE: case PAGE_WRITECOPY: case PAGE_EXECUTE:
    case PAGE_EXECUTE_READ: case PAGE_EXECUTE_READWRITE: case PAGE_EXECUTE_WRITECOPY:
      return true;
    default:
      return false;
  }
}

bool SafeRead(const void* source, void* destination, uint32_t count, const TDATryRead* snapshot) {
  if (!source || count == 0) return false;
  if (!snapshot) return GuardedRead(source, destination, count);
  const uint64_t start = Addr(source), end = start + count;
  const auto& ranges = snapshot->Ranges;
  // The first range that ends after start.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), start,
                             [](uint64_t a, const TTryReadRange& r) { return a < r.End; });
  // Ranges are sorted and contiguous, and adjacent ranges of equal readability are merged, so a
  // range that runs out before end is always followed by an unreadable one. Example: with a
  // readable range [0x1000, 0x5000), a 4-byte read at 0x4FFE ends at 0x5002 and fails.
  if (it == ranges.end() || !it->Readable || it->Start > start || it->End < end) return false;
  SIZE_T got = 0;
  return ReadProcessMemory(GetCurrentProcess(), source, destination, count, &got) && got == count;
}

// Walks the address space upward one region per VirtualQuery and records each region as readable
// or not. A region that touches the previous range and agrees with it is merged into it, so the
// ranges stay sorted, contiguous and alternating, as SafeRead's search expects. The caller frees
// the result with DropReadableSnapshot.
TDATryRead* TakeReadableSnapshot() {
  auto* snapshot = new TDATryRead;
  snapshot->Ranges.reserve(64);
  uint64_t at = 0;
  MEMORY_BASIC_INFORMATION info;
  while (at < 0x100000000ull && VirtualQuery(Ptr(static_cast<uint32_t>(at)), &info, sizeof info) != 0) {
    const uint64_t begin = Addr(info.BaseAddress);
    const uint64_t end = begin + info.RegionSize;
    // A query that makes no progress ends the walk, so the loop cannot repeat one region.
    if (end <= at) break;
    const bool readable = IsReadableProtection(info.State, info.Protect);
    auto& ranges = snapshot->Ranges;
    if (!ranges.empty() && ranges.back().Readable == readable && ranges.back().End == begin) {
      ranges.back().End = static_cast<uint32_t>(std::min<uint64_t>(end, 0xFFFFFFFFull));
    } else {
      if (ranges.size() == ranges.capacity()) ranges.reserve(ranges.size() + ranges.size() / 2);
      ranges.push_back({static_cast<uint32_t>(begin), static_cast<uint32_t>(std::min<uint64_t>(end, 0xFFFFFFFFull)),
                        readable});
    }
    at = end;
  }
  return snapshot;
}

void DropReadableSnapshot(TDATryRead* snapshot) { delete snapshot; }

// The snapshot travels as the reader's void* context and ReadOwn casts it back to const; the
// const_cast only fits the callback signature.
void DecodeInstructionEx(const void* address, TRegisterTable* registers, const TDATryRead* snapshot,
                         TInstructionInfo& info, TOperandDetails* details) {
  TCodeReader reader{ReadOwn, const_cast<TDATryRead*>(snapshot)};
  DecodeInstructionFrom(Addr(address), reader, registers, info, details);
}

std::string InstructionText(const void* address, TRegisterTable* registers, TInstructionInfo& info,
                            bool withAddress) {
  return InstructionTextFrom(Addr(address), TCodeReader{ReadOwn, nullptr}, registers, info, withAddress);
}

void DecodeInstruction(const void* address, TInstructionInfo& info) {
  DecodeInstructionEx(address, nullptr, nullptr, info, nullptr);
}

// --- the 9x family's id link -------------------------------------------------

namespace {

struct Win9xIds {
  uint32_t Value = 0;
  bool FirstLayout = false;
};

uint32_t ThreadBlockDword(uint32_t offset) {
  uint32_t value = 0;
  __asm__ volatile("movl %%fs:(%1), %0" : "=r"(value) : "r"(offset));
  return value;
}

bool DwordEquals(uint32_t address, uint32_t expected) {
  uint32_t value = 0;
  return SafeRead(Ptr(address), &value, 4) && value == expected;
}

// Tries two candidate keys, each made from a thread-block value and one of the current ids. A key
// is accepted only when the process id XORed with it is found at an address made from the thread
// id with the same key. The reads go through DwordEquals, so a wrong candidate only fails the
// probe.
Win9xIds FindWin9xIds() {
  Win9xIds ids;
  if (!GetOsInfo().IsWin9x) return ids;  // the records exist only on the 9x family
  const uint32_t thread = GetCurrentThreadId(), process = GetCurrentProcessId();
  uint32_t value = (ThreadBlockDword(0x18) - 16) ^ thread;
  if (DwordEquals((thread ^ value) + 8, process ^ value)) {
    ids.Value = value;
    ids.FirstLayout = true;
    return ids;
  }
  value = ThreadBlockDword(0x30) ^ process;
  if (DwordEquals((thread ^ value) + 56, process ^ value)) ids.Value = value;
  return ids;
}

// Probed once on first use, and both accessors share the result.
const Win9xIds& CachedWin9xIds() {
  static const Win9xIds ids = FindWin9xIds();
  return ids;
}

}  // namespace

uint32_t GetWin9xIdObfuscator() { return CachedWin9xIds().Value; }
bool IsWin95IdLayout() { return CachedWin9xIds().FirstLayout; }

// Looked up once; a null result is kept for the rest of the process, and KernelExport then returns
// null.
void* KernelModule() {
  static void* const module = GetModuleHandleA(UnscrambleText(kKernelName).c_str());
  return module;
}

void* KernelExport(const std::string& scrambledName, bool forceFile) {
  void* kernel = KernelModule();
  return kernel ? FindExport(kernel, UnscrambleText(scrambledName), forceFile) : nullptr;
}

// --- run-time addresses --------------------------------------------------------

uint32_t RtlHandleAnyExceptionAddress() { return 0; }
uint32_t RtlHandleOnExceptionAddress() { return 0; }
uint32_t RtlHandleFinallyAddress() { return 0; }
uint32_t RtlHandleFinallyAddress2() { return 0; }
uint32_t RtlHaltAddress() { return Addr(KernelExport(kExitProcessName)); }

namespace {

// The routines after whose call a path of code ends.
std::vector<uint32_t> HaltRoutines() {
  std::vector<uint32_t> list = {RtlHaltAddress(), Addr(reinterpret_cast<void*>(&abort)),
                                Addr(reinterpret_cast<void*>(&exit)),
                                Addr(reinterpret_cast<void*>(&__cxa_throw)),
                                Addr(reinterpret_cast<void*>(&_Unwind_Resume))};
  // The C run time's own entries, whichever import stub the caller went through.
  for (const char* runtime : {"msvcrt.dll", "ucrtbase.dll"}) {
    if (HMODULE crt = GetModuleHandleA(runtime)) {
      for (const char* name : {"abort", "exit", "_exit"})
        if (FARPROC p = GetProcAddress(crt, name)) list.push_back(Addr(reinterpret_cast<void*>(p)));
    }
  }
  // Entries that did not resolve are 0 and are dropped; IsHaltRoutine also rejects target 0 before
  // searching.
  list.erase(std::remove(list.begin(), list.end(), 0u), list.end());
  return list;
}

// The same routines by their names in the debug information (any module).
bool IsHaltName(uint32_t address) {
  const auto nameOf = CurrentDebugInfoProvider().NameOfAddress;
  if (!nameOf) return false;
  std::string name = nameOf(address);
  // Leading underscores are removed, so "_abort" matches "abort" and "__cxa_throw" matches
  // "cxa_throw"; an empty name stays empty and matches nothing.
  name.erase(0, name.find_first_not_of('_'));
  for (const char* halt : {"abort", "exit", "ExitProcess", "ExitProcess@4", "cxa_throw", "Unwind_Resume"})
    if (name == halt) return true;
  return false;
}

}  // namespace

// A target counts if it is in the address list or the debug information names it so. Otherwise the
// instruction at the target is decoded once, and a jump through a memory cell whose destination
// counts is accepted too. Only one such stub level is followed.
bool IsHaltRoutine(uint32_t target, const TDATryRead* snapshot) {
  if (target == 0) return false;
  static const std::vector<uint32_t> routines = HaltRoutines();
  auto known = [&](uint32_t a) {
    return std::find(routines.begin(), routines.end(), a) != routines.end() || IsHaltName(a);
  };
  if (known(target)) return true;
  // An import stub: jmp [cell].
  TInstructionInfo stub;
  // Decoded through the snapshot when one is given, so an unreadable target gives an invalid
  // instruction and false.
  DecodeInstructionEx(Ptr(target), nullptr, snapshot, stub);
  return stub.Valid && stub.IsJump && stub.TargetCell != 0 && known(stub.Target);
}

}  // namespace crashkit
