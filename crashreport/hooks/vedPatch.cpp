// Code patches with their undo list, and import-table hooks.
#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "x86/x86_disassembly.h"
#include "system/system_tools.h"
#include "text/string_routines.h"
#include "base/vedBase.h"
#include "vedHooks.h"

namespace crashreport {
namespace {

// The previous bytes are those found at target before the write, and current are the bytes
// written; both vectors have the same length. RevertCodePatches uses them to undo the write only
// while current is still in place.
struct TCodePatch {
  uint8_t* target;
  std::vector<uint8_t> previous;
  std::vector<uint8_t> current;
};

// g_patches holds patches in the order they were written and is guarded by g_patchLock. g_errors
// collects failure lines, each ending in "\r\n", and is guarded by g_errorLock.
std::mutex g_patchLock;
std::vector<TCodePatch> g_patches;
std::mutex g_errorLock;
std::string g_errors;

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Copies the bytes into code or import memory: writable for the copy, the
// old protection restored, the instruction cache flushed.
bool WriteProtected(void* target, const void* bytes, size_t length) {
  DWORD old = 0;
  // If making the memory writable fails, nothing is written. A failure to restore the old
  // protection afterwards is not checked.
  if (!VirtualProtect(target, length, PAGE_EXECUTE_READWRITE, &old)) {
    NoteHookFailure("VirtualProtect at " + crashkit::CardinalToHexPadded(Addr(target), 0, '0') + " failed: " +
                    std::to_string(GetLastError()));
    return false;
  }
  // Longer writes, such as the 5-byte jump from WriteJumpPatch, are copied byte by byte with
  // memcpy.
  if (length == 4 && Addr(target) % 4 == 0) {
    // Import slots: one aligned store.
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    InterlockedExchange(static_cast<volatile LONG*>(target), static_cast<LONG>(value));
  } else {
    std::memcpy(target, bytes, length);
  }
  DWORD ignored = 0;
  VirtualProtect(target, length, old, &ignored);
  FlushInstructionCache(GetCurrentProcess(), target, length);
  return true;
}

bool Holds(const void* address, const void* bytes, size_t length) {
  std::vector<uint8_t> now(length);
  // Memory that cannot be read counts as not holding the bytes.
  return crashkit::GuardedRead(address, now.data(), length) && std::memcmp(now.data(), bytes, length) == 0;
}

template <class T>
bool Read(const void* address, T& out) {
  return crashkit::GuardedRead(address, &out, sizeof out);
}

}  // namespace

void NoteHookFailure(const std::string& text) {
  OutputDebugStringA(("vedUdivez hooks: " + text).c_str());
  std::lock_guard<std::mutex> lock(g_errorLock);
  g_errors += text + "\r\n";
}

std::string LastHookError() {
  std::lock_guard<std::mutex> lock(g_errorLock);
  return g_errors;
}

void ClearHookErrors() {
  std::lock_guard<std::mutex> lock(g_errorLock);
  g_errors.clear();
}

// Returns false, and records nothing, in four cases: a null target or zero length, unreadable
// code, bytes already equal to the new ones (so a revert cannot undo what this call did not do),
// or a failed protection change. The lock covers both the read and the write, so patches on one
// target are recorded in the order they were applied.
bool WriteCodePatch(void* target, const void* bytes, size_t length) {
  if (!target || !length) return false;
  TCodePatch patch{static_cast<uint8_t*>(target), std::vector<uint8_t>(length),
                   std::vector<uint8_t>(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length)};
  std::lock_guard<std::mutex> lock(g_patchLock);
  if (!crashkit::GuardedRead(target, patch.previous.data(), length)) {
    NoteHookFailure("code at " + crashkit::CardinalToHexPadded(Addr(target), 0, '0') + " cannot be read");
    return false;
  }
  if (patch.previous == patch.current) return false;
  if (!WriteProtected(target, bytes, length)) return false;
  g_patches.push_back(std::move(patch));
  return true;
}

bool WriteJumpPatch(void* routine, const void* replacement) {
  uint8_t* at = static_cast<uint8_t*>(routine);
  uint8_t head[2] = {};
  if (!Read(at, head)) return false;
  // FF 25 is "jmp [absolute slot]". Following it patches the routine the stub leads to, rather
  // than the 6-byte stub itself.
  if (head[0] == 0xFF && head[1] == 0x25) {
    // jmp [slot]: patch the routine the slot leads to.
    const void* slot = nullptr;
    void* destination = nullptr;
    if (!Read(at + 2, slot) || !Read(slot, destination) || !destination) return false;
    at = static_cast<uint8_t*>(destination);
  }
  uint8_t jump[5] = {0xE9};
  // The E9 displacement counts from the end of the 5-byte jump. With the routine at 0x00401000 and
  // the replacement at 0x00402000, the displacement is 0x00402000 - 0x00401005 = 0xFFB.
  const int32_t displacement = static_cast<int32_t>(Addr(replacement) - (Addr(at) + 5));
  std::memcpy(jump + 1, &displacement, 4);
  return WriteCodePatch(at, jump, sizeof jump);
}

bool PatchCallTarget(void* displacement, int32_t newDisplacement) {
  return WriteCodePatch(displacement, &newDisplacement, 4);
}

void RevertCodePatches() {
  std::lock_guard<std::mutex> lock(g_patchLock);
  // Undoing in reverse order matters where patches overlap: a later patch's previous bytes contain
  // the earlier patch's current bytes, so each restore returns the memory to what came before it.
  for (auto patch = g_patches.rbegin(); patch != g_patches.rend(); ++patch) {
    // Someone else's later change stays.
    if (Holds(patch->target, patch->current.data(), patch->current.size()))
      WriteProtected(patch->target, patch->previous.data(), patch->previous.size());
  }
  g_patches.clear();
}

bool RedirectInnerCall(const void* routine, const void* oldCallee, const void* newCallee) {
  crashkit::TFunctionInfo info;
  if (!routine || !crashkit::AnalyseFunction(routine, info)) return false;
  for (const crashkit::TFunctionCall& call : info.FarCalls) {
    // Only the first relative call to oldCallee is redirected. The new displacement counts from
    // that call's return address, which is the end of the call instruction.
    if (!call.IsCall || !call.Relative || call.Target != Addr(oldCallee) || !call.TargetLocation) continue;
    const int32_t displacement = static_cast<int32_t>(Addr(newCallee) - call.ReturnAddress);
    return PatchCallTarget(reinterpret_cast<void*>(call.TargetLocation), displacement);
  }
  return false;
}

namespace {

std::vector<HMODULE> AllModules() {
  std::vector<TLoadedModule> loaded;
  LoadedModules(loaded);
  std::vector<HMODULE> modules;
  for (const TLoadedModule& module : loaded) modules.push_back(module.handle);
  return modules;
}

// The slot of a program's own import stub (jmp [slot]), or nullptr.
void** StubSlot(void* stub) {
  uint8_t head[2] = {};
  void** slot = nullptr;
  if (!stub || !Read(stub, head) || head[0] != 0xFF || head[1] != 0x25) return nullptr;
  return Read(static_cast<uint8_t*>(stub) + 2, slot) ? slot : nullptr;
}

}  // namespace

bool HookImport(const char* library, const char* routine, void* ownStub, const void* replacement, void** previous) {
  // A non-null *previous means this import is already hooked. It is set before the slots are
  // retargeted and cleared by UnhookImport.
  if (*previous) return false;
  HMODULE module = GetModuleHandleA(library);
  void* found = module ? reinterpret_cast<void*>(GetProcAddress(module, routine)) : nullptr;
  if (!found) {
    NoteHookFailure(std::string("GetProcAddress of ") + routine + " in " + library + " failed: " +
                    std::to_string(GetLastError()));
    return false;
  }
  *previous = found;
  // The reporter lives in the executable: every loaded module is hooked.
  RetargetAllImportSlots(AllModules(), found, replacement);
  void** slot = StubSlot(ownStub);
  void* value = nullptr;
  // True only when the caller's own stub slot still held the original routine and was rewritten.
  // With a null ownStub (as InstallRunTimeHooks passes), this is false even though every module's
  // slots were retargeted, so callers check *previous instead.
  return slot && Read(slot, value) && value == found && WriteProtected(slot, &replacement, 4);
}

void UnhookImport(void* ownStub, void** previous, const void* replacement) {
  if (!*previous) return;
  RetargetAllImportSlots(AllModules(), replacement, *previous);
  if (void** slot = StubSlot(ownStub)) {
    const void* value = nullptr;
    // The slot is put back only if it still holds the replacement. The 4 bytes written are the
    // stored original routine that *previous holds.
    if (Read(slot, value) && value == replacement) WriteProtected(slot, previous, 4);
  }
  *previous = nullptr;
}

}  // namespace crashreport
