/*
 * Mixes 3 to 8 interleaved 16-bit channels down to stereo with fixed per-channel gains. LayoutOf
 * picks the speaker layout for a channel count, GainsOf turns it into left and right gains, and
 * MixDownToStereo applies them frame by frame, rounding and saturating to 16 bits. The gains of
 * all layouts are built once, on the first mix.
 */
#include "stereo_downmix.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace audiolib {
namespace {

enum Speaker { FL, FR, FC, LFE, BL, BR, BC, SL, SR };

// The speakers of each channel count, in the order the decoders deliver.
constexpr int kMaxChannels = 8;
struct Layout {
  int count;
  Speaker speakers[kMaxChannels];
};
constexpr Layout kLayouts[] = {
    {3, {FL, FR, FC}},
    {4, {FL, FR, FC, BC}},
    {5, {FL, FR, FC, BL, BR}},
    {6, {FL, FR, FC, LFE, BL, BR}},
    {7, {FL, FR, FC, LFE, BC, SL, SR}},
    {8, {FL, FR, FC, LFE, BL, BR, SL, SR}},
};

struct Gains {
  float left[kMaxChannels] = {};
  float right[kMaxChannels] = {};
};

Gains GainsOf(const Layout& layout) {
  const float minus3dB = float(std::sqrt(0.5));
  Gains g;
  float leftSum = 0, rightSum = 0;
  for (int c = 0; c < layout.count; ++c) {
    float l = 0, r = 0;
    switch (layout.speakers[c]) {
      case FL: l = 1; break;
      case FR: r = 1; break;
      case FC: l = r = minus3dB; break;
      case BL: case SL: l = minus3dB; break;
      case BR: case SR: r = minus3dB; break;
      // A back centre goes into both sides at -3 dB twice over, a gain of 0.5 each.
      case BC: l = r = minus3dB * minus3dB; break;
      case LFE: break;
    }
    g.left[c] = l;
    g.right[c] = r;
    leftSum += l;
    rightSum += r;
  }
  // All channels at full scale with the same sign still stay in range.
  const float scale = 1.0f / std::max(leftSum, rightSum);
  for (int c = 0; c < layout.count; ++c) {
    g.left[c] *= scale;
    g.right[c] *= scale;
  }
  return g;
}

const Layout* LayoutOf(int channels) {
  for (const Layout& layout : kLayouts)
    if (layout.count == channels) return &layout;
  return nullptr;
}

// Rounds to nearest, then saturates to the int16_t range.
int16_t Clamped(float v) {
  const long n = std::lround(v);
  return int16_t(n > 32767 ? 32767 : n < -32768 ? -32768 : n);
}

}  // namespace

bool MixesDownToStereo(int channels) { return LayoutOf(channels) != nullptr; }

void MixDownToStereo(const int16_t* in, size_t frames, int channels, int16_t* out) {
  const Layout* layout = LayoutOf(channels);
  // An unsupported channel count returns with out untouched.
  if (!layout) return;
  // Indexed by channel count; slots 0 to 2 stay zero and are never reached, since LayoutOf
  // rejected those counts above.
  static const auto kGains = [] {
    std::array<Gains, kMaxChannels + 1> all{};
    for (const Layout& l : kLayouts) all[size_t(l.count)] = GainsOf(l);
    return all;
  }();
  const Gains& g = kGains[size_t(channels)];
  for (size_t f = 0; f < frames; ++f, in += channels, out += 2) {
    float l = 0, r = 0;
    for (int c = 0; c < channels; ++c) {
      l += g.left[c] * in[c];
      r += g.right[c] * in[c];
    }
    out[0] = Clamped(l);
    out[1] = Clamped(r);
  }
}

}  // namespace audiolib
