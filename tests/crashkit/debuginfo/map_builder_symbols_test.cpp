// The map builder's symbols: code that no symbol names at its start (the
// cold parts the linked C++ run-time split off its functions, its functions
// of internal linkage) is named after the function its section belongs to,
// or plainly as unknown, never after the function before it.
#include <gtest/gtest.h>

#include "debug_map_input.h"
#include "debuginfo/debug_formats.h"

namespace {

using namespace crashkit;

// `nm -n -C` of a small image: code from 0x401000, the cold parts at the end.
const char kSymbols[] =
    "00401000 t .text\n"
    "00401000 T main\n"
    "00401040 T operator new(unsigned int)\n"
    "00401080 t .text\n"
    "004010c0 t .text$_ZL16get_adjusted_ptrPKSt9type_infoS1_PPv\n"
    "00401100 T std::vector<int, std::allocator<int> >::_M_realloc_insert(int const&)\n"
    "00401200 t .text.unlikely\n"
    "00401200 t Widget::Paint() [clone .cold]\n"
    "00401220 t .text.unlikely._Znwj\n"
    "0040124c t .text.unlikely.__cxa_guard_acquire\n"
    "00401280 t .text.unlikely._ZNSt11logic_errorC2EPKc\n"
    "00401290 t .text.unlikely\n";

TEST(MapBuilderSymbols, CodeWithoutASymbolIsNamedByItsSection) {
  mapbuild::ImageInfo image;
  image.imageBase = 0x400000;
  image.codeStart = 0x1000;
  image.codeSize = 0x1000;
  TPackedDebugInfo info;
  info.Segments = {{0, 0x300, "all", 0}};
  mapbuild::AddSymbols(kSymbols, image, info);
  TMapFile map;
  map.BaseOfCode = 0x401000;
  map.TopOfCode = 0x402000;
  ASSERT_TRUE(ImportPackedDebugInfo(WritePackedDebugInfo(info, 1, false), map));
  const struct {
    uint32_t address;
    const char* name;
    uint32_t start;
  } kCases[] = {
      {0x401010, "main", 0x401000},
      {0x401090, "(unknown function)", 0x401080},
      {0x4010d0, "get_adjusted_ptr(std.type_info const*, std.type_info const*, void**)", 0x4010c0},
      {0x401208, "Widget.Paint()", 0x401200},
      {0x401249, "operator new(unsigned int)", 0x401220},
      {0x401260, "__cxa_guard_acquire", 0x40124c},
      {0x401284, "std.logic_error.logic_error(char const*)", 0x401280},
      {0x4012a0, "(unknown function)", 0x401290},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TMfPublic found = map.PublicAtAddress(c.address);
    EXPECT_EQ(found.Name, c.name);
    EXPECT_EQ(found.Address, c.start);
  }
}

}  // namespace
