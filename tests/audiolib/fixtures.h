// Test fixtures of the audio library: files made with ffmpeg at test time,
// ffmpeg's decoding as the reference, and pulling PCM through the C API.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "bass_api.h"
#include "test_support.h"

namespace audiotest {

// Runs a Linux program and returns its standard output; `exitCode`
// receives its exit status (-1 when it could not be started).
std::string HostOutput(const std::vector<std::string>& argv, int* exitCode = nullptr);

// Runs ffmpeg to make `name` in `dir` from the lavfi source `source`
// (for example "sine=frequency=440:duration=1") with the given output
// options; returns its Windows path, empty when ffmpeg failed.
std::wstring MakeFile(const testsupport::TempDir& dir, const std::wstring& name, const std::string& source,
                      const std::vector<std::string>& options);

// ffmpeg's decoding of a file to 16-bit interleaved PCM.
std::string FfmpegPcm(const std::wstring& path);

// What ffprobe says of the first audio stream: "rate,channels".
std::string FfprobeFormat(const std::wstring& path);

// Pulls every byte of a decode stream in blocks of `block` bytes.
std::string PullAll(HSTREAM h, DWORD block = 10000);

using Creator = HSTREAM(WINAPI*)(BOOL, const void*, QWORD, QWORD, DWORD);
// Opens a decode stream on a file (Unicode name).
HSTREAM OpenDecode(Creator create, const std::wstring& path);
// Opens a decode stream on bytes in memory.
HSTREAM OpenMemory(Creator create, const std::string& bytes);

// Seeks a decode stream to a table of sample positions (the start, the
// first frames, either side of 1024- and 4096-sample boundaries, inside, and just
// before the end) and compares what it delivers there with `whole`, the
// stream decoded from the start. Empty when every position gives the same
// bytes, else a description of each mismatch.
std::string SeekMismatches(HSTREAM h, const std::string& whole);

// The raw data blocks of an ADTS stream of one block per frame and no CRC
// (as ffmpeg writes it); `header` receives the first frame's header.
std::vector<std::string> AdtsBlocks(const std::string& adts, std::string* header = nullptr);
// ADTS frames made from `blocks`, with the fixed fields of `header`; frame i
// holds perFrame[i % perFrame.size()] blocks (1 to 4), the last frame what
// is left. With `crc` the frames are protected: the header carries the
// positions of further blocks and a check word, and in a frame of several
// blocks a check word follows each (the words are not real CRCs).
std::string AdtsFromBlocks(const std::string& header, const std::vector<std::string>& blocks,
                           const std::vector<int>& perFrame = {1}, bool crc = false);

// Index of the first differing 16-bit sample, or -1 when the shorter is a
// prefix of the longer; `maxDiff` receives the largest difference seen.
long long FirstDifference(const std::string& a, const std::string& b, int tolerance, int* maxDiff = nullptr);

}  // namespace audiotest
