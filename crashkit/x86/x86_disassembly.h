// x86 (32-bit) instruction decoding, disassembly text and function analysis.
//
// The decoder reads code only through guarded reads: a wrong address gives an
// invalid instruction, never a fault. A small register-tracking table lets it
// resolve calls and jumps through registers loaded with constants.
// The analyser follows a function's control flow into code areas (case
// tables included); the listing composer writes a function's disassembly for
// the crash report.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace crashkit {

// --- decoded instruction --------------------------------------------------

struct TInstructionInfo {
  bool Valid = false;
  uint16_t Opcode = 0;  // two-byte opcodes as 0x0F00 + second byte
  uint8_t ModRm = 0;
  bool IsCall = false;
  bool IsJump = false;
  bool RelativeTarget = false;
  uint32_t Target = 0;
  uint32_t TargetLocation = 0;
  uint32_t TargetCell = 0;
  uint32_t TargetSize = 0;
  bool Widenable = false;
  uint32_t InstrAddress = 0;
  uint32_t NextAddress = 0;
};

// Prefix bits of TOperandDetails::Prefixes.
enum : uint32_t {
  kPrefixLock = 1,
  kPrefixRepne = 2,
  kPrefixRep = 4,
  kPrefixOperandSize = 8,
  kPrefixAddressSize = 16,
  kPrefixWait = 32,  // fwait joined with the x87 instruction it guards
};

// Segment overrides: 0 none, then es, cs, ss, ds, fs, gs.
enum : uint8_t { kSegNone = 0, kSegEs, kSegCs, kSegSs, kSegDs, kSegFs, kSegGs };

// Everything the text form needs beyond TInstructionInfo.
struct TOperandDetails {
  uint32_t Prefixes = 0;
  uint8_t Segment = kSegNone;
  uint8_t OperandSize = 4;  // 4, or 2 after 0x66
  uint8_t AddressSize = 4;  // 4, or 2 after 0x67
  uint16_t Properties = 0;  // the property word the instruction was decoded with
  bool HasModRm = false;
  uint8_t Mod = 0, Reg = 0, Rm = 0;
  bool HasSib = false;
  uint8_t Scale = 1;
  int8_t Base = -1;   // register number, -1 for none (16-bit forms: see below)
  int8_t Index = -1;  // register number, -1 for none
  // 16-bit addressing names its registers by the r/m value instead (Base16).
  int8_t Base16 = -1;
  uint32_t Displacement = 0;  // sign-extended
  uint8_t DisplacementSize = 0;
  uint32_t DisplacementAddress = 0;
  uint32_t Immediate = 0;  // sign-extended
  uint8_t ImmediateSize = 0;
  uint32_t ImmediateAddress = 0;
  uint32_t Immediate2 = 0;  // enter's level, a far pointer's segment
  uint8_t Immediate2Size = 0;
  uint8_t Suffix = 0;  // the suffix byte of a 3DNow! instruction
};

// For each of EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI: 0 (unknown) or the code
// address of the 32-bit constant the register was loaded with.
using TRegisterTable = std::array<uint32_t, 8>;

// --- readable memory ----------------------------------------------------

struct TTryReadRange {
  uint32_t Start = 0;
  uint32_t End = 0;  // exclusive
  bool Readable = false;
};
struct TDATryRead {
  std::vector<TTryReadRange> Ranges;
};

// True only if all bytes were read; with a snapshot the source must lie in
// one of its readable ranges.
bool SafeRead(const void* source, void* destination, uint32_t count, const TDATryRead* snapshot = nullptr);
// A new snapshot of the address space (walked with VirtualQuery); never null.
TDATryRead* TakeReadableSnapshot();
void DropReadableSnapshot(TDATryRead* snapshot);
// Readability of a page protection: modifier bits are masked, write-copy
// pages count as readable, guard and no-access pages as unreadable.
bool IsReadableProtection(uint32_t state, uint32_t protect);

// --- decoding -----------------------------------------------------------

// Where the decoder takes its bytes from: copies size bytes from a code
// address, false when any of them cannot be read.
struct TCodeReader {
  bool (*Read)(void* context, uint32_t address, void* out, uint32_t size) = nullptr;
  void* Context = nullptr;
};

// The longest valid instruction.
constexpr uint32_t kMaxInstructionLength = 15;

void DecodeInstruction(const void* address, TInstructionInfo& info);
// registers and snapshot may be null; details may be null.
void DecodeInstructionEx(const void* address, TRegisterTable* registers, const TDATryRead* snapshot,
                         TInstructionInfo& info, TOperandDetails* details = nullptr);
// The core: decodes the instruction at address with bytes from reader.
void DecodeInstructionFrom(uint32_t address, const TCodeReader& reader, TRegisterTable* registers,
                           TInstructionInfo& info, TOperandDetails* details = nullptr);

// --- process services used by the decoder's callers ---------------------------

