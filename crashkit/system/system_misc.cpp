// File versions, method callbacks, ticks and resources.
#include <cstring>

#include "system_tools.h"

namespace crashkit {

uint64_t ReadFileVersion(const std::string& fileName) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(fileName.c_str(), &ignored);
  if (size == 0) return 0;
  std::string data(size, '\0');
  if (!GetFileVersionInfoA(fileName.c_str(), 0, size, data.data())) return 0;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) || !fixed ||
      fixedSize < sizeof(VS_FIXEDFILEINFO))
    return 0;
  return uint64_t{fixed->dwFileVersionMS} << 32 | fixed->dwFileVersionLS;
}

std::string VersionToText(uint64_t version) {
  const auto high = static_cast<uint32_t>(version >> 32);
  const auto low = static_cast<uint32_t>(version);
  return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) + "." +
         std::to_string(low & 0xFFFF);
}

void* MakeMethodCallback(void* object, void* method) {
  // The 17 bytes are 13 of code followed by a 4-byte slot holding the method address. The caller
  // owns the allocation.
  auto* stub = static_cast<uint8_t*>(VirtualAlloc(nullptr, 17, MEM_COMMIT, PAGE_EXECUTE_READWRITE));
  if (!stub) return nullptr;
  const auto objectValue = reinterpret_cast<uint32_t>(object);
  const auto methodValue = reinterpret_cast<uint32_t>(method);
  // The indirect jump reads its target through an absolute address, so the slot's own address is
  // written into the code. The method then finds object in front of the original arguments, under
  // the caller's return address.
  const auto slot = reinterpret_cast<uint32_t>(stub + 13);
  stub[0] = 0x58;  // pop eax        (the return address)
  stub[1] = 0x68;  // push object
  std::memcpy(stub + 2, &objectValue, 4);
  stub[6] = 0x50;  // push eax       (the return address back on top)
  stub[7] = 0xFF;  // jmp [slot]
  stub[8] = 0x25;
  std::memcpy(stub + 9, &slot, 4);
  std::memcpy(stub + 13, &methodValue, 4);
  // Flushed so that the freshly written bytes are run as written.
  FlushInstructionCache(GetCurrentProcess(), stub, 17);
  return stub;
}

uint32_t TicksBetween(uint32_t earlier, uint32_t now) {
  // Across the 32-bit wrap one millisecond less is counted, as callers of the
  // toolkit have always measured it.
  return now < earlier ? now - earlier - 1 : now - earlier;
}

uint32_t TicksElapsed(uint32_t earlier) { return TicksBetween(earlier, GetTickCount()); }

// The resource's raw bytes are copied before FreeResource. A missing, unloadable or empty resource
// gives empty text.
std::string ResourceToText(HMODULE module, const char* type, const char* name) {
  HRSRC info = FindResourceA(module, name, type);
  if (!info) return {};
  HGLOBAL loaded = LoadResource(module, info);
  const DWORD size = SizeofResource(module, info);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  std::string text;
  if (bytes && size) text.assign(static_cast<const char*>(bytes), size);
  if (loaded) FreeResource(loaded);
  return text;
}

}  // namespace crashkit
