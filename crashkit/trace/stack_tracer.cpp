// The full stack analysis: candidates, links between them through the
// functions their calls lead to, chains between sure items, recursion
// removal, and the text and items of the result.
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>

#include "stack_trace.h"
#include "system/system_tools.h"
#include "text/string_routines.h"
#include "stack_walk.h"
#include "compress/compression.h"
#include "debuginfo/debug_map.h"

namespace crashkit {
namespace {

// Beyond this many candidates the rest of the stack is left out.
constexpr size_t kMaxItems = 4096;
// A chain whose evaluation saturates stops growing there.
constexpr uint64_t kScoreCap = uint64_t{1} << 62;

const void* Ptr(uint32_t a) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(a)); }
uint32_t Addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

struct StepFault {
  std::string step;
};
struct Aborted {};

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Module {
  uint32_t Base = 0;
  std::string File;  // without path
  uint32_t CodeBegin = 0, CodeEnd = 0, DataBegin = 0, DataEnd = 0;
  std::shared_ptr<const TMapFile> Map;  // null without valid debug information
};

struct Function {
  TFunctionInfo Info;
  bool Valid = false;
  bool Contains(uint32_t address) const {
    for (const TCodeArea& a : Info.CodeAreas)
      if (!a.CaseTable && !a.HandlerTable && a.Begin <= address && address <= a.End) return true;
    return false;
  }
};

struct Link {
  int Other = -1;
  uint32_t CallSite = 0;
  int Exponent = 0;
};

struct Item {
  uint32_t Value = 0;
  bool Sure = false, Top = false, Removed = false;
  int ModuleIndex = -1;
  uint32_t CallSite = 0;    // the call before Value; Value for the top item
  uint32_t CallTarget = 0;  // 0 when unknown
  std::vector<Link> Later;  // to deeper items whose call lies in this item's callee
  int Chosen = -1;          // index into Later
  // Output.
  TStackItem Out;
  uint32_t FunctionStart = 0;
  bool Shown = false;
};

uint64_t AddScore(uint64_t a, uint64_t b) { return std::min(kScoreCap, a + b); }

class Tracer {
 public:
  Tracer(const TTraceRequest& request, TTraceResult& result) : rq_(request), rs_(result) {}
  ~Tracer() {
    if (snapshot_) DropReadableSnapshot(snapshot_);
  }

  // False when the stack range cannot be read.
  bool Prepare(uint32_t stackTop, uint32_t stackBottom, uint32_t current, uint32_t frame) {
    frame_ = frame;
    top_ = stackTop;
    bottom_ = stackBottom;
    current_ = current;
    // The snapshot asks the memory manager only: unlike a probing read it
    // never touches (and so never disarms) the stack's guard page.
    snapshot_ = TakeReadableSnapshot();
    for (const TTryReadRange& r : snapshot_->Ranges)
      if (r.Readable && r.Start <= bottom_ && top_ <= r.End) return true;
    return false;
  }

  void Run() {
    Step("CollectPossibleStackItems", [&] { Collect(); });
    Progress(25);
    Step("RemoveRecursiveStackAreas", [&] { RemoveRecursion(); });
    Step("InDeepChecks", [&] { LinkItems(); });
    Progress(650);
    if (!rq_.SimpleTrace) Step("RealizeOptimalLinkChains", [&] { OptimiseChains(); });
    Progress(1000);
    Step("RemoveRecursiveAreas", [&] { RemoveRecursion(); });
    Step("FillFinalOutput", [&] { FillOutput(); });
    Step("ComposeResult", [&] { Compose(); });
  }

 private:
  template <class F>
  void Step(const char* name, F&& body) {
    CheckAbort();
    try {
      body();
    } catch (const Aborted&) {
      throw;
    } catch (...) {
      throw StepFault{name};
    }
  }

  void CheckAbort() const {
    if (rq_.Abort && rq_.Abort->load()) throw Aborted{};
  }

