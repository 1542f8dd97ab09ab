/*
 * Measures how much audio an MP3 file holds by walking its MPEG Layer III frame headers through a
 * TFileWindow. MeasureMp3File skips an ID3v2 tag, searches the next 64 KiB for a header whose
 * frame leads to another of the same stream, then counts frames while each header parses, keeps
 * that version and rate, and fits inside the file. A Xing or Info frame at the head gives a stated
 * count and is left out of the chain. The window's first read error sticks, so every later read
 * fails.
 */
#include "mp3_frames.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace mp3frames {
namespace {

// Size of each refill of TFileWindow, so a forward scan refills, and calls `between`, about once
// per this many bytes.
constexpr size_t kWindowBytes = 1 << 20;
// A stray byte or two before the first frame is tolerated, a file of junk is not.
constexpr uint64_t kSyncSearchBytes = 64 * 1024;

struct TFrameHeader {
  int version = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  uint32_t sampleRate = 0;
  uint32_t length = 0;  // in bytes, header included
  uint32_t samples = 0;
  bool mono = false;
};

// False for anything but a valid Layer III header; f may already be partly written then.
bool ParseHeader(const uint8_t* h, TFrameHeader& f) {
  static const uint16_t kBitrates[2][15] = {
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},  // MPEG-1 Layer III
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};     // MPEG-2 and 2.5 Layer III
  static const uint32_t kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  f.version = (h[1] >> 3) & 3;
  const int layer = (h[1] >> 1) & 3;
  const int bitrateIndex = h[2] >> 4;
  const int rateIndex = (h[2] >> 2) & 3;
  // Rejects the reserved version 1, any layer but Layer III (layer bits 1), the free-format and
  // invalid bitrate indexes, and the reserved rate index, so the rate looked up below is never
  // zero and the division is sound.
  if (f.version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  const bool mpeg1 = f.version == 3;
  const uint32_t bitrate = kBitrates[mpeg1 ? 0 : 1][bitrateIndex] * 1000u;
  f.sampleRate = kRates[f.version][rateIndex];
  f.samples = mpeg1 ? 1152 : 576;
  // MPEG-1 at 128 kbps and 44100 Hz gives 144*128000/44100 = 417 bytes, truncated, or 418 with the
  // padding bit.
  f.length = (mpeg1 ? 144 : 72) * bitrate / f.sampleRate + ((h[2] >> 1) & 1);
  // Channel mode 3 is single channel, which shortens the side info InfoFrameCount skips.
  f.mono = (h[3] >> 6) == 3;
  return true;
}

bool SameStream(const TFrameHeader& a, const TFrameHeader& b) {
  // Only version and rate are compared, so frames whose bitrate or padding differ still join one
  // chain.
  return a.version == b.version && a.sampleRate == b.sampleRate;
}

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Reads a file through a window of kWindowBytes; reads never go past the
// file's end.
class TFileWindow {
 public:
  // A failed open or size query leaves size 0 and the code in error_, after which at() always
  // returns nullptr.
  explicit TFileWindow(const std::wstring& path, const std::function<void()>& between)
      : between_(between) {
    file_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    LARGE_INTEGER size{};
    if (file_ != INVALID_HANDLE_VALUE && GetFileSizeEx(file_, &size)) size_ = uint64_t(size.QuadPart);
    else error_ = GetLastError();
  }
  ~TFileWindow() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  TFileWindow(const TFileWindow&) = delete;
  TFileWindow& operator=(const TFileWindow&) = delete;

  DWORD error() const { return error_; }
  uint64_t size() const { return size_; }
  // `count` bytes at `offset`, or nullptr when they are not all there.
  const uint8_t* at(uint64_t offset, size_t count) {
    // Checked against the file size first, so a read near the end is refused rather than refilled
    // short.
    if (error_ || offset + count > size_) return nullptr;
    // A miss refills the window starting exactly at offset, so the requested bytes sit at its
    // front.
    if (offset < start_ || offset + count > start_ + buffer_.size()) {
      if (!fill(offset)) return nullptr;
    }
    return buffer_.data() + (offset - start_);
  }

 private:
  bool fill(uint64_t offset) {
    const size_t want = size_t(std::min<uint64_t>(kWindowBytes, size_ - offset));
    buffer_.resize(want);
    LARGE_INTEGER to{};
    to.QuadPart = LONGLONG(offset);
    DWORD got = 0;
    if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN) || !ReadFile(file_, buffer_.data(), DWORD(want), &got, nullptr) ||
        got != want) {
      // A short read with no system error is recorded as ERROR_HANDLE_EOF, which MeasureMp3File
      // takes as the end of the chain rather than a failure.
      error_ = GetLastError() ? GetLastError() : ERROR_HANDLE_EOF;
      buffer_.clear();
      return false;
    }
    start_ = offset;
    if (between_) between_();
    return true;
  }

  HANDLE file_ = INVALID_HANDLE_VALUE;
  DWORD error_ = 0;
  uint64_t size_ = 0;
  uint64_t start_ = 0;
  std::vector<uint8_t> buffer_;
  // A reference: the function passed in must outlive the window.
  const std::function<void()>& between_;
};

