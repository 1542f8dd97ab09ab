// The in-depth analysis of a stack: links between the candidates through
// the functions their calls lead to, the checks that add, take or refuse
// links, the removal of repeated recursion periods, and the best chain of
// links between each two sure items.
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "stack_analysis.h"

namespace crashkit::stack_analysis {
namespace {

const void* Ptr(uint32_t a) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(a)); }
uint32_t Addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

void EraseLinksTo(StackLinks& links, int other, uint32_t callSite, bool anySite) {
  links.Links.erase(std::remove_if(links.Links.begin(), links.Links.end(),
                                   [&](const Link& l) { return l.Other == other && (anySite || l.CallSite == callSite); }),
                    links.Links.end());
  links.Chosen = -1;
}

}  // namespace

bool Tracer::HasLinkTo(int earlier, int later) const {
  for (const Link& l : items_[earlier].Later.Links)
    if (l.Other == later) return true;
  return false;
}

void Tracer::AddLink(int earlier, int later, uint32_t site, bool hasTarget, uint32_t target, int function) {
  for (const Link& l : items_[earlier].Later.Links)
    if (l.Other == later && l.CallSite == site) return;
  items_[earlier].Later.Links.push_back(Link{later, site, hasTarget, target, function, 0});
  items_[later].Earlier.Links.push_back(Link{earlier, site, hasTarget, target, function, 0});
}

// Deletes the item's links to later items that start at callSite.
void Tracer::DeleteLinks(int item, bool toLater, uint32_t callSite) {
  StackLinks& own = toLater ? items_[item].Later : items_[item].Earlier;
  for (const Link& l : own.Links)
    if (l.CallSite == callSite) EraseLinksTo(toLater ? items_[l.Other].Earlier : items_[l.Other].Later, item, callSite, false);
  own.Links.erase(std::remove_if(own.Links.begin(), own.Links.end(), [&](const Link& l) { return l.CallSite == callSite; }),
                  own.Links.end());
  own.Chosen = -1;
}

// A sure item stays unless forced; any other is removed with its links.
void Tracer::RemoveItem(int index, bool force) {
  Item& item = items_[index];
  if (item.Sure && !force) return;
  item.Removed = true;
  for (const Link& l : item.Later.Links) EraseLinksTo(items_[l.Other].Earlier, index, 0, true);
  for (const Link& l : item.Earlier.Links) EraseLinksTo(items_[l.Other].Later, index, 0, true);
  item.Later = StackLinks{};
  item.Earlier = StackLinks{};
}

// A period of addresses that repeats right before itself is left out, until
// no pass finds one more. The current instruction always stays.
void Tracer::RemoveRecursion(bool invalidateLinks) {
  for (bool removedAny = true; removedAny;) {
    removedAny = false;
    CheckAbort();
    std::vector<int> valid;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
      if (!items_[i].Removed) valid.push_back(i);
    for (int v = static_cast<int>(valid.size()) - 1; v >= 1; --v) {
      if (items_[valid[v]].Top || items_[valid[v]].Barrier) continue;
      const uint32_t address = items_[valid[v]].Value;
      int earlier = v - 1;
      while (earlier >= 0 && items_[valid[earlier]].Value != address) --earlier;
      if (earlier < 0) continue;
      const int j = v - earlier - 1;  // valid items between the two
      if (earlier - j < 0) continue;
      bool same = true;
      for (int d = 1; d <= j && same; ++d)
        same = items_[valid[v - d]].Value == items_[valid[earlier - d]].Value && !items_[valid[v - d]].Barrier;
      if (!same) continue;
      for (int d = 0; d <= j; ++d) {
        const int k = valid[v - d];
        if (invalidateLinks)
          RemoveItem(k, true);
        else
          items_[k].Removed = true;
      }
      removedAny = true;
      v -= j;  // the periods further out are compared with what stays
    }
  }
}

void Tracer::InDeepChecks() {
  const int n = static_cast<int>(items_.size());
  for (int k = rq_.CreatorItem ? 1 : 0; k < n; ++k) {
    CheckAbort();
    Progress(static_cast<int32_t>(25 + int64_t{625} * k / n));
    if (!items_[k].Removed && !items_[k].Top && !items_[k].Barrier) CheckItem(k);
  }
}

// The call in an analysed function that returns to returnAddress.
bool Tracer::CallEndingAt(int function, uint32_t returnAddress, uint32_t& site, bool& hasTarget, uint32_t& target) {
  const TFunctionInfo& info = functions_[function].Info;
  for (const TFunctionCall& c : info.FarCalls)
    if (c.IsCall && c.ReturnAddress == returnAddress) {
      site = c.CallSite, hasTarget = c.Target != 0, target = c.Target;
      return true;
    }
  for (const TUnresolvedTarget& u : info.UnresolvedTargets) {
    if (u.Source >= returnAddress || u.Source + kMaxInstructionLength < returnAddress) continue;
    TInstructionInfo ii;
    Decode(u.Source, ii);
    if (ii.Valid && ii.IsCall && ii.NextAddress == returnAddress) {
      site = u.Source, hasTarget = u.Target != 0, target = u.Target;
      return true;
    }
  }
  return false;
}

