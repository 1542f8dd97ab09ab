// Return-address candidates on a stack: the call test, the walk over the
// stack with its frame-pointer chain, and the quick pre-collection that runs
// at exception time. Nothing here allocates but the candidate array.
#include <windows.h>

#include <algorithm>

#include "stack_trace.h"
#include "stack_walk.h"
#include "system/system_tools.h"

namespace crashkit {
namespace {

const void* Ptr(uint32_t a) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(a)); }

// Stack slots read at once: few reads over a deep stack, and still little
// room on a stack that may be nearly exhausted.
constexpr uint32_t kBlockSlots = 256;

// The slots from floor up to ceiling (exclusive), read a block at a time
// with one guarded read, slot by slot where a block cannot be read whole.
// Known words take the place of what memory holds.
class StackWords {
 public:
  StackWords(const TDATryRead* snapshot, const KnownStackWords* known, uint32_t floor, uint32_t ceiling)
      : snapshot_(snapshot), known_(known), floor_(floor), ceiling_(ceiling) {}
  bool Read(uint32_t slot, uint32_t& value) {
    if (slot < floor_ || slot >= ceiling_ || (slot - floor_) % 4) return ReadOne(slot, value);
    if (!loaded_ || slot < begin_ || slot >= end_) Load(slot);
    if (!whole_) return ReadOne(slot, value);
    value = block_[(slot - begin_) / 4];
    return true;
  }

 private:
  bool ReadOne(uint32_t slot, uint32_t& value) const {
    if (known_)
      for (const auto& [at, held] : *known_)
        if (at == slot) {
          value = held;
          return true;
        }
    return SafeRead(Ptr(slot), &value, 4, snapshot_);
  }
  // Blocks are aligned on floor, so walks in either direction reuse them.
  void Load(uint32_t slot) {
    begin_ = floor_ + (slot - floor_) / (kBlockSlots * 4) * (kBlockSlots * 4);
    end_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{begin_} + kBlockSlots * 4, ceiling_));
    loaded_ = true;
    whole_ = SafeRead(Ptr(begin_), block_, end_ - begin_, snapshot_);
    if (whole_ && known_)
      for (const auto& [at, held] : *known_)
        if (at >= begin_ && at < end_ && (at - begin_) % 4 == 0) block_[(at - begin_) / 4] = held;
  }
  const TDATryRead* snapshot_;
  const KnownStackWords* known_;
  uint32_t floor_, ceiling_;
  uint32_t block_[kBlockSlots];
  uint32_t begin_ = 0, end_ = 0;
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

// Whether values point into a module's image, remembered per memory
// region. Outside every image no value is a return address the analysis
// could take (it keeps such a value only from a frame slot), so the call
// test, which reads memory through the system for every new value, is
// spared there: a stack full of pointers into one data block costs one
// question to the system instead of one read per pointer.
class ImageRegions {
 public:
  bool InImage(uint32_t address) {
    for (const Region& r : regions_)
      if (address - r.begin < r.size) return r.image;
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(Ptr(address), &info, sizeof info) == 0) return false;  // beyond the process's memory
    Region& r = regions_[next_++ % kRegions];
    r = Region{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info.BaseAddress)),
               static_cast<uint32_t>(info.RegionSize), info.State == MEM_COMMIT && info.Type == MEM_IMAGE};
    return r.image;
  }

 private:
  static constexpr uint32_t kRegions = 8;
  struct Region {
    uint32_t begin = 0, size = 0;
    bool image = false;
  };
  Region regions_[kRegions];
  uint32_t next_ = 0;
};

// The return slots of the frame-pointer chain from frame, met in rising
// order: frame + 4 first when it lies strictly between bottom and top, then
// the slot above each saved frame pointer, while the saved values rise and
// stay below top. Reads through its own block, which moves up the chain.
class FrameChain {
 public:
  FrameChain(const TDATryRead* snapshot, const KnownStackWords* known, uint32_t frame, uint32_t bottom, uint32_t top)
      : words_(snapshot, known, (bottom + 3) & ~3u, top), frame_(frame), bottom_(bottom), top_(top) {
    slot_ = frame + 4 > bottom && frame + 4 < top ? frame + 4 : 0;
    if (!slot_) Advance();
  }
  // Whether slot is a return slot of the chain; slots are asked in rising
  // order.
  bool Holds(uint32_t slot) {
    while (slot_ && slot_ < slot) Advance();
    return slot_ == slot;
  }

