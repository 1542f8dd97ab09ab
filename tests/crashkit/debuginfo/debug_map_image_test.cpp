// This program is built like Tonwick: its own debug map is embedded at link
// time. The map must name our functions, files and lines as addr2line does
// from the DWARF information of the same image.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "debuginfo/debug_formats.h"
#include "image_probe.h"
#include "test_support.h"

namespace {

using namespace crashkit;

std::string Hex(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", v);
  return buffer;
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Addr2line {
  std::string function, file;
  bool plainName = false;  // a function of internal linkage: its name alone
  int line = 0;
};

// addr2line's answer for an address of the image as linked.
Addr2line AskAddr2line(const std::string& image, uint32_t address) {
  Addr2line a;
  const testsupport::HostResult r =
      testsupport::RunHost({"/usr/bin/i686-w64-mingw32-addr2line", "-f", "-e", image, Hex(address)});
  EXPECT_EQ(r.exitCode, 0);
  const size_t newline = r.output.find('\n');
  if (newline == std::string::npos) return a;
  const std::string mangled = r.output.substr(0, newline);
  std::string where = r.output.substr(newline + 1);
  where = where.substr(0, where.find_first_of(" \n"));  // without " (discriminator n)"
  const size_t colon = where.find_last_of(':');
  if (colon == std::string::npos) return a;
  a.file = FileNamePart(where.substr(0, colon));
  a.line = std::atoi(where.c_str() + colon + 1);
  a.plainName = mangled.rfind("_Z", 0) != 0;
  a.function = testsupport::RunHost({"/usr/bin/c++filt", mangled}).output;
  while (!a.function.empty() && a.function.back() == '\n') a.function.pop_back();
  // Our names write scopes with ".".
  for (size_t at; (at = a.function.find("::")) != std::string::npos;) a.function.replace(at, 2, ".");
  return a;
}

TEST(OwnDebugMap, AgreesWithAddr2line) {
  const HMODULE self = GetModuleHandleW(nullptr);
  const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
      reinterpret_cast<const uint8_t*>(self) + reinterpret_cast<const IMAGE_DOS_HEADER*>(self)->e_lfanew);
  wchar_t path[MAX_PATH];
  const std::string image = testsupport::UnixPath(std::wstring(path, GetModuleFileNameW(nullptr, path, MAX_PATH)));
  ASSERT_FALSE(image.empty());

  for (int i = 0; i < probe::kFunctionCount; ++i) {
    const probe::Entry& e = probe::kFunctions[i];
    SCOPED_TRACE(e.label);
    const auto* address = reinterpret_cast<const uint8_t*>(e.function) + 3;
    const uint32_t rva = static_cast<uint32_t>(address - reinterpret_cast<const uint8_t*>(self));
    std::string module, unit, name;
    int32_t line = 0;
    uint32_t publicAddress = 0;
    ASSERT_TRUE(DebugInfoOfAddress(address, module, unit, line, publicAddress, name));
    const Addr2line expected = AskAddr2line(image, nt->OptionalHeader.ImageBase + rva);
    if (expected.plainName) {
      // Our name has its scopes and parameters: "probe.(anonymous namespace).Hidden(int)".
      const std::string bare = name.substr(0, name.rfind('('));
      EXPECT_EQ(bare.substr(bare.find_last_of('.') + 1), expected.function) << name;
    } else {
      EXPECT_EQ(name, expected.function);
    }
    EXPECT_EQ(unit, expected.file);
    EXPECT_EQ(line, expected.line);
    EXPECT_EQ(publicAddress, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.function)));
    EXPECT_EQ(FileNamePart(module), "crashkit_debug_map_image_tests.exe");
  }
}

TEST(OwnDebugMap, CallerSiteAndForeignModules) {
  std::string module, unit, name;
  int32_t line = 0;
  uint32_t publicAddress = 0;
  ASSERT_TRUE(DebugInfoOfAddress(nullptr, module, unit, line, publicAddress, name));
  EXPECT_EQ(unit, "debug_map_image_test.cpp");
  EXPECT_EQ(name, "(anonymous namespace).OwnDebugMap_CallerSiteAndForeignModules_Test.TestBody()");
  EXPECT_GT(line, 0);

  // A Wine DLL carries no map of ours.
  const void* inSystem = reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount"));
  ASSERT_NE(inSystem, nullptr);
  const auto map = MapFileForAddress(inSystem);
  EXPECT_FALSE(map->Valid);
  EXPECT_FALSE(DebugInfoOfAddress(inSystem, module, unit, line, publicAddress, name));
  // Nor does memory that belongs to no module.
  EXPECT_FALSE(MapFileForAddress(reinterpret_cast<const void*>(0x10))->Valid);
}

TEST(OwnDebugMap, CodeViewEntryIsNoTd32Block) {
  // The image has a debug directory (its build id, a CodeView record); the
  // TD32 reader looks there and refuses it.
  const HMODULE self = GetModuleHandleW(nullptr);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(reinterpret_cast<const uint8_t*>(self) +
                                                               reinterpret_cast<const IMAGE_DOS_HEADER*>(self)->e_lfanew);
  ASSERT_NE(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG].VirtualAddress, 0u);
  TMapFile map(true, false, false, self, "Z:\\none\\none.exe");
  ASSERT_TRUE(map.Valid);
  TMapFile fromResource;  // the map is the embedded one, not the copy beside the program
  fromResource.Instance = reinterpret_cast<uintptr_t>(self);
  fromResource.BaseOfCode = map.BaseOfCode;
  EXPECT_TRUE(LoadDebugInfoResource(fromResource));
  EXPECT_EQ(fromResource.Publics.size(), map.Publics.size());
  TMapFile td32;
  td32.Instance = reinterpret_cast<uintptr_t>(self);
  td32.BaseOfCode = map.BaseOfCode;
  EXPECT_FALSE(ReadTd32Info(td32));
  EXPECT_TRUE(td32.Publics.empty());
}

}  // namespace