  void Progress(int32_t position) {
    if (!rq_.Progress) return;
    position = std::clamp(position, 0, 1000);
    if (position < lastProgress_) return;
    lastProgress_ = position;
    rq_.Progress->MoveTo(position);
  }

  bool Read32(uint32_t address, uint32_t& value) const { return SafeRead(Ptr(address), &value, 4, snapshot_); }

  // --- modules and functions ---------------------------------------------

  int ModuleOf(uint32_t address) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(Ptr(address), &info, sizeof info) == 0 || info.State != MEM_COMMIT || !info.AllocationBase)
      return -1;
    const uint32_t base = Addr(info.AllocationBase);
    for (size_t i = 0; i < modules_.size(); ++i)
      if (modules_[i].Base == base) return static_cast<int>(i);
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(info.AllocationBase), path, MAX_PATH);
    const IMAGE_NT_HEADERS32* nt = GetPeNtHeaders(info.AllocationBase);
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
    auto map = MapFileForAddress(Ptr(base));
    if (map && map->Valid) m.Map = std::move(map);
    modules_.push_back(std::move(m));
    return static_cast<int>(modules_.size() - 1);
  }

  // The start of the function holding address: the public from the debug
  // information, else the nearest export below it or the entry point.
  uint32_t FunctionStartOf(int module, uint32_t address, std::string* name) {
    if (module < 0) return 0;
    const Module& m = modules_[module];
    if (m.Map) {
      const TMfPublic pub = m.Map->PublicAtAddress(address);
      if (!pub.Valid) return 0;
      if (name) *name = pub.Name;
      return pub.Address;
    }
    const void* start = NearestExportBelow(Ptr(m.Base), Ptr(address));
    if (start) {
      if (name) *name = ExportNameOfAddress(Ptr(m.Base), start, true);
      return Addr(start);
    }
    return 0;
  }

  const Function* FunctionAt(uint32_t start) {
    if (!start) return nullptr;
    auto it = functions_.find(start);
    if (it == functions_.end()) {
      Function f;
      f.Valid = AnalyseFunction(Ptr(start), f.Info);
      it = functions_.emplace(start, std::move(f)).first;
    }
    return it->second.Valid ? &it->second : nullptr;
  }

  // The function a call leads to, through the jump stubs before it (import
  // cells, a module's thunks into another module).
  const Function* CalleeOf(const Item& item) {
    uint32_t target = item.CallTarget;
    for (int hop = 0; target && hop < 4; ++hop) {
      // Wine's import thunks open with an empty frame for hot patching:
      // mov edi, edi; push ebp; mov ebp, esp; pop ebp; jmp [cell].
      static const uint8_t kHotPatchFrame[6] = {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x5D};
      uint8_t head[6];
      uint32_t jump = target;
      if (SafeRead(Ptr(target), head, 6, snapshot_) && std::equal(head, head + 6, kHotPatchFrame)) jump += 6;
      TInstructionInfo stub;
      DecodeInstructionEx(Ptr(jump), nullptr, snapshot_, stub);
      if (!stub.Valid || !stub.IsJump || !stub.Target || stub.Target == target || stub.Opcode < 0xE9 ||
          stub.Opcode > 0xFF)
        break;
      target = stub.Target;
    }
    return FunctionAt(target);
  }

  // --- collecting -----------------------------------------------------------

  bool InModuleCode(const Module& m, uint32_t value) const {
    return (value > m.CodeBegin && value <= m.CodeEnd) || (value > m.DataBegin && value <= m.DataEnd);
  }

  // The call that ends exactly at value.
  bool FindCall(uint32_t value, uint32_t& site, uint32_t& target) const {
    for (uint32_t length = 7; length >= 2; --length) {
      TInstructionInfo ii;
      DecodeInstructionEx(Ptr(value - length), nullptr, snapshot_, ii);
      if (ii.Valid && ii.IsCall && ii.NextAddress == value) {
        site = value - length;
        target = ii.Target;
        return true;
      }
    }
    return false;
  }

  void AddCandidate(uint32_t value, bool sure, bool top) {
    if (items_.size() >= kMaxItems) return;
    if (!items_.empty() && items_.back().Value == value) return;
    const int module = ModuleOf(top ? value : value - 1);
    // The failing instruction is shown wherever it lies, as a bare
    // address outside any module.
    if (module < 0 ? !top : !InModuleCode(modules_[module], top ? value + 1 : value)) return;
    Item item;
    item.Value = value;
    item.Top = top;
    item.Sure = sure || top;
    item.ModuleIndex = module;
    if (top) {
      item.CallSite = value;
    } else {
      if (!MayFollowCall(value, snapshot_) && !sure) return;
      if (!FindCall(value, item.CallSite, item.CallTarget)) {
        if (!sure) return;
        item.CallSite = value;
      }
    }
    items_.push_back(std::move(item));
  }

  void Collect() {
    const bool withTop = current_ != 0 && !rq_.NoTopItem;
    bool topAdded = false;
    if (rq_.PreCollected) {
      const TDAPreStackItem& pre = *rq_.PreCollected;
      for (size_t i = 0; i < pre.size(); ++i) {
        CheckAbort();
        AddCandidate(pre[i].CandidateValue, pre[i].IsFrame != 0, false);
        Progress(static_cast<int32_t>(25 * i / pre.size()));
      }
    } else {
      const std::vector<uint32_t> chain = FrameChainSlots(frame_, bottom_, top_, snapshot_);
      size_t nextFrame = 0;
      const uint64_t span = top_ - bottom_;
      const uint32_t stopSlot = withTop ? LowestSlotHolding(current_, bottom_, top_, snapshot_) : 0;
      for (uint32_t slot = (top_ - 4) & ~3u; slot >= bottom_ && slot < top_; slot -= 4) {
        CheckAbort();
        Progress(static_cast<int32_t>((uint64_t{top_} - slot) * 25 / span));
        uint32_t value = 0;
        if (!Read32(slot, value)) continue;
        while (nextFrame < chain.size() && chain[chain.size() - 1 - nextFrame] > slot) ++nextFrame;
        const bool isFrame = nextFrame < chain.size() && chain[chain.size() - 1 - nextFrame] == slot;
        if (withTop && slot == stopSlot) {
          AddCandidate(value, true, true);
          topAdded = true;
          break;
        }
        const size_t before = items_.size();
        AddCandidate(value, isFrame, false);
        if (isFrame && items_.size() > before) slot -= 4;  // the saved frame pointer
      }
    }
    if (withTop && !topAdded) AddCandidate(current_, true, true);
  }

  // --- links and chains --------------------------------------------------------

  bool HasLine(int module, uint32_t address) const {
    if (module < 0 || !modules_[module].Map) return false;
    uint32_t next = 0;
    return modules_[module].Map->LineAtAddress(address, next) > 0;
  }

  // An earlier item is linked to each later item whose call lies in the
  // function the earlier item's call leads to.
  void LinkItems() {
    const size_t n = items_.size();
    for (size_t k = 0; k < n; ++k) {
      CheckAbort();
      Progress(static_cast<int32_t>(25 + 625 * k / std::max<size_t>(n, 1)));
      Item& earlier = items_[k];
      if (earlier.Removed) continue;
      const Function* callee = CalleeOf(earlier);
      if (!callee) continue;
      for (size_t l = k + 1; l < n; ++l) {
        const Item& later = items_[l];
        if (later.Removed || !callee->Contains(later.CallSite)) continue;
        int e = 14;
        if (earlier.ModuleIndex >= 0 && modules_[earlier.ModuleIndex].Map) {
          const bool mine = HasLine(earlier.ModuleIndex, earlier.Value - 1);
          const bool theirs = HasLine(later.ModuleIndex, later.Value - 1);
          e += mine && theirs ? 9 : mine ? 6 : 3;
        }
        earlier.Later.push_back(Link{static_cast<int>(l), later.CallSite, e});
        // Past a sure item nothing links over it.
        if (later.Sure) break;
      }
    }
  }

  // The best chain of links from a to b (a < b), by the sum of the links'
  // weights: it explains the most items with the best information. Computed
  // from b backwards; the sums saturate instead of overflowing.
  bool BestChain(int a, int b, std::vector<int>& path) {
    const int count = b - a + 1;
    std::vector<uint64_t> score(count, 0);
    std::vector<bool> reaches(count, false);
    std::vector<int> choice(count, -1);
    reaches[count - 1] = true;
    for (int k = b - 1; k >= a; --k) {
      CheckAbort();
      const Item& item = items_[k];
      for (size_t i = 0; i < item.Later.size(); ++i) {
        const int l = item.Later[i].Other;
        if (l > b || !reaches[l - a]) continue;
        const uint64_t s = AddScore(score[l - a], uint64_t{1} << item.Later[i].Exponent);
        if (!reaches[k - a] || s > score[k - a]) {
          reaches[k - a] = true;
          score[k - a] = s;
          choice[k - a] = static_cast<int>(i);
        }
      }
    }
    if (!reaches[0]) return false;
    for (int k = a; k != b;) {
      path.push_back(k);
      items_[k].Chosen = choice[k - a];
      k = items_[k].Later[choice[k - a]].Other;
    }
    path.push_back(b);
    return true;
  }

  void OptimiseChains() {
    const int n = static_cast<int>(items_.size());
    int closed = -1;
    for (int i = 0; i < n; ++i) {
      if (!items_[i].Sure || items_[i].Removed) continue;
      Progress(static_cast<int32_t>(650 + 350 * i / std::max(n, 1)));
      if (closed >= 0 && i - closed >= 2) {
        std::vector<int> path;
        for (int k = closed + 1; k < i; ++k) items_[k].Removed = true;
        if (BestChain(closed, i, path))
          for (int k : path) items_[k].Removed = false;
      } else if (closed < 0 && i >= 1) {
        // Before the first sure item: the items from which a chain reaches it.
        for (int start = 0; start < i; ++start) {
          std::vector<int> path;
          for (int k = start; k < i; ++k) items_[k].Removed = true;
          if (BestChain(start, i, path)) {
            for (int k : path) items_[k].Removed = false;
            break;
          }
        }
      }
      closed = i;
    }
  }

  // --- recursion -------------------------------------------------------------

  // A period of addresses that repeats right before itself is left out once
  // per pass, until no pass finds one.
  void RemoveRecursion() {
    for (bool removed = true; removed;) {
      removed = false;
      CheckAbort();
      std::vector<int> valid;
      for (int i = 0; i < static_cast<int>(items_.size()); ++i)
        if (!items_[i].Removed) valid.push_back(i);
      for (int v = static_cast<int>(valid.size()) - 1; v >= 1 && !removed; --v) {
        const uint32_t address = items_[valid[v]].Value;
        int earlier = v - 1;
        while (earlier >= 0 && items_[valid[earlier]].Value != address) --earlier;
        if (earlier < 0) continue;
        const int j = v - earlier - 1;  // valid items between the two
        if (earlier - j < 0) continue;
        bool same = true;
        for (int d = 1; d <= j && same; ++d) same = items_[valid[v - d]].Value == items_[valid[earlier - d]].Value;
        if (!same) continue;
        for (int d = 0; d <= j; ++d) items_[valid[v - d]].Removed = true;
        removed = true;
      }
    }
  }

  // --- output ----------------------------------------------------------------

  void FillOutput() {
    for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i) {
      CheckAbort();
      Item& item = items_[i];
      if (item.Removed) continue;
      TStackItem& out = item.Out;
      out.Address = item.CallSite ? item.CallSite : item.Value;
      out.ModuleFile = item.ModuleIndex >= 0 ? modules_[item.ModuleIndex].File : "???";
      std::string name;
      item.FunctionStart = FunctionStartOf(item.ModuleIndex, out.Address, &name);
      out.FunctionName = name;
      if (item.ModuleIndex >= 0 && modules_[item.ModuleIndex].Map) {
        const TMapFile& map = *modules_[item.ModuleIndex].Map;
        out.UnitName = map.SegmentAtAddress(true, out.Address).UnitName;
        uint32_t next = 0;
        out.LineNumber = std::max(0, map.LineAtAddress(out.Address, next));
        if (rq_.RelativeLines && out.LineNumber > 0 && item.FunctionStart) {
          const int32_t first = map.LineAtAddress(item.FunctionStart, next);
          if (first > 0) out.RelativeLine = out.LineNumber - first;
        }
        if (rq_.MinDebugInfoList && !map.MinDebugInfo.empty()) {
          const std::string entry = out.ModuleFile + "|" + map.MinDebugInfo;
          bool known = false;
          for (const std::string& e : *rq_.MinDebugInfoList) known |= TextEqualsIgnoreCase(e, entry);
          if (!known) rq_.MinDebugInfoList->push_back(entry);
        }
      }
      if (item.FunctionStart && item.FunctionStart <= out.Address) out.RelativeAddress = out.Address - item.FunctionStart;
    }
    for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i)
      if (!items_[i].Removed) {
        rs_.ExceptionAddress = items_[i].Out.Address;
        break;
      }
  }

  int32_t LastColumn(const TStackItem& out) const { return rq_.RelativeLines ? out.RelativeLine : out.LineNumber; }

  void Compose() {
    std::vector<const Item*> shown;
    uint32_t previous = 0;
    for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i) {
      const Item& item = items_[i];
      if (item.Removed) continue;
      if (!item.Top) {
        if (item.Out.FunctionName.empty() || item.Out.Address == previous) continue;
        if (rq_.HideItemsWithoutLine && LastColumn(item.Out) <= 0) continue;
      }
      shown.push_back(&item);
      previous = item.Out.Address;
    }
    size_t offsetWidth = 1, moduleWidth = 0, unitWidth = 0, lineWidth = 0, relWidth = 0;
    for (const Item* item : shown) {
      offsetWidth = std::max(offsetWidth, CodeAddressText(item->Out.RelativeAddress, false).size());
      moduleWidth = std::max(moduleWidth, item->Out.ModuleFile.size());
      unitWidth = std::max(unitWidth, item->Out.UnitName.size());
      if (item->Out.LineNumber > 0) lineWidth = std::max(lineWidth, std::to_string(item->Out.LineNumber).size());
      relWidth = std::max(relWidth, std::to_string(item->Out.RelativeLine).size());
    }
    std::string text;
    for (const Item* item : shown) {
      const TStackItem& out = item->Out;
      std::string line = CodeAddressText(out.Address, true) + " ";
      if (rq_.RelativeAddresses)
        line += "+" + PadText(CodeAddressText(out.RelativeAddress, false), static_cast<int>(offsetWidth), '0') + " ";
      line += PadText(out.ModuleFile, -static_cast<int>(moduleWidth), ' ') + " ";
      line += PadText(out.UnitName, -static_cast<int>(unitWidth), ' ') + " ";
      line += PadText(out.LineNumber > 0 ? std::to_string(out.LineNumber) : "", static_cast<int>(lineWidth), ' ') + " ";
      if (rq_.RelativeLines) line += "+" + PadText(std::to_string(out.RelativeLine), static_cast<int>(relWidth), ' ') + " ";
      line += out.FunctionName;
      if (!text.empty()) text += "\r\n";
      text += line;
      rs_.Trace.push_back(out);
      if (LastColumn(out) > 0) rs_.HasLineInfo = true;
      if (!rs_.HandlerFunctionAddress && item->FunctionStart) {
        rs_.HandlerFunctionAddress = item->FunctionStart;
        rs_.HandlerFunction = out.Address;
      }
      AddChecksum(*item, rs_.Trace.size() == 1);
    }
    rs_.Text = text;
  }

  void AddChecksum(const Item& item, bool first) {
    const TStackItem& out = item.Out;
    uint32_t v = out.Address;
    if (item.FunctionStart && item.ModuleIndex >= 0 && !out.FunctionName.empty()) {
      v = out.Address - item.FunctionStart;
      for (const std::string& part : {out.ModuleFile, out.UnitName, out.FunctionName}) {
        const std::string lower = LowerCopy(part);
        v = Crc32Add(v, lower.data(), lower.size());
      }
    }
    if (first) {
      rs_.Crc1 = rs_.Crc2 = v;
    } else {
      rs_.Crc2 = Crc32Add(rs_.Crc2, &v, 4);
    }
  }

  const TTraceRequest& rq_;
  TTraceResult& rs_;
  TDATryRead* snapshot_ = nullptr;
  uint32_t frame_ = 0, top_ = 0, bottom_ = 0, current_ = 0;
  int32_t lastProgress_ = 0;
  std::vector<Module> modules_;
  std::map<uint32_t, Function> functions_;
  std::vector<Item> items_;
};

}  // namespace

