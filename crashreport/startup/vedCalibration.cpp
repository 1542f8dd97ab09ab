// Header calibration: a post-processing tool that moves code or data records
// the original layout in the "VED"/"CALIBRATE" resource, and start-up writes
// it back into the image's optional header in memory.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "system/system_tools.h"
#include "text/string_routines.h"
#include "base/vedBase.h"
#include "vedStartup.h"

namespace crashreport {

// Writes a module's original layout, kept as five 32-bit values in its "VED"/"CALIBRATE" resource,
// back into that module's optional header in memory. ApplyCalibration checks that the record suits
// the module's kind, makes the header writable, stores the code and data bases and the three
// sizes, then restores the protection. ApplyCalibrationAll runs it over the program, this module
// and every other loaded ".bpl". For the program, the bases are worked out from the addresses of
// the two anchors here.
volatile uint32_t CalibrationDataAnchor = 1;

__attribute__((noinline)) void CalibrationCodeAnchor() { asm volatile(""); }

namespace {

// Set in the first value when the record is for a library; it is masked off before the bases are
// stored.
constexpr uint32_t kLibraryKind = 0x80000000;

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&CalibrationCodeAnchor), &module);
  return module;
}

}  // namespace

bool ApplyCalibration(HMODULE module) {
  const std::string data = crashkit::ResourceToText(module, "VED", "CALIBRATE");
  // Only a record of exactly five values is used; any other length, including no resource, leaves
  // the header unchanged.
  if (data.size() != 20) return false;
  uint32_t values[5];
  std::memcpy(values, data.data(), sizeof values);
  const bool library = module != GetModuleHandleA(nullptr);
  // A library's record met in the program, or the reverse, is refused.
  if (((values[0] & kLibraryKind) != 0) != library) return false;
  const auto* headers = crashkit::GetPeNtHeaders(module);
  if (!headers) return false;
  auto& optional = const_cast<IMAGE_OPTIONAL_HEADER32&>(headers->OptionalHeader);
  DWORD protection = 0;
  if (!VirtualProtect(&optional, sizeof optional, PAGE_READWRITE, &protection)) {
    ReporterLog("calibration: VirtualProtect failed (error " + std::to_string(GetLastError()) + ")");
    return false;
  }
  const uint32_t base = reinterpret_cast<uint32_t>(module);
  if (library) {
    optional.BaseOfCode = values[0] & ~kLibraryKind;
    optional.BaseOfData = values[1] & ~kLibraryKind;
  } else {
    // The value is the anchor's offset from the start of code: anchor at 0x401520, value 0x520 and
    // base 0x400000 give BaseOfCode 0x1000.
    optional.BaseOfCode = reinterpret_cast<uint32_t>(&CalibrationCodeAnchor) - values[0] - base;
    optional.BaseOfData = reinterpret_cast<uint32_t>(&CalibrationDataAnchor) - base - values[1];
  }
  optional.SizeOfCode = values[2];
  optional.SizeOfInitializedData = values[3];
  optional.SizeOfUninitializedData = values[4];
  VirtualProtect(&optional, sizeof optional, protection, &protection);
  return true;
}

void ApplyCalibrationAll() {
  HMODULE program = GetModuleHandleA(nullptr), self = ThisModule();
  ApplyCalibration(program);
  if (self && self != program) ApplyCalibration(self);
  std::vector<TLoadedModule> modules;
  LoadedModules(modules);
  for (const TLoadedModule& loaded : modules) {
    const std::string& name = loaded.fileName;
    // The program and this module were handled above, and a name under four characters cannot end
    // in ".bpl".
    if (loaded.handle == program || loaded.handle == self || name.size() < 4) continue;
    if (crashkit::TextEqualsIgnoreCase(crashkit::RightChars(name, 4), ".bpl")) ApplyCalibration(loaded.handle);
  }
}

}  // namespace crashreport
