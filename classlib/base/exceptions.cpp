/*
 * Builds exception messages and raises them. Assertion text gets its source location appended. An
 * OS error code gets the system's own text. Aborts use the silent EAbort. Resource strings are
 * loaded from a module, or from the program when none is given.
 */
#include "classlib/base/exceptions.h"

#include <windows.h>

namespace classlib {

EAssertionFailed::EAssertionFailed(const std::string& message, std::string file, int line)
    : Exception(message + " (" + file + ", line " + std::to_string(line) + ")"), FileName(std::move(file)),
      LineNumber(line) {}

void Abort() { throw EAbort("Operation aborted"); }

std::string SysErrorMessage(uint32_t code) {
  char* buffer = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text;
  // n is the character count FormatMessageA returned. A zero count or no buffer, as for an unknown
  // code, leaves the text empty.
  if (n && buffer) text.assign(buffer, n);
  if (buffer) LocalFree(buffer);
  // Trailing CR, LF, spaces and periods are stripped, then a single period is added. "Text.\r\n"
  // becomes "Text.", and an empty result stays empty with no period.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (!text.empty()) text += '.';
  return text;
}

void RaiseLastOSError(uint32_t code) {
  if (code != 0)
    throw EOSError("System Error.  Code: " + std::to_string(code) + ".\r\n" + SysErrorMessage(code), code);
  throw EOSError("A call to an OS function failed", 0);
}

void RaiseLastOSError() { RaiseLastOSError(GetLastError()); }

void AssertFailed(const std::string& message, const char* file, int line) {
  throw EAssertionFailed(message.empty() ? "Assertion failed" : message, file ? file : "", line);
}

std::string LoadResString(const TResStringRec& rec) {
  // A null Module means the running program's own module.
  HINSTANCE module = rec.Module ? static_cast<HINSTANCE>(rec.Module) : GetModuleHandleW(nullptr);
  char buffer[4096];
  int n = LoadStringA(module, rec.Identifier, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, n) : std::string();
}

}  // namespace classlib
