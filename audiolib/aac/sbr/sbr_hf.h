// High band reconstruction: transposing the low band up (with inverse
// filtering) and shaping it to the transmitted envelope.
#pragma once
#include "sbr_state.h"

namespace aac::sbr {

// Fills ch.high for the frame's time range from ch.low.
void GenerateHighBand(const FreqTables& t, const ChannelFrame& f, ChannelState& ch);

// Shapes ch.high to ch.envOrig, adds noise floor and sinusoids, and writes
// the result to ch.adjusted. Updates the channel's history.
void AdjustHighBand(const SbrHeader& h, const FreqTables& t, const ChannelFrame& f,
                    ChannelState& ch);

// Chirp factor of a noise band from its inverse filtering modes.
float ChirpFactor(int mode, int prevMode, float prevBw);

}  // namespace aac::sbr
