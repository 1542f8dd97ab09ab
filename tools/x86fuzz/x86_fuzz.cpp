// Native fuzzing loop for the x86 decoder and its text form, meant for a
// sanitizer build (see run.sh). Random bytes, biased towards prefixes and
// escape bytes, are placed so that they end where readable memory ends;
// register tables point at random places. A sanitizer report, a crash or a
// hang is the failure; the loop checks the decoder's own promises too.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "x86/x86_disassembly.h"

namespace {

constexpr uint32_t kBase = 0x10000000;

// Memory that ends after `size` bytes: any read beyond fails.
struct Window {
  std::vector<uint8_t> bytes;
  static bool Read(void* context, uint32_t address, void* out, uint32_t size) {
    auto* w = static_cast<Window*>(context);
    if (address < kBase || uint64_t{address} - kBase + size > w->bytes.size()) return false;
    std::memcpy(out, w->bytes.data() + (address - kBase), size);
    return true;
  }
};

const uint8_t kInteresting[] = {0x66, 0x67, 0xF0, 0xF2, 0xF3, 0x26, 0x2E, 0x64, 0x0F, 0x38, 0x3A, 0x0F,
                                0x9B, 0xD8, 0xD9, 0xDB, 0xDD, 0xDF, 0xFF, 0xF6, 0xF7, 0xC7, 0x8F, 0xE8,
                                0xE9, 0xEB, 0x9A, 0xEA, 0xC8, 0xA1, 0x25, 0x15, 0x24, 0x04, 0x05, 0xC0};

}  // namespace

int main(int argc, char** argv) {
  const long iterations = argc > 1 ? std::atol(argv[1]) : 2000000;
  std::mt19937 rng(argc > 2 ? std::atoi(argv[2]) : 1);
  long valid = 0, branches = 0, texts = 0;
  Window window;
  for (long i = 0; i < iterations; ++i) {
    const size_t size = 1 + rng() % 40;
    window.bytes.resize(size);
    for (auto& b : window.bytes) b = (rng() % 3 == 0) ? kInteresting[rng() % sizeof kInteresting] : rng() & 0xFF;
    crashkit::TCodeReader reader{Window::Read, &window};
    crashkit::TRegisterTable regs{};
    for (auto& r : regs) r = (rng() % 4 == 0) ? kBase + rng() % (size + 8) : 0;
    const uint32_t at = kBase + rng() % std::min<size_t>(size, 8);
    crashkit::TInstructionInfo info;
    crashkit::TOperandDetails details;
    crashkit::DecodeInstructionFrom(at, reader, (i & 1) ? &regs : nullptr, info, &details);
    const uint32_t length = info.NextAddress - info.InstrAddress;
    if (info.InstrAddress != at || length > crashkit::kMaxInstructionLength ||
        (info.Valid && (length == 0 || info.NextAddress > kBase + size))) {
      std::fprintf(stderr, "broken promise at iteration %ld: length %u valid %d\n", i, length, info.Valid);
      return 1;
    }
    if (info.Valid) ++valid;
    if (info.IsCall || info.IsJump) ++branches;
    crashkit::TRegisterTable regs2 = regs;
    const std::string text = crashkit::InstructionTextFrom(at, reader, &regs2, info, true);
    if (text.empty()) {
      std::fprintf(stderr, "empty text at iteration %ld\n", i);
      return 1;
    }
    ++texts;
  }
  std::printf("%ld instructions decoded: %ld valid, %ld branches, %ld texts\n", iterations, valid, branches, texts);
  return 0;
}
