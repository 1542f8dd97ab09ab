// The tracer over this program, which is built like Tonwick with its own
// debug map embedded.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <thread>

#include "trace/stack_trace.h"
#include "stack_probe.h"
#include "test_support.h"
#include "debuginfo/debug_map.h"

namespace {

using namespace crashkit;

uint32_t AddressOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

std::vector<std::string> Names(const TStackTrace& trace) {
  std::vector<std::string> names;
  for (const TStackItem& item : trace) names.push_back(item.FunctionName);
  return names;
}

// Position of the first name that starts with prefix, or -1.
int IndexOf(const TStackTrace& trace, const std::string& prefix) {
  for (size_t i = 0; i < trace.size(); ++i)
    if (trace[i].FunctionName.rfind(prefix, 0) == 0) return static_cast<int>(i);
  return -1;
}

std::string Joined(const TStackTrace& trace) {
  std::string text;
  for (const std::string& name : Names(trace)) text += name + "\n";
  return text;
}

class StackTracer : public ::testing::Test {
 protected:
  void SetUp() override {
    probe::gRequest = TTraceRequest{};
    probe::gResult = TTraceResult{};
  }
};

struct Addr2line {
  std::string function;
  int line = 0;
};

Addr2line AskAddr2line(uint32_t address) {
  wchar_t path[MAX_PATH];
  const std::string image = testsupport::UnixPath(std::wstring(path, GetModuleFileNameW(nullptr, path, MAX_PATH)));
  // The image is linked at its preferred base; addresses are relative to the load base.
  const auto base = AddressOf(GetModuleHandleW(nullptr));
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
      reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr)) +
      reinterpret_cast<const IMAGE_DOS_HEADER*>(GetModuleHandleW(nullptr))->e_lfanew);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(address - base + nt->OptionalHeader.ImageBase));
  const auto r = testsupport::RunHost({"/usr/bin/i686-w64-mingw32-addr2line", "-f", "-e", image, hex});
  Addr2line a;
  const size_t newline = r.output.find('\n');
  if (newline == std::string::npos) return a;
  a.function = testsupport::RunHost({"/usr/bin/c++filt", r.output.substr(0, newline)}).output;
  while (!a.function.empty() && a.function.back() == '\n') a.function.pop_back();
  for (size_t at; (at = a.function.find("::")) != std::string::npos;) a.function.replace(at, 2, ".");
  const size_t colon = r.output.find_last_of(':');
  if (colon != std::string::npos && colon > newline) a.line = std::atoi(r.output.c_str() + colon + 1);
  return a;
}

TEST_F(StackTracer, OwnChainHasTheNamesAndLinesOfAddr2line) {
  probe::gRequest.RelativeAddresses = true;
  TTraceResult runs[2];
  // Twice from one call site (a volatile count keeps the loop a loop). The
  // first result, holding the innermost address, stays in this frame.
  volatile int count = 2;
  for (int i = 0; i < count; ++i) {
    probe::ChainOuter(1);
    runs[i] = probe::gResult;
  }
  const TTraceResult& r = runs[0];
  ASSERT_GE(r.Trace.size(), 4u) << r.Text;
  const char* expected[] = {"probe.ChainInnermost(int)", "probe.ChainInner(int)", "probe.ChainMiddle(int)",
                            "probe.ChainOuter(int)"};
  for (int i = 0; i < 4; ++i) {
    const TStackItem& item = r.Trace[i];
    SCOPED_TRACE(item.FunctionName);
    EXPECT_EQ(item.FunctionName, expected[i]);
    EXPECT_EQ(item.ModuleFile, "crashkit_stack_tests.exe");
    EXPECT_EQ(item.UnitName, "stack_probe.cpp");
    const Addr2line a = AskAddr2line(item.Address);
    EXPECT_EQ(item.FunctionName, a.function);
    EXPECT_EQ(item.LineNumber, a.line);
    EXPECT_GT(item.LineNumber, 0);
  }
  // The test body called the chain: it follows, further out.
  EXPECT_GT(IndexOf(r.Trace, "(anonymous namespace).StackTracer_OwnChain"), 3) << r.Text;
  EXPECT_TRUE(r.HasLineInfo);
  EXPECT_EQ(r.ExceptionAddress, r.Trace[0].Address);
  // The sums identify the chain: the same calls give the same sums, another
  // way into the innermost function gives others.
  EXPECT_EQ(runs[1].Crc1, r.Crc1);
  EXPECT_EQ(runs[1].Crc2, r.Crc2);
  probe::ChainInner(2);
  EXPECT_EQ(probe::gResult.Crc1, r.Crc1);  // the same innermost line
  EXPECT_NE(probe::gResult.Crc2, r.Crc2);

  // One text line per item, each in the columns of its item.
  std::vector<std::string> lines;
  for (size_t at = 0, end; at <= r.Text.size(); at = end + 2) {
    end = r.Text.find("\r\n", at);
    if (end == std::string::npos) end = r.Text.size();
    lines.push_back(r.Text.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), r.Trace.size());
  const std::regex shape("[0-9a-f]{8} \\+[0-9a-f]+ +\\S+ +\\S* +[0-9 ]* .+");
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], shape)) << lines[i];
    EXPECT_EQ(lines[i].substr(0, 8), CodeAddressText(r.Trace[i].Address, true));
    EXPECT_EQ(lines[i].substr(lines[i].size() - r.Trace[i].FunctionName.size()), r.Trace[i].FunctionName);
    EXPECT_EQ(lines[i].find(" " + r.Trace[i].ModuleFile + " "), lines[0].find(" " + r.Trace[0].ModuleFile + " "))
        << lines[i];
  }
}

