// The function analyser: follows a function's control flow from its entry
// point into code areas, recognising case jump tables (beside the jump or
// anywhere in the image) and try blocks of the run time's kind.
#include <windows.h>

#include <algorithm>

#include "x86_disassembly.h"
#include "system/system_tools.h"
#include "text/string_routines.h"
#include "x86_own_reader.h"

namespace crashkit {
namespace {

constexpr uint32_t kMaxTableEntries = 256;
constexpr uint32_t kTooLargeError = 0x770002;

constexpr auto Addr = CodeAddress;
constexpr auto Ptr = CodePointer;


// The code range of the module holding address: its first code section (and
// the next one when that is code too) up to the end of the data range of a
// PE32 image, or the memory region itself.
void FindCodeRange(uint32_t address, const MEMORY_BASIC_INFORMATION& region, uint32_t& begin, uint32_t& end) {
  begin = Addr(region.BaseAddress);
  end = begin + static_cast<uint32_t>(region.RegionSize);
  const auto base = Addr(region.AllocationBase);
  const IMAGE_NT_HEADERS32* nt = GetPeNtHeaders(region.AllocationBase);
  if (!nt) return;
  IMAGE_FILE_HEADER file;
  if (!SafeRead(&nt->FileHeader, &file, sizeof file)) return;
  const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
      reinterpret_cast<const uint8_t*>(&nt->OptionalHeader) + file.SizeOfOptionalHeader);
  bool found = false;
  for (unsigned i = 0; i < file.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER s;
    if (!SafeRead(sections + i, &s, sizeof s)) break;
    const bool code = s.Characteristics & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE);
    const uint32_t sBegin = base + s.VirtualAddress;
    const uint32_t sEnd = sBegin + std::max(s.Misc.VirtualSize, s.SizeOfRawData);
    if (!found) {
      if (!code) continue;
      begin = sBegin;
      end = sEnd;
      found = true;
    } else {
      if (code) end = std::max(end, sEnd);
      break;
    }
  }
  // A PE32 image's code range reaches over its data range: code placed
  // there is part of the program's code, not another module's.
  IMAGE_OPTIONAL_HEADER32 optional;
  if (found && SafeRead(&nt->OptionalHeader, &optional, sizeof optional) &&
      optional.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC && optional.BaseOfData) {
    const uint32_t dataEnd = base + optional.BaseOfData + optional.SizeOfInitializedData + optional.SizeOfUninitializedData;
    if (dataEnd > end && base + optional.BaseOfData >= begin) end = dataEnd;
  }
  if (!found || address < begin || address >= end) {
    // Code outside the code sections (or none): the region itself.
    begin = Addr(region.BaseAddress);
    end = begin + static_cast<uint32_t>(region.RegionSize);
  }
}

void MergeRegisters(TRegisterTable& into, const TRegisterTable& other) {
  for (size_t r = 0; r < into.size(); ++r)
    if (into[r] != other[r]) into[r] = 0;
}

bool EndsPath(const TInstructionInfo& ii, const TOperandDetails& d) {
  switch (ii.Opcode) {
    case 0xC2: case 0xC3: case 0xCA: case 0xCB: case 0xCF:  // returns
    case 0xE9: case 0xEA: case 0xEB:                        // jumps
    case 0x0F0B:                                            // ud2 always traps
      return true;
    case 0xFF:
      return d.Reg == 4 || d.Reg == 5;
    default:
      return false;
  }
}

class Analyser {
 public:
  Analyser(TFunctionInfo& info, const TAnalyseAddresses& rtl, const TDebugInfoProvider* names = nullptr)
      : info_(info), rtl_(rtl), names_(names) {}

  bool Run(uint32_t entry) {
    info_ = TFunctionInfo{};
    info_.EntryPoint = entry;
    MEMORY_BASIC_INFORMATION region;
    if (!entry || VirtualQuery(Ptr(entry), &region, sizeof region) == 0 || region.State != MEM_COMMIT)
      return Fail(entry, ERROR_INVALID_PARAMETER, ErrorCodeToText(ERROR_INVALID_PARAMETER));
    FindCodeRange(entry, region, codeBegin_, codeEnd_);
    provider_ = names_ ? *names_ : CurrentDebugInfoProvider();
    info_.CodeAreas.push_back(TCodeArea{entry, 0, false, false, 0, {}});
    for (;;) {
      bool opened = false;
      for (size_t i = 0; i < info_.CodeAreas.size() && !failed_; ++i) {
        if (info_.CodeAreas[i].End != 0) continue;
        ParseArea(i);
        opened = true;
        break;
      }
      if (failed_) return false;
      if (opened) continue;
      if (!RetryUnresolved()) break;
    }
    Finish();
    return true;
  }

