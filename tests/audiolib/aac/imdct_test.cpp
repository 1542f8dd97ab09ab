#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "imdct.h"

namespace {

// The fast transform against the defining sum, for both window lengths and
// for several calls on one instance (its work buffers are reused).
TEST(Imdct, MatchesTheDefiningSum) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
  for (int n : {256, 2048}) {
    SCOPED_TRACE(n);
    aac::Imdct imdct(n);
    for (int call = 0; call < 3; ++call) {
      std::vector<float> in(n / 2), out(n);
      for (float& x : in) x = dist(rng);
      imdct.Run(in.data(), out.data());
      const double n0 = (n / 2 + 1) / 2.0;
      double worst = 0;
      for (int i = 0; i < n; ++i) {
        double sum = 0;
        for (int k = 0; k < n / 2; ++k)
          sum += in[k] * std::cos(2.0 * M_PI / n * (i + n0) * (k + 0.5));
        worst = std::fmax(worst, std::fabs(sum * 2.0 / n - out[i]));
      }
      EXPECT_LT(worst, 1e-3);  // outputs are of order 100
    }
  }
}

}  // namespace