TEST_F(StackTracer, RecursionShowsItsPeriodOnce) {
  probe::RecurseA(5);
  const TStackTrace& t = probe::gResult.Trace;
  const std::vector<std::string> names = Names(t);
  EXPECT_EQ(std::count(names.begin(), names.end(), "probe.RecurseLeaf(int)"), 1) << Joined(t);
  EXPECT_EQ(std::count(names.begin(), names.end(), "probe.RecurseB(int)"), 1) << Joined(t);
  EXPECT_EQ(std::count(names.begin(), names.end(), "probe.RecurseC(int)"), 1) << Joined(t);
  // RecurseA: the call into the leaf and the one into the recursion.
  EXPECT_EQ(std::count(names.begin(), names.end(), "probe.RecurseA(int)"), 2) << Joined(t);
  EXPECT_GT(IndexOf(t, "(anonymous namespace).StackTracer_Recursion"), 4) << Joined(t);
}

TEST_F(StackTracer, StaleReturnAddressIsLeftOut) {
  probe::StaleOuter(1);
  const TTraceResult& r = probe::gResult;
  // The stale value is there, and it looks like any return address.
  ASSERT_NE(probe::gStaleReturn, 0u);
  ASSERT_GE(probe::gStaleCandidates, 1);
  EXPECT_EQ(IndexOf(r.Trace, "probe.Spoil("), -1) << r.Text;
  for (const TStackItem& item : r.Trace)
    EXPECT_FALSE(item.Address < probe::gStaleReturn && item.Address + 8 > probe::gStaleReturn) << r.Text;
  EXPECT_EQ(IndexOf(r.Trace, "probe.BufferedTrace("), 0) << r.Text;
  EXPECT_EQ(IndexOf(r.Trace, "probe.OmitMiddle("), 1) << r.Text;
  // OmitMiddle keeps no frame pointer: the call into it is outside the
  // frame chain and stays only through its links.
  EXPECT_EQ(IndexOf(r.Trace, "probe.StaleOuter("), 2) << r.Text;
  EXPECT_EQ(IndexOf(r.Trace, "(anonymous namespace).StackTracer_StaleReturnAddressIsLeftOut"), 3) << r.Text;
}

TEST_F(StackTracer, IndirectAndVirtualCallsThroughAFrameWithoutFramePointer) {
  probe::IndirectOuter(1);
  const TTraceResult& r = probe::gResult;
  EXPECT_EQ(IndexOf(r.Trace, "probe.Visitor.Visit("), 0) << r.Text;
  EXPECT_EQ(IndexOf(r.Trace, "probe.OmitHop("), 1) << r.Text;
  // Called through a pointer from outside the frame chain: no callee is
  // known, and still the caller is there.
  EXPECT_EQ(IndexOf(r.Trace, "probe.IndirectOuter("), 2) << r.Text;
  EXPECT_EQ(IndexOf(r.Trace, "(anonymous namespace).StackTracer_IndirectAndVirtual"), 3) << r.Text;
}

