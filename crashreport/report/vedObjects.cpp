// Checks on pointers that may be objects, exception texts, the blocked-
// process check.
#include <windows.h>

#include <cxxabi.h>
#include <float.h>

#include <cstdlib>
#include <exception>
#include <memory>

#include "base/shared_types.h"
#include "system/system_tools.h"
#include "text/string_routines.h"
#include "base/vedBase.h"

namespace crashreport {
namespace {

// The section of a module image that holds the address, or nullptr.
const IMAGE_SECTION_HEADER* SectionOf(const void* address) {
  HMODULE module = nullptr;
  std::string file;
  if (!crashkit::ModuleFromAddress(address, module, file) || !module) return nullptr;
  const IMAGE_NT_HEADERS32* headers = crashkit::GetPeNtHeaders(module);
  if (!headers) return nullptr;
  const auto* section = IMAGE_FIRST_SECTION(headers);
  const uintptr_t rva = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module);
  for (unsigned i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
    IMAGE_SECTION_HEADER copy;
    if (!crashkit::GuardedRead(section, &copy, sizeof copy)) return nullptr;
    const uint32_t size = copy.Misc.VirtualSize ? copy.Misc.VirtualSize : copy.SizeOfRawData;
    if (rva >= copy.VirtualAddress && rva + 4 <= copy.VirtualAddress + size) return section;
  }
  return nullptr;
}

bool InData(const void* address) {
  const IMAGE_SECTION_HEADER* section = SectionOf(address);
  return section && (section->Characteristics & IMAGE_SCN_CNT_INITIALIZED_DATA) &&
         !(section->Characteristics & IMAGE_SCN_MEM_EXECUTE);
}

bool InCode(const void* address) {
  const IMAGE_SECTION_HEADER* section = SectionOf(address);
  return section && (section->Characteristics & IMAGE_SCN_MEM_EXECUTE);
}

template <class T>
bool Read(const void* address, T& out) {
  return crashkit::GuardedRead(address, &out, sizeof out);
}

// A mangled type name: letters, digits and "_", at most 1024 characters.
// The compiler marks types of unnamed namespaces with a leading "*".
bool ReadMangledName(const char* name, std::string& out) {
  out.clear();
  char first = 0;
  if (Read(name, first) && first == '*') ++name;
  char c = 0;
  while (out.size() <= 1024 && Read(name + out.size(), c) && c) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    out += c;
  }
  return c == 0 && !out.empty();
}

std::string Unqualified(const std::string& name) {
  const size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace

bool IsIdentifier(const std::string& text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    if (!(std::isalpha(c) && c < 128) && c != '_' && !(i > 0 && std::isdigit(c))) return false;
  }
  return true;
}

const std::type_info* ObjectType(const void* p) {
  // Itanium layout: the object's first word is its virtual-table pointer;
  // the table is preceded by the offset to the whole object and the type
  // record, whose second word is the mangled name.
  const void* const* table = nullptr;
  if (!p || !Read(p, table) || !table || !InData(table)) return nullptr;
  const std::type_info* type = nullptr;
  intptr_t offsetToTop = 0;
  const void* firstEntry = nullptr;
  if (!Read(table - 1, type) || !Read(table - 2, offsetToTop) || !Read(table, firstEntry)) return nullptr;
  if (!type || !InData(type) || offsetToTop > 0 || offsetToTop < -0x10000 || !InCode(firstEntry)) return nullptr;
  const void* typeTable = nullptr;
  const char* name = nullptr;
  std::string mangled;
  if (!Read(type, typeTable) || !InData(typeTable) ||
      !Read(reinterpret_cast<const char*>(type) + sizeof(void*), name) || !ReadMangledName(name, mangled))
    return nullptr;
  return type;
}

bool LooksLikeObject(const void* p) { return ObjectType(p) != nullptr; }

std::string TypeName(const std::type_info* type) {
  if (!type) return {};
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                  std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(type->name());
}

bool InheritsFromName(const std::type_info* type, const std::string& className) {
  if (!type) return false;
  const std::string name = TypeName(type);
  if (name == className || Unqualified(name) == className) return true;
  if (auto single = dynamic_cast<const abi::__si_class_type_info*>(type))
    return InheritsFromName(single->__base_type, className);
  if (auto multiple = dynamic_cast<const abi::__vmi_class_type_info*>(type)) {
    for (unsigned i = 0; i < multiple->__base_count; ++i)
      if (InheritsFromName(multiple->__base_info[i].__base_type, className)) return true;
  }
  return false;
}