__attribute__((noinline)) void TraceThreadStack(const TTraceRequest& request, TTraceResult& result) {
  result = TTraceResult{};
  // On the calling thread's own stack the walk ends at our return slot.
  uint32_t bottom = request.StackBottom ? request.StackBottom : Addr(__builtin_frame_address(0)) + 4;
  const uint32_t top = request.StackTop ? request.StackTop : ThreadStackBase();
  uint32_t current = request.CurrentAddress;
  if (!request.Exception && current == 0) current = Addr(__builtin_return_address(0));
  // The calling thread's own stack: its frame chain starts here.
  uint32_t frame = request.FramePointer;
  if (frame == 0 && request.StackBottom == 0) frame = Addr(__builtin_frame_address(0));
  if (top <= bottom) return;
  std::unique_ptr<Tracer> tracer;
  try {
    tracer = std::make_unique<Tracer>(request, result);
    if (!tracer->Prepare(top, bottom, current, frame)) return;
    tracer->Run();
  } catch (const Aborted&) {
  } catch (const StepFault& fault) {
    result.Trace.clear();
    result.Text = InternalErrorLine(fault.step, request.RelativeAddresses, request.RelativeLines);
    if (request.Exception && request.CurrentAddress)
      result.Text += "\r\n>> original exception location: \r\n" +
                     FormatStackLine(request.CurrentAddress, request.RelativeAddresses, request.RelativeLines);
  } catch (...) {
    result.Trace.clear();
    result.Text = InternalErrorLine("CollectPossibleStackItems", request.RelativeAddresses, request.RelativeLines);
  }
}

