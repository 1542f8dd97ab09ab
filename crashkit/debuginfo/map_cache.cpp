// The per-process cache of module maps and the address questions of a crash
// report: which module, unit, function and line.
#include <windows.h>

#include <mutex>

#include "system/system_tools.h"
#include "text/string_routines.h"
#include "debug_map.h"

namespace crashkit {
namespace {

struct CacheEntry {
  uint32_t dosTime;
  std::shared_ptr<const TMapFile> map;
};

struct MapCache {
  std::mutex lock;
  std::vector<CacheEntry> entries;
};

MapCache& Cache() {
  static MapCache* cache = new MapCache;  // outlives every static destructor
  return *cache;
}

// The file's last-write time as a DOS date (high word) and time; 0 when it
// cannot be read.
uint32_t FileDosTime(const std::string& fileName) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(fileName.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  FindClose(find);
  WORD date = 0, time = 0;
  if (!FileTimeToDosDateTime(&data.ftLastWriteTime, &date, &time)) return 0;
  return uint32_t{date} << 16 | time;
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The dates read on this thread while a TMapFileDatesHeld lives there.
thread_local TMapFileDatesHeld* t_datesHeld = nullptr;  // the outermost

uint32_t ModuleFileDate(const std::string& fileName) {
  if (!t_datesHeld) return FileDosTime(fileName);
  for (const auto& [file, date] : t_datesHeld->dates)
    if (file == fileName) return date;
  const uint32_t date = FileDosTime(fileName);
  t_datesHeld->dates.emplace_back(fileName, date);
  return date;
}

// Unloading the toolkit empties the cache.
struct CacheFinalizer {
  ~CacheFinalizer() { ClearMapFileCache(); }
} cacheFinalizer;

}  // namespace

TMapFileDatesHeld::TMapFileDatesHeld() {
  if (t_datesHeld) return;
  t_datesHeld = this;
  outermost_ = true;
}

TMapFileDatesHeld::~TMapFileDatesHeld() {
  if (outermost_) t_datesHeld = nullptr;
}

ProcNameProvider ProcNameOfAddressProvider = ProcNameOfAddress;
LineNumberProvider LineNumberOfAddressProvider = LineNumberOfAddress;

std::shared_ptr<const TMapFile> MapFileForAddress(const void* address) {
  try {
    HMODULE module = nullptr;
    std::string fileName;
    if (!address) address = reinterpret_cast<const void*>(GetModuleHandleA(nullptr));
    if (!ModuleFromAddress(address, module, fileName)) return std::make_shared<TMapFile>();
    const uint32_t dosTime = ModuleFileDate(fileName);

    MapCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    for (size_t i = 0; i < cache.entries.size(); ++i) {
      if (!TextEqualsIgnoreCase(cache.entries[i].map->ModuleFileName, fileName)) continue;
      if (cache.entries[i].dosTime == dosTime) return cache.entries[i].map;
      // Stale: the last entry takes its place; holders keep the old map.
      cache.entries[i] = std::move(cache.entries.back());
      cache.entries.pop_back();
      break;
    }
    auto map = std::make_shared<const TMapFile>(true, false, false, module, fileName);
    // A module without debug information is remembered too: a stack trace
    // asks about its addresses thousands of times, and looking for its
    // debug files each time made a report take most of a minute.
    cache.entries.push_back({dosTime, map});
    return map;
  } catch (...) {
    try {
      return std::make_shared<TMapFile>();
    } catch (...) {
      return nullptr;
    }
  }
}

__attribute__((noinline)) bool DebugInfoOfAddress(const void* address, std::string& moduleFileName,
                                                  std::string& unitName, int32_t& lineNumber,
                                                  uint32_t& publicAddress, std::string& publicName) {
  if (!address) address = static_cast<const uint8_t*>(__builtin_return_address(0)) - 1;
  moduleFileName.clear();
  unitName.clear();
  publicName.clear();
  lineNumber = 0;
  publicAddress = 0;
  const auto map = MapFileForAddress(address);
  if (!map || !map->Valid) return false;
  const uint32_t at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
  moduleFileName = map->ModuleFileName;
  unitName = map->SegmentAtAddress(true, at).UnitName;
  uint32_t next = 0;
  lineNumber = std::max(map->LineAtAddress(at, next), 0);
  const TMfPublic p = map->PublicAtAddress(at);
  if (p.Valid) {
    publicAddress = p.Address;
    publicName = p.Name;
  }
  return true;
}

std::string ProcNameOfAddress(const void* address) {
  const auto map = MapFileForAddress(address);
  if (!map || !map->Valid) return {};
  const uint32_t at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
  const TMfPublic p = map->PublicAtAddress(at);
  if (!p.Valid || p.Address != at) return {};
  const TMfSegment s = map->SegmentAtAddress(true, at);
  std::string name = s.UnitName.empty() ? p.Name : s.UnitName + "." + p.Name;
  if (name.find('%') != std::string::npos) name += " (" + FileNamePart(map->ModuleFileName) + ")";
  return name;
}

void LineNumberOfAddress(const void* address, int32_t& lineNumber, uint32_t& rangeStart, uint32_t& rangeEnd) {
  const uint32_t at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
  if (lineNumber != 0 && at >= rangeStart && at < rangeEnd) return;
  const auto map = MapFileForAddress(address);
  uint32_t next = at + 1;
  lineNumber = map && map->Valid ? std::max(map->LineAtAddress(at, next), 0) : 0;
  rangeStart = at;
  rangeEnd = next;
}

void ClearMapFileCache() {
  MapCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  cache.entries.clear();
}

}  // namespace crashkit
