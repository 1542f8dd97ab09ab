// Audio fixtures made with ffmpeg at test time, and readers of what the
// converter writes (WAV headers, ffprobe reports), for the app tests.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "job/job_host.h"

namespace apptest {

// Encodes `seconds` of a two-tone test signal with ffmpeg into `path`
// (a Windows path); `codecArgs` are the ffmpeg options after the input
// (codec, rate, channels, metadata, container). False when ffmpeg failed.
bool MakeFixture(const std::wstring& path, double seconds, const std::vector<std::string>& codecArgs);

// ffmpeg's decode of a file to interleaved 16-bit PCM.
std::vector<int16_t> ReferencePcm(const std::wstring& path);

// ffprobe's "key=value" report of a file's first audio stream and format
// (codec_name, bit_rate, sample_rate, channels, duration, TAG:title, ...).
std::map<std::string, std::string> Probe(const std::wstring& path);

// Text of the first ID3v2 comment frame (COMM) of an MP3 file, as UTF-8.
// (ffprobe skips LAME's comment frames: LAME writes their empty UTF-16
// description without a byte-order mark.)
std::string Id3Comment(const std::string& mp3);

// Text of the first ID3v2 text frame `id` ("TYER", "TDAT") of an MP3 file,
// as UTF-8; "(none)" when the tag has no such frame.
std::string Id3Text(const std::string& mp3, const char* id);

// Largest sample difference between two PCM runs (the shorter length counts).
int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b);

uint16_t Le16(const std::string& bytes, size_t at);
uint32_t Le32(const std::string& bytes, size_t at);

// Records log lines; `onPump` runs each time a job lets messages through.
class TRecordingHost : public IJobHost {
 public:
  TRecordingHost() { previous_ = SetJobHost(this); }
  ~TRecordingHost() override { SetJobHost(previous_); }
  void AddLogLine(const std::wstring& line) override { lines.push_back(line); }
  void ProcessMessages() override {
    ++pumps;
    if (onPump) onPump();
  }
  std::vector<std::wstring> lines;
  int pumps = 0;
  std::function<void()> onPump;

 private:
  IJobHost* previous_ = nullptr;
};

}  // namespace apptest
