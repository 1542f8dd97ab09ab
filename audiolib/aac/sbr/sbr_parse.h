// Reading the SBR header and frame data from the bitstream.
#pragma once
#include "../bit_reader.h"
#include "../ps/ps_parse.h"
#include "sbr_frame.h"
#include "sbr_freq_tables.h"

namespace aac::sbr {

// Reads the header fields; absent optional groups take their defaults.
void ReadHeader(BitReader& br, SbrHeader& h);

// Reads the time/frequency grid of one channel and works out its envelope
// and noise borders. False for a grid the format does not allow.
bool ReadGrid(BitReader& br, ChannelFrame& c);

// Where a mono frame's parametric stereo extension goes.
struct PsTarget {
  ps::PsParseState* state = nullptr;
  ps::PsFrame* frame = nullptr;
  bool read = false;  // set when valid PS data was read into `frame`
};

// Reads the frame data of a single (`stereo` false) or channel pair element.
// A mono frame's parametric stereo data is read into `ps` when given.
// False on bad data or when the reader ran past the payload.
bool ReadFrame(BitReader& br, const SbrHeader& h, const FreqTables& t, bool stereo,
               SbrFrame& f, PsTarget* ps);

}  // namespace aac::sbr