 private:
  bool Fail(uint32_t address, uint32_t code, const std::string& text) {
    info_.Valid = false;
    info_.ErrorAddress = address;
    info_.ErrorCode = code;
    info_.ErrorText = text;
    failed_ = true;
    return false;
  }

  bool InCode(uint32_t a) const { return a >= codeBegin_ && a < codeEnd_; }
  bool ReadDword(uint32_t address, uint32_t& value) const { return code_.Read(address, &value, 4); }

  // Another area begins at address, or a parsed one holds it.
  bool KnownElsewhere(uint32_t address, size_t self) const {
    for (size_t i = 0; i < info_.CodeAreas.size(); ++i) {
      if (i == self) continue;
      const TCodeArea& a = info_.CodeAreas[i];
      if (a.Begin == address || (a.End != 0 && a.Begin <= address && address <= a.End)) return true;
    }
    return false;
  }

  // The start of another function that the debug information knows; the
  // compiler's "<name>.cold" parts, reached only from their own function,
  // are no other function.
  bool OtherFunctionStart(uint32_t address) const {
    if (!provider_.NameOfAddress || address == info_.EntryPoint) return false;
    const std::string name = provider_.NameOfAddress(address);
    return !name.empty() && name.find(".cold") == std::string::npos;
  }
  // Straight-line code ends where the next named piece of code begins.
  bool NamedStart(uint32_t address) const {
    return provider_.NameOfAddress && address != info_.EntryPoint && !provider_.NameOfAddress(address).empty();
  }

  void OpenArea(uint32_t target, uint32_t from, const TRegisterTable& regs) {
    auto& areas = info_.CodeAreas;
    for (size_t i = 0; i < areas.size(); ++i) {
      TCodeArea& a = areas[i];
      if (a.CaseTable || a.HandlerTable) {
        if (target >= a.Begin && (a.End == 0 || target <= a.End)) return;
        continue;
      }
      if (a.Begin == target) {
        MergeRegisters(a.Registers, regs);
        if (!a.From) a.From = from;
        return;
      }
      if (a.End != 0 && a.Begin < target && target <= a.End) {
        TCodeArea tail{target, a.End, false, false, from, a.Registers};
        MergeRegisters(tail.Registers, regs);
        a.End = target - 1;
        areas.push_back(tail);
        return;
      }
    }
    areas.push_back(TCodeArea{target, 0, false, false, from, regs});
  }

  void AddTableArea(uint32_t begin, uint32_t size, bool caseTable, uint32_t from) {
    TCodeArea table{begin, begin + size - 1, caseTable, !caseTable, from, {}};
    info_.CodeAreas.push_back(table);
  }

  void AddFarCall(const TInstructionInfo& ii) {
    for (const TFunctionCall& c : info_.FarCalls)
      if (c.ReturnAddress == ii.NextAddress) return;
    TFunctionCall call{ii.IsCall, ii.InstrAddress, ii.NextAddress, ii.Target, ii.RelativeTarget,
                       ii.TargetLocation, ii.TargetCell};
    // A cell that leads to a jump stub: the stub's target when that is a
    // named export.
    uint8_t first = 0;
    if (ii.TargetCell && code_.Read(ii.Target, &first, 1) &&
        (first == 0xE9 || first == 0xEB || first == 0xFF)) {
      TInstructionInfo stub;
      code_.Decode(ii.Target, nullptr, stub, nullptr);
      HMODULE module;
      std::string file;
      if (stub.Valid && stub.IsJump && stub.Target && ModuleFromAddress(Ptr(stub.Target), module, file) &&
          !ExportNameOfAddress(module, Ptr(stub.Target)).empty())
        call.Target = stub.Target;
    }
    info_.FarCalls.push_back(call);
  }

  void AddUnresolved(const TInstructionInfo& ii) {
    for (const TUnresolvedTarget& u : info_.UnresolvedTargets)
      if (u.Source == ii.InstrAddress) return;
    info_.UnresolvedTargets.push_back(TUnresolvedTarget{false, ii.InstrAddress, 0});
  }

  bool IsHalt(uint32_t target) const {
    return target && ((rtl_.Halt && target == rtl_.Halt) || IsHaltRoutine(target));
  }

