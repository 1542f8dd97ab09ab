/*
 * Defines small, non-inlined functions and lists them with labels in kFunctions. A test takes
 * their addresses and checks the names, files and lines from the image's debug map against
 * addr2line; one function has internal linkage and one is a template instance.
 */
#include "image_probe.h"

#include <cstdlib>
#include <string>

namespace probe {
namespace {

__attribute__((noinline)) int Hidden(int x) {
  // The volatile copy keeps the compiler from folding the body away.
  volatile int y = x;
  return y * 5 - 2;
}

}  // namespace

__attribute__((noinline)) int Alpha(int x) {
  volatile int y = x;
  return y * 3 + 1;
}

__attribute__((noinline)) int Beta(int x) {
  int sum = 0;
  for (int i = 0; i < x; ++i) sum += Alpha(i) ^ i;
  return sum;
}

__attribute__((noinline)) int Gamma(int x) {
  const std::string text = std::to_string(x);
  return static_cast<int>(text.size()) + Hidden(x);
}

template <class T>
__attribute__((noinline)) int Twice(T x) {
  return static_cast<int>(x) * 2 + std::abs(static_cast<int>(x));
}

const Entry kFunctions[] = {
    {"Alpha", &Alpha}, {"Beta", &Beta}, {"Gamma", &Gamma}, {"Hidden", &Hidden}, {"Twice<int>", &Twice<int>},
};
const int kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];

}  // namespace probe
