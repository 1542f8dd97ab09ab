// Analyses every public function of Tonwick.exe: each analysis must finish
// valid, and each code area must lie inside the function's bounds as the
// symbol table gives them (from the function's symbol to the next one, or
// inside its own ".cold" part). The symbol table stands in for the debug
// information, installed the way the debug map reader is.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <type_traits>
#include <sstream>

#include "x86/x86_disassembly.h"
#include "test_support.h"

namespace {

struct Symbol {
  uint32_t address;
  char type;
  std::string name;
};

std::vector<Symbol> gSymbols;                   // by address, as nm -n gives them
std::map<uint32_t, std::string> gNameByAddress;  // relocated to where the image lies
std::string NameOf(uint32_t address) {
  const auto it = gNameByAddress.find(address);
  return it == gNameByAddress.end() ? std::string() : it->second;
}

std::vector<Symbol> ReadSymbols(const std::string& unixPath) {
  const auto nm = testsupport::RunHost({"/usr/bin/i686-w64-mingw32-nm", "-n", unixPath});
  std::vector<Symbol> symbols;
  std::istringstream lines(nm.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name) || address.size() != 8) continue;
    symbols.push_back({static_cast<uint32_t>(std::stoul(address, nullptr, 16)), type[0], name});
  }
  return symbols;
}

