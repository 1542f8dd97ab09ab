// Call stacks rebuilt from raw stack memory. Every stack value that could be
// a return address (the bytes before it form a call inside a module's code)
// is a candidate; frame-pointer chains, the debug map and function analysis
// decide which candidates form the real chain of calls.
//
// PreCollectStack is the quick part that may run at exception time: it only
// copies candidate values. TraceThreadStack does the analysis later, reports
// progress, can be aborted and yields a text and a TStackTrace.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/shared_types.h"
#include "x86/x86_disassembly.h"
#include "progress/progress_alert.h"

namespace crashkit {

// One line of a trace.
struct TStackItem {
  uint32_t Address = 0;          // the call instruction (top item: the current instruction)
  uint32_t RelativeAddress = 0;  // Address minus the function's start, 0 when unknown
  std::string ModuleFile;        // without path; "???" outside any module
  std::string UnitName;
  int32_t LineNumber = 0;
  int32_t RelativeLine = 0;  // lines since the function's first line
  std::string FunctionName;
};
// Innermost call first.
using TStackTrace = std::vector<TStackItem>;

#pragma pack(push, 1)
struct TPreStackItem {
  // 1: found in a frame-pointer chain's return slot; kPreStackBreak: a
  // return slot of the chain that holds no return address (CandidateValue
  // 0), beyond which nothing is linked to the frames inside it.
  uint8_t IsFrame = 0;
  uint32_t CandidateValue = 0;
};
#pragma pack(pop)
static_assert(sizeof(TPreStackItem) == 5);
constexpr uint8_t kPreStackBreak = 2;
// From the top of the stack (oldest) down.
using TDAPreStackItem = std::vector<TPreStackItem>;

// The bytes before value form a call: E8 rel32, 9A far call, or FF /2 or /3.
bool MayFollowCall(uint32_t value, const TDATryRead* snapshot = nullptr);

// Copies the candidates between stackTop (0: the thread's stack base) and
// stackBottom (0: the current stack position) into items, which then holds
// exactly the returned number of entries (0 when none or on failure).
uint32_t PreCollectStack(uint32_t framePointer, uint32_t stackTop, uint32_t stackBottom, TDAPreStackItem& items,
                         bool exception, uint32_t currentAddress);
// The same, with the stack words that are known to have held other values
// (slot, value) put back first: a stack that was left and written over
// since the failure was recorded.
uint32_t PreCollectStack(uint32_t framePointer, uint32_t stackTop, uint32_t stackBottom, TDAPreStackItem& items,
                         bool exception, uint32_t currentAddress,
                         const std::vector<std::pair<uint32_t, uint32_t>>& knownWords);

struct TTraceRequest {
  bool HideItemsWithoutLine = false;
  bool RelativeAddresses = false;
  bool RelativeLines = false;
  bool NoTopItem = false;
  TDAAnsiString* MinDebugInfoList = nullptr;  // "module|text" once per module of the minimal form
  const std::atomic<bool>* Abort = nullptr;
  const TDAPreStackItem* PreCollected = nullptr;
  bool RuntimeTermination = false;
  bool SimpleTrace = false;  // the frame-pointer chain only, no link optimisation
  uint32_t FramePointer = 0;  // 0 on the calling thread's own stack: the caller's frame chain
  IProgressAlert* Progress = nullptr;
  bool CreatorItem = false;  // the first item is the thread's creator
  uint32_t StackTop = 0;     // 0: the calling thread's stack base
  uint32_t StackBottom = 0;  // 0: the current stack position
  bool ExternalException = false;
  bool Exception = false;
  uint32_t CurrentAddress = 0;  // 0 without an exception: the caller's return address
};

struct TTraceResult {
  std::string Text;
  TStackTrace Trace;
  bool HasLineInfo = false;  // some shown line has a line number
  uint32_t Crc1 = 0, Crc2 = 0;
  uint32_t HandlerFunctionAddress = 0;  // the start of the first shown function that has one
  uint32_t HandlerFunction = 0;         // the address shown on that line
  uint32_t ExceptionAddress = 0;        // the innermost item's address
};

// The call stack of a thread as text lines (CR LF) and as items. Never
// raises: a failing step gives the internal-error text.
void TraceThreadStack(const TTraceRequest& request, TTraceResult& result);

// "0048a1f0 +0b8 module.exe Unit1 37 +5 TForm1.Button1Click"; an address
// without debug information: "0048a1f0 +0 ???" (" +0" with relative addresses).
std::string FormatStackLine(uint32_t address, bool relativeAddress, bool relativeLine);
// ">> internal error in " + step, with the fault's address when it is known.
std::string InternalErrorLine(const std::string& step, bool relativeAddress, bool relativeLine,
                              uint32_t faultAddress = 0);

}  // namespace crashkit
