// What the map builder reads about a linked i686 program: its PE header, the
// code contributions of the GNU ld map, the code symbols of `nm -n -C` and
// the line table of `objdump --dwarf=decodedline`.
#pragma once
#include <cstdint>
#include <string>

#include "debuginfo/debug_formats.h"

namespace mapbuild {

struct ImageInfo {
  uint32_t imageBase = 0;
  uint32_t codeStart = 0;  // RVA of the first section, which holds the code
  uint32_t codeSize = 0;
  uint32_t entryPoint = 0;  // RVA
  uint32_t timeDateStamp = 0;
};

// False with a reason when the file is no 32-bit PE image with code first.
bool ReadImageInfo(const std::string& bytes, ImageInfo& info, std::string& error);
// The unit of an input file of the link: "foo.cpp" for
// "CMakeFiles/x.dir/foo.cpp.obj" or "libk.a(foo.cpp.obj)".
std::string UnitOfInputFile(const std::string& file);
// Every part of the output section .text that an input file contributed,
// as a segment relative to the start of code.
void AddLinkerMapSegments(const std::string& map, const ImageInfo& image, crashkit::TPackedDebugInfo& out);
// The name of code whose function is not known.
constexpr char kUnknownFunction[] = "(unknown function)";
// Code symbols, one per address (global names before local ones); the cold
// parts GCC splits off a function carry the function's name, also where
// only their section names it; a section whose start no symbol and no
// section name names is named kUnknownFunction.
void AddSymbols(const std::string& nmOutput, const ImageInfo& image, crashkit::TPackedDebugInfo& out);
// Line rows in address order; of several rows at one address the last counts.
void AddLines(const std::string& decodedLines, const ImageInfo& image, crashkit::TPackedDebugInfo& out);

}  // namespace mapbuild
