// Which output channel each channel element feeds, for the standard channel
// configurations, with outputs in WAV order (FL FR FC LFE BL BR, then the
// side pair SL SR for 7.1).
#pragma once

namespace aac {

enum class ElementKind { Sce, Cpe, Lfe };

struct LayoutSlot {
  ElementKind kind;
  int first;   // output channel of the (first) channel
  int second;  // output channel of a pair's right channel, -1 otherwise
};

struct ChannelLayout {
  int channels = 0;
  int count = 0;  // elements per frame
  LayoutSlot slots[8];
};

// False for configurations outside 1..7.
bool LayoutOfConfig(int channelConfig, ChannelLayout& out);

}  // namespace aac
