/*
 * Reads an AudioSpecificConfig most significant bit first: object type, sampling frequency and
 * channel configuration, then for explicit SBR or PS the extension rate and core object type, then
 * the general-audio fields, with a program config element giving the channel count when the
 * configuration is 0. A trailing backward-compatible extension may still switch SBR and PS on
 * afterwards.
 */
#include "audio_config.h"

#include "bit_reader.h"
#include "program_config.h"

namespace aac {

namespace {

// Rates by sampling frequency index 0..12; index 3, for example, is 48000.
const int kSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                              22050, 16000, 12000, 11025, 8000,  7350};

int ReadObjectType(BitReader& br) {
  int type = static_cast<int>(br.read(5));
  // The value 31 escapes to 32 plus six more bits, so 31 followed by 5 gives 37.
  if (type == 31) type = 32 + static_cast<int>(br.read(6));
  return type;
}

// Sampling index and rate; false for a reserved index, or an explicit rate
// outside those AAC is coded at.
bool ReadSamplingFrequency(BitReader& br, int& index, int& rate) {
  index = static_cast<int>(br.read(4));
  // Index 15 is followed by a 24-bit rate and the index stays 15; indexes 13 and 14 make
  // SampleRateOfIndex return 0 and so fail.
  if (index == 15) {
    rate = static_cast<int>(br.read(24));
    return rate >= 7350 && rate <= 96000;
  }
  rate = SampleRateOfIndex(index);
  return rate > 0;
}

bool IsGeneralAudio(int type) {
  switch (type) {
    case 1: case 2: case 3: case 4: case 6: case 7:
    case 17: case 19: case 20: case 21: case 22: case 23:
      return true;
    default:
      return false;
  }
}

}  // namespace

int SampleRateOfIndex(int index) {
  return index >= 0 && index < 13 ? kSampleRates[index] : 0;
}

bool ParseAudioSpecificConfig(const uint8_t* data, size_t size, AudioSpecificConfig& out) {
  // Starting from defaults means fields a failed parse never reached hold nothing from a previous
  // config.
  out = AudioSpecificConfig{};
  if (data == nullptr || size < 2) return false;
  BitReader br(data, size);
  out.objectType = ReadObjectType(br);
  if (!ReadSamplingFrequency(br, out.samplingIndex, out.sampleRate)) return false;
  out.channelConfig = static_cast<int>(br.read(4));
  out.coreObjectType = out.objectType;
  if (out.objectType == 5 || out.objectType == 29) {
    out.sbrPresent = true;
    out.psPresent = out.objectType == 29;
    int extIndex = 0;
    if (!ReadSamplingFrequency(br, extIndex, out.extensionSampleRate)) return false;
    out.coreObjectType = ReadObjectType(br);
  }
  if (!IsGeneralAudio(out.coreObjectType)) return false;

  out.frameLength = br.bit() ? 960 : 1024;
  out.dependsOnCoreCoder = br.bit() != 0;
  if (out.dependsOnCoreCoder) br.skip(14);
  bool extensionFlag = br.bit() != 0;
  if (out.channelConfig == 0) {
    ProgramConfig pce;
    if (!ParseProgramConfig(br, pce)) return false;
    out.programChannels = pce.channels();
  }
  if (out.coreObjectType == 6 || out.coreObjectType == 20) br.skip(3);
  if (extensionFlag) {
    if (out.coreObjectType == 22) br.skip(16);
    if (out.coreObjectType == 17 || out.coreObjectType == 19 || out.coreObjectType == 20 ||
        out.coreObjectType == 23)
      br.skip(3);
    br.skip(1);
  }
  // Checked before the optional extension so a truncated core config fails instead of reaching the
  // extension's own overrun handling, which keeps the core.
  if (br.overrun) return false;

  // Backward-compatible SBR/PS signalling after the core config.
  if (out.objectType != 5 && out.objectType != 29 && br.left() >= 16) {
    // Reached only for non-explicit types with 16 or more bits left: this 11-bit marker, an object
    // type of 5 and a set flag turn SBR on, and a second marker with 12 bits left lets a flag add
    // PS.
    if (br.read(11) == 0x2b7) {
      int extType = ReadObjectType(br);
      if (extType == 5) {
        out.sbrPresent = br.bit() != 0;
        if (out.sbrPresent) {
          int extIndex = 0;
          if (!ReadSamplingFrequency(br, extIndex, out.extensionSampleRate)) return false;
          if (br.left() >= 12 && br.read(11) == 0x548) out.psPresent = br.bit() != 0;
        }
      }
    }
    if (br.overrun) {  // a damaged extension: keep the core
      out.sbrPresent = false;
      out.psPresent = false;
      out.extensionSampleRate = 0;
    }
  }
  return true;
}

}  // namespace aac
