// The modules and functions a stack analysis meets: each module's code and
// data ranges and debug map, each function analysed once, with its approved
// and invalid marks.
#include <windows.h>

#include <algorithm>

#include "system/system_tools.h"
#include "stack_analysis.h"

namespace crashkit::stack_analysis {
namespace {

const void* Ptr(uint32_t a) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(a)); }
uint32_t Addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool Function::Holds(uint32_t address) const {
  if (address < Low || address > High) return false;
  auto it = std::upper_bound(Ranges.begin(), Ranges.end(), address,
                             [](uint32_t a, const std::pair<uint32_t, uint32_t>& r) { return a < r.first; });
  // Areas may overlap: look back over the ranges that begin at or below.
  while (it != Ranges.begin()) {
    --it;
    if (address <= it->second) return true;
    if (it->second + 4096 < address) break;
  }
  return false;
}

// The region last asked for answers again without asking the system: a deep
// recursion puts the same few return addresses on the stack, perhaps
// outside any module, where every answer would cost a name lookup.
int Tracer::ModuleOf(uint32_t address) {
  if (address - region_.Begin < region_.Size) return region_.Module;
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(Ptr(address), &info, sizeof info) == 0) return -1;
  const int module = info.State == MEM_COMMIT && info.AllocationBase ? ModuleAt(Addr(info.AllocationBase)) : -1;
  region_ = Region{Addr(info.BaseAddress), static_cast<uint32_t>(info.RegionSize), module};
  return module;
}

// The module whose image starts at base, met before or added now; -1 when
// the allocation is no module's image.
int Tracer::ModuleAt(uint32_t base) {
  for (size_t i = 0; i < modules_.size(); ++i)
    if (modules_[i].Base == base) return static_cast<int>(i);
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(base)), path, MAX_PATH);
  const IMAGE_NT_HEADERS32* nt = GetPeNtHeaders(Ptr(base));
  if (length == 0 || !nt) return -1;
  IMAGE_NT_HEADERS32 headers;
  if (!SafeRead(nt, &headers, sizeof headers, snapshot_)) return -1;
  Module m;
  m.Base = base;
  m.File = FileNamePart(std::string(path, length));
  // The code range: the first section, over the second when that is code
  // too; else the optional header's code base and size.
  const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
      reinterpret_cast<const uint8_t*>(&nt->OptionalHeader) + headers.FileHeader.SizeOfOptionalHeader);
  IMAGE_SECTION_HEADER first{}, second{};
  const bool haveFirst = headers.FileHeader.NumberOfSections > 0 && SafeRead(sections, &first, sizeof first, snapshot_);
  const bool haveSecond =
      headers.FileHeader.NumberOfSections > 1 && SafeRead(sections + 1, &second, sizeof second, snapshot_);
  if (haveFirst && (first.Characteristics & IMAGE_SCN_CNT_CODE)) {
    m.CodeBegin = base + first.VirtualAddress;
    m.CodeEnd = m.CodeBegin + first.Misc.VirtualSize;
    if (haveSecond && (second.Characteristics & IMAGE_SCN_CNT_CODE))
      m.CodeEnd = base + second.VirtualAddress + second.Misc.VirtualSize;
  } else {
    m.CodeBegin = base + headers.OptionalHeader.BaseOfCode;
    m.CodeEnd = m.CodeBegin + headers.OptionalHeader.SizeOfCode;
  }
  m.DataBegin = base + headers.OptionalHeader.BaseOfData;
  m.DataEnd = m.DataBegin + headers.OptionalHeader.SizeOfInitializedData + headers.OptionalHeader.SizeOfUninitializedData;
  if (headers.OptionalHeader.AddressOfEntryPoint) m.EntryPoint = base + headers.OptionalHeader.AddressOfEntryPoint;
  auto map = MapFileForAddress(Ptr(base));
  if (map && map->Valid) m.Map = std::move(map);
  modules_.push_back(std::move(m));
  return static_cast<int>(modules_.size() - 1);
}

bool Tracer::InModuleRanges(const Module& m, uint32_t value) const {
  return (value > m.CodeBegin && value <= m.CodeEnd) || (value > m.DataBegin && value <= m.DataEnd);
}

bool Tracer::HasLine(int module, uint32_t address) const {
  if (module < 0 || !modules_[module].Map) return false;
  uint32_t next = 0;
  return modules_[module].Map->LineAtAddress(address, next) > 0;
}

// A jump stub's destination: import cells, a module's thunks into another
// module (Wine's open with an empty hot-patch frame).
uint32_t Tracer::ThroughStubs(uint32_t target) {
  static const uint8_t kHotPatchFrame[6] = {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x5D};
  for (int hop = 0; target && hop < 4; ++hop) {
    uint8_t head[6];
    uint32_t jump = target;
    if (code_.Read(target, head, 6) && std::equal(head, head + 6, kHotPatchFrame)) jump += 6;
    TInstructionInfo stub;
    Decode(jump, stub);
    if (!stub.Valid || !stub.IsJump || !stub.Target || stub.Target == target || stub.Opcode < 0xE9 ||
        stub.Opcode > 0xFF)
      break;
    target = stub.Target;
  }
  return target;
}

