#include "debug_map_input.h"

#include "debuginfo/byte_block.h"

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

namespace mapbuild {
namespace {


bool ParseHex(const std::string& text, uint32_t& value) {
  std::string digits = text;
  if (digits.rfind("0x", 0) == 0) digits.erase(0, 2);
  if (digits.empty() || digits.size() > 16 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  value = static_cast<uint32_t>(std::stoull(digits, nullptr, 16));
  return true;
}

bool IsDecimal(const std::string& text) {
  return !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

struct Code {
  uint32_t start, end;  // absolute
  bool Holds(uint32_t a) const { return a >= start && a < end; }
};
Code CodeOf(const ImageInfo& image) {
  const uint32_t start = image.imageBase + image.codeStart;
  return {start, start + image.codeSize};
}

}  // namespace

bool ReadImageInfo(const std::string& b, ImageInfo& info, std::string& error) {
  const crashkit::detail::ByteBlock block(b);
  if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return error = "no MZ header", false;
  const uint32_t nt = block.Get32(0x3C);
  if (nt > b.size() || b.size() - nt < 24 + 0x60 || b.compare(nt, 4, std::string("PE\0\0", 4)) != 0)
    return error = "no PE header", false;
  if (block.Get16(nt + 24) != 0x10B) return error = "not a 32-bit image", false;
  const unsigned sections = block.Get16(nt + 6);
  const size_t table = nt + 24 + block.Get16(nt + 20);
  if (sections == 0 || table + 40 > b.size()) return error = "no section table", false;
  if (!(block.Get32(table + 36) & 0x20)) return error = "the first section holds no code", false;
  info.timeDateStamp = block.Get32(nt + 8);
  info.entryPoint = block.Get32(nt + 24 + 16);
  info.imageBase = block.Get32(nt + 24 + 28);
  info.codeSize = block.Get32(table + 8);
  info.codeStart = block.Get32(table + 12);
  return true;
}

std::string UnitOfInputFile(const std::string& file) {
  std::string name = file;
  const size_t open = name.rfind('(');
  if (open != std::string::npos && name.back() == ')') name = name.substr(open + 1, name.size() - open - 2);
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  for (const char* suffix : {".obj", ".o"}) {
    const std::string s = suffix;
    if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
      name.resize(name.size() - s.size());
      break;
    }
  }
  return name;
}

void AddLinkerMapSegments(const std::string& map, const ImageInfo& image, crashkit::TPackedDebugInfo& out) {
  const Code code = CodeOf(image);
  std::istringstream in(map);
  std::string line, pendingSection;
  bool inText = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != ' ') {  // an output section (or anything else at column 0)
      inText = line.rfind(".text", 0) == 0 && (line.size() == 5 || line[5] == ' ');
      pendingSection.clear();
      continue;
    }
    if (!inText) continue;
    std::vector<std::string> w = Words(line);
    // " .text$name" alone on its line puts address, size and file on the next.
    if (w.size() == 1 && w[0].rfind(".text", 0) == 0) {
      pendingSection = w[0];
      continue;
    }
    if (!pendingSection.empty() && !w.empty() && w[0].rfind("0x", 0) == 0) w.insert(w.begin(), pendingSection);
    pendingSection.clear();
    if (w.size() < 4 || w[0].rfind(".text", 0) != 0) continue;
    uint32_t start = 0, size = 0;
    if (!ParseHex(w[1], start) || !ParseHex(w[2], size) || size == 0 || !code.Holds(start)) continue;
    std::string file = w[3];
    for (size_t i = 4; i < w.size(); ++i) file += " " + w[i];
    const uint32_t end = std::min(code.end, start + size);
    out.Segments.push_back({start - code.start, end - start, UnitOfInputFile(file), 0});
  }
  std::stable_sort(out.Segments.begin(), out.Segments.end(),
                   [](const crashkit::TPackedSegment& a, const crashkit::TPackedSegment& b) { return a.Start < b.Start; });
}

namespace {

std::string Demangled(const std::string& name) {
  int status = 0;
  const std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                        std::free);
  return status == 0 && readable ? std::string(readable.get()) : name;
}