std::string ExceptClassText(const void* object, const std::type_info* type) {
  if (!type) type = ObjectType(object);
  const std::string name = Unqualified(TypeName(type));
  return name.empty() ? "Unknown" : name;
}

std::string ExceptMessageText(const void* object, const std::type_info* type) {
  if (!type) type = ObjectType(object);
  std::string text;
  void* adjusted = const_cast<void*>(object);
  if (object && type && InheritsFromName(type, "crashkit::VedUdivezion")) {
    text = static_cast<const crashkit::VedUdivezion*>(object)->message;
  } else if (type && InheritsFromName(type, "std::bad_alloc")) {
    // The run-time's own text ("std::bad_alloc") tells a user nothing.
    text = "Out of memory";
  } else if (object && type && typeid(std::exception).__do_catch(type, &adjusted, 1)) {
    text = static_cast<const std::exception*>(adjusted)->what();
  } else {
    text = ExceptClassText(object, type);
  }
  std::string clean;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 32 || c == '\r' || c == '\n') clean += c;
  crashkit::TrimInPlace(clean);
  return clean.empty() ? "Unknown" : clean;
}

std::string MessageWithPeriod(const std::string& text) {
  std::string result = text;
  while (!result.empty() && (result.back() == '.' || result.back() == '!' || result.back() == '\0')) result.pop_back();
  return result + ".";
}

namespace {

// Whether an entered critical section shows a non-zero lock count here
// (the older layout counts entries up from -1; the newer one keeps a
// cleared low bit for "held" and counts waiters in the bits above).
bool NewStyleCriticalSections() {
  static const bool newStyle = [] {
    CRITICAL_SECTION probe;
    InitializeCriticalSection(&probe);
    EnterCriticalSection(&probe);
    const bool result = probe.LockCount != 0;
    LeaveCriticalSection(&probe);
    DeleteCriticalSection(&probe);
    return result;
  }();
  return newStyle;
}

const char* LoaderLockSection() {
  const char* peb = nullptr;
  asm volatile("movl %%fs:0x30, %0" : "=r"(peb));
  const char* loaderLock = nullptr;
  return Read(peb + 0xA0, loaderLock) ? loaderLock : nullptr;
}

}  // namespace

bool LoaderLockHeld(int budget) {
  const bool newStyle = NewStyleCriticalSections();
  auto held = [newStyle](const void* section) {
    LONG lockCount = 0;
    if (!section || !Read(static_cast<const char*>(section) + 4, lockCount)) return false;
    return newStyle ? (lockCount & 1) == 0 : lockCount >= 0;
  };
  for (;;) {
    const char* peb = nullptr;
    asm volatile("movl %%fs:0x30, %0" : "=r"(peb));
    const void* fastPebLock = nullptr;
    Read(peb + 0x1C, fastPebLock);
    const bool blocked = held(LoaderLockSection()) || held(fastPebLock);
    if (!blocked || budget < 1) return blocked;
    Sleep(10);
    budget -= 10;
  }
}

bool LoaderLockIsMine() {
  const char* loaderLock = LoaderLockSection();
  HANDLE owner = nullptr;
  // The critical section's owning thread (its id) lies at offset 12.
  return loaderLock && Read(loaderLock + 12, owner) && reinterpret_cast<uintptr_t>(owner) == GetCurrentThreadId();
}

bool LoaderLockWantedWhileMine() {
  if (!LoaderLockIsMine()) return false;
  const char* loaderLock = LoaderLockSection();
  LONG lockCount = 0, recursion = 0;
  if (!Read(loaderLock + 4, lockCount) || !Read(loaderLock + 8, recursion)) return false;
  // Older layout: one count per entry beyond the first, the owner's own
  // re-entries among them; newer layout: four per waiting thread, below -1.
  return NewStyleCriticalSections() ? ((-1 - lockCount) >> 2) > 0 : lockCount - (recursion - 1) > 0;
}

void ResetFloatingPoint() { _fpreset(); }

}  // namespace crashreport
