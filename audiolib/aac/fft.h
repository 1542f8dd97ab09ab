// Complex FFT of a power-of-two size (at least 8) on split real and
// imaginary arrays: a radix-4 first pass, radix-4 passes joining pairs of
// radix-2 stages, and a radix-2 stage when one is left over, the later
// passes on four lanes at once.
#pragma once
#include <vector>

namespace aac {

class Fft {
 public:
  explicit Fft(int size);

  int size() const { return size_; }
  // Where input i goes before Run: Run takes its input bit-reversed.
  const int* bitReverse() const { return bitReverse_.data(); }

  // In place: X[k] = sum_n x[n] e^{-2 pi i n k / size}, with x given in
  // bit-reversed order and X in natural order.
  void Run(float* re, float* im) const;

  // The same transform of x in natural order (inRe, inIm) into X (re, im),
  // for sizes of at least 16: the reordering is folded into the first
  // pass, same operations as Run.
  void RunNatural(const float* inRe, const float* inIm, float* re, float* im) const;

 private:
  void LaterPasses(float* re, float* im) const;  // all passes after the first

  int size_;
  std::vector<float> twRe_, twIm_;  // twiddles, pass after pass
  std::vector<int> bitReverse_;
};

// In place, the same transform of 16 points in natural order, on arrays
// aligned to 16 bytes: four 4-point transforms, twiddles, a transpose and
// four more.
void Fft16(float* re, float* im);

}  // namespace aac