std::string ProgramUnixPath() {
  wchar_t path[MAX_PATH];
  std::wstring own(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
  return testsupport::UnixPath(own.substr(0, own.find_last_of(L'\\')) + L"\\Tonwick.exe");
}

// Wine maps an image loaded without its references where it finds room but
// leaves its relocations undone; a relocated image is left alone.
void ApplyRelocations(HMODULE image, const IMAGE_NT_HEADERS32* nt, uint32_t shift) {
  const IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
  if (shift == 0 || dir.Size == 0) return;
  auto* base = reinterpret_cast<uint8_t*>(image);
  const uint32_t size = nt->OptionalHeader.SizeOfImage;
  DWORD old;
  ASSERT_TRUE(VirtualProtect(base, size, PAGE_EXECUTE_READWRITE, &old));
  std::vector<uint32_t*> sites;
  for (uint32_t at = 0; at + sizeof(IMAGE_BASE_RELOCATION) <= dir.Size;) {
    const auto* block = reinterpret_cast<const IMAGE_BASE_RELOCATION*>(base + dir.VirtualAddress + at);
    if (block->SizeOfBlock < sizeof *block) break;
    const auto* entries = reinterpret_cast<const uint16_t*>(block + 1);
    for (uint32_t i = 0; i < (block->SizeOfBlock - sizeof *block) / 2; ++i)
      if ((entries[i] >> 12) == IMAGE_REL_BASED_HIGHLOW)
        sites.push_back(reinterpret_cast<uint32_t*>(base + block->VirtualAddress + (entries[i] & 0xFFF)));
    at += block->SizeOfBlock;
  }
  ASSERT_FALSE(sites.empty());
  const uint32_t preferred = nt->OptionalHeader.ImageBase;
  if (*sites[0] - preferred >= size) return;  // already relocated
  for (uint32_t* site : sites) *site += shift;
}

bool IsData(const std::string& name) { return name.find("_LIST__") != std::string::npos; }

TEST(FunctionBounds, EveryPublicFunctionOfTheProgram) {
  const std::string program = ProgramUnixPath();
  gSymbols = ReadSymbols(program);
  ASSERT_GT(gSymbols.size(), 1000u) << "nm found no symbols in " << program;
  // The program is mapped as an image without running it; its code is then
  // analysed where it lies.
  HMODULE image = LoadLibraryExW(testsupport::WindowsPath(program).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(image, nullptr) << "LoadLibraryEx failed: " << GetLastError();
  // Unmapped at the end, so that a repeated run maps and relocates it anew
  // instead of relocating the relocated image a second time.
  const std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&FreeLibrary)> mapped(image, &FreeLibrary);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(reinterpret_cast<const char*>(image) + dos->e_lfanew);
  const uint32_t preferred = nt->OptionalHeader.ImageBase;
  const uint32_t shift = reinterpret_cast<uint32_t>(image) - preferred;
  ApplyRelocations(image, nt, shift);
  const uint32_t imageEnd = reinterpret_cast<uint32_t>(image) + nt->OptionalHeader.SizeOfImage;

  // Text symbols only; of several names at one address the first.
  std::vector<Symbol> text;
  for (const Symbol& s : gSymbols) {
    if (s.type != 'T' && s.type != 't') continue;
    if (text.empty() || text.back().address != s.address)
      text.push_back(s);
    else if (text.back().name[0] == '.')
      text.back() = s;  // a name rather than a section's
  }
  gNameByAddress.clear();
  for (const Symbol& s : text) gNameByAddress[s.address + shift] = s.name;
  crashkit::SetDebugInfoProvider({NameOf, nullptr});

  // The bounds of a symbol: up to the next text symbol.
  auto boundsOf = [&](size_t i) { return std::make_pair(text[i].address + shift, i + 1 < text.size() ? text[i + 1].address + shift : imageEnd); };

  size_t analysed = 0, areas = 0, tables = 0, unattributed = 0;
  std::vector<std::string> failures;
  for (const Symbol& s : gSymbols) {
    if (s.type != 'T' || IsData(s.name)) continue;
    const size_t index = std::lower_bound(text.begin(), text.end(), s.address,
                                          [](const Symbol& t, uint32_t a) { return t.address < a; }) -
                         text.begin();
    const auto [begin, end] = boundsOf(index);
    crashkit::TFunctionInfo info;
    ++analysed;
    if (!crashkit::AnalyseFunction(reinterpret_cast<const void*>(begin), info)) {
      char buf[128];
      std::snprintf(buf, sizeof buf, " invalid: %s at %08x", info.ErrorText.c_str(), info.ErrorAddress - shift);
      failures.push_back(s.name + buf);
      continue;
    }
    for (const crashkit::TCodeArea& a : info.CodeAreas) {
      ++areas;
      if (a.CaseTable || a.HandlerTable) {
        ++tables;
        if (a.Begin < reinterpret_cast<uint32_t>(image) || a.End >= imageEnd) failures.push_back(s.name + ": table outside the image");
        continue;
      }
      bool inside = a.Begin >= begin && a.End < end;
      // Or inside a ".cold" part of this function (of any of its names).
      // The symbol that holds the area's start.
      const size_t holder = std::upper_bound(text.begin(), text.end(), a.Begin - shift,
                                             [](uint32_t v, const Symbol& t) { return v < t.address; }) -
                            text.begin() - 1;
      const std::string cold = holder < text.size() ? text[holder].name : std::string();
      const std::string owner = cold.substr(0, cold.find(".cold"));
      const bool own = std::any_of(gSymbols.begin(), gSymbols.end(),
                                   [&](const Symbol& n) { return n.address == s.address && n.name == owner; });
      if (!inside && cold.find(".cold") != std::string::npos && own) {
        const auto [cb, ce] = boundsOf(holder);
        inside = a.Begin >= cb && a.End < ce;
      }
      // Code the symbol table names no function for (static functions and
      // cold parts of the run-time libraries, stripped of their symbols)
      // has no bounds to hold an area to.
      if (!inside && holder < text.size() && text[holder].name[0] == '.') {
        ++unattributed;
        continue;
      }
      if (!inside) {
        char buf[160];
        std::snprintf(buf, sizeof buf, ": area %08x..%08x outside %08x..%08x (from %08x)", a.Begin - shift,
                      a.End - shift, begin - shift, end - shift, a.From ? a.From - shift : 0);
        failures.push_back(s.name + buf);
      }
    }
  }
  crashkit::SetDebugInfoProvider({});
  std::string report;
  for (size_t i = 0; i < failures.size() && i < 100; ++i) report += failures[i] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << analysed << " functions:\n" << report;
  EXPECT_GT(analysed, 1000u);
  EXPECT_GT(tables, 0u) << "no case table was recognised";
  std::printf("%zu functions analysed, %zu areas (%zu in code without a symbol), %zu case tables\n", analysed,
              areas, unattributed, tables);
}

}  // namespace
