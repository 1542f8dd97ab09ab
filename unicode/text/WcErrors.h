// Errors raised by the wide-text layer itself: plain class-library
// exceptions carrying a message.
#pragma once
#include <string>

#include "classlib/base/exceptions.h"

// A fault in the input (for example text that is not valid UTF-7).
class EWcGeneralError : public classlib::Exception {
 public:
  using classlib::Exception::Exception;
  const char* ClassName() const override { return "EWcGeneralError"; }
};

// A fault inside the layer (for example a conversion that outgrew its buffer).
class EWcInternalError : public classlib::Exception {
 public:
  using classlib::Exception::Exception;
  const char* ClassName() const override { return "EWcInternalError"; }
};

// The layer's consistency checks: the class library's assertion failure,
// "Assertion failure" at the layer's source and line.
inline void WcAssert(bool condition, const char* source, int line) {
  if (!condition) throw classlib::EAssertionFailed("Assertion failure", source, line);
}
