// Turning coded envelope and noise floor values into energies.
#pragma once
#include "sbr_state.h"

namespace aac::sbr {

// Undoes the time/frequency delta coding of every channel of `frame` against
// the channels' previous values and works out the target energies.
void DecodeEnvelopes(const FreqTables& t, const SbrFrame& frame, int channels,
                     ChannelState* ch);

}  // namespace aac::sbr