// Where the audio begins: after an ID3v2 tag, if there is one.
uint64_t AudioStart(TFileWindow& file) {
  const uint8_t* tag = file.at(0, 10);
  if (!tag || tag[0] != 'I' || tag[1] != 'D' || tag[2] != '3') return 0;
  // A size byte with its top bit set is not a 7-bit-per-byte size; the file is then scanned from
  // byte 0.
  if ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) return 0;
  const uint64_t body = uint64_t(tag[6]) << 21 | uint64_t(tag[7]) << 14 | uint64_t(tag[8]) << 7 | tag[9];
  // Size bytes 00 00 02 01 give body 2<<7 | 1 = 257, so audio starts at 267, or 277 when flag 0x10
  // adds a footer.
  return 10 + body + ((tag[5] & 0x10) ? 10 : 0);
}

// The frame count of a Xing or Info frame (0 when the frame is none).
bool InfoFrameCount(TFileWindow& file, uint64_t at, const TFrameHeader& f, uint64_t& count) {
  // Side info after the 4-byte header: 32 or 17 bytes for MPEG-1, 17 or 9 for the others, the
  // smaller for mono; the tag follows it.
  const uint32_t sideInfo = f.version == 3 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
  const uint8_t* p = file.at(at + 4 + sideInfo, 12);
  if (!p || 4 + sideInfo + 12 > f.length) return false;
  if (std::string(reinterpret_cast<const char*>(p), 4) != "Xing" && std::string(reinterpret_cast<const char*>(p), 4) != "Info")
    return false;
  // Without flag bit 0 the frame still counts as an Info frame, with a stated count of 0.
  count = (BigEndian32(p + 4) & 1) ? BigEndian32(p + 8) : 0;
  return true;
}

}  // namespace

double TMp3Extent::Seconds() const {
  if (!sampleRate) return 0;
  // 1000 chained frames with 900 stated count as 900; with 0 stated the chain is used as is.
  const uint64_t counted = statedFrames ? std::min(frames, statedFrames) : frames;
  return double(counted) * samplesPerFrame / sampleRate;
}

bool MeasureMp3File(const std::wstring& path, TMp3Extent& extent, std::wstring& why,
                    const std::function<void()>& between) {
  // Reset first, so a false return leaves extent all zeros.
  extent = {};
  TFileWindow file(path, between);
  if (file.error()) {
    why = L"it cannot be read (error code " + std::to_wstring(file.error()) + L")";
    return false;
  }
  // The first frame: a header whose frame is followed by another header of
  // the same stream, or ends the file.
  TFrameHeader first;
  uint64_t at = AudioStart(file);
  const uint64_t searchEnd = at + kSyncSearchBytes;
  for (;; ++at) {
    const uint8_t* h = file.at(at, 4);
    if (!h || at > searchEnd) {
      why = L"it holds no MPEG audio frames";
      return false;
    }
    if (!ParseHeader(h, first)) continue;
    TFrameHeader next;
    const uint8_t* n = file.at(at + first.length, 4);
    // A header-like pattern is accepted only when its frame ends exactly at the file end or is
    // followed by a header of the same version and rate.
    if (at + first.length == file.size() || (n && ParseHeader(n, next) && SameStream(first, next))) break;
  }
  extent.sampleRate = first.sampleRate;
  extent.samplesPerFrame = first.samples;
  uint64_t stated = 0;
  const bool info = InfoFrameCount(file, at, first, stated);
  extent.statedFrames = stated;
  uint64_t frames = 0;
  // Recounts from the first frame; a cut-off last frame, running past the end, is not counted.
  for (TFrameHeader f; const uint8_t* h = file.at(at, 4);) {
    if (!ParseHeader(h, f) || !SameStream(first, f) || at + f.length > file.size()) break;
    ++frames;
    at += f.length;
  }
  // Only a real read error fails; a short read merely ended the chain.
  if (file.error() && file.error() != ERROR_HANDLE_EOF) {
    why = L"it cannot be read (error code " + std::to_wstring(file.error()) + L")";
    return false;
  }
  // The Info frame heads the chain and carries no audio: a chain of 1001 with one gives 1000.
  extent.frames = info && frames ? frames - 1 : frames;
  return true;
}

}  // namespace mp3frames
