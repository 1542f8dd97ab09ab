// Services over PE images in memory: headers, directories, exports.
#include <cstring>

#include "system_tools.h"

namespace crashkit {
namespace {

// Forwarder chains end with null at this depth, which also stops a cycle of forwarders between
// modules.
constexpr int kMaxForwarderDepth = 8;

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

// The headers are typed as PE32 throughout. This magic tells when they must be reinterpreted as
// PE32+.
bool IsPe32Plus(const IMAGE_NT_HEADERS32* nt) {
  return nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
}

// The data directory entry of either optional-header layout.
bool DirectoryEntry(const IMAGE_NT_HEADERS32* nt, unsigned index, IMAGE_DATA_DIRECTORY& entry) {
  DWORD count = 0;
  const IMAGE_DATA_DIRECTORY* table = nullptr;
  if (IsPe32Plus(nt)) {
    const auto* nt64 = reinterpret_cast<const IMAGE_NT_HEADERS64*>(nt);
    count = nt64->OptionalHeader.NumberOfRvaAndSizes;
    table = nt64->OptionalHeader.DataDirectory;
  } else {
    count = nt->OptionalHeader.NumberOfRvaAndSizes;
    table = nt->OptionalHeader.DataDirectory;
  }
  // An entry must fall within the declared count and the fixed table, and must end inside
  // SizeOfOptionalHeader. For example, in PE32 the first entry ends at byte 104, so a 96-byte
  // optional header rejects it.
  if (index >= count || index >= IMAGE_NUMBEROF_DIRECTORY_ENTRIES) return false;
  const size_t end = reinterpret_cast<const uint8_t*>(table + index + 1) - Bytes(&nt->OptionalHeader);
  if (end > nt->FileHeader.SizeOfOptionalHeader) return false;
  entry = table[index];
  // An entry with a zero RVA or a zero size counts as absent.
  return entry.VirtualAddress != 0 && entry.Size != 0;
}

// An export directory in memory whose tables were checked to lie inside the
// image and to be readable.
struct Exports {
  const uint8_t* base = nullptr;
  const IMAGE_EXPORT_DIRECTORY* dir = nullptr;
  uint32_t dirRva = 0, dirSize = 0, imageSize = 0;
  const DWORD* functions = nullptr;
  const DWORD* names = nullptr;
  const WORD* ordinals = nullptr;

  // A function RVA that points inside the export directory itself is a forwarder string, not code.
  bool IsForwarder(uint32_t rva) const { return rva >= dirRva && rva < dirRva + dirSize; }

