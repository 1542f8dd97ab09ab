// The full stack analysis in its steps, each guarded: a fault in a step
// gives the internal-error text with the fault's address; an abort ends it.
// Single addresses as stack lines.
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "stack_analysis.h"
#include "stack_walk.h"
#include "debuginfo/debug_map.h"

namespace crashkit {
namespace stack_analysis {
namespace {

uint32_t Addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The address of the last fault on a tracing thread: a processor fault
// inside a step is turned into a C++ exception by the program's own
// handlers, which no longer tell where it happened. A few traces may run at
// once; the handler only compares thread ids, so that a fault elsewhere
// (a stack overflow among them) costs nothing.
struct FaultSlot {
  std::atomic<DWORD> thread{0};
  std::atomic<uint32_t> address{0};
};
FaultSlot g_faultSlots[8];

LONG CALLBACK RecordFault(EXCEPTION_POINTERS* pointers) {
  if (!pointers || !pointers->ExceptionRecord ||
      (pointers->ExceptionRecord->ExceptionCode & 0xF0000000u) != 0xC0000000u)
    return EXCEPTION_CONTINUE_SEARCH;
  const DWORD self = GetCurrentThreadId();
  for (FaultSlot& slot : g_faultSlots)
    if (slot.thread.load() == self) slot.address = Addr(pointers->ExceptionRecord->ExceptionAddress);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

// Records the faults of the calling thread while it lives; without a free
// slot nothing is recorded.
class FaultRecorder {
 public:
  FaultRecorder() {
    const DWORD self = GetCurrentThreadId();
    for (FaultSlot& candidate : g_faultSlots) {
      DWORD expected = 0;
      if (candidate.thread.compare_exchange_strong(expected, self)) {
        slot_ = &candidate;
        slot_->address = 0;
        handler_ = AddVectoredExceptionHandler(1, RecordFault);
        break;
      }
    }
  }
  ~FaultRecorder() {
    if (handler_) RemoveVectoredExceptionHandler(handler_);
    if (slot_) slot_->thread = 0;
  }
  FaultRecorder(const FaultRecorder&) = delete;
  FaultRecorder& operator=(const FaultRecorder&) = delete;
  // The last fault since the previous call, 0 if none.
  uint32_t TakeFault() { return slot_ ? slot_->address.exchange(0) : 0; }

 private:
  FaultSlot* slot_ = nullptr;
  void* handler_ = nullptr;
};

Tracer::~Tracer() {
  if (snapshot_) DropReadableSnapshot(const_cast<TDATryRead*>(snapshot_));
}

bool CodePages::Read(uint32_t address, void* out, uint32_t size) {
  auto* to = static_cast<uint8_t*>(out);
  while (size > 0) {
    const uint32_t base = address & ~(kPageSize - 1);
    std::unique_ptr<Page>& page = pages_[base];
    if (!page) {
      page = std::make_unique<Page>();
      page->Readable = SafeRead(reinterpret_cast<const void*>(static_cast<uintptr_t>(base)), page->Bytes, kPageSize, snapshot_);
    }
    if (!page->Readable) return false;
    const uint32_t offset = address - base;
    const uint32_t part = std::min(size, kPageSize - offset);
    std::copy(page->Bytes + offset, page->Bytes + offset + part, to);
    to += part, address += part, size -= part;
    if (address == 0 && size > 0) return false;  // wrapped round the address space
  }
  return true;
}

bool Tracer::FollowsCall(uint32_t value) {
  uint8_t before[8];
  return value > 7 && code_.Read(value - 8, before, 8) && BytesFollowCall(before);
}

bool Tracer::Prepare(uint32_t stackTop, uint32_t stackBottom, uint32_t current, uint32_t frame) {
  frame_ = frame;
  top_ = stackTop;
  bottom_ = stackBottom;
  current_ = current;
  // The snapshot asks the memory manager only: unlike a probing read it
  // never touches (and so never disarms) the stack's guard page.
  TDATryRead* snapshot = TakeReadableSnapshot();
  snapshot_ = snapshot;
  for (const TTryReadRange& r : snapshot->Ranges)
    if (r.Readable && r.Start <= bottom_ && top_ <= r.End) return true;
  return false;
}

void Tracer::Run() {
  Step("CollectPossibleStackItems", [&] { Collect(); });
  Progress(25);
  Step("RemoveRecursiveStackAreas", [&] { RemoveRecursion(true); });
  Step("InDeepChecks", [&] { InDeepChecks(); });
  Progress(650);
  if (!rq_.SimpleTrace) Step("RealizeOptimalLinkChains", [&] { RealizeOptimalLinkChains(); });
  Progress(1000);
  Step("RemoveRecursiveAreas", [&] { RemoveRecursion(false); });
  Step("FillFinalOutput", [&] { FillFinalOutput(); });
  Step("ComposeResult", [&] { ComposeResult(); });
}

template <class F>
void Tracer::Step(const char* name, F&& body) {
  CheckAbort();
  if (faults_) faults_->TakeFault();
  try {
    body();
  } catch (const Aborted&) {
    throw;
  } catch (...) {
    throw StepFault{name, faults_ ? faults_->TakeFault() : 0};
  }
}

void Tracer::CheckAbort() const {
  if (rq_.Abort && rq_.Abort->load()) throw Aborted{};
}

void Tracer::Progress(int32_t position) {
  if (!rq_.Progress || position == lastProgress_) return;
  lastProgress_ = position;
  rq_.Progress->MoveTo(position);
}

}  // namespace stack_analysis

using stack_analysis::Aborted;
using stack_analysis::StepFault;
using stack_analysis::Tracer;

__attribute__((noinline)) void TraceThreadStack(const TTraceRequest& request, TTraceResult& result) {
  const TMapFileDatesHeld datesHeld;
  result = TTraceResult{};
  // On the calling thread's own stack the walk ends at our return slot.
  uint32_t bottom = request.StackBottom ? request.StackBottom : stack_analysis::Addr(__builtin_frame_address(0)) + 4;
  const uint32_t top = request.StackTop ? request.StackTop : ThreadStackBase();
  uint32_t current = request.CurrentAddress;
  if (!request.Exception && current == 0) current = stack_analysis::Addr(__builtin_return_address(0));
  // The calling thread's own stack: its frame chain starts here.
  uint32_t frame = request.FramePointer;
  if (frame == 0 && request.StackBottom == 0) frame = stack_analysis::Addr(__builtin_frame_address(0));
  if (top <= bottom) return;
  stack_analysis::FaultRecorder faults;
  try {
    Tracer tracer(request, result, &faults);
    if (!tracer.Prepare(top, bottom, current, frame)) return;
    tracer.Run();
  } catch (const Aborted&) {
  } catch (const StepFault& fault) {
    result.Trace.clear();
    result.Text = InternalErrorLine(fault.step, request.RelativeAddresses, request.RelativeLines, fault.faultAddress);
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
  if (!DebugInfoOfAddress(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), module, unit, lineNumber,
                          start, name))
    return line + (relativeAddress ? " +0" : "") + " ???";
  if (relativeAddress) line += " +" + CodeAddressText(start <= address ? address - start : 0, false);
  const size_t slash = module.find_last_of("\\/");
  line += " " + (slash == std::string::npos ? module : module.substr(slash + 1)) + " " + unit + " ";
  if (lineNumber > 0) line += std::to_string(lineNumber) + " ";
  // No offset where either line is unknown or the address lies on a line
  // before the function's first (code placed there from elsewhere).
  if (relativeLine) {
    int32_t first = 0;
    uint32_t rangeStart = 0, rangeEnd = 0;
    LineNumberOfAddress(reinterpret_cast<const void*>(static_cast<uintptr_t>(start)), first, rangeStart, rangeEnd);
    const int32_t offset = lineNumber > 0 && first > 0 && lineNumber >= first ? lineNumber - first : 0;
    line += "+" + std::to_string(offset) + " ";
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