TEST_F(StackTracer, DeepMutualRecursionKeepsBothEndsAndSaysWhatIsLeftOut) {
  // Far more frames than the tracer keeps (a stack overflow's shape): the
  // crash site at the inner end, the way into the recursion at the outer
  // end, and one line for what lies between.
  probe::Ping(3000);
  const TTraceResult& r = probe::gResult;
  const TStackTrace& t = r.Trace;
  ASSERT_GE(t.size(), 3u) << Joined(t);
  EXPECT_EQ(t[0].FunctionName, "probe.DeepLeaf(int)") << Joined(t);
  EXPECT_EQ(t[1].FunctionName, "probe.Ping(int)") << Joined(t);
  EXPECT_EQ(t[2].FunctionName, "probe.Pong(int)") << Joined(t);
  const int gap = IndexOf(t, ">> ");
  ASSERT_GT(gap, 2) << Joined(t);
  const int leftOut = std::atoi(t[gap].FunctionName.c_str() + 3);
  EXPECT_GT(leftOut, 1000) << t[gap].FunctionName;
  EXPECT_NE(r.Text.find("\r\n>> " + std::to_string(leftOut) + " stack items left out\r\n"), std::string::npos)
      << r.Text;
  // The repeated period shows once on either side of the gap.
  for (auto part : {std::make_pair(0, gap), std::make_pair(gap + 1, static_cast<int>(t.size()))}) {
    const std::vector<std::string> names = Names(TStackTrace(t.begin() + part.first, t.begin() + part.second));
    EXPECT_LE(std::count(names.begin(), names.end(), "probe.Ping(int)"), 2) << Joined(t);
    EXPECT_LE(std::count(names.begin(), names.end(), "probe.Pong(int)"), 2) << Joined(t);
  }
  // The outer end: this test, which started the recursion, after it.
  EXPECT_GT(IndexOf(t, "(anonymous namespace).StackTracer_Deep"), gap) << Joined(t);
  EXPECT_GT(IndexOf(t, "main"), gap) << Joined(t);
}

TEST_F(StackTracer, ARaisedExceptionStartsAtTheCallOfItsRaiseRoutine) {
  // A processor fault starts where it happened; a raised exception at the
  // call of the routine that raised it.
  struct Case {
    bool external;
    const char* first;
  } cases[] = {{false, "probe.RaiseSite("}, {true, "probe.RaiseInner("}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    probe::gRequest = TTraceRequest{};
    probe::gRaiseExternal = c.external;
    probe::RaiseSite(1);
    const TTraceResult& r = probe::gResult;
    ASSERT_FALSE(r.Trace.empty()) << r.Text;
    EXPECT_EQ(IndexOf(r.Trace, c.first), 0) << r.Text;
    EXPECT_EQ(IndexOf(r.Trace, "probe.ProbeRaiseError(") > 0, c.external) << r.Text;
    EXPECT_GT(IndexOf(r.Trace, "(anonymous namespace).StackTracer_ARaised"), 0) << r.Text;
    EXPECT_EQ(r.ExceptionAddress, r.Trace[0].Address);
  }
}

TEST_F(StackTracer, WaitingThreadIsTracedToItsStart) {
  probe::WaitingThreadData data{CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr), 0};
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, probe::WaitingThread, &data, 0, &id);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(data.readyEvent, 10000), WAIT_OBJECT_0);
  // Past SetEvent the thread enters its wait; take it once it is there,
  // outside our own code.
  const HMODULE self = GetModuleHandleW(nullptr);
  CONTEXT context{};
  bool waiting = false;
  for (int attempt = 0; attempt < 200 && !waiting; ++attempt) {
    ASSERT_NE(SuspendThread(thread), static_cast<DWORD>(-1));
    context.ContextFlags = CONTEXT_FULL;
    ASSERT_TRUE(GetThreadContext(thread, &context));
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(context.Eip)), &module);
    waiting = module != self;
    if (!waiting) {
      ResumeThread(thread);
      Sleep(10);
    }
  }
  ASSERT_TRUE(waiting);
  TTraceRequest request;
  request.FramePointer = context.Ebp;
  request.StackBottom = context.Esp;
  request.StackTop = data.stackTop;
  request.CurrentAddress = context.Eip;
  TTraceResult r;
  TraceThreadStack(request, r);
  ResumeThread(thread);
  SetEvent(data.stopEvent);
  WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
  CloseHandle(data.readyEvent);
  CloseHandle(data.stopEvent);

  const int inner = IndexOf(r.Trace, "probe.WaitInner(");
  const int outer = IndexOf(r.Trace, "probe.WaitOuter(");
  const int start = IndexOf(r.Trace, "probe.WaitingThread(");
  EXPECT_GE(inner, 0) << r.Text;
  EXPECT_EQ(outer, inner + 1) << r.Text;
  EXPECT_EQ(start, outer + 1) << r.Text;
}

