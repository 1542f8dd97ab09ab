// A decoded view of one file: 16-bit interleaved PCM pulled in bytes, with
// the encoder delay and padding already cut off, and sample-exact seeking.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../io/byte_source.h"
#include "../mp4/mp4_track.h"
#include "packet_decoder.h"

namespace audiolib {

// Which files an opener accepts.
// AAC is told by content, whatever the file's name: MP4 when the file has
// a movie box, else ADTS (downloads of ADTS streams are often named .m4a).
enum class StreamKind {
  AacOrMp4,  // ADTS, or MP4 with AAC
  Mp4Alac,   // MP4 with ALAC
};

// Why a file was not opened: not of the kind, a codec (or configuration) the
// decoders do not read, no audio at all (no audio track, or one without
// samples), or an MP4 file that ends before its movie box (an unfinished
// download: its index is written last).
enum class OpenError { None, Format, Codec, NoAudio, Incomplete };

class PcmStream {
 public:
  // Null with `error` set when the data is not of the kind or cannot be
  // decoded.
  static std::unique_ptr<PcmStream> Open(std::unique_ptr<ByteSource> source, StreamKind kind, OpenError& error);
  // The same, and for OpenError::Codec what the file holds where that is
  // known ("AAC Main profile audio", "AC-3 audio"), else empty.
  static std::unique_ptr<PcmStream> Open(std::unique_ptr<ByteSource> source, StreamKind kind, OpenError& error,
                                         std::string& holds);

  int rate() const { return rate_; }
  int channels() const { return channels_; }
  uint32_t blockAlign() const { return uint32_t(channels_) * 2; }
  // The length the file states; a file cut short ends before it.
  uint64_t lengthBytes() const { return declared_ * blockAlign(); }
  uint64_t positionBytes() const { return pos_ * blockAlign(); }
  bool ended() const { return pos_ >= length_; }
  bool isAdts() const { return adts_; }

  // Moves to a byte position (rounded down to whole sample frames); false
  // beyond the end.
  bool seekBytes(uint64_t bytes);
  // Copies up to `bytes` bytes (whole sample frames) of PCM; returns the
  // count delivered, 0 at the end. A packet whose data lies past the end of
  // the file (a file cut short) ends the stream there: its length becomes
  // the position reached.
  size_t read(void* buf, size_t bytes);

  // Packets met while reading that could not be decoded (they play as
  // silence) and those that could; the stream position in bytes where the
  // first undecodable one starts.
  uint64_t badPackets() const { return badPackets_; }
  uint64_t goodPackets() const { return goodPackets_; }
  uint64_t firstBadBytes() const { return firstBad_ * blockAlign(); }

 private:
  PcmStream() = default;
  bool prepare(StreamKind kind, OpenError& error, std::string& holds);
  void setTimeline(const Mp4Track* track);
  uint64_t startOf(size_t packet) const;
  size_t packetAt(uint64_t t) const;
  // False when the packet's data cannot be read (it lies past the end).
  bool decodePacket(size_t index, bool keep);
  PacketBlocks blocksOf(size_t packet) const { return blocks_.empty() ? PacketBlocks{} : blocks_[packet]; }

  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<PacketDecoder> decoder_;
  std::vector<Mp4Packet> packets_;  // duration in output samples
  std::vector<PacketBlocks> blocks_;  // per packet for ADTS, else empty (one each)
  std::vector<uint64_t> starts_;    // start of each packet, when not uniform
  uint32_t uniform_ = 0;            // common packet duration, or 0
  bool adts_ = false;
  int rate_ = 0, channels_ = 0;

  uint64_t skip_ = 0;    // decoded samples dropped at the start
  uint64_t length_ = 0;  // samples per channel delivered
  uint64_t declared_ = 0;  // samples per channel the file states, >= length_
  uint64_t pos_ = 0;     // next sample to deliver, 0..length_

  size_t next_ = 0;                // next packet to decode
  uint64_t bufStart_ = 0;          // timeline position of buf_[0]
  uint64_t bufSamples_ = 0;        // samples per channel in buf_
  std::vector<int16_t> buf_;
  std::vector<uint8_t> packet_;

  uint64_t badPackets_ = 0, goodPackets_ = 0;
  uint64_t firstBad_ = 0;  // sample where the first undecodable packet starts
};

}  // namespace audiolib