// The 9x family's thread/process id obfuscator, 0 if not found or not on 9x.
uint32_t GetWin9xIdObfuscator();
bool IsWin95IdLayout();
// The kernel module (cached) and one of its exports by scrambled name.
void* KernelModule();
void* KernelExport(const std::string& scrambledName, bool forceFile = false);

// Run-time addresses the analyser recognises. Our run time has no try-block
// handlers of that kind: those accessors give 0, and 0 never matches.
uint32_t RtlHandleAnyExceptionAddress();
uint32_t RtlHandleOnExceptionAddress();
uint32_t RtlHandleFinallyAddress();
uint32_t RtlHandleFinallyAddress2();
// The program-halt routine (ExitProcess).
uint32_t RtlHaltAddress();
// True when a call of target never returns: the halt routine, abort, exit,
// __cxa_throw, _Unwind_Resume, directly or through one jump stub.
bool IsHaltRoutine(uint32_t target, const TDATryRead* snapshot = nullptr);

// --- text -----------------------------------------------------------------

// One instruction as text ("00401000   mov    eax, ebx").
std::string InstructionText(const void* address, TRegisterTable* registers, TInstructionInfo& info,
                            bool withAddress = true);
// Text of an instruction decoded from a reader (the same layout).
std::string InstructionTextFrom(uint32_t address, const TCodeReader& reader, TRegisterTable* registers,
                                TInstructionInfo& info, bool withAddress = true);
// Hexadecimal digits without "$": 8 with fixedLength, else no leading zeros.
std::string CodeAddressText(uint32_t address, bool fixedLength);

// --- function analysis ------------------------------------------------------

struct TCodeArea {
  uint32_t Begin = 0;
  uint32_t End = 0;  // inclusive; 0 while not yet parsed
  bool CaseTable = false;
  bool HandlerTable = false;
  uint32_t From = 0;  // the instruction that led here, 0 for the entry
  TRegisterTable Registers{};
};

struct TFunctionCall {
  bool IsCall = false;
  uint32_t CallSite = 0;
  uint32_t ReturnAddress = 0;
  uint32_t Target = 0;
  bool Relative = false;
  uint32_t TargetLocation = 0;
  uint32_t TargetCell = 0;
};

struct TUnresolvedTarget {
  bool Handled = false;
  uint32_t Source = 0;
  uint32_t Target = 0;
};

struct TFunctionInfo {
  bool Valid = false;
  uint32_t EntryPoint = 0;
  uint32_t CodeBegin = 0;
  uint32_t CodeLength = 0;
  uint32_t ErrorAddress = 0;
  uint32_t ErrorCode = 0;
  std::string ErrorText;
  std::vector<TCodeArea> CodeAreas;
  std::vector<TFunctionCall> FarCalls;
  std::vector<TUnresolvedTarget> UnresolvedTargets;
  bool IsInterceptable = false;  // the first bytes can be relocated
  bool Flag = true;
  uint32_t Counter = 0;
};

// The analyser's error for invalid code, and its cap on instructions.
constexpr uint32_t kInvalidCodeError = 0x770001;
constexpr uint32_t kMaxAnalysedInstructions = 65536;

struct TAnalyseAddresses {
  uint32_t HandleAnyException = 0;
  uint32_t HandleOnException = 0;
  uint32_t HandleFinally = 0;
  uint32_t HandleFinally2 = 0;
  uint32_t Halt = 0;
};

bool AnalyseFunction(const void* address, TFunctionInfo& info);
struct TDebugInfoProvider;
// The same with names from the given provider instead of the installed one.
bool AnalyseFunctionWith(const void* address, const TDebugInfoProvider& names, TFunctionInfo& info);
// options: 1 follows memory operands when annotating (listing only); the
// addresses are taken from the defaults where 0.
bool AnalyseFunctionEx(const void* address, uint32_t options, uint32_t handlerAddress, TFunctionInfo& info,
                       uint32_t onExceptionAddress = 0, uint32_t finallyAddress = 0,
                       uint32_t finallyAddress2 = 0, uint32_t haltAddress = 0);

// --- listing ----------------------------------------------------------------

// Names and lines from the debug information, once a reader is installed.
// Until a reader is installed the listing shows export names only.
struct TDebugInfoProvider {
  using NameFn = std::string (*)(uint32_t address);
  using LineFn = uint32_t (*)(uint32_t address);
  // The name of the function starting at address, empty when unknown.
  NameFn NameOfAddress = nullptr;
  // The source line of an address, 0 when unknown.
  LineFn LineOfAddress = nullptr;
};
void SetDebugInfoProvider(const TDebugInfoProvider& provider);
TDebugInfoProvider CurrentDebugInfoProvider();

// The export name (unmangled), else the debug-information name; empty if none.
std::string ProcNameOfCode(void* module, const void* address);

// The function's listing; markAddress gets ">" (0 for none); maxLines 0 = all.
bool DisassembleFunction(const void* address, std::string& text, const void* markAddress, TFunctionInfo& info,
                         uint32_t options = 0, uint32_t maxLines = 0);

}  // namespace crashkit