TEST_F(StackTracer, CallbackFromASystemDllReachesOurFramesBelowIt) {
  probe::EnumOuter(1);
  const TTraceResult& r = probe::gResult;
  const int inner = IndexOf(r.Trace, "probe.CallbackInner(");
  const int callback = IndexOf(r.Trace, "probe.EnumCallback(");
  const int outer = IndexOf(r.Trace, "probe.EnumOuter(");
  EXPECT_EQ(inner, 0) << r.Text;
  EXPECT_EQ(callback, 1) << r.Text;
  EXPECT_GT(outer, callback) << r.Text;
  EXPECT_GT(IndexOf(r.Trace, "(anonymous namespace).StackTracer_Callback"), outer) << r.Text;
}

// A progress window that takes what the tracer reports.
class ProgressRecorderBase : public IProgressAlert, public NVRefCounted {
 public:
  NV_IUNKNOWN_METHODS
  void* FindInterface(REFIID iid) {
    return IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IProgressAlert) ? this : nullptr;
  }
  std::string STDMETHODCALLTYPE TitleText() override { return {}; }
  void STDMETHODCALLTYPE ChangeTitle(const std::string&) override {}
  int32_t STDMETHODCALLTYPE CurrentPosition() override { return 0; }
  void STDMETHODCALLTYPE AppendArea(const std::string&, int64_t) override {}
  void STDMETHODCALLTYPE ResetAreas() override {}
  void STDMETHODCALLTYPE FinishArea() override {}
  int32_t STDMETHODCALLTYPE CurrentAreaIndex() override { return 0; }
  void STDMETHODCALLTYPE SelectArea(int32_t) override {}
  void STDMETHODCALLTYPE PumpMessages() override {}
  bool STDMETHODCALLTYPE Open(HWND, bool) override { return false; }
  void STDMETHODCALLTYPE Dismiss() override {}
};

// Records every position the tracer reports.
class ProgressRecorder final : public ProgressRecorderBase {
 public:
  void STDMETHODCALLTYPE MoveTo(int32_t position) override { positions.push_back(position); }
  std::vector<int32_t> positions;
};

TEST_F(StackTracer, ProgressRisesToTheEndAndAPresetAbortGivesNothing) {
  NVRef<ProgressRecorder> progress(new ProgressRecorder);
  probe::gRequest.Progress = progress.get();
  probe::ChainOuter(1);
  const std::vector<int32_t>& p = progress->positions;
  ASSERT_FALSE(p.empty());
  // Every position the tracer computed, in order: none went back.
  EXPECT_TRUE(std::is_sorted(p.begin(), p.end())) << ::testing::PrintToString(p);
  EXPECT_EQ(p.back(), 1000);
  EXPECT_GE(p.front(), 0);
  // The in-depth checks and the chains report per item between their ends.
  auto reported = [&](int32_t low, int32_t high) {
    return std::any_of(p.begin(), p.end(), [&](int32_t v) { return v > low && v < high; });
  };
  EXPECT_TRUE(reported(25, 650)) << ::testing::PrintToString(p);
  EXPECT_TRUE(reported(650, 1000)) << ::testing::PrintToString(p);

  std::atomic<bool> abort{true};
  probe::gRequest.Abort = &abort;
  probe::ChainOuter(1);
  EXPECT_EQ(probe::gResult.Text, "");
  EXPECT_TRUE(probe::gResult.Trace.empty());
}

// A progress window that faults on its first report inside the in-depth
// checks. The fault is turned into a C++ exception the way the program's own
// handlers do it: as if the faulting instruction had called a throwing
// routine.
class FaultingProgress final : public ProgressRecorderBase {
 public:
  void STDMETHODCALLTYPE MoveTo(int32_t position) override {
    if (position > 25 && position < 650 && !faulted_) {
      faulted_ = true;
      *static_cast<volatile int*>(target_) = position;
    }
  }
  void* volatile target_ = nullptr;
  bool faulted_ = false;
};

