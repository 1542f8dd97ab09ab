// The tracer over stacks laid out in memory by the tests: real return
// addresses of this program's functions in frames of our making, with stale
// return addresses planted among them where a real stack keeps them.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "trace/stack_trace.h"
#include "stack_probe.h"

namespace {

using namespace crashkit;

uint32_t AddressOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
template <class F>
uint32_t CodeOf(F* function) {
  return AddressOf(reinterpret_cast<const void*>(function));
}

// The return address of caller's direct call of callee.
template <class F, class G>
uint32_t ReturnAfterCall(F* caller, G* callee) {
  TFunctionInfo info;
  if (!AnalyseFunction(reinterpret_cast<const void*>(caller), info)) return 0;
  for (const TFunctionCall& c : info.FarCalls)
    if (c.IsCall && c.Target == CodeOf(callee)) return c.ReturnAddress;
  return 0;
}

// A stack built from its top (oldest) down: frames of functions that keep
// a frame pointer, each a return address and the saved frame pointer of the
// frame before, and other words between them.
class BuiltStack {
 public:
  BuiltStack() : words_(2048, 0), next_(words_.size() - 4) {}
  // The frame of a function called from returnAddress; savedFrame is what
  // its saved frame pointer slot holds, the frame before when omitted.
  void Frame(uint32_t returnAddress) { Frame(returnAddress, frame_); }
  void Frame(uint32_t returnAddress, uint32_t savedFrame) {
    Push(returnAddress);
    Push(savedFrame);
    frame_ = SlotAddress(next_ + 1);
  }
  void Word(uint32_t value) { Push(value); }
  // The trace of the built stack, faulting at current.
  TTraceResult Trace(uint32_t current) const {
    TTraceRequest request;
    request.StackTop = SlotAddress(words_.size());
    request.StackBottom = SlotAddress(next_ + 1);
    request.FramePointer = frame_;
    request.Exception = request.ExternalException = true;
    request.CurrentAddress = current;
    TTraceResult result;
    TraceThreadStack(request, result);
    return result;
  }

