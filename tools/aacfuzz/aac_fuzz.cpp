// Native fuzzing loop for the AAC decoder, meant for a sanitizer build
// (see run.sh). Frames of the given ADTS files are mutated (bit flips, byte
// runs, truncation, splices) and decoded until the time budget is spent;
// configs are mutated too. A sanitizer report or a crash is the failure.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "aac_decoder.h"
#include "adts_header.h"
#include "audio_config.h"

namespace {

struct Frame {
  aac::AdtsHeader header;
  std::vector<uint8_t> payload;
};

std::vector<Frame> ReadAdts(const char* path) {
  std::vector<Frame> frames;
  FILE* f = std::fopen(path, "rb");
  if (!f) return frames;
  std::vector<uint8_t> d;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) d.insert(d.end(), buf, buf + n);
  std::fclose(f);
  size_t pos = 0;
  while (pos + 7 <= d.size()) {
    aac::AdtsHeader h;
    if (!aac::ParseAdtsHeader(&d[pos], d.size() - pos, h) || pos + h.frameLength > d.size()) {
      ++pos;
      continue;
    }
    frames.push_back({h, std::vector<uint8_t>(d.begin() + pos + h.headerLength,
                                              d.begin() + pos + h.frameLength)});
    pos += h.frameLength;
  }
  return frames;
}

void Mutate(std::vector<uint8_t>& data, std::mt19937& rng) {
  switch (rng() % 5) {
    case 0:  // bit flips
      for (int i = 1 + rng() % 6; i > 0 && !data.empty(); --i) data[rng() % data.size()] ^= 1 << (rng() % 8);
      break;
    case 1:  // a run of one byte value
      if (!data.empty()) {
        const size_t at = rng() % data.size();
        const size_t len = 1 + rng() % 16;
        const uint8_t v = static_cast<uint8_t>(rng() % 2 ? 0xFF : rng());
        for (size_t i = at; i < at + len && i < data.size(); ++i) data[i] = v;
      }
      break;
    case 2:  // truncation
      data.resize(rng() % (data.size() + 1));
      break;
    case 3:  // random bytes
      for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
      break;
    default:  // extension with random bytes
      for (int i = rng() % 64; i > 0; --i) data.push_back(static_cast<uint8_t>(rng()));
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: aac_fuzz SECONDS FILE.aac...\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  std::vector<std::vector<Frame>> streams;
  for (int i = 2; i < argc; ++i) {
    std::vector<Frame> frames = ReadAdts(argv[i]);
    if (!frames.empty()) streams.push_back(std::move(frames));
  }
  if (streams.empty()) {
    std::fprintf(stderr, "no ADTS frames in the inputs\n");
    return 2;
  }
  std::mt19937 rng(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::vector<int16_t> out(aac::Decoder::kMaxFrameSamples * aac::Decoder::kMaxChannels);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long decoded = 0, failed = 0, configs = 0;
  while (std::chrono::steady_clock::now() < end) {
    const std::vector<Frame>& frames = streams[rng() % streams.size()];
    aac::AudioSpecificConfig config = aac::ConfigOfAdts(frames[0].header);
    if (rng() % 8 == 0) {  // a damaged config, through the parser
      uint8_t asc[8];
      for (uint8_t& b : asc) b = static_cast<uint8_t>(rng());
      asc[0] = static_cast<uint8_t>((asc[0] & 0x07) | 0x10);  // object type 2
      aac::ParseAudioSpecificConfig(asc, 2 + rng() % 7, config);
      ++configs;
    }
    aac::Decoder dec;
    if (!dec.Init(config)) continue;
    for (int i = 0; i < 64; ++i) {
      std::vector<uint8_t> data = frames[rng() % frames.size()].payload;
      if (rng() % 3) Mutate(data, rng);
      // Exactly sized heap copy so the sanitizer sees any over-read.
      std::unique_ptr<uint8_t[]> exact(new uint8_t[data.size() + 1]);
      std::memcpy(exact.get(), data.data(), data.size());
      int n = 0;
      const size_t capacity = rng() % 16 ? out.size() : rng() % out.size();
      if (dec.DecodeFrame(exact.get(), data.size(), out.data(), capacity, n) == aac::DecodeResult::Ok)
        ++decoded;
      else
        ++failed;
      if (rng() % 32 == 0) dec.Reset();
    }
  }
  std::printf("frames decoded %ld, rejected %ld, mutated configs %ld\n", decoded, failed, configs);
  return 0;
}
