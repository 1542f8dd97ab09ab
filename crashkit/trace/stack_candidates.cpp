// Return-address candidates on a stack: the call test, frame-pointer chains
// and the quick pre-collection that runs at exception time.
#include <windows.h>

#include <algorithm>

#include "stack_trace.h"
#include "stack_walk.h"
#include "system/system_tools.h"

namespace crashkit {
namespace {

const void* Ptr(uint32_t a) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(a)); }

// Stack slots read at once (small: the pre-collection may run on a nearly
// exhausted stack).
constexpr uint32_t kBlockSlots = 64;

// A block of stack slots read with one guarded read, slot by slot where the
// block as a whole cannot be read.
class SlotReader {
 public:
  // Nothing below floor is read.
  SlotReader(const TDATryRead* snapshot, uint32_t floor) : snapshot_(snapshot), floor_(floor) {}
  bool Read(uint32_t slot, uint32_t& value) {
    if (!loaded_ || slot < begin_ || slot > end_) Load(slot);
    if (whole_) {
      value = block_[(slot - begin_) / 4];
      return true;
    }
    return SafeRead(Ptr(slot), &value, 4, snapshot_);
  }

 private:
  // The block that ends with slot: walks go downwards.
  void Load(uint32_t slot) {
    begin_ = slot >= floor_ + (kBlockSlots - 1) * 4 ? slot - (kBlockSlots - 1) * 4 : floor_;
    end_ = slot;
    loaded_ = true;
    whole_ = slot >= begin_ && SafeRead(Ptr(begin_), block_, slot + 4 - begin_, snapshot_);
  }
  const TDATryRead* snapshot_;
  uint32_t floor_;
  uint32_t block_[kBlockSlots];
  uint32_t begin_ = 0, end_ = 0;  // the block's first and last slot
  bool loaded_ = false, whole_ = false;
};

// The call test with a memory of its recent answers: a recursion puts the
// same few return addresses on the stack over and over.
class CallTestCache {
 public:
  explicit CallTestCache(const TDATryRead* snapshot) : snapshot_(snapshot) {}
  bool MayFollowCall(uint32_t value) {
    Entry& e = entries_[(value ^ (value >> 7)) % kEntries];
    if (!e.known || e.value != value) e = Entry{value, crashkit::MayFollowCall(value, snapshot_), true};
    return e.result;
  }

 private:
  static constexpr uint32_t kEntries = 32;
  struct Entry {
    uint32_t value = 0;
    bool result = false, known = false;
  };
  const TDATryRead* snapshot_;
  Entry entries_[kEntries];
};

}  // namespace

bool MayFollowCall(uint32_t value, const TDATryRead* snapshot) {
  if (value <= 7) return false;
  uint8_t before[8];
  return SafeRead(Ptr(value - 8), before, 8, snapshot) && BytesFollowCall(before);
}

bool BytesFollowCall(const uint8_t (&before)[8]) {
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
    if (!SafeRead(Ptr(frame), &next, 4, snapshot)) break;
    if (next <= frame || next + 4 >= top) break;
    frame = next;
    if (frame + 4 > bottom) slots.push_back(frame + 4);
  }
  return slots;
}

uint32_t LowestSlotHolding(uint32_t value, uint32_t bottom, uint32_t top, const TDATryRead* snapshot) {
  if (value == 0) return 0;
  SlotReader reader(snapshot, (bottom + 3) & ~3u);
  // Read upwards in blocks: each block is read by its own upper end.
  const uint32_t first = (bottom + 3) & ~3u;
  for (uint32_t blockEnd = first; blockEnd >= first && blockEnd + 4 <= top; blockEnd += kBlockSlots * 4) {
    const uint32_t last = std::min<uint64_t>(uint64_t{blockEnd} + (kBlockSlots - 1) * 4, top - 4);
    uint32_t held = 0;
    reader.Read(last, held);  // loads the block that ends there
    for (uint32_t slot = blockEnd; slot <= last; slot += 4)
      if (reader.Read(slot, held) && held == value) return slot;
  }
  return 0;
}

