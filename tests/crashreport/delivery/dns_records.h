// DNS answer pieces for the tests' responders: names as labels and MX
// records owned by the question's name.
#pragma once
#include <string>

namespace deliverytest {

inline std::string Be16(int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 255)}; }

// The name as length-prefixed labels with the closing 0 ("" is the root).
inline std::string Labels(const std::string& name) {
  std::string out;
  size_t start = 0;
  while (start < name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    out += static_cast<char>(dot - start) + name.substr(start, dot - start);
    start = dot + 1;
  }
  return out + '\0';
}

// An MX record of the question's name (a pointer to offset 12).
inline std::string MxRecord(int preference, const std::string& host) {
  const std::string data = Be16(preference) + Labels(host);
  return std::string("\xc0\x0c") + Be16(15) + Be16(1) + std::string("\0\0\x0e\x10", 4) +
         Be16(static_cast<int>(data.size())) + data;
}

}  // namespace deliverytest
