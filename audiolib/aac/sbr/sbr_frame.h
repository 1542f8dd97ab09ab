// What one frame's SBR payload says for one channel, before delta decoding.
#pragma once
#include <cstdint>

namespace aac::sbr {

constexpr int kMaxEnvelopes = 5;
constexpr int kTimeSlots = 16;  // SBR time slots per 1024-sample frame
constexpr int kRate = 2;        // QMF slots per SBR time slot

enum FrameClass { kFixFix = 0, kFixVar = 1, kVarFix = 2, kVarVar = 3 };

struct ChannelFrame {
  int frameClass = kFixFix;
  int numEnv = 1;
  int numNoise = 1;
  int pointer = 0;
  int ampRes = 1;          // 1 = 3.0 dB steps, 0 = 1.5 dB steps
  int freqRes[kMaxEnvelopes] = {};
  int borders[kMaxEnvelopes + 1] = {};  // envelope borders in time slots
  int noiseBorders[3] = {};
  int transientEnv = -1;   // envelope starting at a transient, -1 for none
  uint8_t dfEnv[kMaxEnvelopes] = {};
  uint8_t dfNoise[2] = {};
  int invf[5] = {};
  int16_t env[kMaxEnvelopes][64] = {};   // start value and deltas as coded
  int16_t noise[2][5] = {};
  bool addHarmonicFlag = false;
  uint8_t addHarmonic[64] = {};
};

struct SbrFrame {
  bool coupling = false;
  ChannelFrame ch[2];
};

}  // namespace aac::sbr
