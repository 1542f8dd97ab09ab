// The working state of one full stack analysis: the candidates with their
// links, the modules and functions met, and the steps that turn them into
// the shown trace. Lives for one call of TraceThreadStack.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "stack_trace.h"
#include "debuginfo/debug_map.h"

namespace crashkit::stack_analysis {

// Beyond this many candidates the middle of the stack is left out: the
// crash site is at the inner end, the way the thread got there at the outer.
constexpr size_t kMaxItems = 4096;
// Of those, this many are the outermost.
constexpr size_t kOuterItems = 256;
// How far a link may reach over items that are not sure.
constexpr int kLinkWindow = 1024;

// Chain evaluations: the high bits say how a chain ends, the low bits sum
// the weights of its links.
constexpr uint64_t kReachedWithFunction = uint64_t{0x70000000} << 32;
constexpr uint64_t kReachedWithoutFunction = uint64_t{0x50000000} << 32;
constexpr uint64_t kAllLinksWithFunction = uint64_t{0x20000000} << 32;
constexpr uint64_t kReachedBit = uint64_t{0x40000000} << 32;
constexpr uint64_t kNothingReached = uint64_t{0x10000000} << 32;
constexpr uint64_t kWeightMask = kNothingReached - 1;

struct StepFault {
  std::string step;
  uint32_t faultAddress = 0;
};
struct Aborted {};

struct Module {
  uint32_t Base = 0;
  std::string File;  // without path
  uint32_t CodeBegin = 0, CodeEnd = 0, DataBegin = 0, DataEnd = 0;
  uint32_t EntryPoint = 0;
  std::shared_ptr<const TMapFile> Map;  // null without valid debug information
};

struct Function {
  uint32_t Start = 0;
  int ModuleIndex = -1;
  std::string Name;
  bool Analysed = false;  // the analyser accepted it
  bool Approved = false;
  bool Invalid = false;
  TFunctionInfo Info;
  // The code areas (tables left out) as sorted ranges, and their bounds.
  std::vector<std::pair<uint32_t, uint32_t>> Ranges;
  uint32_t Low = 0, High = 0;
  // Direct call and jump targets, through jump stubs.
  std::vector<uint32_t> Callees;
  // Functions this one ends in by a jump (tail calls).
  std::vector<uint32_t> TailTargets;
  bool Holds(uint32_t address) const;
};

// A link from an earlier item E to a later item L: the call before E's
// value (its site and target) leads into Function, which holds L's call.
struct Link {
  int Other = -1;
  uint32_t CallSite = 0;  // E's call instruction
  bool HasTarget = false;
  uint32_t Target = 0;
  int Function = -1;  // in the function cache; -1 for a call through a register or memory
  uint64_t Score = 0;
};

struct StackLinks {
  std::vector<Link> Links;
  int Chosen = -1;
};

struct Item {
  uint32_t Value = 0;
  bool Sure = false, Top = false, Removed = false;
  // A barrier ends every chain of links on either side: a gap standing for
  // LeftOut candidates left out under the cap, or an overwritten frame.
  bool Barrier = false;
  uint32_t LeftOut = 0;
  int ModuleIndex = -1;
  // The call before Value as decoded when the item was collected (Value
  // itself for the top item and when none was found).
  uint32_t CallSite = 0;
  bool HasTarget = false;
  uint32_t CallTarget = 0;
  int Function = -1;  // the function that holds the call site
  int Callee = -2;    // the function the call leads to; -2 until looked up
  StackLinks Later;    // to deeper, more recent items
  StackLinks Earlier;  // to older items
  // Output.
  TStackItem Out;
  uint32_t FunctionStart = 0;
};

// A raw candidate: its value, whether it sits in a frame-pointer chain's
// return slot, and its slot (0 when pre-collected).
struct RawCandidate {
  uint32_t Value = 0;
  bool Frame = false;
  uint32_t Slot = 0;
  bool Break = false;
};

// Code read once per page for one analysis: the candidates test and decode
// the same few pages over and over.
class CodePages {
 public:
  explicit CodePages(const TDATryRead*& snapshot) : snapshot_(snapshot) {}
  bool Read(uint32_t address, void* out, uint32_t size);
  const TCodeReader& Reader() const { return reader_; }

