// Exception classes. Every error the library raises derives from Exception,
// which carries the message text (8-bit, the program's ANSI code page).
// EAbort is the silent exception: handlers that report errors skip it.
#pragma once
#include <cstdint>
#include <exception>
#include <string>

namespace classlib {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  virtual ~Exception() = default;
  const char* what() const noexcept override { return Message.c_str(); }
  // Class name as the class library reports it ("EReadError" ...).
  virtual const char* ClassName() const { return "Exception"; }
  std::string Message;
  int HelpContext = 0;
};

#define CLASSLIB_EXCEPTION(Name, Base)                               \
  class Name : public Base {                                         \
   public:                                                           \
    using Base::Base;                                                \
    const char* ClassName() const override { return #Name; }         \
  };

CLASSLIB_EXCEPTION(EAbort, Exception)
CLASSLIB_EXCEPTION(EConvertError, Exception)
CLASSLIB_EXCEPTION(EInvalidCast, Exception)
CLASSLIB_EXCEPTION(EInvalidOperation, Exception)
CLASSLIB_EXCEPTION(EOutOfResources, Exception)
CLASSLIB_EXCEPTION(EOutOfMemory, Exception)
CLASSLIB_EXCEPTION(EStringListError, Exception)
CLASSLIB_EXCEPTION(EListError, Exception)
CLASSLIB_EXCEPTION(EComponentError, Exception)
CLASSLIB_EXCEPTION(EClassNotFound, Exception)
CLASSLIB_EXCEPTION(EPropertyError, Exception)
CLASSLIB_EXCEPTION(EStreamError, Exception)
CLASSLIB_EXCEPTION(EFilerError, EStreamError)
CLASSLIB_EXCEPTION(EReadError, EFilerError)
CLASSLIB_EXCEPTION(EWriteError, EFilerError)
CLASSLIB_EXCEPTION(EFCreateError, EStreamError)
CLASSLIB_EXCEPTION(EFOpenError, EStreamError)
CLASSLIB_EXCEPTION(EResNotFound, Exception)
CLASSLIB_EXCEPTION(ERegistryException, Exception)
CLASSLIB_EXCEPTION(EInOutError, Exception)
// An exception the system raised (a processor fault, RaiseException) that
// no code below a window procedure handled.
CLASSLIB_EXCEPTION(EExternalException, Exception)
// A feature the running Windows version does not have.
CLASSLIB_EXCEPTION(EPlatformVersionException, Exception)
inline constexpr const char* SWindowsVistaRequired = "%s requires Windows Vista or later";

// A failed Win32 call; ErrorCode is the GetLastError value.
class EOSError : public Exception {
 public:
  EOSError(std::string message, uint32_t code) : Exception(std::move(message)), ErrorCode(code) {}
  const char* ClassName() const override { return "EOSError"; }
  uint32_t ErrorCode;
};

// A failed Assert: message, source file and line.
class EAssertionFailed : public Exception {
 public:
  EAssertionFailed(const std::string& message, std::string file, int line);
  const char* ClassName() const override { return "EAssertionFailed"; }
  std::string FileName;
  int LineNumber;
};

// Raises EAbort (silent).
[[noreturn]] void Abort();
// Raises EOSError for GetLastError() ("System Error.  Code: %d.\r\n%s").
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(uint32_t code);
// The system's message text for an error code (no trailing line break).
std::string SysErrorMessage(uint32_t code);
// Raises EAssertionFailed "<message> (<file>, line <line>)".
[[noreturn]] void AssertFailed(const std::string& message, const char* file, int line);

#define CLASSLIB_ASSERT(cond, message) \
  do { if (!(cond)) ::classlib::AssertFailed((message), __FILE__, __LINE__); } while (0)

// A resource string: module instance and string id.
struct TResStringRec {
  void* Module;  // HINSTANCE; nullptr for the program itself
  uint32_t Identifier;
};
// Loads the 8-bit text of a resource string ("" when missing).
std::string LoadResString(const TResStringRec& rec);

}  // namespace classlib