std::atomic<uint32_t> gFaultAddress{0};
DWORD gFaultThread = 0;

[[noreturn]] __attribute__((noinline)) void ThrowForFault() { throw std::runtime_error("access violation"); }

LONG CALLBACK FaultToException(EXCEPTION_POINTERS* pointers) {
  if (GetCurrentThreadId() != gFaultThread || pointers->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
    return EXCEPTION_CONTINUE_SEARCH;
  gFaultThread = 0;
  gFaultAddress = AddressOf(pointers->ExceptionRecord->ExceptionAddress);
  CONTEXT& context = *pointers->ContextRecord;
  context.Esp -= 4;
  *reinterpret_cast<DWORD*>(context.Esp) = context.Eip;
  context.Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(&ThrowForFault));
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST_F(StackTracer, AFaultInAStepNamesTheStepAndWhereItHappened) {
  NVRef<FaultingProgress> progress(new FaultingProgress);
  probe::gRequest.Progress = progress.get();
  probe::gRequest.RelativeAddresses = true;
  gFaultThread = GetCurrentThreadId();
  void* handler = AddVectoredExceptionHandler(1, FaultToException);
  ASSERT_NE(handler, nullptr);
  probe::ChainOuter(1);
  RemoveVectoredExceptionHandler(handler);
  ASSERT_TRUE(progress->faulted_);
  ASSERT_NE(gFaultAddress.load(), 0u);
  const std::string& text = probe::gResult.Text;
  EXPECT_EQ(text, ">> internal error in InDeepChecks:\r\n" + FormatStackLine(gFaultAddress, true, false)) << text;
  EXPECT_NE(text.find("FaultingProgress.MoveTo"), std::string::npos) << text;
  EXPECT_TRUE(probe::gResult.Trace.empty());
}

TEST_F(StackTracer, PreCollectedCandidatesGiveTheSameTrace) {
  // The stack from this frame up, pre-collected and traced, and traced
  // directly: the same lines.
  const uint32_t frame = AddressOf(__builtin_frame_address(0));
  TDAPreStackItem items;
  ASSERT_GT(PreCollectStack(frame, 0, frame, items, false, 0), 0u);
  // From the top down; the return slot above this frame is a frame item.
  uint32_t returnValue = 0;
  std::memcpy(&returnValue, reinterpret_cast<const void*>(frame + 4), 4);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back().CandidateValue, returnValue);
  EXPECT_EQ(items.back().IsFrame, 1);
  for (const TPreStackItem& item : items) {
    if (item.IsFrame != kPreStackBreak) {
      EXPECT_TRUE(MayFollowCall(item.CandidateValue)) << item.CandidateValue;
    }
  }

  TTraceRequest request;
  request.NoTopItem = true;
  request.PreCollected = &items;
  TTraceResult pre;
  TraceThreadStack(request, pre);
  request.PreCollected = nullptr;
  request.FramePointer = frame;
  request.StackBottom = frame;
  TTraceResult direct;
  TraceThreadStack(request, direct);
  EXPECT_EQ(pre.Text, direct.Text);
  EXPECT_EQ(IndexOf(pre.Trace, "void testing.internal.HandleExceptionsInMethodIfSupported"), 0) << pre.Text;
  EXPECT_GT(IndexOf(pre.Trace, "main"), 0) << pre.Text;
}

TEST_F(StackTracer, SimpleTraceFollowsTheFramePointerChainOnly) {
  // OmitHop keeps no frame pointer: the call into it from IndirectOuter is
  // outside the chain, and only the analysis of the code finds it.
  struct Case {
    bool simple;
    bool callerListed;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.simple);
    probe::gRequest = TTraceRequest{};
    probe::gRequest.SimpleTrace = c.simple;
    probe::IndirectOuter(1);
    const TTraceResult& r = probe::gResult;
    EXPECT_EQ(IndexOf(r.Trace, "probe.Visitor.Visit("), 0) << r.Text;
    EXPECT_EQ(IndexOf(r.Trace, "probe.OmitHop("), 1) << r.Text;
    EXPECT_EQ(IndexOf(r.Trace, "probe.IndirectOuter(") >= 0, c.callerListed) << r.Text;
    EXPECT_GT(IndexOf(r.Trace, "(anonymous namespace).StackTracer_Simple"), 1) << r.Text;
  }
}

