/*
 * Turns one channel's spectrum into 1024 time samples per frame. The constructor builds rising
 * half-windows for the sine and Kaiser-Bessel derived shapes, for long and short blocks.
 * Synthesize runs the IMDCT and windows its 2048 outputs by window sequence and shape. It adds the
 * first half to `overlap` and stores the second half there, so the caller must call it in frame
 * order with the previous frame's shape.
 */
#include "filterbank.h"

#include <cmath>
#include <cstring>

namespace aac {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Power series of I0: each term is the last times (x/2k)^2, which gives (x/2)^(2k)/(k!)^2, summed
// over 50 terms.
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// Rising half of a window of length 2*half.
void SineWindow(float* w, int half) {
  for (int i = 0; i < half; ++i) w[i] = static_cast<float>(std::sin(kPi / (2 * half) * (i + 0.5)));
}

void KbdWindow(float* w, int half, double alpha) {
  // Kaiser kernel over 0..half, then the normalised running sum.
  double kernel[1025];
  double total = 0;
  for (int i = 0; i <= half; ++i) {
    const double r = (i - half / 2.0) / (half / 2.0);
    // fmax keeps rounding near r = ±1 from handing sqrt a negative argument.
    kernel[i] = BesselI0(kPi * alpha * std::sqrt(std::fmax(0.0, 1.0 - r * r)));
    total += kernel[i];
  }
  double run = 0;
  for (int i = 0; i < half; ++i) {
    run += kernel[i];
    // The kernel is symmetric, so before rounding w[i]^2 + w[half-1-i]^2 is exactly 1, the
    // condition the overlap-add relies on.
    w[i] = static_cast<float>(std::sqrt(run / total));
  }
}

}  // namespace

Filterbank::Filterbank() : longImdct_(2048), shortImdct_(256) {
  SineWindow(longWindow_[0], 1024);
  SineWindow(shortWindow_[0], 128);
  KbdWindow(longWindow_[1], 1024, 4.0);
  KbdWindow(shortWindow_[1], 128, 6.0);
}

void Filterbank::Synthesize(const float* spec, int windowSequence, int windowShape,
                            int previousShape, float* overlap, float* out) {
  // The rising half of the frame uses the previous frame's shape; the falling half uses the
  // current one.
  const float* longPrev = longWindow_[previousShape];
  const float* longCur = longWindow_[windowShape];
  const float* shortPrev = shortWindow_[previousShape];
  const float* shortCur = shortWindow_[windowShape];
  float* b = buf_;

  if (windowSequence == kEightShort) {
    // Eight short windows overlap-added inside the 2048-sample frame.
    std::memset(b, 0, sizeof(buf_));
    for (int w = 0; w < 8; ++w) {
      shortImdct_.Run(spec + w * 128, shortBuf_);
      const float* rise = w == 0 ? shortPrev : shortCur;
      // Window w's 256 outputs start at 448 + 128 w, so w = 0 covers 448..703 and w = 7 ends at
      // 1599; the rest of the zeroed buf_ stays zero.
      float* dst = b + 448 + w * 128;
      for (int i = 0; i < 128; ++i) dst[i] += shortBuf_[i] * rise[i];
      for (int i = 0; i < 128; ++i) dst[128 + i] += shortBuf_[128 + i] * shortCur[127 - i];
    }
    for (int i = 0; i < 1024; ++i) out[i] = overlap[i] + b[i];
    std::memcpy(overlap, b + 1024, 1024 * sizeof(float));
    return;
  }

  longImdct_.Run(spec, b);
  // Left half.
  if (windowSequence == kLongStop) {
    // The long-stop left half is zero below 448, then a short rise over 448..575, then flat up to
    // 1023.
    for (int i = 0; i < 448; ++i) out[i] = overlap[i];
    for (int i = 0; i < 128; ++i) out[448 + i] = overlap[448 + i] + b[448 + i] * shortPrev[i];
    for (int i = 576; i < 1024; ++i) out[i] = overlap[i] + b[i];
  } else {
    for (int i = 0; i < 1024; ++i) out[i] = overlap[i] + b[i] * longPrev[i];
  }
  // Right half becomes the next frame's overlap.
  if (windowSequence == kLongStart) {
    // The mirror image for long-start: flat, a short fall over 448..575, then zeros to 1023.
    for (int i = 0; i < 448; ++i) overlap[i] = b[1024 + i];
    for (int i = 0; i < 128; ++i) overlap[448 + i] = b[1472 + i] * shortCur[127 - i];
    for (int i = 576; i < 1024; ++i) overlap[i] = 0.0f;
  } else {
    for (int i = 0; i < 1024; ++i) overlap[i] = b[1024 + i] * longCur[1023 - i];
  }
}

}  // namespace aac
