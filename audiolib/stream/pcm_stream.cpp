#include "pcm_stream.h"

#include <algorithm>
#include <cstring>

#include "../adts/adts_reader.h"
#include "codec_names.h"

namespace audiolib {

namespace {

// Both AAC and ALAC frames end with an END element (three one bits): a
// packet of zero bytes only is no frame but data written over, as an
// unfinished download or an overwritten file leaves it.
bool AllZero(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

std::unique_ptr<PcmStream> PcmStream::Open(std::unique_ptr<ByteSource> source, StreamKind kind, OpenError& error) {
  std::string holds;
  return Open(std::move(source), kind, error, holds);
}

std::unique_ptr<PcmStream> PcmStream::Open(std::unique_ptr<ByteSource> source, StreamKind kind, OpenError& error,
                                           std::string& holds) {
  error = OpenError::Format;
  holds.clear();
  if (!source) return nullptr;
  std::unique_ptr<PcmStream> s(new PcmStream());
  s->source_ = std::move(source);
  if (!s->prepare(kind, error, holds)) return nullptr;
  error = OpenError::None;
  return s;
}

bool PcmStream::prepare(StreamKind kind, OpenError& error, std::string& holds) {
  Mp4Track track;
  Mp4Result mp4 = ReadMp4Track(*source_, track);
  bool unsupported = false;
  if (mp4 == Mp4Result::NoAudio) {
    error = OpenError::NoAudio;
    return false;
  }
  if (mp4 == Mp4Result::NoIndex) {
    error = OpenError::Incomplete;
    return false;
  }
  if (mp4 == Mp4Result::Ok) {
    // Audio of a codec neither decoder reads is named for both; AAC is
    // no ALAC and ALAC no AAC.
    if (track.codec == Mp4Codec::Other) {
      error = OpenError::Codec;
      holds = Mp4CodecName(track.entryType, track.objectTypeIndication);
      return false;
    }
    if (kind == StreamKind::Mp4Alac) {
      if (track.codec != Mp4Codec::Alac) return false;
      decoder_ = MakeAlacDecoder(track.config);
      unsupported = !decoder_;
    } else {
      if (track.codec != Mp4Codec::Aac) return false;
      AacStreamConfig config;
      config.audioSpecificConfig = track.config;
      decoder_ = MakeAacDecoder(config, unsupported);
      if (unsupported && !track.config.empty()) holds = AacObjectName(track.config[0] >> 3);
    }
    packets_ = std::move(track.packets);
  } else if (mp4 == Mp4Result::NotMp4 && kind == StreamKind::AacOrMp4) {
    AdtsStream adts;
    if (!ReadAdtsStream(*source_, adts)) return false;
    adts_ = true;
    AacStreamConfig config;
    config.objectType = adts.first.profile + 1;
    config.samplingIndex = adts.first.samplingIndex;
    config.channelConfig = adts.first.channelConfig;
    decoder_ = MakeAacDecoder(config, unsupported);
    if (unsupported) holds = AacObjectName(config.objectType);
    packets_ = std::move(adts.packets);
    blocks_ = std::move(adts.blocks);
  } else {
    return false;
  }
  if (!decoder_) {
    if (unsupported) error = OpenError::Codec;
    return false;
  }
  if (packets_.empty()) {
    error = OpenError::NoAudio;
    return false;
  }

  // The output format, and for AAC the samples per coded unit, show once a
  // unit has been decoded (implicit SBR doubles both rate and length).
  size_t mostBlocks = 1;
  for (const PacketBlocks& b : blocks_) mostBlocks = std::max<size_t>(mostBlocks, b.count);
  buf_.assign(size_t(decoder_->maxFrameSamples()) * mostBlocks * 8, 0);
  int frameSamples = -1;
  for (size_t i = 0; i < packets_.size() && i < 8 && frameSamples <= 0; ++i) {
    PacketBlocks first = blocksOf(i);
    first.count = 1;
    if (source_->readVector(packets_[i].offset, packets_[i].size, packet_) && !AllZero(packet_))
      frameSamples = decoder_->decode(packet_.data(), packet_.size(), first, buf_.data());
  }
  decoder_->reset();
  rate_ = decoder_->rate();
  channels_ = decoder_->channels();
  if (frameSamples <= 0 || rate_ <= 0 || channels_ <= 0 || channels_ > 8) {
    error = OpenError::Codec;
    return false;
  }

  if (adts_ || kind != StreamKind::Mp4Alac) {
    for (size_t i = 0; i < packets_.size(); ++i) packets_[i].duration = uint32_t(frameSamples) * blocksOf(i).count;
    if (adts_) {
      setTimeline(nullptr);
    } else {
      // Edit list and gapless data speak in the track's time scale; our
      // timeline counts output samples.
      track.timescale = track.timescale ? track.timescale : uint32_t(rate_);
      setTimeline(&track);
    }
  } else {
    // ALAC packets last what the time table says, in output samples; a
    // packet without data is no frame and lasts nothing.
    for (auto& p : packets_)
      if (p.size == 0) p.duration = 0;
    if (track.timescale != uint32_t(rate_)) {
      for (auto& p : packets_) p.duration = uint32_t(uint64_t(p.duration) * uint32_t(rate_) / track.timescale);
    }
    for (auto& p : packets_) p.duration = std::min<uint32_t>(p.duration, uint32_t(decoder_->maxFrameSamples()));
    setTimeline(&track);
  }
  // A file cut short still states the length its tables list: the stream
  // ends early, short of that length, and says so through it.
  declared_ = length_;
  if (track.missingDuration && track.timescale) {
    const uint64_t missing = track.missingDuration * uint64_t(rate_) / track.timescale;
    declared_ = track.hasGapless ? std::max(length_, std::min(track.gaplessLength, length_ + missing)) : length_ + missing;
  }
  next_ = 0;
  bufSamples_ = 0;
  pos_ = 0;
  return true;
}

void PcmStream::setTimeline(const Mp4Track* track) {
  uniform_ = packets_.front().duration;
  for (size_t i = 0; i + 1 < packets_.size() && uniform_; ++i)
    if (packets_[i].duration != uniform_) uniform_ = 0;
  uint64_t total = 0;
  if (!uniform_) {
    starts_.resize(packets_.size());
    for (size_t i = 0; i < packets_.size(); ++i) {
      starts_[i] = total;
      total += packets_[i].duration;
    }
  } else {
    total = uint64_t(uniform_) * (packets_.size() - 1) + packets_.back().duration;
  }

  skip_ = 0;
  length_ = total;
  if (!track) return;
  const uint64_t rate = uint64_t(rate_);
  auto scale = [&](uint64_t v, uint64_t from) { return from ? v * rate / from : v; };
  if (track->hasGapless) {
    // iTunes: delay and length in samples at the output rate.
    skip_ = track->gaplessDelay;
    length_ = track->gaplessLength;
  } else if (track->hasEdit) {
    skip_ = scale(uint64_t(track->editMediaTime), track->timescale);
    length_ = total;
    if (track->editDuration && track->movieTimescale) {
      // The edit's length is rounded to movie time units (often
      // milliseconds): an end within one unit of the media's end is the end.
      uint64_t shown = scale(track->editDuration, track->movieTimescale);
      uint64_t tick = rate / track->movieTimescale + 1;
      if (shown + tick < total - std::min(skip_, total)) length_ = shown;
    }
  }
  skip_ = std::min(skip_, total);
  length_ = std::min(length_, total - skip_);
}

uint64_t PcmStream::startOf(size_t packet) const {
  if (packet >= packets_.size()) return uniform_ ? uint64_t(uniform_) * packets_.size() : skip_ + length_;
  return uniform_ ? uint64_t(uniform_) * packet : starts_[packet];
}

size_t PcmStream::packetAt(uint64_t t) const {
  if (uniform_) return size_t(std::min<uint64_t>(t / uniform_, packets_.size() - 1));
  auto it = std::upper_bound(starts_.begin(), starts_.end(), t);
  return it == starts_.begin() ? 0 : size_t(it - starts_.begin() - 1);
}

bool PcmStream::decodePacket(size_t index, bool keep) {
  const Mp4Packet& p = packets_[index];
  int got = -1;
  const bool read = source_->readVector(p.offset, p.size, packet_);
  if (read && p.size && !AllZero(packet_))
    got = decoder_->decode(packet_.data(), packet_.size(), blocksOf(index), buf_.data());
  // A damaged packet still fills its place in time, with silence, so that
  // lengths and positions stay what they were announced to be.
  if (decoder_->channels() != channels_) got = -1;
  if (keep && read && p.duration) {
    if (got >= 0) {
      ++goodPackets_;
    } else if (badPackets_++ == 0) {
      const uint64_t start = startOf(index);
      firstBad_ = start > skip_ ? start - skip_ : 0;
    }
  }
  size_t want = p.duration;
  size_t have = got < 0 ? 0 : size_t(got);
  if (have < want) std::fill(buf_.begin() + have * channels_, buf_.begin() + want * channels_, 0);
  if (keep) {
    bufStart_ = startOf(index);
    bufSamples_ = want;
  }
  return read;
}

bool PcmStream::seekBytes(uint64_t bytes) {
  uint64_t sample = bytes / blockAlign();
  if (sample > length_) return false;
  pos_ = sample;
  uint64_t t = skip_ + sample;
  if (bufSamples_ && t >= bufStart_ && t < bufStart_ + bufSamples_) return true;
  if (sample == length_) {
    bufSamples_ = 0;
    next_ = packets_.size();
    return true;
  }
  size_t target = packetAt(t);
  size_t first = target >= size_t(decoder_->preroll()) ? target - size_t(decoder_->preroll()) : 0;
  decoder_->reset();
  for (size_t i = first; i < target; ++i) decodePacket(i, false);
  next_ = target;
  bufSamples_ = 0;
  return true;
}

size_t PcmStream::read(void* buf, size_t bytes) {
  const uint32_t align = blockAlign();
  uint64_t frames = std::min<uint64_t>(bytes / align, length_ - pos_);
  auto* out = static_cast<uint8_t*>(buf);
  size_t done = 0;
  while (frames > 0) {
    uint64_t t = skip_ + pos_;
    if (!bufSamples_ || t < bufStart_ || t >= bufStart_ + bufSamples_) {
      if (next_ >= packets_.size()) break;
      if (!decodePacket(next_++, true)) {
        // The packet lies past the end of the data: the file was cut short.
        // The stream ends here, short of the length it announced.
        length_ = pos_;
        declared_ = std::max(declared_, length_);
        break;
      }
      continue;
    }
    uint64_t n = std::min(frames, bufStart_ + bufSamples_ - t);
    std::memcpy(out + done, buf_.data() + (t - bufStart_) * channels_, size_t(n) * align);
    done += size_t(n) * align;
    pos_ += n;
    frames -= n;
  }
  return done;
}

}  // namespace audiolib
