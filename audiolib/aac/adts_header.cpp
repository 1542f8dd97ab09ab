#include "adts_header.h"

#include "bit_reader.h"

namespace aac {

bool ParseAdtsHeader(const uint8_t* data, size_t size, AdtsHeader& out) {
  if (data == nullptr || size < 7) return false;
  BitReader br(data, 7);
  if (br.read(12) != 0xFFF) return false;
  AdtsHeader h;
  h.mpeg2 = br.bit() != 0;
  if (br.read(2) != 0) return false;  // layer
  h.hasCrc = br.bit() == 0;
  h.profile = static_cast<int>(br.read(2));
  h.samplingIndex = static_cast<int>(br.read(4));
  if (h.samplingIndex > 12) return false;
  br.skip(1);  // private bit
  h.channelConfig = static_cast<int>(br.read(3));
  br.skip(4);  // original/copy, home, copyright id bit and start
  h.frameLength = static_cast<int>(br.read(13));
  br.skip(11);  // buffer fullness
  h.rawBlocks = static_cast<int>(br.read(2)) + 1;
  // With CRC, one 16-bit position per further block precedes the CRC word.
  h.headerLength = h.hasCrc ? 7 + 2 * h.rawBlocks : 7;
  if (h.frameLength <= h.headerLength) return false;
  out = h;
  return true;
}

AudioSpecificConfig ConfigOfAdts(const AdtsHeader& header) {
  AudioSpecificConfig c;
  c.objectType = header.profile + 1;
  c.coreObjectType = c.objectType;
  c.samplingIndex = header.samplingIndex;
  c.sampleRate = SampleRateOfIndex(header.samplingIndex);
  c.channelConfig = header.channelConfig;
  c.frameLength = 1024;
  return c;
}

}  // namespace aac
