// Operating-system exceptions as exception objects: their messages, their
// classes, and the report of one that no C++ code can take.
#include <windows.h>

#include <cstdio>

#include "text/string_routines.h"
#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "catching/vedLastResort.h"
#include "vedHooks.h"

namespace crashreport {
namespace {

// Casts the pointer to 32 bits before hex formatting, matching the 32-bit image and register types
// used across these hooks.
std::string Address(const void* p) {
  return crashkit::CardinalToHexPadded(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)), 0, '0');
}

// Replaces the placeholders %p, %s and %x one after the other in a single
// pass: text put in is never looked at again.
std::string FormatOnePass(const std::string& pattern, const std::vector<std::string>& values) {
  std::string text;
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // A placeholder is replaced only while values remain; after that, and for any other letter
    // such as %d, the two characters are copied as they are. With pattern "x %s y %p" and values
    // {"a%pb"}, the result is "x a%pb y %p": the inserted %p is never scanned.
    if (c == '%' && i + 1 < pattern.size() && next < values.size() &&
        (pattern[i + 1] == 'p' || pattern[i + 1] == 's' || pattern[i + 1] == 'x')) {
      text += values[next++];
      ++i;
    } else {
      text += c;
    }
  }
  return text;
}

// The file name (without folder) of the module whose committed memory
// holds the address; empty when there is none.
std::string ModuleOfCode(const void* address) {
  MEMORY_BASIC_INFORMATION info;
  // Memory that is not committed, or that has no allocation base (a jump to a wild address, say),
  // names no module.
  if (VirtualQuery(address, &info, sizeof info) != sizeof info || info.State != MEM_COMMIT || !info.AllocationBase)
    return {};
  char name[MAX_PATH];
  const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(info.AllocationBase), name, MAX_PATH);
  // A length of MAX_PATH means the name may have been cut short, so an empty name is returned
  // rather than a partial one.
  return length && length < MAX_PATH ? FileNamePart(std::string(name, length)) : std::string();
}

std::string AccessViolationText(const EXCEPTION_RECORD& record) {
  const std::string module = ModuleOfCode(record.ExceptionAddress);
  // Raised by a program without saying what the access was: nothing is
  // made up about it.
  if (record.NumberParameters < 2)
    return module.empty() ? FormatOnePass("Access Violation at address %p.", {Address(record.ExceptionAddress)})
                          : FormatOnePass("Access violation at address %p in module '%s'.",
                                          {Address(record.ExceptionAddress), module});
  // The first parameter says what the access was: 0 read, 8 execute (a jump
  // into memory without execute rights), anything else write.
  const ULONG_PTR kind = record.ExceptionInformation[0];
  // With the first parameter 1, a module "app.exe", and hex texts A and B, the result is "Access
  // violation at address A in module 'app.exe'. Write of address B".
  const std::string access = kind == 0 ? "Read" : kind == 8 ? "Execution" : "Write";
  const void* accessed = reinterpret_cast<const void*>(record.ExceptionInformation[1]);
  if (module.empty())
    return FormatOnePass("Access Violation at address %p. %s of address %p",
                         {Address(record.ExceptionAddress), access, Address(accessed)});
  return FormatOnePass("Access violation at address %p in module '%s'. %s of address %p",
                       {Address(record.ExceptionAddress), module, access, Address(accessed)});
}

}  // namespace

// These are the seven x87 codes. The run-time hooks use this set to decide when the floating-point
// unit must be reset before any more floating-point code runs.
bool IsFloatingPointFault(DWORD code) {
  switch (code) {
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
      return true;
  }
  return false;
}

// This is the set that FaultHandler turns into throws at the faulting instruction.
// EXCEPTION_ILLEGAL_INSTRUCTION is in it, but OsExceptionMessage and ThrowOsException have no case
// for it, so it becomes an external exception. STATUS_CONTROL_C_EXIT has its own text and class
// but is not in this set.
bool IsConvertibleFault(DWORD code) {
  if (IsFloatingPointFault(code)) return true;
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
      return true;
  }
  return false;
}

// Several codes share one text, just as ThrowOsException groups them into one class; for example,
// denormal operand and underflow both read "Floating point underflow".
std::string OsExceptionMessage(const EXCEPTION_RECORD& record) {
  switch (record.ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION: return AccessViolationText(record);
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "Range check error";
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_UNDERFLOW: return "Floating point underflow";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "Floating point division by zero";
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_STACK_CHECK: return "Invalid floating point operation";
    case EXCEPTION_FLT_OVERFLOW: return "Floating point overflow";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "Division by zero";
    case EXCEPTION_INT_OVERFLOW: return "Integer overflow";
    case EXCEPTION_PRIV_INSTRUCTION: return "Privileged instruction";
    case EXCEPTION_STACK_OVERFLOW: return "Stack overflow";
    case STATUS_CONTROL_C_EXIT: return "Control-C hit";
  }
  char code[16];
  // A 32-bit code takes at most eight hex digits, so 16 bytes always fit. For example, 0x12345678
  // gives "External exception 12345678".
  std::snprintf(code, sizeof code, "%lX", static_cast<unsigned long>(record.ExceptionCode));
  return FormatOnePass("External exception %x", {code});
}

// The message is built before the class is chosen, and both use the same grouping of codes, so
// text and class always agree. This function never returns: any code not listed throws
// EExternalException.
void ThrowOsException(const EXCEPTION_RECORD& record) {
  std::string message = OsExceptionMessage(record);
  switch (record.ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION: throw EAccessViolation(std::move(message), record);
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: throw ERangeError(std::move(message), record);
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_UNDERFLOW: throw EUnderflow(std::move(message), record);
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: throw EZeroDivide(std::move(message), record);
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_STACK_CHECK: throw EInvalidOp(std::move(message), record);
    case EXCEPTION_FLT_OVERFLOW: throw EOverflow(std::move(message), record);
    case EXCEPTION_INT_DIVIDE_BY_ZERO: throw EDivByZero(std::move(message), record);
    case EXCEPTION_INT_OVERFLOW: throw EIntOverflow(std::move(message), record);
    case EXCEPTION_PRIV_INSTRUCTION: throw EPrivilege(std::move(message), record);
    case EXCEPTION_STACK_OVERFLOW: throw EStackOverflow(std::move(message), record);
    case STATUS_CONTROL_C_EXIT: throw EControlC(std::move(message), record);
  }
  throw EExternalException(std::move(message), record);
}

// EndIfReportCannotProgress runs first and may end the process. The fault is then thrown and
// caught right here, so that CatchException receives a real exception object; only a
// std::exception is caught, and anything else thrown leaves this function.
void ReportOsException(const EXCEPTION_RECORD* record, const CONTEXT* context, uint8_t origin, bool mayContinue) {
  EndIfReportCannotProgress(*record, context);
  try {
    ThrowOsException(*record);
  } catch (const std::exception& error) {
    CatchException(ckNormal, &error, record->ExceptionAddress, mayContinue, 0, 0, context, origin, nullptr, nullptr,
                   nullptr);
  }
}

// The report may not continue (mayContinue is false). Its callers in the run-time hooks end the
// process or hand control back to the system afterwards.
void MapOsException(const EXCEPTION_RECORD* record, const CONTEXT* context) {
  ReportOsException(record, context, eoMappedOsException, false);
}

}  // namespace crashreport
