// Reading the report a test program printed: the line it said it fails at,
// and the call-stack lines that name a function.
#pragma once
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// The line number the program said it fails at ("fails at line N"), or 0.
inline int FailLine(const std::string& output) {
  const size_t at = output.find("fails at line ");
  return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + 14);
}

// Whether a call-stack line names the function in the program's source
// file, with that line number when one is given.
inline bool StackShows(const std::string& output, const std::string& source, const std::string& function, int line) {
  std::istringstream lines(output);
  std::string text;
  while (std::getline(lines, text)) {
    const size_t file = text.find(" " + source + " ");
    if (file == std::string::npos || text.find(function) == std::string::npos) continue;
    if (line == 0 || std::atoi(text.c_str() + file + source.size() + 2) == line) return true;
  }
  return false;
}

// The call-stack lines of the crashed thread: the first section after the
// report's header (its name line left out).
inline std::vector<std::string> CrashedThreadLines(const std::string& output) {
  std::vector<std::string> lines;
  const size_t header = output.find("\r\ncallstack crc");
  if (header == std::string::npos) return lines;
  size_t at = output.find("\r\n\r\n", header);
  if (at == std::string::npos) return lines;
  at = output.find("\r\n", at + 4);  // after the section's name
  while (at != std::string::npos) {
    const size_t end = output.find("\r\n", at + 2);
    std::string line = output.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
    if (line.empty()) break;
    lines.push_back(line);
    at = end;
  }
  return lines;
}
