// A wide property kept beside an ANSI property of the class library: the
// wide copy holds what the ANSI value cannot, and notices when the ANSI value
// was changed directly.
#pragma once
#include <string>

#include "WcSystem.h"

// The wide copy, unless the ANSI value was changed directly (then the ANSI
// value widened becomes the wide copy).
std::wstring FetchMirroredWide(std::wstring& wideCopy, const std::string& ansiValue);

// Stores a new wide value and gives the ANSI side its conversion.
template <typename Setter>
void PutMirroredWide(const std::wstring& value, std::wstring& wideCopy, const std::string& ansiValue, Setter setAnsi) {
  if (value == FetchMirroredWide(wideCopy, ansiValue)) return;
  const std::string ansi = WideToString(value);
  // The class library must see a change even when the ANSI text stays.
  if (StringToWide(ansi) != value && ansiValue == ansi) setAnsi(std::string());
  wideCopy = value;
  setAnsi(ansi);
}
