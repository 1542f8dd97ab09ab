// What the benchmarks that drop many files on Tonwick.exe share: a clock
// and the names of the files their run scripts make (f00000.m4a ...).
#pragma once
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace benchfiles {

inline double Now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return double(counter.QuadPart) / double(frequency.QuadPart);
}

inline std::vector<std::wstring> FileNames(const std::wstring& folder, int count) {
  std::vector<std::wstring> paths;
  for (int i = 0; i < count; ++i) {
    wchar_t name[32];
    std::swprintf(name, 32, L"\\f%05d.m4a", i);
    paths.push_back(folder + name);
  }
  return paths;
}

}  // namespace benchfiles
