// A file stream opened or created by wide file name.
#pragma once
#include <cstdint>
#include <string>

#include "classlib/base/exceptions.h"
#include "classlib/base/streams.h"

// The stream errors carry, beside the class library's 8-bit message, the
// same message in full (a name outside the ANSI code page stays readable).
class EWcFCreateError : public classlib::EFCreateError {
 public:
  explicit EWcFCreateError(const std::wstring& message);
  std::wstring WideMessage;
};

class EWcFOpenError : public classlib::EFOpenError {
 public:
  explicit EWcFOpenError(const std::wstring& message);
  std::wstring WideMessage;
};

// Mode fmCreate (0xFFFF) creates or truncates the file (read and write, no
// sharing); any other class-library file mode opens an existing file with
// that mode's access and sharing. Failure raises EWcFCreateError "Cannot
// create file "<full path>". <system text>" or EWcFOpenError "Cannot open
// file ...". The stream owns its handle and closes it when it goes.
class TWcFileStream : public classlib::THandleStream {
  DECLARE_CLASS(TWcFileStream, classlib::THandleStream)
 public:
  TWcFileStream(const std::wstring& fileName, uint16_t mode);
  ~TWcFileStream() override;
  TWcFileStream(const TWcFileStream&) = delete;
  TWcFileStream& operator=(const TWcFileStream&) = delete;
};
