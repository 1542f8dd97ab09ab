// AudioSpecificConfig: what an MP4 'esds' (or an ADTS header) says about an
// AAC stream.
#pragma once
#include <cstddef>
#include <cstdint>

namespace aac {

struct AudioSpecificConfig {
  int objectType = 0;         // 2 = AAC-LC; 5 = SBR, 29 = PS (explicit HE-AAC)
  int coreObjectType = 0;     // the object type of the core decoder (2 for HE-AAC)
  int samplingIndex = 0;      // 0..12, or 15 when the rate was given explicitly
  int sampleRate = 0;         // core sampling rate in Hz
  int channelConfig = 0;      // 0 = given by a program config element
  int frameLength = 1024;     // 1024 or 960 samples per frame
  bool dependsOnCoreCoder = false;
  bool sbrPresent = false;    // explicit or backward-compatible signalling
  bool psPresent = false;
  int extensionSampleRate = 0;  // output rate when SBR is present
  int programChannels = 0;      // channels of the program config element (config 0)
};

// Parses `size` bytes. False for a truncated or unsupported config.
bool ParseAudioSpecificConfig(const uint8_t* data, size_t size, AudioSpecificConfig& out);

// The sampling rate of a sampling frequency index, 0 for an invalid index.
int SampleRateOfIndex(int index);

}  // namespace aac