std::string FunctionOfCodeSection(const std::string& section) {
  // ".text$name" (a function of its own), ".text.unlikely.name" (the cold
  // part of name, or all of it), ".text.startup.name", ".text.name"
  std::string rest;
  if (section.rfind(".text$", 0) == 0) {
    rest = section.substr(6);
  } else if (section.rfind(".text.", 0) == 0) {
    rest = section.substr(6);
    for (const char* kind : {"unlikely", "startup", "hot", "exit"}) {
      const std::string prefix = kind;
      if (rest == prefix) return {};
      if (rest.rfind(prefix + ".", 0) == 0) {
        rest.erase(0, prefix.size() + 1);
        break;
      }
    }
  }
  return rest.empty() ? std::string() : Demangled(rest);
}

// A cold part's name without its clone suffix: it is named after its function.
std::string WithoutColdClone(std::string name) {
  const size_t cold = name.find(" [clone .cold");
  if (cold != std::string::npos) name.erase(cold);
  return name;
}

}  // namespace

void AddSymbols(const std::string& nmOutput, const ImageInfo& image, crashkit::TPackedDebugInfo& out) {
  const Code code = CodeOf(image);
  std::map<uint32_t, std::pair<bool, std::string>> byAddress;  // address -> (global, name)
  // Where an input section of code starts, and the function its name says
  // it holds ("" when it says none).
  std::map<uint32_t, std::string> sections;
  std::istringstream in(nmOutput);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "0040152c T name with blanks(int, char)"
    const size_t blank = line.find(' ');
    if (blank == std::string::npos || line.size() < blank + 4 || line[blank + 2] != ' ') continue;
    uint32_t address = 0;
    if (!ParseHex(line.substr(0, blank), address) || !code.Holds(address)) continue;
    const char type = line[blank + 1];
    if (type != 'T' && type != 't' && type != 'W' && type != 'w') continue;
    std::string name = line.substr(blank + 3);
    if (name.empty()) continue;
    if (name[0] == '.') {
      if (name.rfind(".text", 0) == 0 && sections[address].empty()) sections[address] = FunctionOfCodeSection(name);
      continue;
    }
    name = WithoutColdClone(name);
    const bool global = type == 'T' || type == 'W';
    auto it = byAddress.find(address);
    if (it == byAddress.end())
      byAddress.emplace(address, std::make_pair(global, name));
    else if (global && !it->second.first)
      it->second = {global, name};
  }
  // Code that no symbol names at its start (the cold parts the linked
  // run-time's library split off its functions, that library's functions
  // of internal linkage) would read as part of the function before it: it
  // is named after the function its section belongs to, or plainly as
  // unknown.
  for (const auto& [address, function] : sections)
    if (!byAddress.count(address)) {
      byAddress.emplace(address, std::make_pair(false, function.empty() ? kUnknownFunction : WithoutColdClone(function)));
    }
  for (const auto& [address, entry] : byAddress) out.Publics.push_back({entry.second, address - code.start});
}

static bool IsUnitSource(const std::string& file) {
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = file.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "cpp" || ext == "c" || ext == "cc" || ext == "cxx";
}

void AddLines(const std::string& decodedLines, const ImageInfo& image, crashkit::TPackedDebugInfo& out) {
  const Code code = CodeOf(image);
  std::vector<crashkit::TPackedLine> rows;
  std::istringstream in(decodedLines);
  std::string line;
  while (std::getline(in, line)) {
    // "file.cpp    42    0x401a2c    [view]    [x]"
    const std::vector<std::string> w = Words(line);
    if (w.size() < 3 || !IsDecimal(w[1]) || w[2].rfind("0x", 0) != 0) continue;
    // The map names one source file per unit, so a line inlined from a
    // header would be shown as that line of the unit's own file. Such rows
    // are left out: their code then reads as the unit's line that holds it.
    if (!IsUnitSource(w[0])) continue;
    uint32_t address = 0;
    if (!ParseHex(w[2], address) || !code.Holds(address)) continue;
    rows.push_back({std::stoi(w[1]), address - code.start});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const crashkit::TPackedLine& a, const crashkit::TPackedLine& b) { return a.Address < b.Address; });
  for (const crashkit::TPackedLine& row : rows) {
    if (!out.Lines.empty() && out.Lines.back().Address == row.Address)
      out.Lines.back() = row;
    else
      out.Lines.push_back(row);
  }
}

}  // namespace mapbuild
