// The debug map of a loaded module: its code and data segments (one stretch
// of one unit each), public symbols and line numbers, in three sorted tables,
// and the lookups a crash report makes with them (which module, unit,
// function and line holds an address).
//
// The tables and lookups need no operating system (map_tables.cpp); loading a
// module's map and the per-process cache are Windows code (map_file.cpp,
// map_cache.cpp). The formats are read by debug_formats.h.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace crashkit {

struct TMfSegment {
  bool Valid = false;
  bool Code = false;
  uint32_t Start = 0;   // absolute
  uint32_t Length = 0;
  std::string UnitName;  // without a trailing .pas or .dpr
  uint8_t HasLines = 0;  // set by the packed minimal form only
};

struct TMfPublic {
  bool Valid = false;
  bool Code = false;
  std::string Name;
  uint32_t Address = 0;  // absolute
};

struct TMfLine {
  int32_t Line = 0;
  uint32_t Address = 0;  // absolute
};

// How AddSegment treats the start and its neighbours.
enum TSegmentAdd : unsigned {
  saRelative = 1,  // the start is relative to the base of code or data
  saExtend = 2,    // extend the unit's last segment when the new one follows it
  saOrdered = 4,   // insert in table order instead of appending
};

class TMapFile {
 public:
  // An empty, invalid map.
  TMapFile() = default;
  // With load set, the tables come from the first of the module's debug
  // sources that works (map_file.cpp); instance may be null.
  TMapFile(bool load, bool onlyPackedFile, bool codeOnly, const void* instance, const std::string& moduleFileName);
  TMapFile(const TMapFile&) = delete;
  TMapFile& operator=(const TMapFile&) = delete;
  TMapFile(TMapFile&&) = default;
  TMapFile& operator=(TMapFile&&) = default;

  // --- lookups (binary searches with lower-bound semantics) ---
  TMfSegment SegmentAtAddress(bool code, uint32_t address) const;
  TMfPublic PublicAtAddress(uint32_t address) const;
  // The code or data public of that name in the unit's segments, where a
  // public "Name(int)" also answers to "Name"; 0 when there is none.
  uint32_t PublicAddressByName(bool code, const std::string& unitName, bool caseSensitive,
                               const std::string& publicName) const;
  // The line number (0 unknown, -1 when the unit has lines that the minimal
  // form left out); nextLineAddress starts as address + 1 and becomes the
  // next line entry's address when there is one.
  int32_t LineAtAddress(uint32_t address, uint32_t& nextLineAddress) const;

  // --- filling (used by the readers) ---
  void AddSegment(bool code, uint32_t start, uint32_t length, std::string unitName, unsigned how,
                  uint8_t hasLines = 0);
  // The address is relative to the base of code or data. In the TD32 pass the
  // public's unit gets or extends a segment too.
  void AddPublic(bool code, std::string name, uint32_t relativeAddress, bool td32Pass = false);
  void AppendLineEntry(int32_t line, uint32_t absoluteAddress);
  void SortSegments();
  void MergeSegments(bool touchingOnly);
  void SortPublics();
  void SortLines();
  // Empties the tables and the entry point (before each source is read).
  void ClearTables();
  // The base a relative address of that kind is added to.
  uint32_t BaseOf(bool code) const { return code ? BaseOfCode : BaseOfData; }

  bool CodeOnly = false;
  std::vector<TMfSegment> Segments;
  std::vector<TMfPublic> Publics;
  std::vector<TMfLine> Lines;
  uint32_t EntryPoint = 0;  // absolute, 0 if unknown
  uint32_t BaseOfData = 0;
  uint32_t TopOfData = 0;
  uintptr_t Instance = 0;
  bool Valid = false;
  uint32_t BaseOfCode = 0;
  uint32_t TopOfCode = 0;
  std::string ModuleFileName;
  std::string DebugFileBase;
  std::string MinDebugInfo;  // 31 characters when set, see debug_formats.h
  // The image's second code section, when it has one (its distance from the
  // first); the TD32 reader is used only for images with one.
  bool TwoCodeSections = false;
  uint32_t SecondCodeOffset = 0;

 private:
  void LoadSources(bool onlyPackedFile, bool hasHeaders);
  int LastSegmentOfKind(bool code) const;
};

// --- the per-process map of every module (map_cache.cpp) ---

// The map of the module that holds the address (null: the main module),
// from the cache while the module's file is unchanged. The map of every
// module met is cached, an invalid one (a module without debug information)
// too, so that its debug files are looked for once; a map whose file changed
// leaves the cache but lives on while callers hold it. An address in no
// module gives a fresh invalid map, not cached.
std::shared_ptr<const TMapFile> MapFileForAddress(const void* address);
// While one lives on a thread, MapFileForAddress there reads each module
// file's date once: a stack trace asks about thousands of addresses of the
// same few modules, and asking the file system each time made a report
// take seconds. They nest; the dates are forgotten when the outermost ends.
class TMapFileDatesHeld {
 public:
  TMapFileDatesHeld();
  ~TMapFileDatesHeld();
  TMapFileDatesHeld(const TMapFileDatesHeld&) = delete;
  TMapFileDatesHeld& operator=(const TMapFileDatesHeld&) = delete;
  std::vector<std::pair<std::string, uint32_t>> dates;  // the outermost one's: module file, date

 private:
  bool outermost_ = false;
};
// Null address: the caller's own call site. False when the module has no
// usable debug information.
bool DebugInfoOfAddress(const void* address, std::string& moduleFileName, std::string& unitName,
                        int32_t& lineNumber, uint32_t& publicAddress, std::string& publicName);
// "Unit.Function" for an address that is exactly a public's address, else
// empty; names of the minimal form get " (module.exe)" appended.
std::string ProcNameOfAddress(const void* address);
// Keeps the line when the address lies in [rangeStart, rangeEnd), else looks
// it up and sets the range to [address, next line entry).
void LineNumberOfAddress(const void* address, int32_t& lineNumber, uint32_t& rangeStart, uint32_t& rangeEnd);
void ClearMapFileCache();

// The process's providers of procedure names and line numbers for addresses,
// set to the two routines above while the toolkit is loaded.
using ProcNameProvider = std::string (*)(const void* address);
using LineNumberProvider = void (*)(const void* address, int32_t& lineNumber, uint32_t& rangeStart,
                                    uint32_t& rangeEnd);
extern ProcNameProvider ProcNameOfAddressProvider;
extern LineNumberProvider LineNumberOfAddressProvider;

}  // namespace crashkit
