// Errors raised by the wide-text layer itself.
#pragma once
#include <stdexcept>
#include <string>

// A fault in the input (for example text that is not valid UTF-7).
class EWcGeneralError : public std::runtime_error {
 public:
  explicit EWcGeneralError(const std::string& message) : std::runtime_error(message) {}
};

// A fault inside the layer (for example a conversion that outgrew its buffer).
class EWcInternalError : public std::runtime_error {
 public:
  explicit EWcInternalError(const std::string& message) : std::runtime_error(message) {}
};

// An operating-system call failed; carries its error code.
class EWcOSError : public std::runtime_error {
 public:
  EWcOSError(unsigned long code, const std::string& message) : std::runtime_error(message), code_(code) {}
  unsigned long code() const { return code_; }

 private:
  unsigned long code_;
};