  // Reads a table of code addresses: up to limit entries, ending at the first
  // one that cannot be read or that lies outside the code.
  std::vector<uint32_t> ReadCodeTable(uint32_t at, uint32_t limit) const {
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < std::min(limit, kMaxTableEntries); ++i) {
      uint32_t entry;
      if (!ReadDword(at + 4 * i, entry) || !InCode(entry)) break;
      entries.push_back(entry);
    }
    return entries;
  }

  // A jump through a table of the compared register: a case table.
  bool CaseTable(const TInstructionInfo& ii, const TOperandDetails& d, const TRegisterTable& regs) {
    if (ii.Opcode != 0xFF || d.Reg != 4 || d.Mod != 0 || !d.HasSib || d.Base != -1 || d.Index < 0 || d.Scale != 4)
      return false;
    const uint32_t limit = (pendingCount_ >= 0 && pendingRegister_ == d.Index) ? pendingCount_ : kMaxTableEntries;
    const std::vector<uint32_t> entries = ReadCodeTable(d.Displacement, limit);
    if (entries.empty()) return false;
    AddTableArea(d.Displacement, static_cast<uint32_t>(entries.size() * 4), true, ii.InstrAddress);
    for (uint32_t target : entries) OpenArea(target, ii.InstrAddress, regs);
    return true;
  }

  // Compares and conditional jumps that bound a case table's index; the
  // bound follows the index into the register it is widened or copied to.
  void TrackCaseBound(const TInstructionInfo& ii, const TOperandDetails& d) {
    const int previousRegister = compareRegister_;
    const int64_t previousValue = compareValue_;
    compareRegister_ = -1;
    if (pendingCount_ >= 0 && ++pendingAge_ > 3) pendingCount_ = -1;
    const uint16_t op = ii.Opcode;
    const bool regForm = d.HasModRm && d.Mod == 3;
    if ((op == 0x83 || op == 0x81) && regForm && d.Reg == 7 && d.OperandSize == 4) {
      compareRegister_ = d.Rm;
      compareValue_ = static_cast<int32_t>(d.Immediate);
    } else if (op == 0x80 && regForm && d.Reg == 7 && d.Rm < 4) {  // cmp al..bl, imm8
      compareRegister_ = d.Rm;
      compareValue_ = d.Immediate & 0xFF;
    } else if ((op == 0x3D && d.OperandSize == 4) || op == 0x3C) {
      compareRegister_ = 0;
      compareValue_ = op == 0x3C ? (d.Immediate & 0xFF) : static_cast<int32_t>(d.Immediate);
    } else if (previousRegister >= 0 && previousValue >= 0) {
      int64_t count = -1;
      if (op == 0x77 || op == 0x7F || op == 0x0F87 || op == 0x0F8F) count = previousValue + 1;
      if (op == 0x73 || op == 0x7D || op == 0x0F83 || op == 0x0F8D) count = previousValue;
      if (count >= 0) {
        pendingRegister_ = previousRegister;
        pendingCount_ = static_cast<int32_t>(std::min<int64_t>(count, kMaxTableEntries));
        pendingAge_ = 0;
      }
    } else if (pendingCount_ >= 0 && regForm && d.Rm == pendingRegister_ &&
               (op == 0x0FB6 || op == 0x0FB7 || op == 0x8B)) {
      pendingRegister_ = d.Reg;  // movzx or mov of the index
    }
  }

  // Jumps to the run time's try-block handlers.
  bool HandlerJump(const TInstructionInfo& ii, const TRegisterTable& regs) {
    const uint32_t t = ii.Target;
    if (!t) return false;
    if (t == rtl_.HandleAnyException) {
      OpenArea(ii.NextAddress, ii.InstrAddress, regs);
      TInstructionInfo next;
      code_.Decode(ii.NextAddress, nullptr, next, nullptr);
      uint8_t push = 0;
      uint32_t constant = 0;
      if (next.Valid && next.IsJump && next.Target && code_.Read(next.Target - 5, &push, 1) && push == 0x68 &&
          ReadDword(next.Target - 4, constant) && InCode(constant))
        OpenArea(constant, ii.InstrAddress, regs);
      return true;
    }
    if (t == rtl_.HandleFinally || t == rtl_.HandleFinally2) {
      OpenArea(ii.NextAddress, ii.InstrAddress, regs);
      return true;
    }
    if (t == rtl_.HandleOnException) {
      uint32_t count = 0;
      if (!ReadDword(ii.NextAddress, count)) return true;
      uint32_t pairs = 0;
      std::vector<uint32_t> handlers;
      for (; pairs < std::min(count, kMaxTableEntries); ++pairs) {
        uint32_t handler;
        if (!ReadDword(ii.NextAddress + 4 + pairs * 8 + 4, handler) || !InCode(handler)) break;
        handlers.push_back(handler);
      }
      AddTableArea(ii.NextAddress, 4 + pairs * 8, false, ii.InstrAddress);
      for (uint32_t handler : handlers) OpenArea(handler, ii.InstrAddress, regs);
      return true;
    }
    return false;
  }

  // Follows the branch of one decoded instruction; true when it was handled.
  void Branch(const TInstructionInfo& ii, const TOperandDetails& d, const TRegisterTable& regs) {
    if (ii.IsCall) {
      if (ii.Target == 0) AddUnresolved(ii);
      else if (ii.TargetSize == 4) AddFarCall(ii);
      return;
    }
    if (!ii.IsJump) return;
    if (ii.Target == 0) {
      if (!CaseTable(ii, d, regs)) AddUnresolved(ii);
      return;
    }
    if (HandlerJump(ii, regs)) {
      AddFarCall(ii);
      return;
    }
    if (InCode(ii.Target) && !OtherFunctionStart(ii.Target))
      OpenArea(ii.Target, ii.InstrAddress, regs);
    else if (ii.TargetSize == 4)
      AddFarCall(ii);  // a jump into another module or another function
  }

  void ParseArea(size_t index) {
    TRegisterTable regs = info_.CodeAreas[index].Registers;
    const uint32_t begin = info_.CodeAreas[index].Begin;
    uint32_t at = begin;
    compareRegister_ = -1;
    pendingCount_ = -1;
    uint32_t pushedConstant = 0;
    for (;;) {
      if (at != begin && (KnownElsewhere(at, index) || NamedStart(at))) break;
      if (++instructions_ > kMaxAnalysedInstructions) {
        info_.CodeAreas[index].End = std::max(at, begin + 1) - 1;
        Fail(at, kTooLargeError, "Function too large!");
        return;
      }
      TInstructionInfo ii;
      TOperandDetails d;
      code_.Decode(at, &regs, ii, &d);
      if (!ii.Valid) {
        info_.CodeAreas[index].End = std::max(at, ii.NextAddress - 1);
        Fail(at, kInvalidCodeError, "Invalid code!");
        return;
      }
      TrackCaseBound(ii, d);
      // push offset handler; push dword ptr fs:[...]: a try block's handler.
      const uint32_t length = ii.NextAddress - ii.InstrAddress;
      if (pushedConstant && ii.Opcode == 0xFF && d.Reg == 6 && d.Segment == kSegFs && (length == 3 || length == 7) &&
          InCode(pushedConstant))
        OpenArea(pushedConstant, at, regs);
      pushedConstant = (ii.Opcode == 0x68 && d.OperandSize == 4) ? d.Immediate : 0;
      Branch(ii, d, regs);
      at = ii.NextAddress;
      if (EndsPath(ii, d) || (ii.IsCall && IsHalt(ii.Target))) break;
    }
    // OpenArea may have moved the areas. A branch back into this area (a
    // loop) opened an area at its target while this one was still open:
    // this one ends before it, and that one takes the rest.
    uint32_t end = at - 1;
    for (size_t i = 0; i < info_.CodeAreas.size(); ++i) {
      const TCodeArea& other = info_.CodeAreas[i];
      if (i != index && !other.CaseTable && !other.HandlerTable && other.Begin > begin && other.Begin <= end)
        end = other.Begin - 1;
    }
    info_.CodeAreas[index].End = end;
  }

  // Decodes unresolved branches again with the register state of the area
  // that holds them; true when that opened something new.
  bool RetryUnresolved() {
    bool opened = false;
    for (size_t u = 0; u < info_.UnresolvedTargets.size(); ++u) {
      if (info_.UnresolvedTargets[u].Handled) continue;
      const uint32_t source = info_.UnresolvedTargets[u].Source;
      const TCodeArea* area = nullptr;
      for (const TCodeArea& a : info_.CodeAreas)
        if (!a.CaseTable && !a.HandlerTable && a.Begin <= source && source <= a.End) area = &a;
      if (!area) continue;
      TRegisterTable regs = area->Registers;
      TInstructionInfo ii;
      TOperandDetails d;
      for (uint32_t at = area->Begin; at <= source;) {
        code_.Decode(at, &regs, ii, &d);
        if (!ii.Valid) break;
        at = ii.NextAddress;
      }
      if (!ii.Valid || ii.InstrAddress != source || ii.Target == 0) continue;
      info_.UnresolvedTargets[u].Handled = true;
      info_.UnresolvedTargets[u].Target = ii.Target;
      const size_t before = info_.CodeAreas.size();
      Branch(ii, d, regs);
      opened |= info_.CodeAreas.size() != before;
    }
    return opened;
  }

  void Finish() {
    auto& areas = info_.CodeAreas;
    std::sort(areas.begin(), areas.end(), [](const TCodeArea& a, const TCodeArea& b) { return a.Begin < b.Begin; });
    uint32_t low = 0xFFFFFFFF, high = 0;
    for (const TCodeArea& a : areas) {
      if (!InCode(a.Begin)) continue;
      low = std::min(low, a.Begin);
      high = std::max(high, a.End);
    }
    info_.Valid = true;
    info_.CodeBegin = low;
    info_.CodeLength = high >= low ? high - low + 1 : 0;
    // Hookable: the first bytes lie in areas without gaps, and no short
    // branch among them would have to be widened where it cannot be.
    uint32_t covered = info_.EntryPoint;
    for (bool grew = true; grew;) {
      grew = false;
      for (const TCodeArea& a : areas)
        if (!a.CaseTable && !a.HandlerTable && a.Begin <= covered && a.End >= covered) {
          covered = a.End + 1;
          grew = true;
        }
    }
    bool hookable = covered - info_.EntryPoint > 5;
    for (uint32_t at = info_.EntryPoint; hookable && at < info_.EntryPoint + 6;) {
      TInstructionInfo ii;
      code_.Decode(at, nullptr, ii, nullptr);
      if (!ii.Valid) break;
      if ((ii.IsCall || ii.IsJump) && ii.TargetSize != 0 && ii.TargetSize < 4 && !ii.Widenable) hookable = false;
      at = ii.NextAddress;
    }
    info_.IsInterceptable = hookable;
  }

  TFunctionInfo& info_;
  TAnalyseAddresses rtl_;
  mutable OwnCodeReader code_;
  TDebugInfoProvider provider_;
  const TDebugInfoProvider* names_;
  uint32_t codeBegin_ = 0, codeEnd_ = 0;
  uint32_t instructions_ = 0;
  bool failed_ = false;
  int compareRegister_ = -1;
  int64_t compareValue_ = 0;
  int pendingRegister_ = -1;
  int32_t pendingCount_ = -1;
  int pendingAge_ = 0;
};

}  // namespace