void WalkStackCandidates(uint32_t frame, uint32_t bottom, uint32_t top, uint32_t stopSlot,
                         const TDATryRead* snapshot, CandidateSink sink, void* context) {
  if (top <= bottom) return;
  const std::vector<uint32_t> chain = FrameChainSlots(frame, bottom, top, snapshot);
  size_t nextFrame = 0;
  SlotReader reader(snapshot, (bottom + 3) & ~3u);
  CallTestCache calls(snapshot);
  for (uint32_t slot = (top - 4) & ~3u; slot >= bottom && slot < top; slot -= 4) {
    if (slot == stopSlot) break;
    uint32_t value = 0;
    if (!reader.Read(slot, value)) continue;
    // The chain runs from the innermost frame out: its slots in stack order
    // come from its end.
    while (nextFrame < chain.size() && chain[chain.size() - 1 - nextFrame] > slot) ++nextFrame;
    const bool isFrame = nextFrame < chain.size() && chain[chain.size() - 1 - nextFrame] == slot;
    if (!calls.MayFollowCall(value)) continue;
    if (!sink(context, WalkedCandidate{value, isFrame, slot})) break;
    if (isFrame) slot -= 4;  // the saved frame pointer below it
  }
}
namespace {

// A stack range read in one piece (one read instead of one per slot: a
// deep stack holds a quarter of a million slots); slots outside it, or of a
// stack that cannot be read whole, are read one by one.
class StackCopy {
 public:
  StackCopy(uint32_t low, uint32_t high) : low_(low) {
    if (high <= low) return;
    words_.resize((high - low) / 4);
    if (!GuardedRead(reinterpret_cast<const void*>(static_cast<uintptr_t>(low)), words_.data(), words_.size() * 4))
      words_.clear();
  }
  void Put(uint32_t slot, uint32_t value) {
    const uint32_t index = (slot - low_) / 4;
    if (slot >= low_ && slot % 4 == low_ % 4 && index < words_.size()) words_[index] = value;
  }
  bool Read(uint32_t slot, uint32_t& value) const {
    const uint32_t index = (slot - low_) / 4;
    if (slot >= low_ && slot % 4 == low_ % 4 && index < words_.size()) {
      value = words_[index];
      return true;
    }
    return SafeRead(reinterpret_cast<const void*>(static_cast<uintptr_t>(slot)), &value, 4);
  }

 private:
  uint32_t low_;
  std::vector<uint32_t> words_;
};

}  // namespace

uint32_t PreCollectStack(uint32_t framePointer, uint32_t stackTop, uint32_t stackBottom, TDAPreStackItem& items,
                         bool exception, uint32_t currentAddress) {
  return PreCollectStack(framePointer, stackTop, stackBottom, items, exception, currentAddress, {});
}

uint32_t PreCollectStack(uint32_t framePointer, uint32_t stackTop, uint32_t stackBottom, TDAPreStackItem& items,
                         bool /*exception*/, uint32_t currentAddress,
                         const std::vector<std::pair<uint32_t, uint32_t>>& knownWords) {
  items.clear();
  try {
    if (stackTop == 0) stackTop = ThreadStackBase();
    if (stackBottom == 0) stackBottom = CurrentStackPosition();
    if (stackTop <= stackBottom) return 0;
    const uint32_t highest = (stackTop - 4) & ~3u;
    const uint32_t lowest = (stackBottom + 3) & ~3u;
    StackCopy stack(lowest, highest + 4);
    for (const auto& [slot, value] : knownWords) stack.Put(slot, value);
    // The frame chain, the innermost frame first (as FrameChainSlots).
    std::vector<uint32_t> chain;
    if (framePointer + 4 > stackBottom && framePointer + 4 < stackTop) chain.push_back(framePointer + 4);
    for (uint32_t frame = framePointer, next = 0; stack.Read(frame, next) && next > frame && next + 4 < stackTop;) {
      frame = next;
      if (frame + 4 > stackBottom) chain.push_back(frame + 4);
    }
    // The walk stops at the lowest slot that holds the current address.
    // Not where frames are known: the stack above them has been used again
    // since (by the catch that took the throw), and a copy of the address
    // there would cut those frames off.
    uint32_t stopSlot = 0;
    const bool mayStop = currentAddress && knownWords.empty();
    for (uint32_t slot = lowest, value = 0; mayStop && slot >= lowest && slot <= highest; slot += 4)
      if (stack.Read(slot, value) && value == currentAddress) {
        stopSlot = slot;
        break;
      }
    // A recursion puts the same few return addresses on the stack many
    // times over: their code is looked at once.
    CallTestCache calls(nullptr);
    size_t nextFrame = 0;
    items.reserve(64);
    for (uint32_t slot = highest; slot >= lowest && slot < stackTop; slot -= 4) {
      uint32_t value = 0;
      if (!stack.Read(slot, value)) continue;
      if (slot == stopSlot) break;
      // The chain runs from the innermost frame out: its slots in stack
      // order come from its end.
      while (nextFrame < chain.size() && chain[chain.size() - 1 - nextFrame] > slot) ++nextFrame;
      const bool isFrame = nextFrame < chain.size() && chain[chain.size() - 1 - nextFrame] == slot;
      if (!calls.MayFollowCall(value)) continue;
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
