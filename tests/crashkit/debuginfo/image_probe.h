// Functions of a program built like Tonwick, whose own debug map must name
// them as addr2line does.
#pragma once

namespace probe {

using Function = int (*)(int);
struct Entry {
  const char* label;
  Function function;
};
extern const Entry kFunctions[];
extern const int kFunctionCount;

}  // namespace probe
