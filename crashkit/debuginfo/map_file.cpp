// Loading a module's debug map from the first source that works: the packed
// resource VED/EXCEPT, TD32 information, then the files beside the module
// (".map", ".ved", ".jdbg").
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "byte_block.h"
#include "debug_formats.h"
#include "system/system_tools.h"
#include "text/string_routines.h"
#include "debug_map.h"

namespace crashkit {
namespace {

// Larger files are not debug information of ours.
constexpr uint64_t kMaxDebugFileSize = 256u << 20;

// Reads up to `size` bytes from `offset` on; a file shorter than that gives
// what it has. False when the file cannot be opened or read.
bool ReadFileRange(const std::string& fileName, uint64_t offset, uint64_t size, std::string& bytes) {
  bytes.clear();
  HANDLE file = CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER fileSize{};
  bool ok = GetFileSizeEx(file, &fileSize) != 0;
  if (ok && offset < static_cast<uint64_t>(fileSize.QuadPart)) {
    const uint64_t available = static_cast<uint64_t>(fileSize.QuadPart) - offset;
    bytes.resize(static_cast<size_t>(std::min({size, available, kMaxDebugFileSize})));
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD got = 0;
    ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
         ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size();
  }
  CloseHandle(file);
  if (!ok) bytes.clear();
  return ok;
}

// A debug file is read whole; it must not be empty.
bool ReadWholeFile(const std::string& fileName, std::string& bytes) {
  return ReadFileRange(fileName, 0, kMaxDebugFileSize, bytes) && !bytes.empty();
}

// The headers of a PE file (the section table included).
constexpr uint64_t kHeaderBytes = 4096;

bool FileExists(const std::string& fileName) {
  const DWORD attributes = GetFileAttributesA(fileName.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Whole days since 1601 of the file's last write; false when it is missing.
bool FileWriteDay(const std::string& fileName, uint64_t& day) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(fileName.c_str(), GetFileExInfoStandard, &data)) return false;
  const uint64_t ticks = uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 | data.ftLastWriteTime.dwLowDateTime;
  day = ticks / (10000000ull * 86400);
  return true;
}

// The name with everything from its last "." (after the last "\") cut off.
std::string WithoutExtension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  const size_t slash = name.find_last_of("\\/");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
  return name.substr(0, dot);
}

// A PE file read into memory, checked field by field against its size.
struct PeFile {
  const std::string& bytes;
  detail::ByteBlock block;
  size_t nt = 0, sections = 0;
  unsigned sectionCount = 0;