  // A name's text, bounded by the image.
  bool NameEquals(uint32_t rva, const std::string& wanted) const {
    // The text must fit before imageSize together with its terminator. The terminator is compared
    // too, so "Foo" doesn't match "FooBar". For example, with imageSize 0x1000 and rva 0xFFD, "ab"
    // may match but "abc" is refused.
    if (rva >= imageSize || imageSize - rva <= wanted.size()) return false;
    return std::memcmp(base + rva, wanted.c_str(), wanted.size() + 1) == 0;
  }
  std::string NameAt(uint32_t rva) const {
    if (rva >= imageSize) return {};
    const char* s = reinterpret_cast<const char*>(base + rva);
    return std::string(s, strnlen(s, imageSize - rva));
  }
};

// The sum is done in 64 bits, so rva 0xFFFFFFF0 with size 0x20 gives 0x100000010 and is refused
// rather than wrapping.
bool InImage(uint32_t rva, uint64_t size, uint32_t imageSize) { return uint64_t{rva} + size <= imageSize; }

// Only the directory and its three tables are checked here. Each name string is bounded later,
// when it is read.
bool OpenExports(const void* moduleBase, Exports& e) {
  const IMAGE_NT_HEADERS32* nt = GetPeNtHeaders(moduleBase);
  IMAGE_DATA_DIRECTORY entry;
  if (!nt || !DirectoryEntry(nt, IMAGE_DIRECTORY_ENTRY_EXPORT, entry)) return false;
  e.base = Bytes(moduleBase);
  e.imageSize = GetPeImageSize(nt);
  e.dirRva = entry.VirtualAddress;
  e.dirSize = entry.Size;
  if (!InImage(e.dirRva, sizeof(IMAGE_EXPORT_DIRECTORY), e.imageSize)) return false;
  e.dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(e.base + e.dirRva);
  if (!IsReadableRange(e.dir, sizeof *e.dir)) return false;
  const IMAGE_EXPORT_DIRECTORY& d = *e.dir;
  if (!InImage(d.AddressOfFunctions, uint64_t{d.NumberOfFunctions} * 4, e.imageSize) ||
      !InImage(d.AddressOfNames, uint64_t{d.NumberOfNames} * 4, e.imageSize) ||
      !InImage(d.AddressOfNameOrdinals, uint64_t{d.NumberOfNames} * 2, e.imageSize))
    return false;
  e.functions = reinterpret_cast<const DWORD*>(e.base + d.AddressOfFunctions);
  e.names = reinterpret_cast<const DWORD*>(e.base + d.AddressOfNames);
  e.ordinals = reinterpret_cast<const WORD*>(e.base + d.AddressOfNameOrdinals);
  return IsReadableRange(e.functions, d.NumberOfFunctions * 4 + 1) &&
         IsReadableRange(e.names, d.NumberOfNames * 4 + 1) && IsReadableRange(e.ordinals, d.NumberOfNames * 2 + 1);
}

void* FindExportAt(const void* moduleBase, const std::string& name, bool forceFile, int depth);
void* FindOrdinalAt(const void* moduleBase, uint32_t ordinal, int depth);

// An export RVA to an address; a forwarder "Module.Function" or
// "Module.#ordinal" is followed only into a module that is already loaded.
void* ResolveExportEntry(const Exports& e, uint32_t rva, int depth) {
  // A zero slot is an unused ordinal.
  if (rva == 0) return nullptr;
  if (!e.IsForwarder(rva)) return const_cast<uint8_t*>(e.base + rva);
  if (depth >= kMaxForwarderDepth) return nullptr;
  const char* text = reinterpret_cast<const char*>(e.base + rva);
  // The forwarder text is bounded by the end of the export directory.
  const std::string forwarder(text, strnlen(text, e.dirRva + e.dirSize - rva));
  // The module name ends at the first dot.
  const size_t dot = forwarder.find('.');
  if (dot == std::string::npos) return nullptr;
  const std::string moduleName = forwarder.substr(0, dot);
  const std::string function = forwarder.substr(dot + 1);
  // Modules that aren't loaded yet are not loaded here. Such a forwarder resolves to null.
  HMODULE target = GetModuleHandleA(moduleName.c_str());
  if (!target || function.empty()) return nullptr;
  // "#123" resolves as ordinal 123 of the target. An empty or non-digit tail is refused.
  if (function[0] == '#') {
    const std::string digits = function.substr(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return nullptr;
    return FindOrdinalAt(target, static_cast<uint32_t>(std::stoul(digits)), depth + 1);
  }
  return FindExportAt(target, function, false, depth + 1);
}

// The function-table entry as the module's file has it, when the file's export
// directory has the same tables as the image in memory.
bool FunctionRvaFromFile(const Exports& e, uint32_t index, uint32_t& rva) {
  // The file is mapped as plain data, so RVAs go through RvaToFileOffset. The view's region size
  // bounds every read. The file's value is used only when its AddressOfNames and
  // AddressOfFunctions equal those in memory.
  const void* view = MapModuleFile(reinterpret_cast<HMODULE>(const_cast<uint8_t*>(e.base)));
  if (!view) return false;
  bool found = false;
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(view, &info, sizeof info)) {
    const uint8_t* file = Bytes(view);
    const size_t fileSize = info.RegionSize;
    auto read = [&](uint64_t offset, void* out, size_t size) {
      return offset + size <= fileSize && GuardedRead(file + offset, out, size);
    };
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS32 nt{};
    if (read(0, &dos, sizeof dos) && dos.e_magic == IMAGE_DOS_SIGNATURE && dos.e_lfanew > 0 &&
        read(dos.e_lfanew, &nt, sizeof nt) && nt.Signature == IMAGE_NT_SIGNATURE) {
      const auto* fileNt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(file + dos.e_lfanew);
      // RvaToFileOffset walks the section headers straight from fileNt, so they must lie inside
      // the view first.
      const uint64_t sectionsEnd = uint64_t(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                   nt.FileHeader.SizeOfOptionalHeader +
                                   uint64_t{nt.FileHeader.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER);
      IMAGE_DATA_DIRECTORY entry;
      IMAGE_EXPORT_DIRECTORY dir{};
      if (sectionsEnd <= fileSize && DirectoryEntry(fileNt, IMAGE_DIRECTORY_ENTRY_EXPORT, entry) &&
          read(RvaToFileOffset(fileNt, entry.VirtualAddress), &dir, sizeof dir) &&
          dir.AddressOfNames == e.dir->AddressOfNames && dir.AddressOfFunctions == e.dir->AddressOfFunctions) {
        DWORD value = 0;
        if (read(uint64_t{RvaToFileOffset(fileNt, dir.AddressOfFunctions)} + uint64_t{index} * 4, &value, 4)) {
          rva = value;
          found = true;
        }
      }
    }
  }
  // Every path that mapped the view also unmaps it.
  UnmapViewOfFile(view);
  return found;
}

// The first name that matches decides the result. If the tables are unusable or the name isn't
// present, GetProcAddress is tried, but only when the headers are not PE32+.
void* FindExportAt(const void* moduleBase, const std::string& name, bool forceFile, int depth) {
  Exports e;
  if (OpenExports(moduleBase, e)) {
    for (DWORD i = 0; i < e.dir->NumberOfNames; ++i) {
      if (!e.NameEquals(e.names[i], name)) continue;
      const uint32_t index = e.ordinals[i];
      // A bad ordinal from the name table returns null without the GetProcAddress fallback.
      if (index >= e.dir->NumberOfFunctions) return nullptr;
      uint32_t rva = e.functions[index];
      if (forceFile || rva > e.imageSize) {
        uint32_t fromFile = 0;
        if (FunctionRvaFromFile(e, index, fromFile)) rva = fromFile;
      }
      return ResolveExportEntry(e, rva, depth);
    }
  }
  const IMAGE_NT_HEADERS32* nt = GetPeNtHeaders(moduleBase);
  if (nt && IsPe32Plus(nt)) return nullptr;
  return reinterpret_cast<void*>(
      GetProcAddress(reinterpret_cast<HMODULE>(const_cast<void*>(moduleBase)), name.c_str()));
}

void* FindOrdinalAt(const void* moduleBase, uint32_t ordinal, int depth) {
  Exports e;
  if (OpenExports(moduleBase, e)) {
    // The ordinal is biased by Base, so with Base 1 ordinal 5 is index 4. The ordinal >= Base test
    // catches the unsigned wrap.
    const uint32_t index = ordinal - e.dir->Base;
    if (ordinal >= e.dir->Base && index < e.dir->NumberOfFunctions)
      return ResolveExportEntry(e, e.functions[index], depth);
  }
  const IMAGE_NT_HEADERS32* nt = GetPeNtHeaders(moduleBase);
  // The fallback accepts only ordinals from 1 to 0xFFFF, the range MAKEINTRESOURCEA can carry.
  if (!nt || IsPe32Plus(nt) || ordinal == 0 || ordinal > 0xFFFF) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(const_cast<void*>(moduleBase)),
                                                MAKEINTRESOURCEA(ordinal)));
}

}  // namespace