TEST_F(StackTracer, HidingAndRelativeLinesGoByTheLastColumn) {
  // Through a system DLL, whose frames have no lines.
  struct Case {
    bool hide, relative;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "hide " << c.hide << " relative " << c.relative);
    probe::gRequest = TTraceRequest{};
    probe::gRequest.HideItemsWithoutLine = c.hide;
    probe::gRequest.RelativeLines = c.relative;
    probe::EnumOuter(1);
    const TTraceResult& r = probe::gResult;
    ASSERT_EQ(IndexOf(r.Trace, "probe.CallbackInner("), 0) << r.Text;
    ASSERT_GT(IndexOf(r.Trace, "probe.EnumOuter("), 1) << r.Text;
    bool withoutLine = false;
    for (size_t i = 1; i < r.Trace.size(); ++i) {
      const TStackItem& item = r.Trace[i];
      withoutLine |= item.LineNumber <= 0;
      if (c.hide) {
        EXPECT_GT(c.relative ? item.RelativeLine : item.LineNumber, 0) << r.Text;
      }
      if (!c.relative || item.LineNumber <= 0) {
        EXPECT_EQ(item.RelativeLine, 0);
        continue;
      }
      std::string module, unit, name;
      int32_t line = 0, first = 0;
      uint32_t start = 0, rangeStart = 0, rangeEnd = 0;
      ASSERT_TRUE(DebugInfoOfAddress(reinterpret_cast<const void*>(item.Address), module, unit, line, start, name));
      LineNumberOfAddress(reinterpret_cast<const void*>(start), first, rangeStart, rangeEnd);
      // Code from elsewhere may sit on a line before the function's first.
      EXPECT_EQ(item.RelativeLine, std::max(0, item.LineNumber - first)) << item.FunctionName;
    }
    EXPECT_EQ(withoutLine, !c.hide) << r.Text;
    // The relative line is a column of its own.
    EXPECT_EQ(r.Text.find(" +") != std::string::npos && std::regex_search(r.Text, std::regex(" \\+ *[0-9]+ probe\\.")),
              c.relative)
        << r.Text;
  }
}

TEST(StackRange, UnreadableRangeGivesNothingAndLeavesTheGuardPageArmed) {
  // The guard page below the committed part of this thread's stack.
  MEMORY_BASIC_INFORMATION info{};
  uint32_t at = AddressOf(&info) & ~0xFFFu;
  while (VirtualQuery(reinterpret_cast<const void*>(static_cast<uintptr_t>(at)), &info, sizeof info) &&
         info.State == MEM_COMMIT && !(info.Protect & PAGE_GUARD))
    at = AddressOf(info.BaseAddress) - 1;
  ASSERT_TRUE(info.Protect & PAGE_GUARD) << "no guard page below the stack";
  const uint32_t guard = AddressOf(info.BaseAddress);

  TTraceRequest request;
  request.StackBottom = guard;
  request.StackTop = AddressOf(&info) + 64;
  request.CurrentAddress = AddressOf(reinterpret_cast<const void*>(&probe::ChainOuter));
  TTraceResult r;
  TraceThreadStack(request, r);
  EXPECT_EQ(r.Text, "");
  EXPECT_TRUE(r.Trace.empty());
  ASSERT_NE(VirtualQuery(reinterpret_cast<const void*>(static_cast<uintptr_t>(guard)), &info, sizeof info), 0u);
  EXPECT_TRUE(info.Protect & PAGE_GUARD);
}

