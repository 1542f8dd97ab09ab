// program_config_element: an explicit speaker layout for channel
// configuration 0.
#pragma once
#include "bit_reader.h"

namespace aac {

struct ProgramConfig {
  int objectType = 0;  // profile + 1
  int samplingIndex = 0;
  // Channel elements in output order: front, side, back, then LFE.
  struct Element {
    bool isCpe = false;
    bool isLfe = false;
    int tag = 0;
  };
  Element elements[64];
  int elementCount = 0;
  int channels() const {
    int n = 0;
    for (int i = 0; i < elementCount; ++i) n += elements[i].isCpe ? 2 : 1;
    return n;
  }
};

// Reads one element (the reader sits after its element id). False on
// overrun. The comment's byte alignment is relative to the reader's start.
bool ParseProgramConfig(BitReader& br, ProgramConfig& out);

}  // namespace aac
