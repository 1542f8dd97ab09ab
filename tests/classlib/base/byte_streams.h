// Component streams kept as byte vectors by the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "classlib/base/formtext.h"
#include "classlib/base/streams.h"

namespace bytestreams {

// Fills s with bytes and moves it back to the start, ready to be read.
inline void Fill(classlib::TMemoryStream& s, const std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  s.SetPosition(0);
}

// The text form of a binary component stream.
inline std::string BinaryToText(const std::vector<uint8_t>& bytes) {
  classlib::TMemoryStream in;
  Fill(in, bytes);
  classlib::TStringStream out;
  classlib::ObjectBinaryToText(&in, &out);
  return out.DataString();
}

}  // namespace bytestreams
