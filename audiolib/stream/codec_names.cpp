/*
 * Maps codec identifiers to names shown for files that cannot be decoded: AAC object types by
 * number, MP4 sample entries by four-character code, and 'mp4a' entries further by their object
 * type indication. An empty string means no name is known.
 */
#include "codec_names.h"

#include "../mp4/box_reader.h"

namespace audiolib {

std::string AacObjectName(int objectType) {
  switch (objectType) {
    case 1: return "AAC Main profile audio";
    case 3: return "AAC SSR profile audio";
    case 4: return "AAC LTP audio";
    case 6: return "AAC Scalable audio";
    // All six error-resilient object types share one name.
    case 17: case 19: case 20: case 21: case 22: case 23: return "ER AAC audio";
    case 39: return "AAC ELD audio";
    case 42: return "USAC audio";
    default: return {};
  }
}

std::string Mp4CodecName(uint32_t entryType, int objectTypeIndication) {
  switch (entryType) {
    case FourCC("ac-3"): return "AC-3 audio";
    case FourCC("ec-3"): return "E-AC-3 audio";
    case FourCC("ac-4"): return "AC-4 audio";
    case FourCC("Opus"): return "Opus audio";
    case FourCC("fLaC"): return "FLAC audio";
    case FourCC(".mp3"): return "MP3 audio";
    case FourCC("dtsc"): case FourCC("dtsh"): case FourCC("dtsl"): return "DTS audio";
    case FourCC("samr"): return "AMR audio";
    case FourCC("mp4a"):
      // An 'mp4a' entry can carry many codecs. Only these indications have names here, so AAC
      // itself falls to the empty default.
      switch (objectTypeIndication) {
        case 0x69: case 0x6B: return "MP3 audio";
        case 0xA5: return "AC-3 audio";
        case 0xA6: return "E-AC-3 audio";
        case 0xA9: return "DTS audio";
        case 0xAD: return "Opus audio";
        case 0xDD: return "Vorbis audio";
        default: return {};
      }
    default: return {};
  }
}

}  // namespace audiolib
