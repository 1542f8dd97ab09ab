// DNS answer pieces for the tests' responders: names as labels and MX
// records owned by the question's name.
#pragma once
#include <winsock2.h>

#include <string>

#include "net_peers.h"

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

// A question that came to a responder's socket within a second (a header
// and more) and its sender; false when none came.
inline bool ReceiveQuestion(SOCKET s, std::string& question, sockaddr_in& from) {
  if (!nettest::Readable(s, 1)) return false;
  char buffer[512];
  int length = sizeof from;
  const int got = recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
  if (got < 18) return false;
  question.assign(buffer, static_cast<size_t>(got));
  return true;
}

// Answers the question with the response code and count records.
inline void SendAnswer(SOCKET s, const std::string& question, const sockaddr_in& to, int code, int count,
                       const std::string& records) {
  const std::string r = question.substr(0, 2) + Be16(0x8180 | code) + Be16(1) + Be16(count) + Be16(0) + Be16(0) +
                        question.substr(12) + records;
  sendto(s, r.data(), static_cast<int>(r.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace deliverytest
