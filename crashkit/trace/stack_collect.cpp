// Collecting the candidates of a stack analysis: the raw values (walked or
// pre-collected), the innermost ones kept under the cap, each checked
// against its module and call, and linked to the earlier items whose call
// leads into the function that holds its own call.
#include <windows.h>

#include <algorithm>
#include <unordered_set>

#include "stack_analysis.h"
#include "stack_walk.h"

namespace crashkit::stack_analysis {
void Tracer::Collect() {
  const bool withTop = current_ != 0 && !rq_.NoTopItem;
  std::vector<RawCandidate> raw;
  if (rq_.PreCollected) {
    raw.reserve(rq_.PreCollected->size());
    for (const TPreStackItem& pre : *rq_.PreCollected) raw.push_back(RawCandidate{pre.CandidateValue, pre.IsFrame != 0, 0, pre.IsFrame == kPreStackBreak});
  } else {
    const uint32_t stopSlot = withTop ? LowestSlotHolding(current_, bottom_, top_, snapshot_) : 0;
    WalkStackCandidates(
        frame_, bottom_, top_, stopSlot, snapshot_, nullptr,
        [](void* context, const WalkedCandidate& c) {
          static_cast<std::vector<RawCandidate>*>(context)->push_back(RawCandidate{c.Value, c.Frame, c.Slot, c.Break});
          return true;
        },
        &raw);
    std::reverse(raw.begin(), raw.end());  // from the top of the stack down
  }
  CheckAbort();
  // The frame-pointer chain only: its return slots and nothing else.
  if (rq_.SimpleTrace)
    raw.erase(std::remove_if(raw.begin(), raw.end(), [](const RawCandidate& c) { return !c.Frame; }), raw.end());
  // Under the cap the innermost candidates stay, where the failure is, and
  // the outermost ones, which show how the thread got there (a runaway
  // recursion fills the rest); a gap item says how many were left out. The
  // outer part is kept small: below the frames that started a recursion its
  // frames hold what earlier calls left, each value costing an analysis.
  const size_t room = kMaxItems - (withTop ? 1 : 0) - 1;
  const size_t outerRoom = kOuterItems, innerRoom = room - outerRoom;
  auto kept = [&](const RawCandidate& c) { return c.Frame || Acceptable(c.Value, false); };
  size_t innerFirst = raw.size();  // the first candidate of the inner part
  for (size_t count = 0; innerFirst > 0 && count < innerRoom;) count += kept(raw[--innerFirst]);
  // The outer part ends with the first value the inner part holds too: in
  // a recursion, the recursing call; below it lie only its own frames and
  // what earlier calls left in them.
  std::unordered_set<uint32_t> innerValues;
  for (size_t i = innerFirst; i < raw.size(); ++i) innerValues.insert(raw[i].Value);
  size_t outerEnd = 0;  // after the last candidate of the outer part
  for (size_t count = 0; outerEnd < innerFirst && count < outerRoom;) {
    const RawCandidate& c = raw[outerEnd++];
    count += kept(c);
    if (!c.Break && innerValues.count(c.Value) && kept(c)) break;
  }
  if (outerEnd == innerFirst) outerEnd = innerFirst = 0;  // everything fits
  const uint64_t span = top_ > bottom_ ? top_ - bottom_ : 1;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (i == outerEnd && innerFirst > outerEnd) {
      AddBarrier(static_cast<uint32_t>(innerFirst - outerEnd));
      i = innerFirst;
    }
    CheckAbort();
    if (raw[i].Slot)
      Progress(static_cast<int32_t>((uint64_t{top_} - raw[i].Slot) * 25 / span));
    else
      Progress(static_cast<int32_t>(25 * i / raw.size()));
    if (raw[i].Break)
      AddBarrier(0);
    else
      AddCandidate(raw[i].Value, raw[i].Frame, false);
  }
  if (withTop) AddCandidate(current_, true, true);
}

void Tracer::AddBarrier(uint32_t leftOut) {
  if (!items_.empty() && items_.back().Barrier && !leftOut) return;
  Item barrier;
  barrier.Sure = barrier.Barrier = true;
  barrier.LeftOut = leftOut;
  items_.push_back(std::move(barrier));
}

// In a module's code or data, and for other than the top item after a call.
bool Tracer::Acceptable(uint32_t value, bool top) {
  uint32_t end = value;
  if (top) {
    TInstructionInfo ii;
    Decode(value, ii);
    end = ii.Valid ? ii.NextAddress : value + 1;
  }
  const int module = ModuleOf(top ? value : value - 1);
  return module >= 0 && InModuleRanges(modules_[module], end) && (top || FollowsCall(value));
}

// The call that ends exactly at value, the longest first.
bool Tracer::DecodeCallBefore(uint32_t value, uint32_t& site, uint32_t& target, bool& hasTarget) {
  for (uint32_t length = 7; length >= 2; --length) {
    TInstructionInfo ii;
    Decode(value - length, ii);
    if (ii.Valid && ii.IsCall && ii.NextAddress == value) {
      site = value - length;
      target = ii.Target;
      hasTarget = ii.Target != 0;
      return true;
    }
  }
  return false;
}

void Tracer::AddCandidate(uint32_t value, bool sure, bool top) {
  if (!items_.empty() && items_.back().Value == value) return;
  const bool accepted = Acceptable(value, top);
  // Frame items and the current instruction are kept outside any module too.
  if (!accepted && !sure && !top) return;
  Item item;
  item.Value = value;
  item.Top = top;
  item.Sure = sure || top;
  item.ModuleIndex = ModuleOf(top ? value : value - 1);
  item.CallSite = value;
  // Without a call that ends at the value the value itself stands for it.
  if (!top && !DecodeCallBefore(value, item.CallSite, item.CallTarget, item.HasTarget)) item.CallSite = value;
  items_.push_back(std::move(item));
  LinkToEarlierItems(static_cast<int>(items_.size() - 1));
}

int Tracer::CalleeOf(int index) {
  Item& item = items_[index];
  if (item.Callee == -2) item.Callee = item.HasTarget ? CalleeFunction(item.CallTarget) : -1;
  return item.Callee;
}

// The function that holds the new item's call is approved; every earlier
// item whose call leads into it is linked to the new item, back to the first
// sure one. An earlier instance of the new item's own call ends the search:
// the call into its function came after it.
void Tracer::LinkToEarlierItems(int later) {
  Item& l = items_[later];
  l.Function = FunctionHolding(l.ModuleIndex, l.CallSite);
  if (l.Function >= 0) Approve(l.Function);
  for (int e = later - 1; e >= 0 && e >= later - kLinkWindow; --e) {
    if (items_[e].Value == items_[later].Value) break;
    const int callee = CalleeOf(e);
    if (callee >= 0 && (callee == items_[later].Function || FunctionReaches(callee, items_[later].CallSite)))
      AddLink(e, later, items_[e].CallSite, true, items_[e].CallTarget, callee);
    if (items_[e].Sure) break;
  }
}

}  // namespace crashkit::stack_analysis
