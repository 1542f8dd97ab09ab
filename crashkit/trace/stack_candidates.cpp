// Return-address candidates on a stack: the call test, frame-pointer chains
// and the quick pre-collection that runs at exception time.
#include <windows.h>

#include "stack_trace.h"
#include "stack_walk.h"

namespace crashkit {

bool MayFollowCall(uint32_t value, const TDATryRead* snapshot) {
  if (value <= 7) return false;
  uint8_t before[8];
  if (!SafeRead(reinterpret_cast<const void*>(static_cast<uintptr_t>(value - 8)), before, 8, snapshot)) return false;
  auto at = [&](uint32_t back) { return before[8 - back]; };  // the byte at value - back
  if (at(5) == 0xE8 || at(7) == 0x9A) return true;
  for (uint32_t back : {2u, 3u, 4u, 6u, 7u})
    if (at(back) == 0xFF && (at(back - 1) & 0x30) == 0x10) return true;
  return false;
}

uint32_t ThreadStackBase() {
  uint32_t base = 0;
  __asm__ volatile("movl %%fs:4, %0" : "=r"(base));
  return base;
}

std::vector<uint32_t> FrameChainSlots(uint32_t frame, uint32_t bottom, uint32_t top, const TDATryRead* snapshot) {
  std::vector<uint32_t> slots;
  slots.reserve(64);
  if (frame + 4 > bottom && frame + 4 < top) slots.push_back(frame + 4);
  for (;;) {
    uint32_t next = 0;
    if (!SafeRead(reinterpret_cast<const void*>(static_cast<uintptr_t>(frame)), &next, 4, snapshot)) break;
    if (next <= frame || next + 4 >= top) break;
    frame = next;
    if (frame + 4 > bottom) slots.push_back(frame + 4);
  }
  return slots;
}

uint32_t LowestSlotHolding(uint32_t value, uint32_t bottom, uint32_t top, const TDATryRead* snapshot) {
  if (value == 0) return 0;
  for (uint32_t slot = (bottom + 3) & ~3u; slot >= bottom && slot + 4 <= top; slot += 4) {
    uint32_t held = 0;
    if (SafeRead(reinterpret_cast<const void*>(static_cast<uintptr_t>(slot)), &held, 4, snapshot) && held == value)
      return slot;
  }
  return 0;
}

uint32_t PreCollectStack(uint32_t framePointer, uint32_t stackTop, uint32_t stackBottom, TDAPreStackItem& items,
                         bool /*exception*/, uint32_t currentAddress) {
  items.clear();
  try {
    if (stackTop == 0) stackTop = ThreadStackBase();
    if (stackBottom == 0) stackBottom = CurrentStackPosition();
    if (stackTop <= stackBottom) return 0;
    const std::vector<uint32_t> chain = FrameChainSlots(framePointer, stackBottom, stackTop, nullptr);
    size_t nextFrame = 0;
    const uint32_t stopSlot = LowestSlotHolding(currentAddress, stackBottom, stackTop, nullptr);
    items.reserve(64);
    for (uint32_t slot = (stackTop - 4) & ~3u; slot >= stackBottom && slot < stackTop; slot -= 4) {
      uint32_t value = 0;
      if (!SafeRead(reinterpret_cast<const void*>(static_cast<uintptr_t>(slot)), &value, 4)) continue;
      if (slot == stopSlot) break;
      // The chain runs from the innermost frame out: its slots in stack
      // order come from its end.
      while (nextFrame < chain.size() && chain[chain.size() - 1 - nextFrame] > slot) ++nextFrame;
      const bool isFrame = nextFrame < chain.size() && chain[chain.size() - 1 - nextFrame] == slot;
      if (!MayFollowCall(value)) continue;
      items.push_back(TPreStackItem{static_cast<uint8_t>(isFrame), value});
      if (isFrame) slot -= 4;  // the saved frame pointer below it
    }
    return static_cast<uint32_t>(items.size());
  } catch (...) {
    items.clear();
    return 0;
  }
}

}  // namespace crashkit
