/*
 * Parses one program config element into a freshly cleared ProgramConfig. It records each channel
 * element's pair flag, LFE flag and tag in order (front, side and back together, then LFE) and
 * skips the mixdown, associated data, coupling and comment fields. The only result is whether the
 * reader overran.
 */
#include "program_config.h"

namespace aac {

bool ParseProgramConfig(BitReader& br, ProgramConfig& out) {
  out = ProgramConfig{};
  br.skip(4);  // element instance tag
  out.objectType = static_cast<int>(br.read(2)) + 1;
  out.samplingIndex = static_cast<int>(br.read(4));
  int front = br.read(4), side = br.read(4), back = br.read(4);
  int lfe = br.read(2), assoc = br.read(3), cc = br.read(4);
  if (br.bit()) br.skip(4);  // mono mixdown
  if (br.bit()) br.skip(4);  // stereo mixdown
  if (br.bit()) br.skip(3);  // matrix mixdown
  auto add = [&](bool cpe, bool isLfe, int tag) {
    // At most 15 + 15 + 15 + 3 = 48 elements arrive, within the 64 slots.
    ProgramConfig::Element& e = out.elements[out.elementCount++];
    e.isCpe = cpe;
    e.isLfe = isLfe;
    e.tag = tag;
  };
  for (int i = 0; i < front + side + back; ++i) {
    bool cpe = br.bit();
    add(cpe, false, static_cast<int>(br.read(4)));
  }
  for (int i = 0; i < lfe; ++i) add(false, true, static_cast<int>(br.read(4)));
  // Associated data tags take 4 bits each and coupling entries 5 each.
  br.skip(assoc * 4);
  br.skip(cc * 5);
  br.byteAlign();
  int commentBytes = br.read(8);
  br.skip(commentBytes * 8);
  return !br.overrun;
}

}  // namespace aac
