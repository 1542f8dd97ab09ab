// Inverse MDCT through a half-length DCT-IV computed with a complex FFT of a
// quarter of the window length.
#pragma once
#include <vector>

#include "fft.h"

namespace aac {

class Imdct {
 public:
  // `n` is the window length (2048 or 256): n/2 coefficients in, n samples out.
  explicit Imdct(int n);

  // out[i] = 2/n * sum_k in[k] * cos(2*pi/n * (i + n0) * (k + 1/2)),
  // n0 = (n/2 + 1) / 2. `in` and `out` must not overlap.
  void Run(const float* in, float* out);

 private:
  int n_;
  Fft fft_;                           // n/4 points
  std::vector<float> rotRe_, rotIm_;  // pre/post rotation with the 2/n scale, n/4
  std::vector<float> re_, im_;        // FFT work, n/4
  std::vector<float> a_, b_;          // rotated values in plain order, n/4
};

}  // namespace aac
