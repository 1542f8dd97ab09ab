/*
 * Splits ADTS byte streams into frames, decodes them with aac::Decoder, encodes and decodes
 * reference streams with the host's ffmpeg through testsupport::RunHost, and compares the two PCM
 * outputs. SplitAdts returns frames whose payload pointers point into the caller's string, so that
 * string must outlive them. DecodeWithOurs takes those frames. Compare then takes its pcm,
 * DecodeWithFfmpeg's output and the channel count.
 */
#include "adts_stream.h"

#include <cstdlib>

#include "test_support.h"

namespace aactest {

std::vector<AdtsFrame> SplitAdts(const std::string& bytes) {
  const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t pos = 0;
  if (n >= 10 && d[0] == 'I' && d[1] == 'D' && d[2] == '3') {
    // The ID3v2 size is syncsafe, seven bits per byte, after a 10-byte header; size bytes 00 00 02
    // 01 give pos = 10 + (2 << 7 | 1) = 267.
    pos = 10 + ((d[6] & 0x7F) << 21 | (d[7] & 0x7F) << 14 | (d[8] & 0x7F) << 7 | (d[9] & 0x7F));
    if (d[5] & 0x10) pos += 10;  // footer
  }
  std::vector<AdtsFrame> frames;
  aac::AdtsHeader h, next;
  // The first real frame: a sync followed by another one.
  while (pos + 7 <= n) {
    // A sync counts only when a header also parses at pos + frameLength, which steps over false
    // syncs one byte at a time; a stream holding a single frame therefore yields no frames.
    if (aac::ParseAdtsHeader(d + pos, n - pos, h) && pos + h.frameLength + 7 <= n &&
        aac::ParseAdtsHeader(d + pos + h.frameLength, n - pos - h.frameLength, next))
      break;
    ++pos;
  }
  // Splitting ends at the first header that fails to parse, even if valid frames follow.
  while (pos + 7 <= n && aac::ParseAdtsHeader(d + pos, n - pos, h)) {
    // An incomplete last frame is dropped rather than passed on short.
    if (pos + h.frameLength > n) break;
    // The payload starts after the header, which is 7 bytes, or longer with CRC and block
    // positions.
    frames.push_back({h, d + pos + h.headerLength, static_cast<size_t>(h.frameLength - h.headerLength)});
    pos += h.frameLength;
  }
  return frames;
}

Decoded DecodeWithOurs(const std::vector<AdtsFrame>& frames) {
  Decoded out;
  if (frames.empty()) return out;
  aac::Decoder dec;
  // Only the first frame's header configures the decoder.
  out.initOk = dec.Init(aac::ConfigOfAdts(frames[0].header));
  if (!out.initOk) return out;
  std::vector<int16_t> buf(aac::Decoder::kMaxFrameSamples * aac::Decoder::kMaxChannels);
  for (const AdtsFrame& f : frames) {
    int n = 0;
    // A failed frame is counted and adds no samples, so the PCM gets shorter rather than holding a
    // gap.
    if (dec.DecodeFrame(f.payload, f.size, buf.data(), buf.size(), n) != aac::DecodeResult::Ok) {
      ++out.errors;
      continue;
    }
    // n counts samples per channel; the output is interleaved, so n * channels values are kept.
    out.pcm.insert(out.pcm.end(), buf.begin(), buf.begin() + n * dec.outputChannels());
  }
  // Rate and channels are read after the last frame, so they reflect switches made inside frames,
  // such as implicit SBR doubling the rate.
  out.rate = dec.outputRate();
  out.channels = dec.outputChannels();
  return out;
}

// The caller's options follow "-c:a aac", so they apply to the output; the ADTS stream goes to
// standard output and a nonzero exit yields an empty string.
std::string EncodeWithFfmpeg(const std::string& lavfiSource, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi",
                                   "-i", lavfiSource, "-c:a", "aac"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-f", "adts", "-"});
  testsupport::HostResult r = testsupport::RunHost(argv);
  return r.exitCode == 0 ? r.output : std::string();
}

std::vector<int16_t> DecodeWithFfmpeg(const std::string& adts) {
  testsupport::HostResult r = testsupport::RunHost(
      {"/usr/bin/ffmpeg", "-v", "error", "-f", "aac", "-i", "-", "-f", "s16le", "-"}, adts);
  // The s16le bytes are little-endian pairs; an odd trailing byte is dropped.
  std::vector<int16_t> pcm(r.output.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(static_cast<uint8_t>(r.output[2 * i]) |
                                  static_cast<uint8_t>(r.output[2 * i + 1]) << 8);
  return pcm;
}

Comparison Compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref, int channels) {
  Comparison c;
  c.ourSamples = ours.size() / channels;
  c.refSamples = ref.size() / channels;
  // Offsets of 0, 1 or 2 frames of 1024 samples per channel are tried, and each is accepted only
  // if ours is exactly that much longer. In stereo with skip 1, ours needs 2048 more values. The
  // smallest maxDiff wins.
  for (size_t skip = 0; skip <= 2; ++skip) {
    const size_t offset = skip * 1024 * channels;
    if (ours.size() != ref.size() + offset) continue;
    int maxDiff = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      const int d = std::abs(ours[i + offset] - ref[i]);
      if (d > maxDiff) maxDiff = d;
    }
    if (!c.aligned || maxDiff < c.maxDiff) {
      c.aligned = true;
      c.skippedFrames = skip;
      c.maxDiff = maxDiff;
    }
  }
  return c;
}

}  // namespace aactest
