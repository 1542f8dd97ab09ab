/*
 * Test helpers that run ffmpeg and ffprobe through testsupport::RunHost on the Unix form of a
 * Windows path. MakeFixture makes a stereo fixture, ReferencePcm decodes a file to reference PCM,
 * and Probe turns ffprobe's report into a map. The other helpers read what the converter writes
 * without ffprobe: ID3v2.3 frames of an MP3, little-endian header fields, and the largest
 * difference between two PCM runs.
 */
#include "app_fixtures.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "test_support.h"

namespace apptest {

bool MakeFixture(const std::wstring& path, double seconds, const std::vector<std::string>& codecArgs) {
  const std::string out = testsupport::UnixPath(path);
  if (out.empty()) return false;
  const std::string duration = std::to_string(seconds);
  // Two sine inputs of equal length are merged into one two-channel 48000 Hz signal; codecArgs
  // follow the filter so they act on the output, and the output path goes last.
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y",
                                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + duration,
                                   "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000:duration=" + duration,
                                   "-filter_complex", "[0][1]amerge=inputs=2,volume=0.8"};
  argv.insert(argv.end(), codecArgs.begin(), codecArgs.end());
  argv.push_back(out);
  auto result = testsupport::RunHost(argv);
  // Success needs both a zero exit code and the file showing up at the Windows path.
  return result.exitCode == 0 && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<int16_t> ReferencePcm(const std::wstring& path) {
  auto result = testsupport::RunHost(
      {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", testsupport::UnixPath(path), "-f", "s16le", "-"});
  // An odd trailing byte is dropped, and the bytes are copied as they are, so the s16le data is
  // read in the host's byte order.
  std::vector<int16_t> pcm(result.output.size() / 2);
  std::memcpy(pcm.data(), result.output.data(), pcm.size() * 2);
  return pcm;
}

std::map<std::string, std::string> Probe(const std::wstring& path) {
  auto result = testsupport::RunHost({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                      "stream=codec_name,bit_rate,sample_rate,channels:format=duration,bit_rate:"
                                      "format_tags",
                                      "-of", "default=nw=1", testsupport::UnixPath(path)});
  std::map<std::string, std::string> report;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    // Keys are lowercased, so ffprobe's TAG:title is looked up as tag:title.
    for (char& c : key) c = char(tolower(static_cast<unsigned char>(c)));
    // The first line for a key wins, so a key printed for both stream and format keeps the value
    // printed first.
    if (!report.count(key)) report[key] = line.substr(eq + 1);
  }
  return report;
}

namespace {

// The body of the first ID3v2.3 frame `id` of an MP3 file ("" when none).
std::string Id3FrameBody(const std::string& mp3, const char* id) {
  if (mp3.size() < 10 || mp3.compare(0, 3, "ID3") != 0) return {};
  // The header's tag size is sync-safe and excludes the ten-byte header itself, hence the added
  // 10.
  const size_t tagEnd = 10 + (size_t(mp3[6] & 0x7F) << 21 | size_t(mp3[7] & 0x7F) << 14 |
                              size_t(mp3[8] & 0x7F) << 7 | size_t(mp3[9] & 0x7F));
  size_t at = 10;
  while (at + 10 <= std::min(tagEnd, mp3.size()) && mp3[at] != 0) {
    // ID3v2.3 frame sizes are plain 32-bit big-endian, not sync-safe.
    const size_t size = size_t(uint8_t(mp3[at + 4])) << 24 | size_t(uint8_t(mp3[at + 5])) << 16 |
                        size_t(uint8_t(mp3[at + 6])) << 8 | uint8_t(mp3[at + 7]);
    if (mp3.compare(at, 4, id) == 0 && at + 10 + size <= mp3.size()) return mp3.substr(at + 10, size);
    at += 10 + size;
  }
  return {};
}

// Text from `p` on in the frame's encoding (byte 0: 0 Latin-1, 1 UTF-16
// with or without a byte-order mark), as UTF-8, up to its terminator.
std::string FrameText(const std::string& body, size_t p) {
  if (body.empty()) return {};
  if (body[0] == 1 || body[0] == 2) {
    if (p + 1 < body.size() && uint8_t(body[p]) == 0xFF && uint8_t(body[p + 1]) == 0xFE) p += 2;
    std::wstring text;
    for (; p + 1 < body.size(); p += 2) {
      wchar_t c = wchar_t(uint8_t(body[p]) | uint8_t(body[p + 1]) << 8);
      if (!c) break;
      text += c;
    }
    return testsupport::Utf8(text);
  }
  std::string text = p < body.size() ? body.substr(p) : std::string();
  return text.substr(0, text.find('\0'));
}

}  // namespace

std::string Id3Comment(const std::string& mp3) {
  const std::string body = Id3FrameBody(mp3, "COMM");
  if (body.size() < 4) return {};
  size_t p = 4;  // past the encoding byte and the language
  // In UTF-16 the description ends at an aligned pair of zero bytes: for body 01 'e' 'n' 'g' 00 00
  // 'h' 00 the scan stops at 4, and the text starts at 6, giving "h".
  if (body[0] == 1 || body[0] == 2) {
    while (p + 1 < body.size() && (body[p] || body[p + 1])) p += 2;  // the description
    p += 2;
  } else {
    while (p < body.size() && body[p]) ++p;
    ++p;
  }
  return FrameText(body, p);
}

std::string Id3Text(const std::string& mp3, const char* id) {
  const std::string body = Id3FrameBody(mp3, id);
  // An empty frame body also reports "(none)"; byte 0 is the encoding, so the text starts at 1.
  return body.empty() ? std::string("(none)") : FrameText(body, 1);
}

int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  int worst = 0;
  // Samples are promoted to int before the subtraction, so -32768 against 32767 gives 65535
  // without overflow; an empty run gives 0.
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// There is no bounds check: the caller must keep at + 2 (at + 4 for Le32) within bytes.
uint16_t Le16(const std::string& bytes, size_t at) {
  return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

uint32_t Le32(const std::string& bytes, size_t at) { return uint32_t(Le16(bytes, at)) | uint32_t(Le16(bytes, at + 2)) << 16; }

}  // namespace apptest
