// Reading parametric stereo data (the PS extension of a mono SBR element)
// into quantisation indices per envelope.
#pragma once
#include <cstddef>
#include <cstdint>

#include "../bit_reader.h"

namespace aac::ps {

constexpr int kSlots = 32;         // QMF slots per frame
constexpr int kMaxEnvelopes = 5;   // four coded, plus one that reaches the frame end
constexpr int kMaxParBands = 34;
constexpr int kMaxPhaseBands = 17;

// Header fields; they hold until the next header.
struct PsHeader {
  bool seen = false;
  bool enableIid = false;
  int iidMode = 0;
  bool enableIcc = false;
  int iccMode = 0;
  bool enableExt = false;

  int iidBands() const;    // 10, 20 or 34
  int iccBands() const;
  int phaseBands() const;  // 5, 11 or 17
  bool fineIid() const;
  bool mixingB() const;    // icc modes 3..5 mix with the second procedure
  bool use34() const;      // the 34-band hybrid layout
};

// One frame's parameters, as indices at the coded resolution.
struct PsFrame {
  int numEnv = 0;                    // envelopes, after one reaching the end was added
  int borders[kMaxEnvelopes] = {};   // last slot of each envelope
  bool ipdopd = false;
  int8_t iid[kMaxEnvelopes][kMaxParBands] = {};
  int8_t icc[kMaxEnvelopes][kMaxParBands] = {};
  int8_t ipd[kMaxEnvelopes][kMaxPhaseBands] = {};
  int8_t opd[kMaxEnvelopes][kMaxPhaseBands] = {};
};

// What the parser carries from frame to frame.
struct PsParseState {
  PsHeader header;
  bool haveLast = false;  // `last` holds the previous frame's final envelope
  bool lastIpdopd = false;
  int8_t lastIid[kMaxParBands] = {};
  int8_t lastIcc[kMaxParBands] = {};
  int8_t lastIpd[kMaxPhaseBands] = {};
  int8_t lastOpd[kMaxPhaseBands] = {};
};

// A frame that holds the last parameters read for all of its slots.
PsFrame HoldFrame(const PsParseState& state);

// Reads ps_data of at most `bits` bits (the reader is not advanced past
// them). False, with `state` unchanged, on data the format does not allow:
// indices out of range, borders that do not increase, no header yet, or
// a reader running past the payload. Returns the bits read in `used`.
bool ReadPsData(BitReader& br, size_t bits, PsParseState& state, PsFrame& frame, size_t& used);

}  // namespace aac::ps