// Links item k, whose call at site leads into function (-1: a call through
// a register or memory), to every later item up to the first sure one whose
// call lies in that function; without a function to each of them. An item
// that another call of an approved function already explains is left. The
// next instance of k's own call ends the search: what the function called
// lies before it.
void Tracer::FillUp(int k, uint32_t site, bool hasTarget, uint32_t target, int function) {
  const int n = static_cast<int>(items_.size());
  int looked = 0;
  for (int l = k + 1; l < n && looked < kLinkWindow; ++l) {
    const Item& later = items_[l];
    if (later.Barrier) break;
    if (later.Removed) continue;
    if (later.Value == items_[k].Value) break;
    ++looked;
    bool explained = false;
    for (const Link& e : later.Earlier.Links) explained |= e.Other != k && e.CallSite != site && IsApproved(e.Function);
    if (!explained && (function < 0 || FunctionReaches(function, later.CallSite)))
      AddLink(k, l, site, hasTarget, target, function);
    if (items_[l].Sure) break;
  }
}

void Tracer::CheckItem(int k) {
  // 1. A link into an approved function is taken.
  for (const Link& link : items_[k].Later.Links) {
    if (items_[link.Other].Removed || !IsApproved(link.Function)) continue;
    const Link taken = link;
    TakeReading(k, taken.CallSite, taken.HasTarget, taken.Target, taken.Function);
    return;
  }
  // An approved function that holds the item: its call there, or no call
  // at all, which makes the item a stray value.
  const uint32_t inside = items_[k].Value - 1;
  int holder = IsApproved(items_[k].Function) && functions_[items_[k].Function].Holds(inside) ? items_[k].Function : -1;
  for (int f = 0; holder < 0 && f < static_cast<int>(functions_.size()); ++f)
    if (IsApproved(f) && functions_[f].Holds(inside)) holder = f;
  if (holder >= 0) {
    uint32_t site = 0, target = 0;
    bool hasTarget = false;
    if (!CallEndingAt(holder, items_[k].Value, site, hasTarget, target)) {
      RemoveItem(k);
      return;
    }
    const int callee = hasTarget ? CalleeFunction(target) : -1;
    if (callee >= 0) Approve(callee);
    TakeReading(k, site, hasTarget, target, callee);
    return;
  }
  // 3. Without a link the call is searched backwards.
  SearchCallBackwards(k);
}

// 2. The call at site is the one before item k: the other readings of the
// bytes before the item are wrong, and so are the functions they lead to;
// the chain is filled up from the call.
void Tracer::TakeReading(int k, uint32_t site, bool hasTarget, uint32_t target, int function) {
  std::vector<uint32_t> wrongSites;
  for (const Link& other : items_[k].Later.Links)
    if (other.CallSite != site) {
      if (other.Function >= 0 && other.Function != function) functions_[other.Function].Invalid = true;
      wrongSites.push_back(other.CallSite);
    }
  for (uint32_t wrong : wrongSites) DeleteLinks(k, true, wrong);
  FillUp(k, site, hasTarget, target, function);
}

// Every instruction from 7 to 2 bytes before the item that is a call and
// ends exactly at it fills up the chain; what it leads to is not approved.
void Tracer::SearchCallBackwards(int k) {
  const uint32_t value = items_[k].Value;
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(Ptr(value - 1), &region, sizeof region) == 0) return;
  const uint32_t regionBegin = Addr(region.BaseAddress);
  for (uint32_t length = 7; length >= 2; --length) {
    if (value < length || value - length < regionBegin) continue;
    TInstructionInfo ii;
    Decode(value - length, ii);
    if (!ii.Valid || !ii.IsCall || ii.NextAddress != value) continue;
    FillUp(k, value - length, ii.Target != 0, ii.Target, ii.Target ? CalleeFunction(ii.Target) : -1);
  }
}

// A link's score: the evaluation of the chain behind it plus its weight.
uint64_t Tracer::LinkScore(int item, const Link& link, uint64_t base) {
  int e = 0;
  if (link.Function < 0) {
    base &= ~kAllLinksWithFunction;
  } else {
    e = (base & kAllLinksWithFunction) ? 28 : 14;
    if (IsApproved(link.Function)) e += 14;
    const int module = items_[item].ModuleIndex;
    if (module >= 0 && modules_[module].Map) {
      const bool mine = HasLine(module, items_[item].Value - 1);
      const bool theirs = HasLine(items_[link.Other].ModuleIndex, items_[link.Other].Value - 1);
      e += mine && theirs ? 9 : mine ? 6 : 3;
    }
  }
  const uint64_t weight = std::min(kWeightMask, (base & kWeightMask) + (uint64_t{1} << e));
  return (base & ~kWeightMask) | weight;
}

