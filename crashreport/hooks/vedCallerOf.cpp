/*
 * Finds where a call into a given routine came from on the current 32-bit x86 thread, and fills a
 * CONTEXT with the caller's registers. FindCallOfRoutine scans the stack words upward, from the
 * current stack pointer to the stack top at fs:4. It stops at the first return address whose
 * preceding instruction calls the routine, then takes the frame pointer from the frame chain.
 * FindCallerOfFunction instead finds the function that contains the routine through its unwind
 * tables. It then walks the unwinder's frames to the frame just above that function. Memory is
 * read only through ReadAt.
 */
#include "vedCallerOf.h"

#include <unwind.h>

#include <cstdint>

#include "system/system_tools.h"

extern "C" {
// Laid out as the bases record that _Unwind_Find_FDE fills; function receives the start of the
// function whose unwind entry covers pc.
struct VedFdeBases {
  void* text;
  void* data;
  void* function;
};
const void* _Unwind_Find_FDE(void* pc, VedFdeBases* bases);
}

namespace crashreport {
namespace {

template <class T>
bool ReadAt(uintptr_t address, T& value) {
  // Addresses below 0x10000 are refused without a read; the rest go through GuardedRead, and an
  // unreadable address gives false.
  return address >= 0x10000 && crashkit::GuardedRead(reinterpret_cast<const void*>(address), &value, sizeof value);
}

// The routine an import thunk (jmp [cell]) jumps to, else the address.
uintptr_t ThroughThunk(uintptr_t address) {
  uint8_t code[2] = {};
  uintptr_t cell = 0, target = 0;
  // FF 25 is jmp [abs32]: the cell's address follows the two opcode bytes, and the target is the
  // value stored in that cell.
  if (ReadAt(address, code) && code[0] == 0xFF && code[1] == 0x25 && ReadAt(address + 2, cell) && ReadAt(cell, target))
    return target;
  return address;
}

// The call instruction that returns to the address, when it calls routine.
uintptr_t CallOf(uintptr_t returnAddress, uintptr_t routine) {
  uint8_t code[6] = {};
  if (!ReadAt(returnAddress - 6, code)) return 0;
  // An E8 call is 5 bytes ending at the return address, so its opcode is code[1]; for example, a
  // return address of 0x401005 with offset 0x100 gives target 0x401105.
  if (code[1] == 0xE8) {
    int32_t offset = 0;
    ReadAt(returnAddress - 4, offset);
    const uintptr_t target = returnAddress + offset;
    if (target == routine || ThroughThunk(target) == routine) return returnAddress - 5;
  }
  // FF 15 (call [abs32]) is 6 bytes, so it starts at code[0].
  if (code[0] == 0xFF && code[1] == 0x15) {
    uintptr_t cell = 0, target = 0;
    if (ReadAt(returnAddress - 4, cell) && ReadAt(cell, target) && ThroughThunk(target) == routine)
      return returnAddress - 6;
  }
  return 0;
}

uint32_t StackTop() {
  uint32_t top = 0;
  // fs:4 in the 32-bit thread block holds the stack base, the highest address of the stack.
  asm volatile("movl %%fs:4, %0" : "=r"(top));
  return top;
}

// The frame pointer of the function whose return address lies at slot:
// the first frame of this thread's frame chain above the slot.
uint32_t FramePointerAbove(uint32_t slot) {
  auto frame = reinterpret_cast<uint32_t>(__builtin_frame_address(0));
  const uint32_t top = StackTop();
  // At most 256 links are followed; a link that does not move up the stack ends the walk.
  for (int i = 0; i < 256 && frame && frame < top; ++i) {
    if (frame > slot) return frame;
    uint32_t next = 0;
    if (!ReadAt(frame, next) || next <= frame) break;
    frame = next;
  }
  return 0;
}

void FillCaller(CONTEXT& caller, uint32_t call, uint32_t stackPointer, uint32_t framePointer) {
  caller = CONTEXT{};
  caller.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
  // Only control and integer registers are flagged; ebx, esi and edi are read where FillCaller
  // runs.
  asm volatile("movl %%ebx, %0; movl %%esi, %1; movl %%edi, %2" : "=m"(caller.Ebx), "=m"(caller.Esi), "=m"(caller.Edi));
  caller.Eip = call;
  caller.Esp = stackPointer;
  caller.Ebp = framePointer;
}

uintptr_t FunctionOf(uintptr_t address) {
  VedFdeBases bases{};
  return _Unwind_Find_FDE(reinterpret_cast<void*>(address), &bases) ? reinterpret_cast<uintptr_t>(bases.function) : 0;
}

struct UnwindSearch {
  uintptr_t function = 0;
  bool inFunction = false;
  bool found = false;
  uintptr_t returnAddress = 0, stackPointer = 0, framePointer = 0;
};

_Unwind_Reason_Code AtFrame(_Unwind_Context* context, void* parameter) {
  auto& search = *static_cast<UnwindSearch*>(parameter);
  const uintptr_t ip = _Unwind_GetIP(context);
  if (search.inFunction) {
    // The frame above the function's own: its caller.
    search.returnAddress = ip;
    search.stackPointer = _Unwind_GetCFA(context);
    search.framePointer = _Unwind_GetGR(context, 5);
    search.found = true;
    return _URC_END_OF_STACK;
  }
  // ip - 1 keeps a return address that lies just past the function's last call inside that
  // function.
  search.inFunction = ip && FunctionOf(ip - 1) == search.function;
  return _URC_NO_REASON;
}

// The call instruction before a return address (any kind), else the
// return address itself.
uintptr_t AnyCallBefore(uintptr_t returnAddress) {
  uint8_t code[6] = {};
  if (!ReadAt(returnAddress - 6, code)) return returnAddress;
  if (code[1] == 0xE8) return returnAddress - 5;
  if (code[0] == 0xFF && code[1] == 0x15) return returnAddress - 6;
  // FF D0..D7 is a 2-byte call through a register.
  if (code[4] == 0xFF && (code[5] & 0xF8) == 0xD0) return returnAddress - 2;
  return returnAddress;
}

}  // namespace

bool FindCallOfRoutine(const void* routine, CONTEXT& caller) {
  const uintptr_t target = ThroughThunk(reinterpret_cast<uintptr_t>(routine));
  uint32_t slot = 0;
  asm volatile("movl %%esp, %0" : "=r"(slot));
  const uint32_t top = StackTop();
  for (; slot + 4 <= top; slot += 4) {
    uint32_t value = 0;
    // An unreadable word ends the search with false.
    if (!ReadAt(slot, value)) return false;
    if (const uintptr_t call = CallOf(value, target)) {
      // slot + 4 is the stack pointer once the return has popped that word.
      FillCaller(caller, call, slot + 4, FramePointerAbove(slot));
      return true;
    }
  }
  return false;
}

bool FindCallerOfFunction(const void* routine, CONTEXT& caller) {
  UnwindSearch search;
  search.function = FunctionOf(ThroughThunk(reinterpret_cast<uintptr_t>(routine)));
  if (!search.function) return false;
  _Unwind_Backtrace(AtFrame, &search);
  // Fails when no frame of the function was met, or when it had no caller frame.
  if (!search.found || !search.returnAddress) return false;
  FillCaller(caller, AnyCallBefore(search.returnAddress), search.stackPointer, search.framePointer);
  return true;
}

}  // namespace crashreport