// Analyses the function at start once; -1 when there is no code there.
int Tracer::CacheFunction(uint32_t start, int module, const std::string& name) {
  if (!start) return -1;
  if (auto known = functionByStart_.find(start); known != functionByStart_.end()) return known->second;
  if (module < 0) module = ModuleOf(start);
  Function f;
  f.Start = start;
  f.ModuleIndex = module;
  f.Name = name;
  const Module* m = module >= 0 ? &modules_[module] : nullptr;
  if (f.Name.empty() && m) {
    if (m->Map) {
      const TMfPublic pub = m->Map->PublicAtAddress(start);
      if (pub.Valid && pub.Address == start) f.Name = pub.Name;
    } else {
      f.Name = ExportNameOfAddress(Ptr(m->Base), Ptr(start), true);
    }
  }
  // Another module's own run time: its handlers for try blocks, when its
  // debug information names them; the program's own uses the defaults.
  if (m && m->Map && m->Base != Addr(GetModuleHandleA(nullptr))) {
    auto named = [&](const char* routine) { return m->Map->PublicAddressByName(true, "System", false, routine); };
    f.Analysed = AnalyseFunctionEx(Ptr(start), 0, named("@HandleAnyException"), f.Info, named("@HandleOnException"),
                                   named("@HandleFinally"), named("@HandleAutoException"), named("@Halt0"));
  } else {
    f.Analysed = AnalyseFunction(Ptr(start), f.Info);
  }
  if (f.Analysed) {
    for (const TCodeArea& a : f.Info.CodeAreas)
      if (!a.CaseTable && !a.HandlerTable && a.End >= a.Begin) f.Ranges.emplace_back(a.Begin, a.End);
    std::sort(f.Ranges.begin(), f.Ranges.end());
    if (!f.Ranges.empty()) {
      f.Low = f.Ranges.front().first;
      for (const auto& r : f.Ranges) f.High = std::max(f.High, r.second);
    }
    for (const TFunctionCall& c : f.Info.FarCalls) {
      if (!c.Target) continue;
      const uint32_t target = ThroughStubs(c.Target);
      f.Callees.push_back(target);
      if (!c.IsCall) f.TailTargets.push_back(target);
    }
  }
  const int index = static_cast<int>(functions_.size());
  functions_.push_back(std::move(f));
  functionByStart_.emplace(start, index);
  // Approval reaches the callees of approved functions as they are met.
  if (approvedStarts_.count(start)) Approve(index);
  return index;
}

// The function that holds address: by the module's debug information, else
// (for a module other than the program's own) the nearest export below it or
// the module's entry point; the analysed code must hold the address.
int Tracer::FunctionHolding(int module, uint32_t address) {
  if (module < 0) return -1;
  const Module& m = modules_[module];
  uint32_t start = 0;
  std::string name;
  if (m.Map) {
    const TMfPublic pub = m.Map->PublicAtAddress(address);
    if (!pub.Valid) return -1;
    start = pub.Address;
    name = pub.Name;
  } else if (m.Base != Addr(GetModuleHandleA(nullptr))) {
    const void* exported = NearestExportBelow(Ptr(m.Base), Ptr(address));
    start = exported ? Addr(exported) : 0;
    if (m.EntryPoint && m.EntryPoint <= address && m.EntryPoint > start) start = m.EntryPoint;
    if (start == Addr(exported)) name = ExportNameOfAddress(Ptr(m.Base), exported, true);
  }
  const int f = CacheFunction(start, module, name);
  return f >= 0 && functions_[f].Holds(address) ? f : -1;
}

// The function a call leads to, through the jump stubs before it.
int Tracer::CalleeFunction(uint32_t target) {
  if (!target) return -1;
  const int f = CacheFunction(ThroughStubs(target), -1, "");
  return f >= 0 && functions_[f].Analysed ? f : -1;
}

// Where the function's code, or a function it ends in by a jump, holds
// address.
bool Tracer::FunctionReaches(int function, uint32_t address) {
  if (!Usable(function)) return false;
  if (functions_[function].Holds(address)) return true;
  const std::vector<uint32_t> tails = functions_[function].TailTargets;
  for (uint32_t tail : tails) {
    const int t = CacheFunction(tail, -1, "");
    if (t != function && Usable(t) && functions_[t].Holds(address)) return true;
  }
  return false;
}

// An approved function's callees are approved as well, those already met at
// once and the others when they are met.
void Tracer::Approve(int function) {
  std::vector<int> pending{function};
  while (!pending.empty()) {
    const int f = pending.back();
    pending.pop_back();
    if (f < 0 || functions_[f].Approved) continue;
    functions_[f].Approved = true;
    for (uint32_t callee : functions_[f].Callees) {
      auto it = functionByStart_.find(callee);
      if (it != functionByStart_.end())
        pending.push_back(it->second);
      else
        approvedStarts_.insert(callee);
    }
  }
}

}  // namespace crashkit::stack_analysis
