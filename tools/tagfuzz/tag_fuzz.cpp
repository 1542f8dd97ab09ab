// Fuzzing loop for the tag reader: ID3v2 (versions 2 to 4, extended
// headers, unsynchronisation), ID3v1 and MP4 item lists, built here as
// seeds (plus any files named on the command line), are mutated (bit flips,
// hostile 32-bit sizes, cuts, splices) and read until the iteration budget
// is spent. A crash or a sanitizer report is the failure.
//   tag_fuzz <iterations> [random seed] [seed files...]
// It builds natively with the sanitizers (run.sh) and for the 32-bit
// program, where size_t is 32 bits and sums of sizes can wrap.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "byte_source.h"
#include "tag_set.h"

namespace {

// Four bytes, most significant first: 0x110 gives 00 00 01 10.
std::string BE32(uint32_t v) {
  std::string s;
  for (int i = 3; i >= 0; --i) s.push_back(char(v >> (8 * i)));
  return s;
}

// Seven bits per byte, most significant first, with each high bit clear; bits above 28 are
// dropped. For example, 200 = 1 * 128 + 72 gives 00 00 01 48.
std::string SyncSafe(uint32_t v) {
  std::string s;
  for (int i = 3; i >= 0; --i) s.push_back(char((v >> (7 * i)) & 0x7F));
  return s;
}

// Version 2 uses the first three characters of id and a 3-byte size without flags. Versions 3 and
// 4 use a 4-byte size, sync-safe only for 4, followed by two zero flag bytes.
std::string Id3Frame(int version, const std::string& id, const std::string& payload) {
  if (version == 2) {
    const uint32_t n = uint32_t(payload.size());
    return id.substr(0, 3) + std::string{char(n >> 16), char(n >> 8), char(n)} + payload;
  }
  return id + (version == 4 ? SyncSafe(uint32_t(payload.size())) : BE32(uint32_t(payload.size()))) +
         std::string(2, '\0') + payload;
}

// A 10-byte header (ID3, version, revision 0, flags and the sync-safe body size), then the body.
std::string Id3Tag(int version, uint8_t flags, const std::string& body) {
  return std::string("ID3") + char(version) + '\0' + char(flags) + SyncSafe(uint32_t(body.size())) + body;
}

// The size counts the 8-byte size-and-type header too, so a 5-byte payload gives 13.
std::string Box(const std::string& type, const std::string& payload) {
  return BE32(uint32_t(8 + payload.size())) + type + payload;
}

// Nine seeds: six text frames as a tag for each version 2 to 4, two more variants each for 3 and
// 4, then the ID3v1 block and the MP4 file.
std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  for (int version = 2; version <= 4; ++version) {
    const bool v2 = version == 2;
    std::string frames = Id3Frame(version, v2 ? "TT2" : "TIT2", std::string("\x01\xFF\xFEH\0i\0\0\0", 9)) +
                         Id3Frame(version, v2 ? "TP1" : "TPE1", std::string("\x03" "Caf\xC3\xA9", 6)) +
                         Id3Frame(version, v2 ? "TAL" : "TALB", std::string("\x02\0A\0l", 5)) +
                         Id3Frame(version, v2 ? "COM" : "COMM", std::string("\x01" "eng\xFF\xFE\0\0\xFF\xFEx\0", 12)) +
                         Id3Frame(version, v2 ? "TCO" : "TCON", std::string("\x00(17)Rock", 10)) +
                         Id3Frame(version, v2 ? "TRK" : "TRCK", std::string("\x00" "3/9", 4));
    seeds.push_back(Id3Tag(version, 0, frames));
    if (!v2) {
      // With an extended header, and unsynchronised.
      const std::string ext = version == 4 ? SyncSafe(6) + std::string("\x01\x00", 2) : BE32(6) + std::string(6, '\0');
      seeds.push_back(Id3Tag(version, 0x40, ext + frames));
      seeds.push_back(Id3Tag(version, 0x80, frames + "\xFF\x00\xFF\x00"));
    }
  }
  std::string v1 = "TAG" + std::string("Title") + std::string(25, '\0') + std::string("Artist") + std::string(24, '\0');
  // Padded to 125 bytes before the last three, so the block is 128 bytes.
  v1 += std::string(125 - v1.size(), '\0') + std::string("\x00\x07\x11", 3);
  seeds.push_back(std::string(100, '\x55') + v1);
  auto item = [](const std::string& type, uint32_t kind, const std::string& value) {
    return Box(type, Box("data", BE32(kind) + BE32(0) + value));
  };
  const std::string ilst = Box("ilst", item("\xA9nam", 1, "Title") + item("\xA9" "ART", 1, "Artist") +
                                           item("trkn", 0, std::string("\0\0\0\x07\0\x0C\0\0", 8)) +
                                           item("gnre", 0, std::string("\0\x11", 2)));
  seeds.push_back(Box("ftyp", "M4A \0\0\0\0") +
                  Box("moov", Box("udta", Box("meta", std::string(4, '\0') + Box("hdlr", std::string(25, 'h')) + ilst))));
  return seeds;
}