 private:
  void Push(uint32_t value) { words_[next_--] = value; }
  uint32_t SlotAddress(size_t index) const { return AddressOf(words_.data()) + static_cast<uint32_t>(index * 4); }
  std::vector<uint32_t> words_;
  size_t next_;
  uint32_t frame_ = 0;
};

std::string Listing(const TTraceResult& r) { return "\n" + r.Text; }

// The trace's function names, each as far as its argument list.
std::vector<std::string> ShortNames(const TStackTrace& trace) {
  std::vector<std::string> names;
  for (const TStackItem& item : trace) names.push_back(item.FunctionName.substr(0, item.FunctionName.find('(')));
  return names;
}

// No listed address is a planted one or its call.
void ExpectNoneListed(const TTraceResult& r, const std::set<uint32_t>& planted) {
  for (const TStackItem& item : r.Trace)
    for (uint32_t stale : planted)
      EXPECT_FALSE(item.Address <= stale && item.Address + 8 > stale) << std::hex << stale << Listing(r);
}

TEST(BuiltStacks, AReturnedCallsAddressIsNotListed) {
  // ChainMiddle's locals keep what a returned call of ChainSide left:
  // ChainSide's call of ChainInner and ChainInner's of ChainInnermost.
  const std::set<uint32_t> planted{ReturnAfterCall(&probe::ChainSide, &probe::ChainInner),
                                   ReturnAfterCall(&probe::RecurseB, &probe::RecurseC)};
  ASSERT_EQ(planted.count(0), 0u);
  BuiltStack stack;
  stack.Frame(ReturnAfterCall(&probe::StaleOuter, &probe::OmitMiddle), 0);
  stack.Frame(ReturnAfterCall(&probe::ChainOuter, &probe::ChainMiddle));
  for (uint32_t stale : planted) stack.Word(stale);
  stack.Word(7);
  stack.Frame(ReturnAfterCall(&probe::ChainMiddle, &probe::ChainInner));
  stack.Word(ReturnAfterCall(&probe::ChainSide, &probe::ChainInner));
  stack.Frame(ReturnAfterCall(&probe::ChainInner, &probe::ChainInnermost));
  const TTraceResult r = stack.Trace(CodeOf(&probe::ChainInnermost) + 3);
  ExpectNoneListed(r, planted);
  const std::vector<std::string> expected{"probe.ChainInnermost", "probe.ChainInner", "probe.ChainMiddle",
                                          "probe.ChainOuter", "probe.StaleOuter"};
  EXPECT_EQ(ShortNames(r.Trace), expected) << Listing(r);
}

TEST(BuiltStacks, AnOverwrittenFrameEndsWhatIsKnownOfItsCallers) {
  // ChainInner's frame is overwritten: its callers are unknown. A returned
  // call of ChainSide into ChainInner, further up, would make a plausible
  // caller.
  const uint32_t stale = ReturnAfterCall(&probe::ChainSide, &probe::ChainInner);
  ASSERT_NE(stale, 0u);
  BuiltStack stack;
  stack.Frame(ReturnAfterCall(&probe::StaleOuter, &probe::OmitMiddle), 0);
  stack.Frame(ReturnAfterCall(&probe::ChainOuter, &probe::ChainMiddle));
  stack.Word(stale);
  stack.Word(0x41414141);
  stack.Frame(0x41414141, 0x41414141);
  stack.Word(0x41414141);
  stack.Frame(ReturnAfterCall(&probe::ChainInner, &probe::ChainInnermost));
  const TTraceResult r = stack.Trace(CodeOf(&probe::ChainInnermost) + 3);
  ExpectNoneListed(r, {stale});
  const std::vector<std::string> names = ShortNames(r.Trace);
  ASSERT_GE(names.size(), 2u) << Listing(r);
  EXPECT_EQ(names[0], "probe.ChainInnermost") << Listing(r);
  EXPECT_EQ(names[1], "probe.ChainInner") << Listing(r);
  EXPECT_EQ(std::count(names.begin(), names.end(), "probe.ChainSide"), 0) << Listing(r);
}

TEST(BuiltStacks, PastACallbackBoundaryNoStaleFrameIsListed) {
  // EnumOuter called the system DLL, which called EnumCallback back: the
  // callback's frame chain ends at the boundary. Between EnumOuter's call
  // and the callback's frames the stack holds what earlier calls left.
  probe::EnumOuter(1);
  ASSERT_NE(probe::gCallbackReturn, 0u);
  ASSERT_NE(probe::gEnumReturn, 0u);
  const std::set<uint32_t> planted{ReturnAfterCall(&probe::ChainSide, &probe::ChainInner),
                                   ReturnAfterCall(&probe::Spoil, &probe::SpoilInner),
                                   ReturnAfterCall(&probe::OmitMiddle, &probe::Spoil)};
  ASSERT_EQ(planted.count(0), 0u);
  BuiltStack stack;
  stack.Frame(ReturnAfterCall(&probe::StaleOuter, &probe::OmitMiddle), 0);
  stack.Word(0);
  stack.Word(probe::gEnumReturn);
  for (uint32_t stale : planted) {
    stack.Word(stale);
    stack.Word(0x12345678);
  }
  stack.Frame(probe::gCallbackReturn, 0);
  stack.Word(ReturnAfterCall(&probe::ChainInner, &probe::ChainInnermost));
  stack.Frame(ReturnAfterCall(&probe::EnumCallback, &probe::CallbackInner));
  const TTraceResult r = stack.Trace(CodeOf(&probe::CallbackInner) + 3);
  ExpectNoneListed(r, planted);
  const std::vector<std::string> names = ShortNames(r.Trace);
  // The frames above the boundary, each called by the next.
  ASSERT_GE(names.size(), 2u) << Listing(r);
  EXPECT_EQ(names[0], "probe.CallbackInner") << Listing(r);
  EXPECT_EQ(names[1], "probe.EnumCallback") << Listing(r);
  for (const char* stale : {"probe.ChainSide", "probe.ChainInner", "probe.Spoil", "probe.OmitMiddle"})
    EXPECT_EQ(std::count(names.begin(), names.end(), stale), 0) << stale << Listing(r);
}

}  // namespace
