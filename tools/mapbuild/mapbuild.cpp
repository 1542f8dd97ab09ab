// Builds the packed debug map of a linked program for its VED/EXCEPT
// resource and the ".ved" file beside it.
//
//   mapbuild IMAGE LINKER_MAP NM_OUTPUT DECODED_LINES OUTPUT [VED_FILE]
//
// NM_OUTPUT is `nm -n -C IMAGE`, DECODED_LINES `objdump --dwarf=decodedline
// IMAGE`. Addresses are stored relative to the start of code; the check
// values are the CRC-32 of the unpacked tables and the image's TimeDateStamp.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "debug_map_input.h"

namespace {

bool ReadFile(const char* path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: mapbuild IMAGE LINKER_MAP NM_OUTPUT DECODED_LINES OUTPUT [VED_FILE]\n");
    return 2;
  }
  std::string image, linkerMap, symbols, lines;
  for (auto [path, bytes] : {std::pair{argv[1], &image}, {argv[2], &linkerMap}, {argv[3], &symbols}, {argv[4], &lines}}) {
    if (!ReadFile(path, *bytes)) {
      std::fprintf(stderr, "mapbuild: cannot read %s\n", path);
      return 1;
    }
  }
  mapbuild::ImageInfo info;
  std::string error;
  if (!mapbuild::ReadImageInfo(image, info, error)) {
    std::fprintf(stderr, "mapbuild: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  crashkit::TPackedDebugInfo map;
  mapbuild::AddLinkerMapSegments(linkerMap, info, map);
  mapbuild::AddSymbols(symbols, info, map);
  mapbuild::AddLines(lines, info, map);
  if (map.Segments.empty() || map.Publics.empty()) {
    std::fprintf(stderr, "mapbuild: %s: no code segments or symbols found (%zu segments, %zu symbols)\n", argv[1],
                 map.Segments.size(), map.Publics.size());
    return 1;
  }
  map.HasEntryPoint = info.entryPoint >= info.codeStart;
  map.EntryPoint = info.entryPoint - info.codeStart;
  const std::string packed = crashkit::WritePackedDebugInfo(map, info.timeDateStamp, false);
  if (packed.empty()) {
    std::fprintf(stderr, "mapbuild: the map could not be packed\n");
    return 1;
  }
  for (int i = 5; i < argc; ++i) {
    if (!WriteFile(argv[i], packed)) {
      std::fprintf(stderr, "mapbuild: cannot write %s\n", argv[i]);
      return 1;
    }
  }
  std::printf("mapbuild: %zu segments, %zu symbols, %zu lines, %zu bytes\n", map.Segments.size(), map.Publics.size(),
              map.Lines.size(), packed.size());
  return 0;
}
