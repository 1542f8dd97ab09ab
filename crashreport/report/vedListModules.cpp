// The "modules" plug-in: every module mapped into the process, in address
// order, with its file version and folder.
#include <algorithm>

#include "system/system_tools.h"
#include "text/string_routines.h"
#include "vedPlugins.h"

namespace crashreport {

// Walks the address space region by region with VirtualQuery, starting at address 0. A region
// counts only when it is committed, starts its own allocation (BaseAddress equals AllocationBase)
// and has a different allocation base from the region before it, so each allocation is tried once.
// GetModuleFileNameA then decides whether it is a loaded module, and results come out in ascending
// address order.
std::vector<TModuleRecord> ModuleRecords() {
  std::vector<TModuleRecord> modules;
  modules.reserve(32);
  MEMORY_BASIC_INFORMATION region{};
  uintptr_t address = 0;
  uintptr_t previousBase = 0;
  while (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof(region)) == sizeof(region)) {
    const auto base = reinterpret_cast<uintptr_t>(region.AllocationBase);
    if (region.State == MEM_COMMIT && base == reinterpret_cast<uintptr_t>(region.BaseAddress) &&
        base != previousBase) {
      char path[MAX_PATH] = {};
      if (GetModuleFileNameA(reinterpret_cast<HMODULE>(base), path, MAX_PATH) != 0) {
        TModuleRecord module;
        module.handle = base;
        const std::string full = path;
        const size_t slash = full.find_last_of('\\');
        module.name = slash == std::string::npos ? full : full.substr(slash + 1);
        // The folder is the full path minus the name, so it keeps its trailing backslash:
        // C:\App\x.dll gives name x.dll and folder C:\App\.
        module.folder = full.substr(0, full.size() - module.name.size());
        const uint64_t version = crashkit::ReadFileVersion(full);
        // A zero result means no version was read, and the version text stays empty.
        if (version != 0) module.version = crashkit::VersionToText(version);
        modules.push_back(std::move(module));
      }
    }
    previousBase = base;
    const uintptr_t next = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    // At the end of the address space the sum wraps to a value at or below the current address,
    // which ends the walk instead of restarting it at 0.
    if (next <= address) break;  // the top of the address space
    address = next;
  }
  return modules;
}

// Works in two passes: the first finds the longest name and version, the second writes one row per
// module with those columns padded to that length plus one.
std::string ModuleListToText(const std::vector<TModuleRecord>& modules) {
  size_t nameWidth = 0;
  size_t versionWidth = 0;
  for (const TModuleRecord& module : modules) {
    nameWidth = std::max(nameWidth, module.name.size());
    versionWidth = std::max(versionWidth, module.version.size());
  }
  std::string text;
  for (const TModuleRecord& module : modules) {
    if (!text.empty()) text += "\r\n";
    // Only the low 32 bits of the handle are printed.
    text += crashkit::CardinalToHexPadded(static_cast<uint32_t>(module.handle), 8, '0').substr(1);  // no "$"
    text += ' ';
    text += crashkit::PadText(module.name, -static_cast<int>(nameWidth + 1), ' ');
    text += crashkit::PadText(module.version, -static_cast<int>(versionWidth + 1), ' ');
    text += module.folder;
  }
  return text;
}

void ModuleListText(std::string& text) { text = ModuleListToText(ModuleRecords()); }

}  // namespace crashreport