bool ModuleFromAddress(const void* address, HMODULE& module, std::string& fileName) {
  MEMORY_BASIC_INFORMATION info;
  module = nullptr;
  fileName.clear();
  // The allocation base of the region is taken as the module handle. GetModuleFileNameA fails for
  // memory that isn't a loaded module, so the function returns false.
  if (!address || VirtualQuery(address, &info, sizeof info) == 0 || info.State != MEM_COMMIT ||
      !info.AllocationBase)
    return false;
  char name[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(info.AllocationBase), name, MAX_PATH);
  if (length == 0) return false;
  module = static_cast<HMODULE>(info.AllocationBase);
  fileName.assign(name, length);
  return true;
}

const IMAGE_NT_HEADERS32* GetPeNtHeaders(const void* moduleBase) {
  IMAGE_DOS_HEADER dos;
  // Every read goes through GuardedRead or IsReadableRange, so a bogus base yields null instead of
  // a fault. e_lfanew must lie in (0, 0x10000000].
  if (!GuardedRead(moduleBase, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0 ||
      dos.e_lfanew > 0x10000000)
    return nullptr;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(Bytes(moduleBase) + dos.e_lfanew);
  struct {
    DWORD signature;
    IMAGE_FILE_HEADER file;
  } head;
  if (!GuardedRead(nt, &head, sizeof head) || head.signature != IMAGE_NT_SIGNATURE) return nullptr;
  const size_t headersSize = offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + head.file.SizeOfOptionalHeader;
  // The optional header must reach DataDirectory. The entries themselves are checked by
  // DirectoryEntry.
  if (head.file.SizeOfOptionalHeader < offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) ||
      !IsReadableRange(nt, headersSize))
    return nullptr;
  return nt;
}

