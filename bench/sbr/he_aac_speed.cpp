// HE-AAC decoding speed, ours against ffmpeg's, on the same bytes in one
// run each: an ADTS file is repeated until it lasts several minutes, then
// decoded by aac::Decoder here and by `ffmpeg -f null` as a child process.
// Native Linux program; see run.sh.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aac_decoder.h"
#include "adts_header.h"

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Decodes every frame; returns output samples per channel, -1 on failure.
long long DecodeAll(const std::string& bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  aac::Decoder decoder;
  std::vector<int16_t> out(aac::Decoder::kMaxFrameSamples * aac::Decoder::kMaxChannels);
  long long total = 0;
  bool started = false;
  for (size_t pos = 0; pos + 7 <= bytes.size();) {
    aac::AdtsHeader h;
    if (!aac::ParseAdtsHeader(data + pos, bytes.size() - pos, h) || h.frameLength <= h.headerLength ||
        pos + size_t(h.frameLength) > bytes.size())
      break;
    if (!started && !decoder.Init(aac::ConfigOfAdts(h))) return -1;
    started = true;
    int samples = 0;
    decoder.DecodeFrame(data + pos + h.headerLength, size_t(h.frameLength - h.headerLength), out.data(),
                        out.size(), samples);
    total += samples;
    pos += size_t(h.frameLength);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s file.adts.aac [repeats]\n", argv[0]);
    return 2;
  }
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 400;
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string bytes;
  for (int i = 0; i < repeats; ++i) bytes += ss.str();
  const std::string tmp = "/tmp/he_aac_speed_input.aac";
  std::ofstream(tmp, std::ios::binary) << bytes;

  const auto t0 = std::chrono::steady_clock::now();
  const long long samples = DecodeAll(bytes);
  const double ours = Seconds(std::chrono::steady_clock::now() - t0);

  const auto t1 = std::chrono::steady_clock::now();
  const std::string cmd = "ffmpeg -v error -threads 1 -i " + tmp + " -f null - ";
  const int rc = std::system(cmd.c_str());
  const double theirs = Seconds(std::chrono::steady_clock::now() - t1);

  std::printf("%s: %lld samples per channel; ours %.3f s, ffmpeg %.3f s%s; speed ratio %.2f\n", argv[1],
              samples, ours, theirs, rc ? " (ffmpeg failed)" : "", theirs / ours);
  return samples < 0 ? 1 : 0;
}