 private:
  void Advance() {
    for (;;) {
      uint32_t next = 0;
      if (!frame_ || !words_.Read(frame_, next) || next <= frame_ || next + 4 >= top_) {
        slot_ = 0, frame_ = 0;
        return;
      }
      frame_ = next;
      if (frame_ + 4 > bottom_) {
        slot_ = frame_ + 4;
        return;
      }
    }
  }
  StackWords words_;
  uint32_t frame_, bottom_, top_;
  uint32_t slot_ = 0;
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

uint32_t LowestSlotHolding(uint32_t value, uint32_t bottom, uint32_t top, const TDATryRead* snapshot,
                           const KnownStackWords* known) {
  if (value == 0 || top < bottom + 4) return 0;
  const uint32_t lowest = (bottom + 3) & ~3u;
  StackWords words(snapshot, known, lowest, top);
  for (uint32_t slot = lowest; slot + 4 <= top && slot >= lowest; slot += 4) {
    uint32_t held = 0;
    if (words.Read(slot, held) && held == value) return slot;
  }
  return 0;
}

void WalkStackCandidates(uint32_t frame, uint32_t bottom, uint32_t top, uint32_t stopSlot,
                         const TDATryRead* snapshot, const KnownStackWords* known, CandidateSink sink,
                         void* context) {
  if (top < bottom + 4) return;
  const uint32_t lowest = (bottom + 3) & ~3u;
  StackWords words(snapshot, known, lowest, top);
  FrameChain chain(snapshot, known, frame, bottom, top);
  CallTestCache calls(snapshot);
  ImageRegions images;
  const uint32_t first = stopSlot >= lowest ? stopSlot + 4 : lowest;
  const uint32_t highest = (top - 4) & ~3u;
  bool chainHeldCall = false;
  for (uint32_t slot = first; slot <= highest && slot >= first; slot += 4) {
    uint32_t value = 0, above = 0;
    const bool read = words.Read(slot, value);
    const bool isFrame = chain.Holds(slot);
    // The saved frame pointer right below a frame item.
    if (slot + 4 <= highest && chain.Holds(slot + 4) && words.Read(slot + 4, above) && calls.MayFollowCall(above))
      continue;
    // A value outside every module's image counts only from a frame slot.
    const bool call = read && (isFrame || images.InImage(value - 1)) && calls.MayFollowCall(value);
    if (isFrame && !call && chainHeldCall && !sink(context, WalkedCandidate{0, true, slot, true})) return;
    if (!call) continue;
    chainHeldCall |= isFrame;
    if (!sink(context, WalkedCandidate{value, isFrame, slot, false})) return;
  }
}

uint32_t PreCollectStack(uint32_t framePointer, uint32_t stackTop, uint32_t stackBottom, TDAPreStackItem& items,
                         bool exception, uint32_t currentAddress) {
  return PreCollectStack(framePointer, stackTop, stackBottom, items, exception, currentAddress, {});
}

// The walk hands the candidates over from the inner end; the array is
// turned round in place once it is complete.
uint32_t PreCollectStack(uint32_t framePointer, uint32_t stackTop, uint32_t stackBottom, TDAPreStackItem& items,
                         bool /*exception*/, uint32_t currentAddress, const KnownStackWords& knownWords) {
  items.clear();
  try {
    if (stackTop == 0) stackTop = ThreadStackBase();
    if (stackBottom == 0) stackBottom = CurrentStackPosition();
    if (stackTop < stackBottom + 4) return 0;
    const KnownStackWords* known = knownWords.empty() ? nullptr : &knownWords;
    // The walk ends at the lowest slot that holds the current address:
    // copies of it further up (a local variable, a result record) are no
    // place to stop at. Not where frames are known: the stack above them has
    // been used again since (by the catch that took the throw), and a copy
    // of the address there would cut those frames off.
    const uint32_t stopSlot = known ? 0 : LowestSlotHolding(currentAddress, stackBottom, stackTop, nullptr);
    items.reserve(64);
    WalkStackCandidates(
        framePointer, stackBottom, stackTop, stopSlot, nullptr, known,
        [](void* context, const WalkedCandidate& c) {
          const uint8_t mark = c.Break ? kPreStackBreak : c.Frame ? 1 : 0;
          static_cast<TDAPreStackItem*>(context)->push_back(TPreStackItem{mark, c.Value});
          return true;
        },
        &items);
    std::reverse(items.begin(), items.end());
    return static_cast<uint32_t>(items.size());
  } catch (...) {
    items.clear();
    return 0;
  }
}

}  // namespace crashkit
