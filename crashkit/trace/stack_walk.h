// Stack helpers shared by the pre-collection and the full trace. None of
// them allocates: the pre-collection runs at exception time, perhaps while
// the faulting thread holds the heap's lock.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "x86/x86_disassembly.h"

namespace crashkit {

// The calling thread's stack base (the top of its stack).
uint32_t ThreadStackBase();
// The calling thread's stack position.
inline uint32_t __attribute__((always_inline)) CurrentStackPosition() {
  uint32_t position;
  __asm__ volatile("movl %%esp, %0" : "=r"(position));
  return position;
}

// Stack words known to have held other values than memory holds now:
// (slot, value) pairs, read in place of the memory.
using KnownStackWords = std::vector<std::pair<uint32_t, uint32_t>>;

// The lowest slot from bottom up that holds value, 0 if none. Copies of
// the current address further up (a local variable, a result record) are
// no place to stop a walk at.
uint32_t LowestSlotHolding(uint32_t value, uint32_t bottom, uint32_t top, const TDATryRead* snapshot,
                           const KnownStackWords* known = nullptr);

// The call test on the 8 bytes before a value: E8 rel32, 9A far call, or
// FF /2 or /3 ending there.
bool BytesFollowCall(const uint8_t (&before)[8]);

// One stack value that passed the call test, or a break: a return slot of
// the frame-pointer chain, above one that held a return address, that holds
// none (an overwritten frame). Nothing read beyond a break tells who called
// the frames inside it.
struct WalkedCandidate {
  uint32_t Value = 0;
  bool Frame = false;  // it sits in a return slot of the frame-pointer chain
  uint32_t Slot = 0;
  bool Break = false;
};
// Receives the candidates; false ends the walk.
using CandidateSink = bool (*)(void* context, const WalkedCandidate& candidate);

// Hands every stack value above stopSlot (bottom when 0) and below top that
// may follow a call to sink, the lowest (innermost) slot first. A value in
// the frame-pointer chain from frame is a frame item, and the saved frame
// pointer below it is no candidate. A value outside every module's image
// is handed on only as a frame item: the analysis takes no other. The stack is read in blocks and the call
// test remembers its recent answers, so a deep recursion costs little.
void WalkStackCandidates(uint32_t frame, uint32_t bottom, uint32_t top, uint32_t stopSlot,
                         const TDATryRead* snapshot, const KnownStackWords* known, CandidateSink sink,
                         void* context);

}  // namespace crashkit
