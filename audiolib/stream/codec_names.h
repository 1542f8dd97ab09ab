// What an unreadable file holds, in words for the user: the AAC object
// types other than AAC-LC and the codecs MP4 files carry besides AAC and
// ALAC.
#pragma once
#include <cstdint>
#include <string>

namespace audiolib {

// "AAC Main profile audio" for object type 1; empty for an unknown type.
std::string AacObjectName(int objectType);
// "AC-3 audio" for an 'ac-3' sample entry, "MP3 audio" for an 'mp4a' entry
// of MPEG-1/2 audio; empty when the codec has no name of ours.
std::string Mp4CodecName(uint32_t entryType, int objectTypeIndication);

}  // namespace audiolib
