// Synthesis filter bank: IMDCT, window sequence and overlap-add for one
// channel.
#pragma once
#include "imdct.h"

namespace aac {

enum WindowSequence { kOnlyLong = 0, kLongStart = 1, kEightShort = 2, kLongStop = 3 };

class Filterbank {
 public:
  Filterbank();

  // `spec` holds 1024 coefficients (eight windows of 128 for short blocks);
  // `overlap` carries 1024 samples between frames. Writes 1024 samples.
  void Synthesize(const float* spec, int windowSequence, int windowShape, int previousShape,
                  float* overlap, float* out);

 private:
  Imdct longImdct_;
  Imdct shortImdct_;
  // Rising halves: [shape][i], shape 0 = sine, 1 = Kaiser-Bessel derived.
  float longWindow_[2][1024];
  float shortWindow_[2][128];
  float buf_[2048];
  float shortBuf_[256];
};

}  // namespace aac
