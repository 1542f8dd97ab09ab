// Native fuzz target for the SBR decoder (not part of the Windows build).
// The first bytes choose rate, channel count and header; the rest is fed
// as payloads, and separately as grid and envelope values that go straight
// to the envelope, generation and adjustment stages (so those run even
// where the payload parser would stop early).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sbr_decoder.h"
#include "sbr_envelope.h"
#include "sbr_freq_tables.h"
#include "sbr_hf.h"
#include "sbr_parse.h"
#include "sbr_state.h"

using namespace aac::sbr;

namespace {

// Returns 0 once the input runs out, so a short input still fills every field; n counts the bytes
// left.
struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t next() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

// data[0] % 9 picks the core rate, bit 0 of data[1] the channel count and bit 1 the last Init
// argument; the output rate is always twice the core rate.
void FuzzPayloads(const uint8_t* data, size_t size) {
  static constexpr int kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  if (size < 2) return;
  const int core = kRates[data[0] % 9];
  const int channels = 1 + (data[1] & 1);
  SbrDecoder d;
  d.Init(core, 2 * core, channels, (data[1] & 2) != 0);
  std::vector<float> in(2 * 1024), out(2 * 2048);
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(int(i * 2654435761u % 65536) - 32768);
  const float* ins[2] = {in.data(), in.data() + 1024};
  float* outs[2] = {out.data(), out.data() + 2048};
  size_t pos = 2;
  while (pos < size) {
    // L = data[pos] gives 1 + L % 64 bytes, capped at the bytes left counting L itself, and the
    // copy below is clamped to the input's end. For example, with 3 bytes left and L = 10: len =
    // 3, the payload gets 2 bytes, and pos passes size.
    const size_t len = std::min<size_t>(size - pos, 1 + data[pos] % 64);
    ++pos;
    std::vector<uint8_t> payload(data + pos, data + std::min(size, pos + len));
    pos += len;
    aac::BitReader br(payload.data(), payload.size());
    // The last argument is bit 0 of the payload's first byte, or 0 for an empty payload.
    d.ParsePayload(br, payload.size() * 8, channels == 2 ? SbrElementType::Cpe : SbrElementType::Sce,
                   (payload.empty() ? 0 : payload[0]) & 1);
    d.Process(ins, outs);
  }
  d.Reset();
  d.Process(ins, outs);
}

// An input whose masked header bytes BuildFreqTables rejects ends here. Otherwise up to four
// frames follow, with each channel's grid read by ReadGrid from 8 raw bytes.
void FuzzStages(const uint8_t* data, size_t size) {
  Bytes b{data, size};
  static constexpr int kRates[] = {16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
  const int rate = kRates[b.next() % 9];
  SbrHeader h;
  h.startFreq = b.next() & 15;
  h.stopFreq = b.next() & 15;
  h.xoverBand = b.next() & 7;
  h.freqScale = b.next() & 3;
  h.alterScale = b.next() & 1;
  h.noiseBands = b.next() & 3;
  h.limiterBands = b.next() & 3;
  h.limiterGains = b.next() & 3;
  h.interpolFreq = b.next() & 1;
  h.smoothingMode = b.next() & 1;
  FreqTables t;
  if (!BuildFreqTables(h, rate, t)) return;
  // Static, and reset to defaults on every input, so no state carries over between inputs.
  static ChannelState ch[2];
  for (ChannelState& c : ch) c = ChannelState{};
  const int channels = 1 + (b.next() & 1);
  for (int frame = 0; frame < 4 && b.n > 0; ++frame) {
    SbrFrame f;
    f.coupling = channels == 2 && (b.next() & 1);
    bool ok = true;
    for (int c = 0; c < channels && ok; ++c) {
      uint8_t gridBytes[8];
      for (uint8_t& g : gridBytes) g = b.next();
      aac::BitReader br(gridBytes, sizeof(gridBytes));
      ChannelFrame& cf = f.ch[c];
      ok = ReadGrid(br, cf);
      if (!ok) break;
      cf.ampRes = b.next() & 1;
      // Only the envelopes and noise floors counted by ReadGrid are filled, with 64 and 5 values
      // each.
      for (int l = 0; l < cf.numEnv; ++l) {
        cf.dfEnv[l] = b.next() & 1;
        for (int k = 0; k < 64; ++k) cf.env[l][k] = int8_t(b.next());
      }
      for (int q = 0; q < cf.numNoise; ++q) {
        cf.dfNoise[q] = b.next() & 1;
        for (int k = 0; k < 5; ++k) cf.noise[q][k] = int8_t(b.next());
      }
      for (int q = 0; q < 5; ++q) cf.invf[q] = b.next() & 3;
      cf.addHarmonicFlag = b.next() & 1;
      for (int k = 0; k < t.nHigh; ++k) cf.addHarmonic[k] = b.next() & 1;
    }
    if (!ok) return;
    if (f.coupling) {
      // Both channels share the first channel's grid when coupled.
      ChannelFrame second = f.ch[1];
      f.ch[1] = f.ch[0];
      std::memcpy(f.ch[1].env, second.env, sizeof(second.env));
      std::memcpy(f.ch[1].noise, second.noise, sizeof(second.noise));
    }
    DecodeEnvelopes(t, f, channels, ch);
    for (int c = 0; c < channels; ++c) {
      // Refilled per channel and frame: the real part is a signed input byte times 100 (0 once the
      // input runs out), and the imaginary part is s - k.
      for (int s = 0; s < kBufferSlots; ++s)
        for (int k = 0; k < 32; ++k) ch[c].low[s][k] = cfloat(float(int8_t(b.next())) * 100, float(s - k));
      GenerateHighBand(t, f.ch[c], ch[c]);
      AdjustHighBand(h, t, f.ch[c], ch[c]);
    }
  }
}

}  // namespace

// An odd first byte picks the payload path and an even one the stage path; both get the rest of
// the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1)
    FuzzPayloads(data + 1, size - 1);
  else
    FuzzStages(data + 1, size - 1);
  return 0;
}

#ifndef SBR_FUZZ_LIBFUZZER
// Without libFuzzer: a fixed number of pseudo-random inputs.
#include <cstdio>
#include <cstdlib>
int main(int argc, char** argv) {
  const long runs = argc > 1 ? std::atol(argv[1]) : 20000;
  uint64_t state = 0x9e3779b97f4a7c15ull;
  std::vector<uint8_t> buf;
  for (long i = 0; i < runs; ++i) {
    // Same fixed start and step on every run, so the inputs repeat; each is 1 to 2000 bytes long.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    buf.resize(1 + (state >> 33) % 2000);
    for (uint8_t& c : buf) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      c = uint8_t(state >> 56);
    }
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
  }
  std::printf("%ld inputs, no faults\n", runs);
  return 0;
}
#endif
