// Surround PCM mixed down to stereo for the MP3 encoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "encode/stereo_downmix.h"

namespace {

using audiolib::MixDownToStereo;
using audiolib::MixesDownToStereo;

std::vector<int16_t> Mixed(const std::vector<int16_t>& frame) {
  std::vector<int16_t> out(2);
  MixDownToStereo(frame.data(), 1, int(frame.size()), out.data());
  return out;
}

TEST(StereoDownmix, ThreeToEightChannelsAreMixedDown) {
  for (int channels = 1; channels <= 9; ++channels)
    EXPECT_EQ(MixesDownToStereo(channels), channels >= 3 && channels <= 8) << channels;
}

// 5.1 in WAV order: FL FR FC LFE BL BR.
TEST(StereoDownmix, FiveOneKeepsTheSidesLeavesOutTheLfeAndNeverClips) {
  const int16_t full = 32767;
  // Every channel at full scale, the same sign: the sum stays in range.
  EXPECT_EQ(Mixed({full, full, full, full, full, full}), (std::vector<int16_t>{full, full}));
  EXPECT_EQ(Mixed({-32768, -32768, -32768, -32768, -32768, -32768}), (std::vector<int16_t>{-32768, -32768}));
  // The LFE alone gives silence.
  EXPECT_EQ(Mixed({0, 0, 0, full, 0, 0}), (std::vector<int16_t>{0, 0}));
  // A front or surround channel stays on its side; the centre goes to both
  // at -3 dB of the front.
  const std::vector<int16_t> left = Mixed({10000, 0, 0, 0, 0, 0});
  const std::vector<int16_t> centre = Mixed({0, 0, 10000, 0, 0, 0});
  const std::vector<int16_t> backRight = Mixed({0, 0, 0, 0, 0, 10000});
  EXPECT_GT(left[0], 0);
  EXPECT_EQ(left[1], 0);
  EXPECT_EQ(centre[0], centre[1]);
  EXPECT_NEAR(double(centre[0]) / left[0], 0.7071, 0.001);
  EXPECT_EQ(backRight[0], 0);
  EXPECT_NEAR(double(backRight[1]) / left[0], 0.7071, 0.001);
}

}  // namespace