TEST(StackLines, LayoutOfSingleAddresses) {
  const uint32_t inner = AddressOf(reinterpret_cast<const void*>(&probe::ChainOuter)) + 3;
  std::string module, unit, name;
  int32_t line = 0;
  uint32_t start = 0;
  ASSERT_TRUE(DebugInfoOfAddress(reinterpret_cast<const void*>(inner), module, unit, line, start, name));
  const std::string hex = CodeAddressText(inner, true);
  const std::string where = " crashkit_stack_tests.exe stack_probe.cpp " + std::to_string(line) + " ";
  const uint32_t system = AddressOf(reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount")));
  struct Case {
    uint32_t address;
    bool relativeAddress, relativeLine;
    std::string expected;
  } cases[] = {
      {inner, false, false, hex + where + "probe.ChainOuter(int)"},
      {inner, true, false, hex + " +3" + where + "probe.ChainOuter(int)"},
      {inner, true, true, hex + " +3" + where + "+0 probe.ChainOuter(int)"},
      {0x10, false, false, "00000010 ???"},
      {0x10, true, true, "00000010 +0 ???"},
      {system, true, false, CodeAddressText(system, true) + " +0 ???"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatStackLine(c.address, c.relativeAddress, c.relativeLine), c.expected);

  EXPECT_EQ(InternalErrorLine("ComposeResult", false, false), ">> internal error in ComposeResult");
  EXPECT_EQ(InternalErrorLine("InDeepChecks", true, false, 0x10), ">> internal error in InDeepChecks:\r\n00000010 +0 ???");
}

TEST_F(StackTracer, CodeOnALineBeforeItsFunctionsFirstHasNoLineOffset) {
  probe::gRequest.RelativeLines = true;
  probe::InlinedTraceOuter(1);
  const TTraceResult& r = probe::gResult;
  ASSERT_GE(r.Trace.size(), 2u);
  const TStackItem& caller = r.Trace[1];
  ASSERT_EQ(caller.FunctionName, "probe.InlinedTraceOuter(int)") << r.Text;
  // The call sits on the inline function's line, before the function's own.
  std::string module, unit, name;
  int32_t first = 0;
  uint32_t start = 0, rangeStart = 0, rangeEnd = 0;
  ASSERT_TRUE(DebugInfoOfAddress(reinterpret_cast<const void*>(caller.Address), module, unit, first, start, name));
  LineNumberOfAddress(reinterpret_cast<const void*>(start), first, rangeStart, rangeEnd);
  ASSERT_GT(caller.LineNumber, 0);
  ASSERT_LT(caller.LineNumber, first);
  EXPECT_EQ(r.Text.find("+-"), std::string::npos) << r.Text;
  const std::string line = FormatStackLine(caller.Address, false, true);
  EXPECT_NE(line.find(" " + std::to_string(caller.LineNumber) + " +0 probe.InlinedTraceOuter"), std::string::npos) << line;
  EXPECT_EQ(caller.RelativeLine, 0);
}

TEST(StackCandidates, CallTestOverCodeAndData) {
  // e8 rel32 before the value; ff /2 with its ModRM; data that is no call.
  static const uint8_t code[] = {0x90, 0x90, 0x90, 0xE8, 1, 2, 3, 4, 0x90, 0xFF, 0xD0, 0x90, 0x90, 0x90, 0x90, 0x90};
  const uint32_t base = AddressOf(code);
  struct Case {
    uint32_t value;
    bool expected;
  } cases[] = {{base + 8, true}, {base + 11, true}, {base + 14, false}, {base + 10, false}, {7, false}};
  for (const Case& c : cases) EXPECT_EQ(MayFollowCall(c.value), c.expected) << c.value - base;
}


TEST(StackCandidates, OutsideEveryImageOnlyAFrameSlotGivesACandidate) {
  // A call ending in this program's image (data of its own, which the call
  // test takes as well) and one in a block of code outside every image.
  static const uint8_t inImage[] = {0x90, 0x90, 0x90, 0xE8, 1, 2, 3, 4};
  auto* block = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  ASSERT_NE(block, nullptr) << "VirtualAlloc failed: " << GetLastError();
  std::memcpy(block, inImage, sizeof inImage);
  const uint32_t imageCall = AddressOf(inImage) + 8, outsideCall = AddressOf(block) + 8;
  ASSERT_TRUE(MayFollowCall(imageCall));
  ASSERT_TRUE(MayFollowCall(outsideCall));
  // From the bottom up: the outside call in a plain slot, the image's call,
  // then a frame (its saved frame pointer ends the chain) whose return slot
  // holds the outside call.
  uint32_t words[8] = {outsideCall, imageCall, 0, outsideCall};
  const uint32_t bottom = AddressOf(words), frame = bottom + 8, top = bottom + sizeof words;
  TDAPreStackItem items;
  EXPECT_EQ(PreCollectStack(frame, top, bottom, items, true, 0), 2u);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].IsFrame, 1);
  EXPECT_EQ(items[0].CandidateValue, outsideCall);
  EXPECT_EQ(items[1].IsFrame, 0);
  EXPECT_EQ(items[1].CandidateValue, imageCall);
  VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace
