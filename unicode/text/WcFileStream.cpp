/*
 * This file opens a file by wide name for a handle stream and turns failures into file errors
 * whose text keeps the wide path. OpenOrCreate runs in the constructor's initializer, so a failure
 * throws before the base stream ever gets a handle. The message is a resource string filled in by
 * LoadAndFormat.
 */
#include "WcFileStream.h"

#include <windows.h>

#include "WcFiles.h"
#include "WcSysUtils.h"
#include "WcSystem.h"

namespace {

// Resource strings of the stream errors, loaded wide (so a resource-string
// hook may translate them) and filled in order of their "%s".
const char SFCreateErrorEx[] = "Cannot create file \"%s\". %s";
const char SFOpenErrorEx[] = "Cannot open file \"%s\". %s";

std::wstring LoadAndFormat(const char* resString, const std::wstring& first, const std::wstring& second) {
  const classlib::TResStringRec rec{nullptr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(resString))};
  const std::wstring format = WideLoadResString(&rec);
  const std::wstring* args[] = {&first, &second};
  size_t next = 0;
  std::wstring out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == L'%' && i + 1 < format.size()) {
      // Each "%s" takes the next argument: first the full path, then the system text. A third
      // "%s", or a "%" at the very end, is copied as written.
      if (format[i + 1] == L's' && next < 2) {
        out += *args[next++];
        ++i;
        continue;
      }
      if (format[i + 1] == L'%') {
        out += L'%';
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

HANDLE OpenOrCreate(const std::wstring& fileName, uint16_t mode) {
  const bool create = mode == classlib::fmCreate;
  HANDLE h = create ? WideFileCreate(fileName) : WideFileOpen(fileName, mode);
  if (h != INVALID_HANDLE_VALUE) return h;
  // The error code is read first, before WideSysErrorMessage and WideExpandFileName make further
  // calls that could change it.
  const std::wstring reason = WideSysErrorMessage(GetLastError());
  const std::wstring path = WideExpandFileName(fileName);
  if (create) throw EWcFCreateError(LoadAndFormat(SFCreateErrorEx, path, reason));
  throw EWcFOpenError(LoadAndFormat(SFOpenErrorEx, path, reason));
}

}  // namespace

EWcFCreateError::EWcFCreateError(const std::wstring& message)
    : classlib::EFCreateError(WideToString(message)), WideMessage(message) {}

EWcFOpenError::EWcFOpenError(const std::wstring& message)
    : classlib::EFOpenError(WideToString(message)), WideMessage(message) {}

TWcFileStream::TWcFileStream(const std::wstring& fileName, uint16_t mode)
    : classlib::THandleStream(OpenOrCreate(fileName, mode)) {}

TWcFileStream::~TWcFileStream() {
  // A failed open throws from the constructor, so this destructor only runs for a stream that was
  // built.
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}
