// Native fuzzing loop for the debug format readers, meant for a sanitizer
// build (see run.sh). Seeds of every format (made here, plus packed maps
// given as files) are mutated and read until the time budget is spent; the
// tables that come out are then searched. A sanitizer report, a crash or a
// hang is the failure; a packed map written from random tables must read
// back the same.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "debuginfo/debug_formats.h"
#include "debug_map_fixtures.h"

namespace {

using namespace crashkit;

// Applies one of six mutations chosen at random; each case leaves an empty or too-short input
// unchanged instead of indexing out of range.
void Mutate(std::string& data, std::mt19937& rng) {
  switch (rng() % 6) {
    case 0:  // bit flips
      for (int i = 1 + rng() % 6; i > 0 && !data.empty(); --i) data[rng() % data.size()] ^= static_cast<char>(1 << (rng() % 8));
      break;
    case 1: {  // a run of one byte value
      if (data.empty()) break;
      const size_t at = rng() % data.size();
      const char v = static_cast<char>(rng() % 2 ? 0xFF : rng());
      // The run starts at a random byte and stops at the end of the data, so a run near the end is
      // cut short.
      for (size_t i = at; i < at + 1 + rng() % 16 && i < data.size(); ++i) data[i] = v;
      break;
    }
    case 2:  // truncation
      data.resize(rng() % (data.size() + 1));
      break;
    case 3: {  // a 32-bit value somewhere: counts, offsets, sizes
      if (data.size() < 4) break;
      // Besides edge values, the input's own length is offered, so a count or offset equal to the
      // size shows up often.
      const uint32_t values[] = {0, 1, 0x7F, 0x80, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, static_cast<uint32_t>(data.size()),
                                 static_cast<uint32_t>(rng())};
      const uint32_t v = values[rng() % (sizeof values / sizeof values[0])];
      // The start index stays below size - 3, so all four bytes fall inside the data; they are
      // written in host byte order.
      std::memcpy(&data[rng() % (data.size() - 3)], &v, 4);
      break;
    }
    case 4:  // random bytes inserted
      data.insert(rng() % (data.size() + 1), std::string(1 + rng() % 8, static_cast<char>(rng())));
      break;
    default:  // a slice copied elsewhere
      if (data.size() > 8) {
        const size_t from = rng() % data.size(), to = rng() % data.size();
        // The slice length is capped by the larger of the two positions, so neither the source nor
        // the target runs past the end; memmove copes with overlap.
        const size_t n = std::min<size_t>(rng() % 32, data.size() - std::max(from, to));
        std::memmove(&data[to], &data[from], n);
      }
      break;
  }
}

// Every read starts from a map with these fixed bounds: code 0x401000 to 0x501000, data from
// 0x601000.
TMapFile Target() {
  TMapFile map;
  map.BaseOfCode = 0x401000;
  map.TopOfCode = 0x501000;
  map.BaseOfData = 0x601000;
  return map;
}

// Every lookup over whatever the reader left behind.
void Search(const TMapFile& map, std::mt19937& rng) {
  for (int i = 0; i < 16; ++i) {
    // Addresses 0x400000 to 0x6FFFFF fall below, inside and above the code range, and also past
    // the data base.
    const uint32_t at = 0x400000 + rng() % 0x300000;
    uint32_t next = 0;
    // Results are ignored; only a crash or a sanitizer report counts. i & 1 alternates the first
    // argument between 0 and 1.
    map.SegmentAtAddress(i & 1, at);
    map.PublicAtAddress(at);
    map.LineAtAddress(at, next);
  }
  // Name lookup needs a unit name, and the first segment's is the only one known to exist.
  if (!map.Segments.empty()) map.PublicAddressByName(true, map.Segments[0].UnitName, false, "x");
}

// below(n) gives 0 to n-1, so there are up to 7 segments, 63 publics and 63 lines; lines and
// publics stay in random order.
TPackedDebugInfo RandomInfo(std::mt19937& rng) {
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  TPackedDebugInfo info;
  for (int i = below(8); i > 0; --i)
    info.Segments.push_back({below(0x10000), below(0x1000), std::string(below(300), 'u'), static_cast<uint8_t>(below(2))});
  for (int i = below(64); i > 0; --i) info.Publics.push_back({"f" + std::to_string(rng()), below(0x20000)});
  for (int i = below(64); i > 0; --i) info.Lines.push_back({static_cast<int32_t>(below(3000)), below(0x20000)});
  info.HasEntryPoint = below(2);
  info.EntryPoint = below(0x10000);
  return info;
}

// Generated seeds are small; the packed maps of real programs are large and
// are taken for one input in 32.
struct Seeds {
  std::vector<std::string> packed, bodies, maps, jdbg, td32, bigPacked, bigBodies;
};

Seeds MakeSeeds(const std::vector<std::string>& files, std::mt19937& rng) {
  Seeds s;
  // Odd seeds pass true as the third argument, so both variants of the writer's output are fuzzed.
  for (int i = 0; i < 4; ++i) s.packed.push_back(WritePackedDebugInfo(RandomInfo(rng), rng(), i % 2));
  s.bigPacked = files;
  auto bodiesOf = [](const std::vector<std::string>& packed, std::vector<std::string>& bodies) {
    for (const std::string& p : packed) {
      TPackedHeader h;
      // A packed seed whose header does not read gives no body, so a body list can be shorter than
      // its packed list.
      if (ReadPackedHeader(p, h)) bodies.push_back(UnpackPackedBody(p, h));
    }
  };
  bodiesOf(s.packed, s.bodies);
  bodiesOf(s.bigPacked, s.bigBodies);
  fixtures::TextMap text;
  text.segments = {{0, 0x100, "Main"}, {0x100, 0x80, "Forms"}};
  text.publics = {{0x10, "Start"}, {0x120, "@Forms@TForm@Show$qqrv"}, {0x130, "Handler(int)"}};
  // The addresses 0x14 and then 0x12 are out of order, so the seed also exercises unsorted line
  // input.
  text.lines = {{"Main", {{10, 0x10}, {11, 0x14}, {9, 0x12}, {12, 0x20}}, 2}};
  text.hasEntry = true;
  s.maps.push_back(text.Text());
  fixtures::Jdbg j;
  const uint32_t unit = j.XorName("C:\\src\\Engine");
  j.Segment(0, unit);
  j.Segment(0x80, j.PackedName({11, 37, 63, 5, 20}));
  j.Public(0x10, j.XorName("Start"), j.PackedName({11, 12}, true));
  j.Line(0x10, 7);
  j.Line(0x14, 9);
  s.jdbg.push_back(j.File(true));
  s.jdbg.push_back(j.File(false));
  fixtures::Td32 t;
  const uint32_t name = t.Name("C:\\src\\engine.cpp");
  t.Module(name, {{1, {0, 0x100}}, {2, {0, 0x20}}});
  // The row at 0x18 after 0x20 is again out of address order.
  t.Lines(name, 1, {{0x10, 5}, {0x20, 6}, {0x18, 7}});
  t.Procedure(0x10, t.Name("Start"));
  t.Procedure(0x20, t.Name("@Unit@Proc$qqrv"));
  s.td32.push_back(t.Block());
  return s;
}

// An unreadable path yields an empty string, which is still taken as a seed.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: map_fuzz SECONDS [PACKED_MAP...]\n");
    return 2;
  }
  // A non-numeric budget reads as 0, and the loop then runs no rounds.
  const double seconds = std::atof(argv[1]);
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) files.push_back(ReadFile(argv[i]));
  // The seed comes from the clock, so each run mutates differently.
  std::mt19937 rng(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const Seeds seeds = MakeSeeds(files, rng);

  const char* names[] = {"packed", "packed body", "text map", "jdbg", "td32", "round trip"};
  long runs[6] = {}, accepted[6] = {};
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    const int kind = static_cast<int>(rng() % 6);
    // The round trip draws no seed, hence the null entry.
    const std::vector<std::string>* pool[] = {&seeds.packed, &seeds.bodies, &seeds.maps, &seeds.jdbg, &seeds.td32, nullptr};
    TMapFile map = Target();
    bool ok = false;
    if (kind == 5) {
      const TPackedDebugInfo info = RandomInfo(rng);
      const std::string data = WritePackedDebugInfo(info, 1, false);
      TPackedHeader h;
      // Only the counts of publics and lines are compared with what was written, not their
      // contents.
      ok = ReadPackedHeader(data, h) && ReadPackedTables(UnpackPackedBody(data, h), false, map) &&
           map.Publics.size() == info.Publics.size() && map.Lines.size() == info.Lines.size();
      if (!ok) {
        std::fprintf(stderr, "a written map did not read back\n");
        return 1;
      }
    } else {
      const std::vector<std::string>* from = pool[kind];
      // Large real maps are picked for about one input in 32, keeping most rounds fast.
      if (kind == 0 && !seeds.bigPacked.empty() && rng() % 32 == 0) from = &seeds.bigPacked;
      if (kind == 1 && !seeds.bigBodies.empty() && rng() % 32 == 0) from = &seeds.bigBodies;
      std::string data = (*from)[rng() % from->size()];
      for (int m = 1 + rng() % 4; m > 0; --m) Mutate(data, rng);
      // The copy has exactly the mutated length, so a reader that reads past the end touches
      // memory the sanitizer flags.
      const std::string exact(data);  // exactly sized: the sanitizer sees over-reads
      TPackedHeader h;
      switch (kind) {
        case 0:
          ok = ReadPackedHeader(exact, h);
          if (ok) {
            const std::string body = UnpackPackedBody(exact, h);
            // An empty unpacked body counts as a refusal without reading tables.
            ok = !body.empty() && ReadPackedTables(body, h.Minimal(), map);
          }
          break;
        case 1: ok = ReadPackedTables(exact, rng() % 2, map); break;
        // The text parser reports nothing, so an input counts as read when it yielded at least one
        // public.
        case 2: ParseMapText(exact, map); ok = !map.Publics.empty(); break;
        case 3: ok = ReadJdbgData(exact, map); break;
        default: ok = ReadTd32Block(exact, map); break;
      }
    }
    // Sorting and searching run after refused reads too, so lookups see whatever partial tables
    // the reader left.
    map.SortLines();
    Search(map, rng);
    ++runs[kind];
    accepted[kind] += ok;
  }
  long total = 0;
  for (int k = 0; k < 6; ++k) {
    std::printf("%-12s %9ld inputs, %9ld read\n", names[k], runs[k], accepted[k]);
    total += runs[k];
  }
  std::printf("total        %9ld inputs\n", total);
  return 0;
}
