// Moving an exception address that the system reports 4 bytes early onto
// the instruction start it belongs to.
#include <windows.h>

#include "x86/x86_disassembly.h"
#include "base/vedBase.h"
#include "debuginfo/debug_map.h"

namespace crashreport {
namespace {

// Returns true when the address is a far call's return address or a code area's start, or when
// decoding forward from a code area's start lands on it exactly. Any of the three is enough.
bool IsInstructionStart(const crashkit::TFunctionInfo& info, uint32_t address) {
  for (const crashkit::TFunctionCall& call : info.FarCalls)
    if (call.ReturnAddress == address) return true;
  for (const crashkit::TCodeArea& area : info.CodeAreas)
    if (area.Begin == address) return true;
  for (const crashkit::TCodeArea& area : info.CodeAreas) {
    // Areas with an End of zero are skipped. The address must lie between Begin and End, both ends
    // included.
    if (area.End == 0 || address < area.Begin || address > area.End) continue;
    for (uint32_t at = area.Begin; at <= area.End && at <= address;) {
      if (at == address) return true;
      crashkit::TInstructionInfo instruction;
      crashkit::DecodeInstruction(reinterpret_cast<const void*>(at), instruction);
      // An invalid instruction, or one that does not move forward, ends the walk of this area so
      // that a garbled area cannot loop.
      if (!instruction.Valid || instruction.NextAddress <= at) break;
      at = instruction.NextAddress;
    }
  }
  return false;
}

}  // namespace

void AdjustExceptAddress(const void* object, const std::type_info* type, const void*& address) {
  if (!address) return;
  if (!type) type = ObjectType(object);
  // EAbort exceptions that have an object keep the address they were reported with.
  if (object && InheritsFromName(type, "EAbort")) return;
  const uint32_t at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
  const std::shared_ptr<const crashkit::TMapFile> map = crashkit::MapFileForAddress(address);
  // Without a valid map, or later a code symbol or a function analysis, the address stays as it
  // is.
  if (!map || !map->Valid) return;
  const crashkit::TMfPublic function = map->PublicAtAddress(at);
  if (!function.Valid || !function.Code) return;
  crashkit::TFunctionInfo info;
  crashkit::AnalyseFunction(reinterpret_cast<const void*>(function.Address), info);
  if (!info.Valid) return;
  // The address moves only if it is not a start but the one 4 bytes on is. Example: 0x1000 fails
  // and 0x1004 is a far call's return address, so the address becomes 0x1004.
  if (!IsInstructionStart(info, at) && IsInstructionStart(info, at + 4))
    address = static_cast<const char*>(address) + 4;
}

}  // namespace crashreport