std::string Mutate(std::string s, std::mt19937& rng, const std::vector<std::string>& seeds) {
  static const uint32_t kSizes[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFF6u, 0xFFFFFFFAu,
                                    0xFFFFFFFCu, 0xFFFFFFFFu, 0x0FFFFFFF, 0x7F7F7F7F};
  const int steps = 1 + int(rng() % 4);
  // Up to four steps; a cut at position 0 empties the string and ends them early.
  for (int i = 0; i < steps && !s.empty(); ++i) {
    const size_t at = rng() % s.size();
    switch (rng() % 6) {
      case 0: s[at] = char(s[at] ^ (1 << (rng() % 8))); break;
      case 1: s[at] = char(rng()); break;
      case 2: {
        const std::string v = BE32(kSizes[rng() % std::size(kSizes)]);
        // Near the end fewer than four bytes are replaced, so the string grows: at the last byte,
        // by 3.
        s.replace(at, std::min<size_t>(4, s.size() - at), v);
        break;
      }
      case 3: s.resize(at); break;
      case 4: {
        const std::string& other = seeds[rng() % seeds.size()];
        // Keeps s up to at, then appends another seed from an offset in 0..its size, that is, from
        // all of it down to none.
        s = s.substr(0, at) + other.substr(rng() % (other.size() + 1));
        break;
      }
      default: s.insert(at, std::string(1 + rng() % 16, char(rng()))); break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tag_fuzz <iterations> [random seed] [seed files...]\n");
    return 2;
  }
  const long iterations = std::atol(argv[1]);
  std::mt19937 rng(argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 1u);
  std::vector<std::string> seeds = Seeds();
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Empty or unreadable files are skipped, and longer ones are cut to their first 1 MiB.
    if (!bytes.empty()) seeds.push_back(bytes.substr(0, 1 << 20));
  }
  size_t found = 0;
  for (long n = 0; n < iterations; ++n) {
    // The first seeds.size() iterations read each seed unchanged; later ones read a mutation of a
    // random seed.
    const std::string input = n < long(seeds.size()) ? seeds[size_t(n)] : Mutate(seeds[rng() % seeds.size()], rng, seeds);
    tags::TagSet id3, mp4;
    audiolib::MemorySource a(input), b(input);
    found += tags::ReadId3Tags(a, id3);
    found += tags::ReadMp4Tags(b, mp4);
    // Only unmutated seeds are checked; a seed without a title is reported, not failed.
    if (n < long(seeds.size()) && id3.title.empty() && mp4.title.empty())
      std::fprintf(stderr, "seed %ld gives no title\n", n);
  }
  std::printf("tag_fuzz: %ld inputs read, %zu with tags\n", iterations, found);
  return 0;
}
