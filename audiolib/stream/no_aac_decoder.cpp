// Stand-in when the program is built without AAC decoding.
#include "packet_decoder.h"

namespace audiolib {

std::unique_ptr<PacketDecoder> MakeAacDecoder(const AacStreamConfig&, bool& unsupportedCodec) {
  unsupportedCodec = true;
  return nullptr;
}

}  // namespace audiolib
