// Native (Linux) driver of the container readers and decoders: decodes a
// file to raw 16-bit PCM on standard output, or, with --fuzz, feeds random
// mutations of the given seed files to every reader and decoder.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "stream/pcm_stream.h"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "io/file_source.h"
#endif

using namespace audiolib;

namespace {

std::string ReadAll(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Opens the bytes the way the program does: AAC/MP4 first, then ALAC.
std::unique_ptr<PcmStream> OpenAny(const std::string& bytes, OpenError& error) {
  auto s = PcmStream::Open(std::make_unique<MemorySource>(bytes), StreamKind::AacOrMp4, error);
  if (!s) s = PcmStream::Open(std::make_unique<MemorySource>(bytes), StreamKind::Mp4Alac, error);
  return s;
}

int Decode(const char* path) {
  OpenError error;
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  std::wstring wide(path, path + std::strlen(path));
  auto s = PcmStream::Open(OpenFileSource(wide), StreamKind::AacOrMp4, error);
  if (!s) s = PcmStream::Open(OpenFileSource(wide), StreamKind::Mp4Alac, error);
#else
  auto s = OpenAny(ReadAll(path), error);
#endif
  if (!s) {
    std::fprintf(stderr, "cannot open (%s)\n", error == OpenError::Codec ? "codec" : "format");
    return 1;
  }
  std::fprintf(stderr, "%d Hz, %d channels, %llu bytes\n", s->rate(), s->channels(),
               (unsigned long long)s->lengthBytes());
  std::vector<char> buf(1 << 16);
  for (size_t got; (got = s->read(buf.data(), buf.size())) > 0;) std::fwrite(buf.data(), 1, got, stdout);
  return 0;
}

// Mutations that reach the interesting paths: flipped bytes, overwritten
// 32-bit fields with extreme counts, truncation, zeroed runs.
std::string Mutate(const std::string& seed, std::mt19937& rng) {
  std::string s = seed;
  int edits = 1 + int(rng() % 8);
  for (int e = 0; e < edits && !s.empty(); ++e) {
    size_t at = rng() % s.size();
    switch (rng() % 5) {
      case 0: s[at] = char(rng()); break;
      case 1: {
        static const uint32_t kValues[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10000000, 0x40000001};
        uint32_t v = kValues[rng() % 7];
        for (int i = 0; i < 4 && at + i < s.size(); ++i) s[at + i] = char(v >> (24 - 8 * i));
        break;
      }
      case 2: s.resize(at); break;
      case 3: std::fill(s.begin() + at, s.begin() + std::min(s.size(), at + 1 + rng() % 64), '\0'); break;
      default: s[at] ^= char(1 << (rng() % 8)); break;
    }
  }
  return s;
}

int Fuzz(int seconds, const std::vector<std::string>& seeds) {
  std::mt19937 rng(12345);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<char> buf(1 << 16);
  unsigned long runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::string input = Mutate(seeds[rng() % seeds.size()], rng);
    for (StreamKind kind : {StreamKind::AacOrMp4, StreamKind::Mp4Alac}) {
      OpenError error;
      auto s = PcmStream::Open(std::make_unique<MemorySource>(input), kind, error);
      if (!s) continue;
      for (int i = 0; i < 64 && s->read(buf.data(), buf.size()) > 0; ++i) {
      }
      s->seekBytes(s->lengthBytes() / 3);
      s->read(buf.data(), buf.size());
    }
    ++runs;
  }
  std::fprintf(stderr, "%lu inputs, no fault\n", runs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--fuzz") == 0) {
    std::vector<std::string> seeds;
    for (int i = 3; i < argc; ++i) seeds.push_back(ReadAll(argv[i]));
    return Fuzz(std::atoi(argv[2]), seeds);
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: native_decode FILE > out.raw | native_decode --fuzz SECONDS SEED...\n");
    return 2;
  }
  return Decode(argv[1]);
}
