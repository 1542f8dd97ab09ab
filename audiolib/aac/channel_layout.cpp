#include "channel_layout.h"

namespace aac {

bool LayoutOfConfig(int channelConfig, ChannelLayout& out) {
  using K = ElementKind;
  // Elements arrive centre first, then front pairs, surround pairs, LFE.
  switch (channelConfig) {
    case 1:
      out = {1, 1, {{K::Sce, 0, -1}}};
      return true;
    case 2:
      out = {2, 1, {{K::Cpe, 0, 1}}};
      return true;
    case 3:
      out = {3, 2, {{K::Sce, 2, -1}, {K::Cpe, 0, 1}}};
      return true;
    case 4:  // FL FR FC BC
      out = {4, 3, {{K::Sce, 2, -1}, {K::Cpe, 0, 1}, {K::Sce, 3, -1}}};
      return true;
    case 5:  // FL FR FC BL BR
      out = {5, 3, {{K::Sce, 2, -1}, {K::Cpe, 0, 1}, {K::Cpe, 3, 4}}};
      return true;
    case 6:  // FL FR FC LFE BL BR
      out = {6, 4, {{K::Sce, 2, -1}, {K::Cpe, 0, 1}, {K::Cpe, 4, 5}, {K::Lfe, 3, -1}}};
      return true;
    case 7:  // 7.1 as encoders use it: FL FR FC LFE BL BR SL SR, the second pair
             // feeding the sides and the third the back
      out = {8, 5,
             {{K::Sce, 2, -1}, {K::Cpe, 0, 1}, {K::Cpe, 6, 7}, {K::Cpe, 4, 5}, {K::Lfe, 3, -1}}};
      return true;
    default:
      return false;
  }
}

}  // namespace aac