// The best evaluation from a towards b (forward: a < b over the links to
// later items) or from b towards a (backward). An open end (a = -1: the
// stack's start, b = the item count: its inner end, or a gap item) lets any
// item end the chain. Sets the chosen links on the way.
uint64_t Tracer::Evaluate(int a, int b, bool forward) {
  const int n = static_cast<int>(items_.size());
  // The stack's ends and a gap left by the cap end a chain anywhere.
  const bool openEnd = forward ? b >= n || items_[b].Barrier : a < 0 || items_[a].Barrier;
  const int low = std::max(a, 0);
  std::vector<uint64_t> best(std::min(b, n - 1) - low + 1, 0);
  auto usable = [&](int other) { return other == a || other == b || !items_[other].Removed; };
  auto evaluateItem = [&](int x) {
    CheckAbort();
    StackLinks& links = forward ? items_[x].Later : items_[x].Earlier;
    links.Chosen = -1;
    uint64_t top = 0;
    for (size_t i = 0; i < links.Links.size(); ++i) {
      Link& link = links.Links[i];
      const int o = link.Other;
      if ((forward ? o > b : o < a) || !usable(o) || (link.Function >= 0 && !Usable(link.Function))) continue;
      const uint64_t base = o == (forward ? b : a)
                                ? (link.Function >= 0 ? kReachedWithFunction : kReachedWithoutFunction)
                                : best[o - low];
      if (base < kNothingReached) continue;
      link.Score = LinkScore(x, link, base);
      if (link.Score > top) {
        top = link.Score;
        links.Chosen = static_cast<int>(i);
      }
    }
    if (openEnd && links.Chosen < 0) top = kReachedWithFunction;  // the chain may end here
    best[x - low] = top > kNothingReached ? top : 0;
  };
  if (forward) {
    for (int x = std::min(b, n) - 1; x >= a; --x)
      if (x == a || !items_[x].Removed) evaluateItem(x);
    return best[a - low];
  }
  for (int x = low; x <= b; ++x)
    if (x != a && (x == b || !items_[x].Removed)) evaluateItem(x);
  return best[b - low];
}

// Between sure items a and b (or an open end) only the items on the best
// chain of links stay.
void Tracer::OptimalChain(int a, int b) {
  const int n = static_cast<int>(items_.size());
  if (b - a < 2) return;
  const uint64_t forward = a >= 0 ? Evaluate(a, b, true) : 0;
  const uint64_t backward = (forward & kReachedBit) || b >= n ? 0 : Evaluate(a, b, false);
  for (int x = a + 1; x < std::min(b, n); ++x) items_[x].Removed = true;
  if (forward > backward) {
    for (int x = a; x < b;) {
      const StackLinks& links = items_[x].Later;
      if (links.Chosen < 0) break;
      x = links.Links[links.Chosen].Other;
      if (x < b) items_[x].Removed = false;
    }
  } else {
    for (int x = b; x > a;) {
      const StackLinks& links = items_[x].Earlier;
      if (links.Chosen < 0) break;
      x = links.Links[links.Chosen].Other;
      if (x > a) items_[x].Removed = false;
    }
  }
}

// From the inner end out, every sure item closes the chain to the one
// closed before it; the last chain runs from the stack's start. Without a
// sure item at the inner end (no current instruction) nothing closes a
// chain there: the items after the innermost sure one stay as the in-depth
// checks left them.
void Tracer::RealizeOptimalLinkChains() {
  const int n = static_cast<int>(items_.size());
  int closed = n - 1;
  while (closed >= 0 && !(items_[closed].Sure && !items_[closed].Removed)) --closed;
  if (closed < 0) return;
  for (int i = closed - 1; i >= 0; --i) {
    CheckAbort();
    Progress(static_cast<int32_t>(650 + int64_t{350} * (n - 1 - i) / n));
    if (!items_[i].Sure || items_[i].Removed) continue;
    OptimalChain(i, closed);
    closed = i;
  }
  OptimalChain(-1, closed);
}

// A raised exception (or a run-time termination) shows where it was
// raised: the innermost call of a raise routine becomes the top item, the
// routine's own frames are left out.
void Tracer::RecogniseRaiseCall() {
  if (!((rq_.Exception && !rq_.ExternalException) || rq_.RuntimeTermination)) return;
  auto raises = [](std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* mark : {"@raiseexcept", "error", "cxa_throw", "raiseexception"})
      if (name.find(mark) != std::string::npos) return true;
    return false;
  };
  constexpr int kLookedAt = 16;
  int looked = 0;
  for (int j = static_cast<int>(items_.size()) - 1; j >= 0 && looked < kLookedAt; --j) {
    if (items_[j].Removed) continue;
    ++looked;
    if (items_[j].Top) continue;
    const int callee = CalleeOf(j);
    if (callee < 0 || !raises(functions_[callee].Name)) continue;
    for (int inner = j + 1; inner < static_cast<int>(items_.size()); ++inner) items_[inner].Removed = true;
    items_[j].Top = items_[j].Sure = true;
    return;
  }
}

}  // namespace crashkit::stack_analysis
