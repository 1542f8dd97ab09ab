// A console program that fails on purpose in the way its first argument
// names, with the reporter's run-time and thread hooks installed: nothing
// here calls the reporter about a failure. Before failing it prints the line
// of the failing statement ("fails at line N") for the test to find in the
// report's call stack.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "hooks/vedHooks.h"
#include "settings/vedSettings.h"

void SayLineOf(int line);

struct ESampleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A class with a pure-virtual method, asked for it while only its base part
// is built (outside the unnamed namespace: other derived classes may exist,
// so the call stays virtual).
struct Shape {
  __attribute__((noinline)) Shape();
  virtual ~Shape() = default;
  virtual int Corners() = 0;
};

__attribute__((noinline)) int AskCorners(Shape* shape) {
  SayLineOf(__LINE__ + 1);
  return shape->Corners();
}

// Asked while only the base is built: the pure-virtual slot is called.
Shape::Shape() { AskCorners(this); }

struct Square : Shape {
  int Corners() override { return 4; }
};

namespace {

using namespace crashreport;

HANDLE g_reportDone = nullptr;
volatile int* volatile g_nowhere = nullptr;
volatile int g_zero = 0;
volatile int g_seven = 7;
volatile int g_quotient = 0;
std::atomic<int> g_ready{0};

void Say(const std::string& line) {
  std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void SayLine(int line) { Say("fails at line " + std::to_string(line)); }

}  // namespace

void SayLineOf(int line) { SayLine(line); }

namespace {

void RecordOrigin(IMEException* exception, bool&) { Say("origin " + std::to_string(exception->CatchSource())); }

// Set when the program ends as soon as it was told to go on: the reporter
// is held in that notification meanwhile, so the program ends while the
// report is still being finished.
bool g_endWhileFinishing = false;

void ReportDone(uint8_t action, IMEException*, bool&) {
  if (action != acContinue) return;
  SetEvent(g_reportDone);
  if (g_endWhileFinishing) Sleep(3000);
}

__attribute__((noinline)) void WriteThroughNull() {
  SayLine(__LINE__ + 1);
  *g_nowhere = 1;
}

// A fault whose frame pointer was overwritten (as a buffer overrun does):
// the unwinder, following it from the fault, faults in its turn.
__attribute__((noinline)) void FaultWithBrokenFrame() {
  SayLine(__LINE__ + 1);
  asm volatile("movl $0x10, %%ebp\n\tmovl $3, (%0)" : : "r"(g_nowhere) : "memory");
}

__attribute__((noinline)) void DivideByZero() {
  SayLine(__LINE__ + 1);
  g_quotient = g_seven / g_zero;
}

__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}

DWORD WINAPI OverflowingWorker(void*) { return Recurse(0); }

__attribute__((noinline)) void ThrowSample(const char* message) {
  SayLine(__LINE__ + 1);
  throw ESampleError(message);
}

// Names the calling thread the way debuggers are told.
void NameThisThread(const char* name) {
  ULONG_PTR info[4] = {0x1000, reinterpret_cast<ULONG_PTR>(name), 0xFFFFFFFF, 0};
  RaiseException(0x406D1388, 0, 4, info);
}

DWORD WINAPI ThrowingWorker(void*) {
  NameThisThread("sample worker");
  ThrowSample("thrown by a worker");
  return 0;
}

DWORD WINAPI ThrowingWorkItem(void*) {
  ThrowSample("thrown by a work item");
  return 0;
}

// Both threads fault at the same moment.
__attribute__((noinline)) void FaultTogether() {
  ++g_ready;
  while (g_ready < 2) {
  }
  *g_nowhere = 2;
}

__attribute__((noinline)) void AbortNow() {
  SayLine(__LINE__ + 1);
  std::abort();
}

// Code without unwind information, as a library's hand-written routine is:
// a fault in it is no throw, and goes on to the last-chance filter. Reads
// the word ecx points to.
extern "C" void ReadThroughEcx();
asm(".text\n.globl _ReadThroughEcx\n_ReadThroughEcx:\n\tmovl (%ecx), %eax\n\tret\n");

volatile int g_readable = 5;
LPTOP_LEVEL_EXCEPTION_FILTER g_givenFilter = nullptr;

__attribute__((noinline)) int ReadAt(uintptr_t address) {
  int value = 0;
  asm volatile("call _ReadThroughEcx" : "=a"(value) : "c"(address) : "edx", "memory", "cc");
  return value;
}

// Last-chance filters of another module, set after the reporter's.
// One mends the fault (the read goes to a readable word) and continues.
LONG WINAPI MendingFilter(EXCEPTION_POINTERS* pointers) {
  pointers->ContextRecord->Ecx = static_cast<DWORD>(reinterpret_cast<uintptr_t>(&g_readable));
  return EXCEPTION_CONTINUE_EXECUTION;
}
// One answers "continue execution" without mending anything.
LONG WINAPI UnmendingFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_EXECUTION; }
// One hands the fault to the filter it replaced.
LONG WINAPI ChainingFilter(EXCEPTION_POINTERS* pointers) {
  return g_givenFilter ? g_givenFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

void WaitForReport() {
  if (WaitForSingleObject(g_reportDone, 60000) != WAIT_OBJECT_0) Say("no report came");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  OpenThreadNameBuffer();
  SetMainSettings(MakeModuleSettings(GetModuleHandleA(nullptr)));
  if (!StartHandlerThread()) {
    Say("no handler thread");
    return 3;
  }
  if (!InstallRunTimeHooks()) Say("hooks incomplete: " + LastHookError());
  g_reportDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  RegisterExceptionHandler(hkException, hmHandlerThread, 1, RecordOrigin);
  RegisterActionHandler(hmHandlerThread, ReportDone);
  if (what == "access-violation") {
    WriteThroughNull();
  } else if (what == "broken-frame") {
    FaultWithBrokenFrame();
  } else if (what == "division") {
    DivideByZero();
  } else if (what == "stack-overflow") {
    // On a small stack of its own, so the report's stack walk stays short.
    Say("fails in Recurse");
    HANDLE thread = CreateThread(nullptr, 128 * 1024, OverflowingWorker, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                 nullptr);
    WaitForSingleObject(thread, INFINITE);
  } else if (what == "uncaught") {
    ThrowSample("thrown in main");
  } else if (what == "thread") {
    HANDLE thread = CreateThread(nullptr, 0, ThrowingWorker, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    Say("thread exit code " + std::to_string(code));
  } else if (what == "std-thread") {
    std::thread([] { ThrowSample("thrown by a std::thread"); }).join();
    Say("joined");
  } else if (what == "std-thread-fault") {
    std::thread(WriteThroughNull).join();
    Say("joined");
  } else if (what == "work-item") {
    g_endWhileFinishing = true;
    if (!QueueUserWorkItem(ThrowingWorkItem, nullptr, WT_EXECUTEDEFAULT)) Say("QueueUserWorkItem failed");
    WaitForReport();
  } else if (what == "pure-virtual") {
    Square square;
    Say("corners " + std::to_string(square.Corners()));
  } else if (what == "abort") {
    AbortNow();
  } else if (what == "two-threads") {
    Say("fails in FaultTogether");
    std::thread first(FaultTogether), second(FaultTogether);
    first.join();
    second.join();
  } else if (what == "filter-mends" || what == "filter-cannot-mend" || what == "filter-chains-back") {
    g_givenFilter = SetUnhandledExceptionFilter(what == "filter-mends"         ? MendingFilter
                                                : what == "filter-cannot-mend" ? UnmendingFilter
                                                                               : ChainingFilter);
    Say("read " + std::to_string(ReadAt(0x8C)));
  } else {
    Say("unknown command");
    return 3;
  }
  Say("continued");
  RemoveRunTimeHooks();
  StopHandlerThread();
  return 0;
}
