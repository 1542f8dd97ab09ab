// ByteSource over a file opened by its wide name.
#pragma once
#include <memory>
#include <string>

#include "byte_source.h"

namespace audiolib {

// Null when the file cannot be opened for reading.
std::unique_ptr<ByteSource> OpenFileSource(const std::wstring& path);

}  // namespace audiolib
