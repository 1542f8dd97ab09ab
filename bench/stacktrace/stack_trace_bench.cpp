// Time of the stack tracer's two passes over a stack that is no thread's: a
// 1 MB block of alternating words, every second one a pointer into the
// block, with the stack pointer 64 KB into it and the frame pointer
// $0BADF00D, as a thread that moved its stack pointer there and failed
// leaves it. The quick pre-collection (at exception time, before the box)
// and the full analysis of what it collected (while the box is up) are
// timed separately.
//   stack_trace_bench [runs]
// Prints each run's times and candidate count, and the medians.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "trace/stack_trace.h"

namespace {

constexpr uint32_t kBlockBytes = 1 << 20;
constexpr uint32_t kStackOffset = 0x10000;

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

__attribute__((noinline)) uint32_t FailingPlace() {
  asm volatile("" ::: "memory");
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&FailingPlace)) + 3;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  auto* words = static_cast<uint32_t*>(VirtualAlloc(nullptr, kBlockBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!words) {
    std::fprintf(stderr, "VirtualAlloc failed: %lu\n", GetLastError());
    return 1;
  }
  const uint32_t count = kBlockBytes / 4;
  const auto base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(words));
  for (uint32_t i = 0; i < count; ++i) words[i] = i % 2 ? base + (i * 2654435761u) % count * 4 : i;
  const uint32_t top = base + kBlockBytes, bottom = base + kStackOffset, failedAt = FailingPlace();

  std::vector<double> preTimes, traceTimes;
  for (int run = 1; run <= runs; ++run) {
    LARGE_INTEGER t0, t1, t2;
    QueryPerformanceCounter(&t0);
    crashkit::TDAPreStackItem items;
    const uint32_t collected = crashkit::PreCollectStack(0x0badf00d, top, bottom, items, true, 0, {});
    QueryPerformanceCounter(&t1);
    crashkit::TTraceRequest request;
    request.RelativeAddresses = request.RelativeLines = true;
    request.PreCollected = &items;
    request.FramePointer = 0x0badf00d;
    request.StackTop = top;
    request.StackBottom = bottom;
    request.Exception = true;
    request.CurrentAddress = failedAt;
    crashkit::TTraceResult result;
    crashkit::TraceThreadStack(request, result);
    QueryPerformanceCounter(&t2);
    preTimes.push_back(Milliseconds(t0, t1));
    traceTimes.push_back(Milliseconds(t1, t2));
    std::printf("run %2d: pre-collection %8.1f ms (%u candidates), full analysis %8.1f ms (%zu lines)\n", run,
                preTimes.back(), collected, traceTimes.back(), result.Trace.size());
    if (run == 1) std::printf("the trace:\n%s\n", result.Text.c_str());
  }
  std::printf("median: pre-collection %.1f ms, full analysis %.1f ms\n", Median(preTimes), Median(traceTimes));
  VirtualFree(words, 0, MEM_RELEASE);
  return 0;
}