std::string FormatStackLine(uint32_t address, bool relativeAddress, bool relativeLine) {
  std::string line = CodeAddressText(address, true);
  std::string module, unit, name;
  int32_t lineNumber = 0;
  uint32_t start = 0;
  if (!DebugInfoOfAddress(Ptr(address), module, unit, lineNumber, start, name))
    return line + (relativeAddress ? " +0" : "") + " ???";
  if (relativeAddress) line += " +" + CodeAddressText(start <= address ? address - start : 0, false);
  line += " " + FileNamePart(module) + " " + unit + " ";
  if (lineNumber > 0) line += std::to_string(lineNumber) + " ";
  if (relativeLine) {
    int32_t first = 0;
    uint32_t rangeStart = 0, rangeEnd = 0;
    LineNumberOfAddress(Ptr(start), first, rangeStart, rangeEnd);
    line += "+" + std::to_string(lineNumber - first) + " ";
  }
  return line + name;
}

std::string InternalErrorLine(const std::string& step, bool relativeAddress, bool relativeLine,
                              uint32_t faultAddress) {
  std::string text = ">> internal error in " + step;
  if (faultAddress) text += ":\r\n" + FormatStackLine(faultAddress, relativeAddress, relativeLine);
  return text;
}

}  // namespace crashkit
