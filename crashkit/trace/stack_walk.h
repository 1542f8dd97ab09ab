// Stack helpers shared by the pre-collection and the full trace.
#pragma once
#include <cstdint>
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
// The return slots of the frame-pointer chain from frame (innermost first)
// that lie between bottom and top.
std::vector<uint32_t> FrameChainSlots(uint32_t frame, uint32_t bottom, uint32_t top, const TDATryRead* snapshot);
// The lowest slot from bottom up that holds value, 0 if none. Copies of the
// current address further up (a local variable, a result record) are no
// place to stop a walk at.
uint32_t LowestSlotHolding(uint32_t value, uint32_t bottom, uint32_t top, const TDATryRead* snapshot);

// The call test on the 8 bytes before a value: E8 rel32, 9A far call, or
// FF /2 or /3 ending there.
bool BytesFollowCall(const uint8_t (&before)[8]);

// One stack value that passed the call test.
struct WalkedCandidate {
  uint32_t Value = 0;
  bool Frame = false;  // it sits in the frame-pointer chain's next return slot
  uint32_t Slot = 0;
};
// Receives the candidates in stack order; false ends the walk.
using CandidateSink = bool (*)(void* context, const WalkedCandidate& candidate);

// Walks the stack from top down to bottom (both exclusive of anything
// outside) and hands every value that may follow a call to sink. The walk
// ends before stopSlot (0 for none). The stack is read in blocks and the
// call test remembers its recent answers, so a deep recursion costs little.
// After a frame item the saved frame pointer below it is skipped.
void WalkStackCandidates(uint32_t frame, uint32_t bottom, uint32_t top, uint32_t stopSlot,
                         const TDATryRead* snapshot, CandidateSink sink, void* context);

}  // namespace crashkit