  explicit PeFile(const std::string& b) : bytes(b), block(b) {}
  bool Open() {
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    nt = block.Get32(0x3C);
    if (nt > bytes.size() || bytes.size() - nt < 24 + 96 || block.Get32(nt) != IMAGE_NT_SIGNATURE) return false;
    sectionCount = block.Get16(nt + 6);
    sections = nt + 24 + block.Get16(nt + 20);
    return sections <= bytes.size() && (bytes.size() - sections) / sizeof(IMAGE_SECTION_HEADER) >= sectionCount;
  }
  uint32_t TimeDateStamp() const { return block.Get32(nt + 8); }
  // The file position of the first debug directory entry.
  bool DebugEntry(uint64_t& position) const {
    const size_t optional = nt + 24;
    if (block.Get16(optional) != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return false;
    if (block.Get32(optional + 92) <= IMAGE_DIRECTORY_ENTRY_DEBUG) return false;
    const uint32_t rva = block.Get32(optional + 96 + 8 * IMAGE_DIRECTORY_ENTRY_DEBUG);
    if (rva == 0) return false;
    for (unsigned i = 0; i < sectionCount; ++i) {
      const size_t s = sections + i * sizeof(IMAGE_SECTION_HEADER);
      const uint32_t va = block.Get32(s + 12), rawSize = block.Get32(s + 16), raw = block.Get32(s + 20);
      if (rva < va || rva - va >= rawSize) continue;
      position = uint64_t{raw} + (rva - va);
      return true;
    }
    return false;
  }
  // The last section's file position and raw size.
  bool LastSection(uint32_t& position, uint32_t& size) const {
    if (sectionCount == 0) return false;
    const size_t s = sections + (sectionCount - 1) * sizeof(IMAGE_SECTION_HEADER);
    size = block.Get32(s + 16);
    position = block.Get32(s + 20);
    return true;
  }
};

// The TimeDateStamp of the module the map belongs to, from memory or from
// its file; false when neither is a PE image.
bool ModuleTimeDateStamp(const TMapFile& map, uint32_t& stamp) {
  if (map.Instance) {
    if (const IMAGE_NT_HEADERS32* nt = GetPeNtHeaders(reinterpret_cast<const void*>(map.Instance))) {
      stamp = nt->FileHeader.TimeDateStamp;
      return true;
    }
  }
  std::string bytes;
  if (!ReadFileRange(map.ModuleFileName, 0, kHeaderBytes, bytes)) return false;
  PeFile pe(bytes);
  if (!pe.Open()) return false;
  stamp = pe.TimeDateStamp();
  return true;
}

// The module whose settings stream holds the minimal debug information text.
HMODULE SettingsModule(const TMapFile& map) {
  return map.Instance ? reinterpret_cast<HMODULE>(map.Instance) : GetModuleHandleA(nullptr);
}

// Fills a fresh map that shares the target's bases from a packed file beside
// the module whose minimal text must equal the given one.
bool ImportMatchingPackedFile(TMapFile& target, const std::string& minimalText);

}  // namespace

bool ImportPackedDebugInfo(const std::string& data, TMapFile& target) {
  TPackedHeader header;
  if (!ReadPackedHeader(data, header)) return false;
  if (!target.MinDebugInfo.empty() && target.MinDebugInfo != MinimalInfoText(header)) return false;
  if (header.Minimal()) {
    std::string wanted;
    const std::string settings = ResourceToText(SettingsModule(target), MAKEINTRESOURCEA(10), "TVEDUDIVEZ");
    if (FindMinDebugInfoSetting(settings, wanted)) {
      target.MinDebugInfo = wanted;
      if (ImportMatchingPackedFile(target, wanted)) return true;
    }
  } else {
    target.MinDebugInfo.clear();
  }
  const std::string body = UnpackPackedBody(data, header);
  if (body.empty()) return false;
  target.Valid = ReadPackedTables(body, header.Minimal(), target);
  return target.Valid;
}

namespace {

bool ImportMatchingPackedFile(TMapFile& target, const std::string& minimalText) {
  std::string bytes;
  if (!ReadWholeFile(WithoutExtension(target.DebugFileBase) + ".ved", bytes)) return false;
  TMapFile file;
  file.CodeOnly = target.CodeOnly;
  file.Instance = target.Instance;
  file.BaseOfCode = target.BaseOfCode;
  file.TopOfCode = target.TopOfCode;
  file.BaseOfData = target.BaseOfData;
  file.TopOfData = target.TopOfData;
  file.MinDebugInfo = minimalText;
  if (!ImportPackedDebugInfo(bytes, file)) return false;
  target.Segments = std::move(file.Segments);
  target.Publics = std::move(file.Publics);
  target.Lines = std::move(file.Lines);
  target.EntryPoint = file.EntryPoint;
  target.Valid = true;
  return true;
}

}  // namespace

bool LoadDebugInfoResource(TMapFile& target) {
  if (!target.Instance) return false;
  const std::string data = ResourceToText(reinterpret_cast<HMODULE>(target.Instance), "VED", "EXCEPT");
  return !data.empty() && ImportPackedDebugInfo(data, target);
}

bool ReadJdbgFile(const std::string& fileName, TMapFile& target) {
  std::string bytes;
  return ReadWholeFile(fileName, bytes) && ReadJdbgData(bytes, target);
}

bool ReadTd32Info(TMapFile& target) {
  if (target.TwoCodeSections) return false;
  // In memory: the block the image's debug directory points at.
  if (target.Instance) {
    const auto* base = reinterpret_cast<const uint8_t*>(target.Instance);
    const IMAGE_NT_HEADERS32* nt = GetPeNtHeaders(base);
    IMAGE_DEBUG_DIRECTORY entry;
    if (nt && nt->OptionalHeader.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_DEBUG) {
      const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG];
      const uint32_t imageSize = GetPeImageSize(nt);
      if (dir.VirtualAddress != 0 && dir.Size >= sizeof entry &&
          uint64_t{dir.VirtualAddress} + sizeof entry <= imageSize) {
        if (!GuardedRead(base + dir.VirtualAddress, &entry, sizeof entry)) return false;
        if (entry.AddressOfRawData == 0 || entry.SizeOfData == 0 ||
            uint64_t{entry.AddressOfRawData} + entry.SizeOfData > imageSize)
          return false;
        std::string block(entry.SizeOfData, '\0');
        if (!GuardedRead(base + entry.AddressOfRawData, block.data(), block.size())) return false;
        return ReadTd32Block(block, target);
      }
    }
  }
  // A ".tds" file beside the module, else the module file itself.
  const std::string stem = WithoutExtension(target.DebugFileBase);
  std::string fileName = stem + ".tds";
  if (FileExists(fileName)) {
    uint64_t tdsDay = 0, mapDay = 0;
    if (FileWriteDay(fileName, tdsDay) && FileWriteDay(stem + ".map", mapDay) && tdsDay < mapDay) return false;
  } else {
    fileName = target.ModuleFileName;
  }
  // A module file is read in parts: its headers, the debug directory entry
  // and the last section, which must be where that entry's data lies.
  std::string head;
  if (!ReadFileRange(fileName, 0, kHeaderBytes, head) || head.empty()) return false;
  PeFile pe(head);
  if (!pe.Open()) {
    std::string bytes;
    return ReadWholeFile(fileName, bytes) && ReadTd32Block(bytes, target);  // a bare TD32 block
  }
  uint64_t entryAt = 0;
  uint32_t lastPosition = 0, lastSize = 0;
  std::string entry, block;
  if (!pe.DebugEntry(entryAt) || !pe.LastSection(lastPosition, lastSize) ||
      !ReadFileRange(fileName, entryAt, sizeof(IMAGE_DEBUG_DIRECTORY), entry) ||
      entry.size() != sizeof(IMAGE_DEBUG_DIRECTORY) || detail::ByteBlock(entry).Get32(24) != lastPosition ||
      !ReadFileRange(fileName, lastPosition, lastSize, block))
    return false;
  return ReadTd32Block(block, target);
}

