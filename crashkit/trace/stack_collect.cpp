// Collecting the candidates of a stack analysis: the raw values (walked or
// pre-collected), the innermost ones kept under the cap, each checked
// against its module and call, and linked to the earlier items whose call
// leads into the function that holds its own call.
#include <windows.h>

#include "stack_analysis.h"
#include "stack_walk.h"

namespace crashkit::stack_analysis {
void Tracer::Collect() {
  const bool withTop = current_ != 0 && !rq_.NoTopItem;
  std::vector<RawCandidate> raw;
  if (rq_.PreCollected) {
    raw.reserve(rq_.PreCollected->size());
    for (const TPreStackItem& pre : *rq_.PreCollected) raw.push_back(RawCandidate{pre.CandidateValue, pre.IsFrame != 0, 0});
  } else {
    const uint32_t stopSlot = withTop ? LowestSlotHolding(current_, bottom_, top_, snapshot_) : 0;
    WalkStackCandidates(
        frame_, bottom_, top_, stopSlot, snapshot_,
        [](void* context, const WalkedCandidate& c) {
          static_cast<std::vector<RawCandidate>*>(context)->push_back(RawCandidate{c.Value, c.Frame, c.Slot});
          return true;
        },
        &raw);
  }
  CheckAbort();
  // Under the cap the innermost candidates stay: the crash site is there.
  const size_t room = kMaxItems - (withTop ? 1 : 0);
  size_t first = 0, kept = 0;
  for (size_t i = raw.size(); i-- > 0;) {
    if (raw[i].Frame || Acceptable(raw[i].Value, false)) ++kept;
    if (kept == room) {
      first = i;
      break;
    }
  }
  const uint64_t span = top_ > bottom_ ? top_ - bottom_ : 1;
  for (size_t i = first; i < raw.size(); ++i) {
    CheckAbort();
    if (raw[i].Slot)
      Progress(static_cast<int32_t>((uint64_t{top_} - raw[i].Slot) * 25 / span));
    else
      Progress(static_cast<int32_t>(25 * i / raw.size()));
    AddCandidate(raw[i].Value, raw[i].Frame, false);
  }
  if (withTop) AddCandidate(current_, true, true);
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
  if (!top && !DecodeCallBefore(value, item.CallSite, item.CallTarget, item.HasTarget)) {
    if (!item.Sure) return;
    item.CallSite = value;
  }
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
