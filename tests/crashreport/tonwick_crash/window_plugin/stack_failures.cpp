// A failure on a stack that is no thread's: the stack pointer moved into a
// large block of the plug-in's own whose words point into the block itself.
#include <windows.h>

#include <cstdint>

namespace {

constexpr uint32_t kBlockBytes = 1 << 20;
// Room below the stack pointer for the system's exception dispatch.
constexpr uint32_t kRoomBelow = 0x10000;

}  // namespace

extern "C" {

// Thread entry (started from outside): fills a 1 MB block with alternating
// words, every second one a pointer into the block, moves the stack pointer
// into it, sets the frame pointer to $0BADF00D and writes to address 0.
__declspec(dllexport) DWORD WINAPI PluginFaultOnPointerBlock(void*) {
  auto* words = static_cast<uint32_t*>(VirtualAlloc(nullptr, kBlockBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!words) return GetLastError();
  const uint32_t count = kBlockBytes / 4;
  const auto base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(words));
  for (uint32_t i = 0; i < count; ++i) words[i] = i % 2 ? base + (i * 2654435761u) % count * 4 : i;
  const uint32_t stack = base + kRoomBelow;
  asm volatile(
      "movl %0, %%esp\n\t"
      "movl $0x0badf00d, %%ebp\n\t"
      "movl $1, 0\n\t"
      :
      : "r"(stack)
      : "memory");
  return 0;
}

}  // extern "C"
