// Native (Linux) driver of the container readers and decoders: decodes a
// file to raw 16-bit PCM on standard output; with --fuzz, feeds random
// mutations of the given seed files to every reader and decoder; with
// --fuzz-sbr, feeds random SBR and PS payloads to the SBR decoder.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ps/ps_parse.h"
#include "ps/ps_stereo.h"
#include "sbr/sbr_decoder.h"
#include "stream/pcm_stream.h"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "io/file_source.h"
#endif

using namespace audiolib;

namespace {

// Reads a whole file into a string; a path that cannot be opened gives an empty string.
std::string ReadAll(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Opens the bytes the way the program does: AAC/MP4 first, then ALAC.
std::unique_ptr<PcmStream> OpenAny(const std::string& bytes, OpenError& error) {
  // Each attempt gets its own source because Open takes ownership of it. When both attempts fail,
  // error holds the ALAC attempt's reason.
  auto s = PcmStream::Open(std::make_unique<MemorySource>(bytes), StreamKind::AacOrMp4, error);
  if (!s) s = PcmStream::Open(std::make_unique<MemorySource>(bytes), StreamKind::Mp4Alac, error);
  return s;
}

int Decode(const char* path) {
  OpenError error;
#ifdef _WIN32
  // Binary mode stops the C runtime from rewriting newline bytes in the PCM.
  _setmode(_fileno(stdout), _O_BINARY);
  std::wstring wide(path, path + std::strlen(path));
  auto s = PcmStream::Open(OpenFileSource(wide), StreamKind::AacOrMp4, error);
  if (!s) s = PcmStream::Open(OpenFileSource(wide), StreamKind::Mp4Alac, error);
#else
  auto s = OpenAny(ReadAll(path), error);
#endif
  if (!s) {
    // Every error other than Codec is reported as format.
    std::fprintf(stderr, "cannot open (%s)\n", error == OpenError::Codec ? "codec" : "format");
    return 1;
  }
  // The byte count is the declared length, which a file cut short may not reach.
  std::fprintf(stderr, "%d Hz, %d channels, %llu bytes\n", s->rate(), s->channels(),
               (unsigned long long)s->lengthBytes());
  std::vector<char> buf(1 << 16);
  // Writes each chunk until read returns 0 at the end of the stream.
  for (size_t got; (got = s->read(buf.data(), buf.size())) > 0;) std::fwrite(buf.data(), 1, got, stdout);
  return 0;
}

// Mutations that reach the interesting paths: flipped bytes, overwritten
// 32-bit fields with extreme counts, truncation, zeroed runs.
std::string Mutate(const std::string& seed, std::mt19937& rng) {
  std::string s = seed;
  // Makes one to eight edits; a truncation to zero length stops the rest.
  int edits = 1 + int(rng() % 8);
  for (int e = 0; e < edits && !s.empty(); ++e) {
    size_t at = rng() % s.size();
    switch (rng() % 5) {
      case 0: s[at] = char(rng()); break;
      case 1: {
        static const uint32_t kValues[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10000000, 0x40000001};
        uint32_t v = kValues[rng() % 7];
        // The value is written most significant byte first, as MP4 box fields are stored, and
        // clipped at the end of the string.
        for (int i = 0; i < 4 && at + i < s.size(); ++i) s[at + i] = char(v >> (24 - 8 * i));
        break;
      }
      case 2: s.resize(at); break;
      // Zeroes a run of 1 to 64 bytes, clipped at the end of the string.
      case 3: std::fill(s.begin() + at, s.begin() + std::min(s.size(), at + 1 + rng() % 64), '\0'); break;
      default: s[at] ^= char(1 << (rng() % 8)); break;
    }
  }
  return s;
}

int Fuzz(int seconds, const std::vector<std::string>& seeds) {
  // A fixed seed makes the sequence of inputs repeatable; only how many are tried depends on the
  // time given.
  std::mt19937 rng(12345);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<char> buf(1 << 16);
  unsigned long runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::string input = Mutate(seeds[rng() % seeds.size()], rng);
    // Each input is opened as both kinds, so the ADTS path is reached only as AacOrMp4 and the
    // ALAC decoder only as Mp4Alac.
    for (StreamKind kind : {StreamKind::AacOrMp4, StreamKind::Mp4Alac}) {
      OpenError error;
      auto s = PcmStream::Open(std::make_unique<MemorySource>(input), kind, error);
      if (!s) continue;
      // Reads up to 64 buffers, then seeks a third of the way into the declared length, which runs
      // the preroll decode, and reads once more.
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

// Random SBR payloads straight into the SBR decoder (header fields, grids
// and envelope data out of range in every combination, each followed by a
// frame of synthesis), then random PS data into the PS reader and stereo
// synthesis; `seconds` each.
int FuzzSbr(int seconds) {
  // Uses a separate fixed seed for the SBR and PS runs.
  std::mt19937 rng(4321);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  static const int kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  std::vector<float> core[2] = {std::vector<float>(1024), std::vector<float>(1024)};
  std::vector<float> out[2] = {std::vector<float>(2048), std::vector<float>(2048)};
  std::vector<uint8_t> payload;
  unsigned long runs = 0, accepted = 0;
  while (std::chrono::steady_clock::now() < end) {
    aac::sbr::SbrDecoder d;
    const int rate = kRates[rng() % 9];
    const int channels = 1 + int(rng() % 2);
    // Output rate is twice the core rate, and the last flag is true exactly for mono. A
    // combination that Init refuses is skipped without counting a run.
    if (!d.Init(rate, 2 * rate, channels, channels == 1)) continue;
    const auto type = channels == 2 ? aac::sbr::SbrElementType::Cpe : aac::sbr::SbrElementType::Sce;
    for (int frame = 0; frame < 6; ++frame) {
      payload.resize(1 + rng() % 300);
      for (uint8_t& b : payload) b = uint8_t(rng());
      if (frame == 0 || rng() % 4 == 0) payload[0] |= 0x80;  // header present
      aac::BitReader br(payload.data(), payload.size());
      // Takes away 0 to 7 bits, so the payload often ends inside a byte.
      const size_t bits = payload.size() * 8 - rng() % 8;
      if (d.ParsePayload(br, bits, type, rng() % 8 == 0)) ++accepted;
      // Whether or not the payload was accepted, the reader must stop exactly at the stated bit
      // count.
      if (br.pos != bits) {
        std::fprintf(stderr, "reader left at %zu of %zu bits\n", br.pos, bits);
        return 1;
      }
      // Core input is random whole values from -32768 to 32767.
      for (auto& c : core)
        for (float& v : c) v = float(int(rng() % 65536) - 32768);
      const float* in[2] = {core[0].data(), core[1].data()};
      float* o[2] = {out[0].data(), out[1].data()};
      d.Process(in, o);
      // Only the channels the decoder reports as output are checked.
      for (int c = 0; c < d.outputChannels(); ++c)
        for (float v : out[c])
          if (!std::isfinite(v)) {
            std::fprintf(stderr, "non-finite output\n");
            return 1;
          }
    }
    ++runs;
  }
  // Parametric stereo data on its own, then its synthesis.
  unsigned long psRuns = 0, psAccepted = 0;
  // Static storage, not the stack, holds these slot-by-64-band arrays.
  static aac::ps::cfloat in[aac::ps::kSlots][64], left[aac::ps::kSlots][64], right[aac::ps::kSlots][64];
  aac::ps::cfloat ahead[aac::ps::kSlots][aac::ps::kSplitBands];
  end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // Parse and stereo state are fresh for each stream of six frames, so state carries over only
    // between frames of one stream.
    aac::ps::PsParseState state;
    aac::ps::PsStereo stereo;
    for (int frame = 0; frame < 6; ++frame) {
      payload.resize(1 + rng() % 120);
      for (uint8_t& b : payload) b = uint8_t(rng());
      if (frame == 0) payload[0] |= 0x80;
      aac::BitReader br(payload.data(), payload.size());
      aac::ps::PsFrame f;
      size_t used = 0;
      // Synthesis runs only on accepted frames, with random input and lookahead bands whose
      // imaginary parts are zero.
      if (aac::ps::ReadPsData(br, payload.size() * 8, state, f, used)) {
        ++psAccepted;
        for (auto& slot : in)
          for (auto& v : slot) v = aac::ps::cfloat(float(int(rng() % 2001) - 1000), float(int(rng() % 2001) - 1000));
        for (auto& slot : ahead)
          for (auto& v : slot) v = aac::ps::cfloat(float(int(rng() % 2001) - 1000), 0);
        stereo.Process(state.header, f, in, ahead, left, right);
        // Checks the real part of left and the imaginary part of right at every slot and band.
        for (int n = 0; n < aac::ps::kSlots; ++n)
          for (int k = 0; k < 64; ++k)
            if (!std::isfinite(left[n][k].real()) || !std::isfinite(right[n][k].imag())) {
              std::fprintf(stderr, "non-finite stereo output\n");
              return 1;
            }
      }
    }
    ++psRuns;
  }
  std::fprintf(stderr,
               "%lu SBR streams of 6 payloads (%lu payloads accepted), %lu PS streams of 6 frames"
               " (%lu frames accepted), no fault\n",
               runs, accepted, psRuns, psAccepted);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric duration reads as 0 seconds, so the loops do not run.
  if (argc == 3 && std::strcmp(argv[1], "--fuzz-sbr") == 0) return FuzzSbr(std::atoi(argv[2]));
  // At least one seed is required, so the seed index never divides by zero.
  if (argc >= 4 && std::strcmp(argv[1], "--fuzz") == 0) {
    std::vector<std::string> seeds;
    for (int i = 3; i < argc; ++i) seeds.push_back(ReadAll(argv[i]));
    return Fuzz(std::atoi(argv[2]), seeds);
  }
  // Exits with 2 for usage, 1 for a file that will not open or a failed check, and 0 otherwise.
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: native_decode FILE > out.raw | native_decode --fuzz SECONDS SEED... |"
                 " native_decode --fuzz-sbr SECONDS\n");
    return 2;
  }
  return Decode(argv[1]);
}