namespace {

// The run-time's routines the analysis knows; each 0 takes the default.
TAnalyseAddresses RunTimeAddresses(uint32_t handlerAddress = 0, uint32_t onExceptionAddress = 0,
                                   uint32_t finallyAddress = 0, uint32_t finallyAddress2 = 0,
                                   uint32_t haltAddress = 0) {
  TAnalyseAddresses rtl;
  rtl.HandleAnyException = handlerAddress ? handlerAddress : RtlHandleAnyExceptionAddress();
  rtl.HandleOnException = onExceptionAddress ? onExceptionAddress : RtlHandleOnExceptionAddress();
  rtl.HandleFinally = finallyAddress ? finallyAddress : RtlHandleFinallyAddress();
  rtl.HandleFinally2 = finallyAddress2 ? finallyAddress2 : RtlHandleFinallyAddress2();
  rtl.Halt = haltAddress ? haltAddress : RtlHaltAddress();
  return rtl;
}

}  // namespace

bool AnalyseFunctionEx(const void* address, uint32_t /*options*/, uint32_t handlerAddress, TFunctionInfo& info,
                       uint32_t onExceptionAddress, uint32_t finallyAddress, uint32_t finallyAddress2,
                       uint32_t haltAddress) {
  return Analyser(info, RunTimeAddresses(handlerAddress, onExceptionAddress, finallyAddress, finallyAddress2,
                                         haltAddress))
      .Run(Addr(address));
}

bool AnalyseFunction(const void* address, TFunctionInfo& info) {
  return AnalyseFunctionEx(address, 0, 0, info);
}

bool AnalyseFunctionWith(const void* address, const TDebugInfoProvider& names, TFunctionInfo& info) {
  return Analyser(info, RunTimeAddresses(), &names).Run(Addr(address));
}

}  // namespace crashkit