TMapFile::TMapFile(bool load, bool onlyPackedFile, bool codeOnly, const void* instance,
                   const std::string& moduleFileName) {
  if (!load) return;
  CodeOnly = codeOnly;
  ModuleFileName = moduleFileName;
  DebugFileBase = moduleFileName;
  Instance = reinterpret_cast<uintptr_t>(instance);
  const IMAGE_NT_HEADERS32* nt = instance ? GetPeNtHeaders(instance) : nullptr;
  if (nt) {
    const auto* first = IMAGE_FIRST_SECTION(nt);
    IMAGE_SECTION_HEADER sections[2] = {};
    const unsigned count = std::min<unsigned>(nt->FileHeader.NumberOfSections, 2);
    const uint32_t base = static_cast<uint32_t>(Instance);
    if (count > 0 && GuardedRead(first, sections, count * sizeof sections[0]) &&
        (sections[0].Characteristics & IMAGE_SCN_CNT_CODE)) {
      BaseOfCode = base + sections[0].VirtualAddress;
      TopOfCode = BaseOfCode + sections[0].Misc.VirtualSize;
      if (count > 1 && (sections[1].Characteristics & IMAGE_SCN_CNT_CODE)) {
        TopOfCode = base + sections[1].VirtualAddress + sections[1].Misc.VirtualSize;
        TwoCodeSections = true;
        SecondCodeOffset = sections[1].VirtualAddress - sections[0].VirtualAddress;
      }
    } else {
      BaseOfCode = base + nt->OptionalHeader.BaseOfCode;
      TopOfCode = BaseOfCode + nt->OptionalHeader.SizeOfCode;
    }
    BaseOfData = base + nt->OptionalHeader.BaseOfData;
    TopOfData = BaseOfData + nt->OptionalHeader.SizeOfInitializedData + nt->OptionalHeader.SizeOfUninitializedData;
  }
  LoadSources(onlyPackedFile, nt != nullptr);
  SortLines();
}

void TMapFile::LoadSources(bool onlyPackedFile, bool hasHeaders) {
  // Each source starts from empty tables: a reader that failed half-way
  // leaves nothing behind for the next one.
  auto attempt = [&](auto&& read) {
    ClearTables();
    Valid = read();
    if (!Valid) ClearTables();
    return Valid;
  };
  if (hasHeaders && attempt([&] { return LoadDebugInfoResource(*this); })) return;
  if (!onlyPackedFile && attempt([&] { return ReadTd32Info(*this); })) return;

  const std::string stem = WithoutExtension(DebugFileBase);
  std::string bytes;
  // A map of another layout (a GNU ld map, say) holds nothing we recognise
  // and counts as absent.
  if (!onlyPackedFile && attempt([&] {
        if (!ReadWholeFile(stem + ".map", bytes)) return false;
        ParseMapText(bytes, *this);
        return !Segments.empty() || !Publics.empty() || !Lines.empty();
      }))
    return;
  if (attempt([&] {
        TPackedHeader header;
        if (!ReadWholeFile(stem + ".ved", bytes) || !ReadPackedHeader(bytes, header)) return false;
        // A file left from another build of the module does not match it.
        uint32_t stamp = 0;
        if (header.Version >= 3 && ModuleTimeDateStamp(*this, stamp) && stamp != header.Check2) return false;
        return ImportPackedDebugInfo(bytes, *this);
      }))
    return;
  if (!onlyPackedFile) attempt([&] { return ReadJdbgFile(stem + ".jdbg", *this); });
}

}  // namespace crashkit
