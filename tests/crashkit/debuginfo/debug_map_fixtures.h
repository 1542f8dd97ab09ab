// Small writers of the debug formats the map reader understands, for tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

void Put16(std::string& out, uint16_t v);
void Put32(std::string& out, uint32_t v);
void Set32(std::string& out, size_t at, uint32_t v);

// A Borland text map. Addresses are offsets into segment 1 (code).
struct TextMap {
  uint32_t codeLength = 0x1000;
  struct Segment { uint32_t start, length; std::string unit; };
  struct Public { uint32_t address; std::string name; };
  struct LineBlock { std::string unit; std::vector<std::pair<int, uint32_t>> rows; int perLine = 4; };
  std::vector<Segment> segments;
  std::vector<Public> publics;
  std::vector<LineBlock> lines;
  bool hasEntry = false;
  uint32_t entry = 0;
  std::string Text() const;
};

// A .jdbg file: three 7-bit packed tables over a name table.
class Jdbg {
 public:
  uint32_t XorName(const std::string& name);        // first byte 1
  uint32_t PackedName(const std::vector<int>& groups, bool at = false);  // 6-bit groups
  void Segment(uint32_t address, uint32_t name);    // absolute values, deltas are made here
  void Public(uint32_t address, uint32_t name, uint32_t second = 0);
  void Line(uint32_t address, int line);
  std::string File(bool checksumValid = true) const;

 private:
  static void Value(std::string& out, uint32_t v);
  std::string names_, segments_, publics_, lines_;
  uint32_t lastSegment_[2] = {}, lastPublic_[3] = {}, lastLine_[2] = {};
};

// A TD32 block with one directory.
class Td32 {
 public:
  uint32_t Name(const std::string& name);  // names are numbered from 1
  void Module(uint32_t nameIndex, std::vector<std::pair<uint16_t, std::pair<uint32_t, uint32_t>>> segments);
  void Lines(uint32_t fileName, uint16_t segment, const std::vector<std::pair<uint32_t, uint16_t>>& rows);
  void Procedure(uint32_t offset, uint32_t nameIndex);  // a 0x205 record
  std::string Block() const;

 private:
  std::vector<std::string> names_;
  std::vector<std::pair<uint16_t, std::string>> subsections_;
  std::string symbols_ = std::string(32, '\0');
};

}  // namespace fixtures