 private:
  static constexpr uint32_t kPageSize = 4096;
  struct Page {
    bool Readable = false;
    uint8_t Bytes[kPageSize];
  };
  const TDATryRead*& snapshot_;
  std::unordered_map<uint32_t, std::unique_ptr<Page>> pages_;
  TCodeReader reader_{[](void* context, uint32_t address, void* out, uint32_t size) {
                        return static_cast<CodePages*>(context)->Read(address, out, size);
                      },
                      this};
};

class FaultRecorder;

class Tracer {
 public:
  // faults (may be null) tells where a fault inside a step happened.
  Tracer(const TTraceRequest& request, TTraceResult& result, FaultRecorder* faults)
      : rq_(request), rs_(result), faults_(faults) {}
  ~Tracer();
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  // False when the stack range cannot be read.
  bool Prepare(uint32_t stackTop, uint32_t stackBottom, uint32_t current, uint32_t frame);
  void Run();

 private:
  template <class F>
  void Step(const char* name, F&& body);
  void CheckAbort() const;
  void Progress(int32_t position);

  // Modules and functions (stack_functions.cpp).
  int ModuleOf(uint32_t address);
  int ModuleAt(uint32_t allocationBase);
  bool InModuleRanges(const Module& m, uint32_t value) const;
  int CacheFunction(uint32_t start, int module, const std::string& name);
  int FunctionHolding(int module, uint32_t address);
  int CalleeFunction(uint32_t target);
  uint32_t ThroughStubs(uint32_t target);
  void Approve(int function);
  // Code through the page cache.
  void Decode(uint32_t address, TInstructionInfo& info) { DecodeInstructionFrom(address, code_.Reader(), nullptr, info); }
  bool FollowsCall(uint32_t value);
  bool Usable(int function) const { return function >= 0 && !functions_[function].Invalid; }
  bool IsApproved(int function) const { return Usable(function) && functions_[function].Approved; }
  bool FunctionReaches(int function, uint32_t address);
  bool HasLine(int module, uint32_t address) const;

  // Collecting (stack_collect.cpp).
  void Collect();
  std::vector<RawCandidate> RawCandidates();
  bool Acceptable(uint32_t value, bool top);
  void AddCandidate(uint32_t value, bool sure, bool top);
  void AddBarrier(uint32_t leftOut);
  bool DecodeCallBefore(uint32_t value, uint32_t& site, uint32_t& target, bool& hasTarget);
  void LinkToEarlierItems(int later);
  int CalleeOf(int item);

  // Links and chains (stack_links.cpp).
  bool HasLinkTo(int earlier, int later) const;
  void AddLink(int earlier, int later, uint32_t site, bool hasTarget, uint32_t target, int function);
  void DeleteLinks(int item, bool toLater, uint32_t callSite);
  void RemoveItem(int item, bool force = false);
  void RemoveRecursion(bool invalidateLinks);
  void InDeepChecks();
  void CheckItem(int k);
  bool CallEndingAt(int function, uint32_t returnAddress, uint32_t& site, bool& hasTarget, uint32_t& target);
  void TakeReading(int k, uint32_t site, bool hasTarget, uint32_t target, int function);
  void FillUp(int k, uint32_t site, bool hasTarget, uint32_t target, int function);
  void SearchCallBackwards(int k);
  uint64_t Evaluate(int a, int b, bool forward);
  uint64_t LinkScore(int item, const Link& link, uint64_t base);
  void OptimalChain(int a, int b);
  void RealizeOptimalLinkChains();
  void RecogniseRaiseCall();

  // Output (stack_output.cpp).
  void FillFinalOutput();
  void ComposeResult();
  void AddChecksum(const Item& item, bool first);

  const TTraceRequest& rq_;
  TTraceResult& rs_;
  FaultRecorder* faults_;
  const TDATryRead* snapshot_ = nullptr;
  CodePages code_{snapshot_};
  uint32_t frame_ = 0, top_ = 0, bottom_ = 0, current_ = 0;
  int32_t lastProgress_ = -1;
  std::vector<Module> modules_;
  struct Region {
    uint32_t Begin = 0, Size = 0;
    int Module = -1;
  } region_;  // the memory region last asked for, and its module
  std::vector<Function> functions_;
  std::map<uint32_t, int> functionByStart_;
  std::set<uint32_t> approvedStarts_;  // callees of approved functions not met yet
  std::vector<Item> items_;
};

}  // namespace crashkit::stack_analysis