const void* GetPeDataDirectory(const void* moduleBase, unsigned index) {
  const IMAGE_NT_HEADERS32* nt = GetPeNtHeaders(moduleBase);
  IMAGE_DATA_DIRECTORY entry;
  if (!nt || !DirectoryEntry(nt, index, entry)) return nullptr;
  // The contents at this address are not read here, so callers check readability themselves.
  return Bytes(moduleBase) + entry.VirtualAddress;
}

const IMAGE_EXPORT_DIRECTORY* GetPeExportDirectory(const void* moduleBase) {
  return static_cast<const IMAGE_EXPORT_DIRECTORY*>(GetPeDataDirectory(moduleBase, IMAGE_DIRECTORY_ENTRY_EXPORT));
}

uint32_t GetPeImageSize(const IMAGE_NT_HEADERS32* headers) {
  // SizeOfImage sits at the same place in both optional-header layouts.
  return headers ? headers->OptionalHeader.SizeOfImage : 0;
}

uint32_t RvaToFileOffset(const IMAGE_NT_HEADERS32* headers, uint32_t rva) {
  if (!headers) return rva;
  const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
      Bytes(&headers->OptionalHeader) + headers->FileHeader.SizeOfOptionalHeader);
  for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
    // A section covers the larger of its virtual size and its raw size. For example, with
    // VirtualAddress 0x1000 and PointerToRawData 0x400, RVA 0x1234 maps to 0x634. An RVA outside
    // every section is returned unchanged.
    const uint32_t extent = section->Misc.VirtualSize > section->SizeOfRawData ? section->Misc.VirtualSize
                                                                                : section->SizeOfRawData;
    if (rva >= section->VirtualAddress && rva - section->VirtualAddress < extent)
      return rva - section->VirtualAddress + section->PointerToRawData;
  }
  return rva;
}

const void* MapModuleFile(HMODULE module) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  // A length that reaches MAX_PATH means the path was truncated.
  if (length == 0 || length >= MAX_PATH) return nullptr;
  // The broad share flags let the file open while other handles to it exist. The view outlives the
  // file and mapping handles closed below, and the caller unmaps it.
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  CloseHandle(file);
  if (!mapping) return nullptr;
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  CloseHandle(mapping);
  return view;
}

void* FindExport(const void* moduleBase, const std::string& name, bool forceFile) {
  // An empty name is refused. The forwarder depth starts at 0.
  if (!moduleBase || name.empty()) return nullptr;
  return FindExportAt(moduleBase, name, forceFile, 0);
}

void* FindExportByOrdinal(const void* moduleBase, uint32_t ordinal) {
  if (!moduleBase) return nullptr;
  return FindOrdinalAt(moduleBase, ordinal, 0);
}

// The first function slot whose address equals address exactly decides the result. A slot without
// a name gives "#" plus Base plus the index, so Base 1 and index 9 give "#10". With unmangle, a
// name that unmangles with a unit becomes, for example, "Unit.TClass.Method".
std::string ExportNameOfAddress(const void* moduleBase, const void* address, bool unmangle) {
  Exports e;
  if (!address || !OpenExports(moduleBase, e)) return {};
  for (DWORD index = 0; index < e.dir->NumberOfFunctions; ++index) {
    const uint32_t rva = e.functions[index];
    if (rva == 0 || e.base + rva != address) continue;
    for (DWORD j = 0; j < e.dir->NumberOfNames; ++j) {
      if (e.ordinals[j] != index) continue;
      std::string name = e.NameAt(e.names[j]);
      std::string unit;
      if (unmangle && UnmangleSymbol(name, unit) && !unit.empty()) return unit + "." + name;
      return name;
    }
    return "#" + std::to_string(e.dir->Base + index);
  }
  return {};
}

}  // namespace crashkit

namespace crashkit {

// Returns the highest export address at or below address. Empty, forwarder and out-of-image slots
// are ignored. There is no upper limit, so an address far past the last export still maps to that
// export.
const void* NearestExportBelow(const void* moduleBase, const void* address) {
  Exports e;
  if (!address || !OpenExports(moduleBase, e)) return nullptr;
  const uint8_t* best = nullptr;
  for (DWORD index = 0; index < e.dir->NumberOfFunctions; ++index) {
    const uint32_t rva = e.functions[index];
    if (rva == 0 || e.IsForwarder(rva) || rva >= e.imageSize) continue;
    const uint8_t* at = e.base + rva;
    if (at <= address && (!best || at > best)) best = at;
  }
  return best;
}

}  // namespace crashkit
