/*
 * Test helpers that drive host programs and the audio library: MakeFile, FfmpegPcm and
 * FfprobeFormat all run ffmpeg or ffprobe through HostOutput, which wraps testsupport::RunHost,
 * and PullAll, OpenDecode and OpenMemory feed or drain decode streams through the C interface.
 * SeekMismatches reads the stream at a fixed table of positions and reports each one whose bytes
 * differ from a full decode, using FirstDifference for the detail. AdtsBlocks splits an ADTS
 * stream into raw blocks, and AdtsFromBlocks packs such blocks back into frames with a chosen
 * count per frame.
 */
#include "fixtures.h"

#include <algorithm>
#include <cstdlib>

namespace audiotest {

std::string HostOutput(const std::vector<std::string>& argv, int* exitCode) {
  testsupport::HostResult r = testsupport::RunHost(argv);
  if (exitCode) *exitCode = r.exitCode;
  return r.output;
}

std::wstring MakeFile(const testsupport::TempDir& dir, const std::wstring& name, const std::string& source,
                      const std::vector<std::string>& options) {
  std::wstring path = dir.file(name);
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(testsupport::UnixPath(path));
  int code = -1;
  HostOutput(argv, &code);
  // Any nonzero exit yields an empty path, even if ffmpeg left a partial file, so callers can
  // assert on emptiness alone.
  if (code != 0) return {};
  return path;
}

std::string FfmpegPcm(const std::wstring& path) {
  return HostOutput({"/usr/bin/ffmpeg", "-nostdin", "-v", "quiet", "-i", testsupport::UnixPath(path), "-map", "0:a:0",
                     "-f", "s16le", "-"});
}

// Trailing newlines are stripped so the result compares directly with a string such as "44100,2".
std::string FfprobeFormat(const std::wstring& path) {
  std::string s = HostOutput({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                              "stream=sample_rate,channels", "-of", "csv=p=0", testsupport::UnixPath(path)});
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string PullAll(HSTREAM h, DWORD block) {
  std::string out;
  std::string buf(block, '\0');
  // Reading also stops on a -1 return (stream ended or handle invalid), so a freed handle gives an
  // empty string rather than an endless loop.
  while (BASS_ChannelIsActive(h)) {
    DWORD got = BASS_ChannelGetData(h, buf.data(), block);
    if (got == DWORD(-1)) break;
    out.append(buf.data(), got);
  }
  return out;
}

HSTREAM OpenDecode(Creator create, const std::wstring& path) {
  return create(FALSE, path.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
}

HSTREAM OpenMemory(Creator create, const std::string& bytes) {
  return create(TRUE, bytes.data(), 0, bytes.size(), BASS_STREAM_DECODE);
}

std::string SeekMismatches(HSTREAM h, const std::string& whole) {
  BASS_CHANNELINFO info;
  if (!BASS_ChannelGetInfo(h, &info) || info.chans == 0) return "no stream";
  // Positions are counted in sample frames of chans*2 bytes; for stereo, sample 1024 is byte 4096.
  const uint64_t align = uint64_t(info.chans) * 2;
  const uint64_t total = whole.size() / align;
  std::string report;
  for (uint64_t at : {uint64_t(0), uint64_t(1), uint64_t(1023), uint64_t(1024), uint64_t(2047), uint64_t(4095),
                      uint64_t(4096),
                      total / 3, total / 2 + 517, total - std::min<uint64_t>(total, 1500), total - 1}) {
    // Entries past the end are skipped, so short streams test fewer positions; when total is under
    // 1500, that entry becomes 0.
    if (at >= total) continue;
    const QWORD pos = at * align;
    std::string part(12000, '\0');
    DWORD got = DWORD(-1);
    // Data is read only if the seek succeeded and the position reads back exactly; anything else
    // is reported as no data.
    if (BASS_ChannelSetPosition(h, pos, BASS_POS_BYTE) && BASS_ChannelGetPosition(h, BASS_POS_BYTE) == pos)
      got = BASS_ChannelGetData(h, part.data(), DWORD(part.size()));
    // The expected length is capped by what remains of `whole`: at total-1 in stereo it is 4
    // bytes.
    const size_t want = std::min<size_t>(part.size(), whole.size() - size_t(pos));
    if (got == DWORD(-1)) {
      report += "sample " + std::to_string(at) + ": no data; ";
    } else if (got != want || part.compare(0, got, whole, size_t(pos), got) != 0) {
      int worst = 0;
      long long first = FirstDifference(part.substr(0, got), whole.substr(size_t(pos), got), 0, &worst);
      report += "sample " + std::to_string(at) + ": " + std::to_string(got) + " of " + std::to_string(want) +
                " bytes, first difference at value " + std::to_string(first) + ", largest " + std::to_string(worst) +
                "; ";
    }
  }
  return report;
}

std::vector<std::string> AdtsBlocks(const std::string& adts, std::string* header) {
  std::vector<std::string> blocks;
  for (size_t pos = 0; pos + 7 <= adts.size();) {
    auto b = reinterpret_cast<const uint8_t*>(adts.data() + pos);
    // The 13-bit frame length spans the low 2 bits of byte 3, all of byte 4 and the top 3 bits of
    // byte 5; it includes the 7-byte header.
    size_t length = size_t(b[3] & 3) << 11 | size_t(b[4]) << 3 | b[5] >> 5;
    // Parsing stops at the first frame lacking the sync word, marked as CRC-protected, holding
    // more than one raw block, or overrunning the input.
    if (b[0] != 0xFF || (b[1] & 0xF7) != 0xF1 || (b[6] & 3) != 0 || length <= 7 || pos + length > adts.size()) break;
    if (header && blocks.empty()) *header = adts.substr(pos, 7);
    blocks.push_back(adts.substr(pos + 7, length - 7));
    pos += length;
  }
  return blocks;
}

std::string AdtsFromBlocks(const std::string& header, const std::vector<std::string>& blocks,
                           const std::vector<int>& perFrame, bool crc) {
  const std::string check("\x5A\xC3", 2);
  std::string out;
  for (size_t i = 0, frame = 0; i < blocks.size(); ++frame) {
    // Counts cycle through perFrame, and the last frame takes the remainder: 10 blocks with {4}
    // give frames of 4, 4 and 2.
    size_t count = std::min(size_t(perFrame[frame % perFrame.size()]), blocks.size() - i);
    std::string positions, body;
    for (size_t k = 0; k < count; ++k) {
      if (k > 0) positions += {char(body.size() >> 8), char(body.size() & 0xFF)};
      body += blocks[i + k];
      if (crc && count > 1) body += check;
    }
    i += count;
    std::string h = header;
    if (crc) {
      // Clearing the low bit of byte 1 marks the frame as protected.
      h[1] = char(h[1] & ~1);
      h += positions + check;
    }
    size_t length = body.size() + h.size();
    // The total length is written back into the same bits AdtsBlocks reads, and byte 6 gets the
    // block count minus one.
    h[3] = char((h[3] & ~3) | ((length >> 11) & 3));
    h[4] = char((length >> 3) & 0xFF);
    h[5] = char((h[5] & 0x1F) | ((length & 7) << 5));
    h[6] = char((h[6] & ~3) | int(count - 1));
    out += h + body;
  }
  return out;
}

// Only whole 16-bit samples of the shorter input are compared; the largest difference is tracked
// over all of them, not just up to the first.
long long FirstDifference(const std::string& a, const std::string& b, int tolerance, int* maxDiff) {
  size_t n = std::min(a.size(), b.size()) / 2;
  auto* x = reinterpret_cast<const int16_t*>(a.data());
  auto* y = reinterpret_cast<const int16_t*>(b.data());
  int worst = 0;
  long long first = -1;
  for (size_t i = 0; i < n; ++i) {
    int d = std::abs(int(x[i]) - int(y[i]));
    if (d > worst) worst = d;
    if (d > tolerance && first < 0) first = (long long)i;
  }
  if (maxDiff) *maxDiff = worst;
  return first;
}

}  // namespace audiotest
