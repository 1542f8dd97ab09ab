/*
 * Finds the first audio track of an MP4 or QuickTime file and turns it into a flat list of packets
 * plus the codec configuration, edit and gapless data that decoding needs. ReadMp4Track scans the
 * top level for the movie box and the fragments, then picks the track and parses its sample entry.
 * It loads the classic sample tables into memory for BuildPackets to expand, then appends the
 * packets of each movie fragment. One PacketBudget is shared by both passes. Edit list and
 * iTunSMPB data are read last and do not change the packets.
 */
#include "mp4_track.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "box_reader.h"

namespace audiolib {
namespace {

// No sample table of a real file comes near these; they bound what a
// damaged or hostile file can make us allocate.
constexpr uint64_t kMaxTableBytes = 64u << 20;
// Caps the packets built from the sample tables, the packets appended from fragments, and the
// number of fragment boxes kept.
constexpr size_t kMaxPackets = 1u << 24;

// Packets of a real file never overlap, so together they are no larger than
// the file; counting at least one byte each bounds the packet count by the
// file size whatever the tables claim.
struct PacketBudget {
  uint64_t left;
  bool take(uint32_t size) {
    // A zero-byte sample still costs one byte, so a table of empty samples cannot claim an
    // unbounded count: a 1000-byte file allows at most 1000 packets.
    uint64_t cost = size ? size : 1;
    if (cost > left) return false;
    left -= cost;
    return true;
  }
};

bool ReadPayload(ByteSource& src, const Box& box, std::vector<uint8_t>& out) {
  // Payloads over 64 MiB are refused before anything is allocated; callers then treat the box as
  // missing.
  if (box.payloadSize() > kMaxTableBytes) return false;
  return src.readVector(box.payload, size_t(box.payloadSize()), out);
}

// Length field of an MPEG-4 descriptor (1 to 4 bytes of 7 bits).
bool ReadDescriptorLength(const uint8_t*& p, const uint8_t* end, uint32_t& len) {
  // Each byte adds seven bits, and a set high bit means another byte follows; e.g. 0x81 0x10 gives
  // 1 << 7 | 0x10 = 144. Reading stops after four bytes whatever the fourth says.
  len = 0;
  for (int i = 0; i < 4; ++i) {
    if (p >= end) return false;
    uint8_t b = *p++;
    len = len << 7 | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return true;
}

// A read position that never moves past its end: every step is checked
// before it is taken.
struct DescriptorReader {
  const uint8_t* p;
  const uint8_t* end;
  size_t left() const { return size_t(end - p); }
  bool skip(size_t n) {
    if (n > left()) return false;
    p += n;
    return true;
  }
  bool byte(uint8_t& b) {
    if (!left()) return false;
    b = *p++;
    return true;
  }
  // A descriptor's tag, which must be `tag`, and its length; with `narrow`
  // the reader then ends where the descriptor does (or where the data ends
  // first).
  bool enter(uint8_t tag, bool narrow) {
    uint8_t got = 0;
    uint32_t len = 0;
    if (!byte(got) || got != tag || !ReadDescriptorLength(p, end, len)) return false;
    // The end only ever moves inward, so a length longer than the data leaves the reader at the
    // data's end.
    if (narrow && len < left()) end = p + len;
    return true;
  }
};

// ES_Descriptor -> DecoderConfigDescriptor -> DecoderSpecificInfo.
bool ParseEsds(const uint8_t* data, const uint8_t* dataEnd, Mp4Track& track) {
  DescriptorReader r{data, dataEnd};
  uint8_t flags = 0;
  // Skips the esds version and flags, enters the ES_Descriptor (tag 3) without narrowing, skips
  // the 16-bit ES_ID and reads the flags byte whose top three bits announce optional fields.
  if (!r.skip(4) || !r.enter(0x03, false) || !r.skip(2) || !r.byte(flags)) return false;  // version, flags; ES_ID
  if ((flags & 0x80) && !r.skip(2)) return false;  // depends-on ES_ID
  if (flags & 0x40) {                              // URL
    uint8_t urlLength = 0;
    if (!r.byte(urlLength) || !r.skip(urlLength)) return false;
  }
  if ((flags & 0x20) && !r.skip(2)) return false;  // OCR ES_ID
  // The DecoderConfigDescriptor (tag 4) needs its 13 fixed bytes: object type, stream type, buffer
  // size, maximum and average bitrate. Only the object type is kept.
  if (!r.enter(0x04, true) || r.left() < 13) return false;
  track.objectTypeIndication = r.p[0];
  r.skip(13);
  DescriptorReader info = r;
  // The DecoderSpecificInfo (tag 5) is optional: without it the config stays empty and the parse
  // still succeeds. With it, a length past the data fails the whole parse.
  if (info.left() && *info.p == 0x05) {
    uint32_t len = 0;
    ++info.p;
    if (!ReadDescriptorLength(info.p, info.end, len) || len > info.left()) return false;
    track.config.assign(info.p, info.p + len);
  }
  return true;
}

// Sample entry of an audio track: codec, channel count, rate, decoder config.
void ParseSampleEntry(ByteSource& src, const Box& entry, Mp4Track& track) {
  uint8_t h[28];
  if (entry.payloadSize() < 28 || !src.read(entry.payload, h, 28)) return;
  // The sound entry puts the version at byte 8, after reserved bytes and the data reference index;
  // channels follow at 16 and a 16.16 fixed-point rate at 24, whose integer part is kept.
  int version = ReadBE16(h + 8);
  track.entryType = entry.type;
  track.channels = ReadBE16(h + 16);
  track.sampleRate = int(ReadBE32(h + 24) >> 16);
  // QuickTime sound descriptions of version 1 and 2 carry 16 or 36 more bytes before their child
  // boxes; e.g. version 1 puts the children at payload + 44.
  uint64_t children = entry.payload + 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);

  if (entry.type == FourCC("mp4a")) {
    Box esds;
    bool found = FindChild(src, children, entry.end, FourCC("esds"), esds);
    if (!found) {
      Box wave;  // QuickTime keeps the descriptor inside a 'wave' box
      found = FindChild(src, children, entry.end, FourCC("wave"), wave) &&
              FindChild(src, wave.payload, wave.end, FourCC("esds"), esds);
    }
    std::vector<uint8_t> bytes;
    // AAC only when the esds is found and parses and its object type is 0x40 or 0x66 to 0x68; any
    // other outcome, a missing esds included, gives Other.
    if (found && ReadPayload(src, esds, bytes) && ParseEsds(bytes.data(), bytes.data() + bytes.size(), track) &&
        (track.objectTypeIndication == 0x40 || (track.objectTypeIndication >= 0x66 &&
                                                track.objectTypeIndication <= 0x68)))
      track.codec = Mp4Codec::Aac;
    else
      track.codec = Mp4Codec::Other;
  } else if (entry.type == FourCC("alac")) {
    // Stays Other unless a cookie of at least 24 bytes is read, so Alac is never reported without
    // a configuration.
    track.codec = Mp4Codec::Other;
    Box cookie;
    bool found = FindChild(src, children, entry.end, FourCC("alac"), cookie);
    if (!found) {
      Box wave;
      found = FindChild(src, children, entry.end, FourCC("wave"), wave) &&
              FindChild(src, wave.payload, wave.end, FourCC("alac"), cookie);
    }
    std::vector<uint8_t> bytes;
    if (found && ReadPayload(src, cookie, bytes) && bytes.size() >= 24) {
      // A version field precedes the 24-byte configuration in MP4 files.
      size_t skip = bytes.size() >= 28 ? 4 : 0;
      track.config.assign(bytes.begin() + skip, bytes.begin() + skip + 24);
      track.codec = Mp4Codec::Alac;
    }
  } else {
    track.codec = Mp4Codec::Other;
  }
}

// Raw payloads of the sample tables, each still starting with its 4-byte version and flags; an
// empty vector stands for a table that is absent or could not be read.
struct TableSet {
  std::vector<uint8_t> stts, stsc, stsz, stz2, stco, co64;
};

// Size of sample i: the fixed size when stsz gives one, else its 32-bit entry after the 12-byte
// header. In stz2, 4-bit fields pack two per byte with the even sample in the high nibble. Callers
// keep i below the count that BuildPackets clamped to the table.
uint32_t SampleSizeAt(const TableSet& t, uint32_t fixed, uint32_t fieldBits, size_t i) {
  if (!t.stsz.empty()) {
    if (fixed) return fixed;
    return ReadBE32(t.stsz.data() + 12 + 4 * i);
  }
  const uint8_t* base = t.stz2.data() + 12;
  if (fieldBits == 4) return (base[i / 2] >> ((i & 1) ? 0 : 4)) & 0xF;
  if (fieldBits == 8) return base[i];
  return ReadBE16(base + 2 * i);
}

// Duration (time scale units) the time table gives its first `count` samples.
uint64_t TableDuration(const TableSet& t, uint64_t count) {
  // The run count is clamped to the entries the payload holds: after 8 header bytes, each run is 8
  // bytes, a sample count and then a delta.
  const uint64_t runs = t.stts.size() >= 8 ? std::min<uint64_t>(ReadBE32(t.stts.data() + 4), (t.stts.size() - 8) / 8) : 0;
  uint64_t total = 0;
  for (uint64_t run = 0; run < runs && count > 0; ++run) {
    const uint64_t samples = std::min<uint64_t>(ReadBE32(t.stts.data() + 8 + 8 * run), count);
    total += samples * ReadBE32(t.stts.data() + 12 + 8 * run);
    count -= samples;
  }
  return total;
}

// Builds packets from the classic sample tables; stops at the first packet
// that does not lie wholly inside the file, and then sets `missingDuration`
// to the duration of the samples the tables list from there on.
void BuildPackets(const TableSet& t, uint64_t fileSize, PacketBudget& budget, std::vector<Mp4Packet>& packets,
                  uint64_t& missingDuration) {
  // Sample sizes.
  uint64_t count = 0;
  uint32_t fixed = 0, fieldBits = 32;
  if (t.stsz.size() >= 12) {
    fixed = ReadBE32(t.stsz.data() + 4);
    count = ReadBE32(t.stsz.data() + 8);
    // With per-sample sizes, the count is clamped to the entries actually present. With a fixed
    // size, the declared count stands and only kMaxPackets and the budget bound it.
    if (!fixed) count = std::min<uint64_t>(count, (t.stsz.size() - 12) / 4);
  } else if (t.stz2.size() >= 12) {
    fieldBits = t.stz2[7];
    if (fieldBits != 4 && fieldBits != 8 && fieldBits != 16) return;
    // e.g. a 4-bit stz2 with 10 bytes of entries holds at most 10 * 8 / 4 = 20 sizes.
    count = std::min<uint64_t>(ReadBE32(t.stz2.data() + 8), (t.stz2.size() - 12) * 8 / fieldBits);
  } else {
    return;
  }
  count = std::min<uint64_t>(count, kMaxPackets);

  // Chunk offsets.
  bool wide = t.stco.size() < 8 && t.co64.size() >= 8;
  const std::vector<uint8_t>& co = wide ? t.co64 : t.stco;
  if (co.size() < 8) return;
  uint64_t chunks = std::min<uint64_t>(ReadBE32(co.data() + 4), (co.size() - 8) / (wide ? 8 : 4));
  auto chunkOffset = [&](uint64_t i) {
    return wide ? ReadBE64(co.data() + 8 + 8 * i) : uint64_t(ReadBE32(co.data() + 8 + 4 * i));
  };

  // Samples per chunk runs.
  if (t.stsc.size() < 8) return;
  uint64_t runs = std::min<uint64_t>(ReadBE32(t.stsc.data() + 4), (t.stsc.size() - 8) / 12);
  if (runs == 0) return;

  // Durations.
  uint64_t timeRuns = t.stts.size() >= 8 ? std::min<uint64_t>(ReadBE32(t.stts.data() + 4), (t.stts.size() - 8) / 8) : 0;
  uint64_t timeRun = 0, timeLeft = timeRuns ? ReadBE32(t.stts.data() + 8) : 0;
  uint32_t delta = timeRuns ? ReadBE32(t.stts.data() + 12) : 0;

  // Room for every packet at once (a growing vector would briefly need
  // twice that), but no more than the file could hold.
  packets.reserve(size_t(std::min<uint64_t>(count, fileSize / 8 + 1)));
  uint64_t sample = 0;
  for (uint64_t run = 0; run < runs && sample < count; ++run) {
    const uint8_t* r = t.stsc.data() + 8 + 12 * run;
    uint64_t first = ReadBE32(r), perChunk = ReadBE32(r + 4);
    // A run covers the chunks from its own first chunk up to the next run's first chunk, and the
    // last run reaches past the final chunk. Chunk numbers start at 1, and a run that does not
    // advance is skipped.
    uint64_t next = run + 1 < runs ? ReadBE32(r + 12) : chunks + 1;
    if (first < 1 || next <= first) continue;
    for (uint64_t chunk = first; chunk < next && chunk <= chunks && sample < count; ++chunk) {
      uint64_t pos = chunkOffset(chunk - 1);
      for (uint64_t k = 0; k < perChunk && sample < count; ++k, ++sample) {
        uint32_t size = SampleSizeAt(t, fixed, fieldBits, size_t(sample));
        // A packet running past the file ends the build. The packets before it are kept, and the
        // listed duration not built goes to missingDuration; e.g. 1000 units listed with 600 built
        // gives 400.
        if (pos > fileSize || size > fileSize - pos) {
          uint64_t built = 0;
          for (const Mp4Packet& p : packets) built += p.duration;
          const uint64_t listed = TableDuration(t, count);
          missingDuration = listed > built ? listed - built : 0;
          return;
        }
        // When the budget runs out, the build stops without setting missingDuration.
        if (!budget.take(size)) return;
        // Runs of zero samples are passed over. After the last run, its delta is used for any
        // remaining samples; with no time table at all, every duration is 0.
        while (timeLeft == 0 && timeRun + 1 < timeRuns) {
          ++timeRun;
          timeLeft = ReadBE32(t.stts.data() + 8 + 8 * timeRun);
          delta = ReadBE32(t.stts.data() + 12 + 8 * timeRun);
        }
        if (timeLeft) --timeLeft;
        packets.push_back({pos, size, delta});
        pos += size;
      }
    }
  }
}

// Per-track defaults from the movie's trex box, used where a fragment header does not give its
// own.
struct TrackDefaults {
  uint32_t trackId = 0;
  uint32_t duration = 0, size = 0;
};

// Appends the samples of every 'traf' of our track in one 'moof'.
void ReadFragment(ByteSource& src, const Box& moof, const TrackDefaults& defaults, uint64_t fileSize,
                  PacketBudget& budget, std::vector<Mp4Packet>& packets) {
  Box traf;
  for (BoxIterator it(src, moof.payload, moof.end); it.next(traf);) {
    if (traf.type != FourCC("traf")) continue;
    Box tfhdBox;
    std::vector<uint8_t> tfhd;
    if (!FindChild(src, traf.payload, traf.end, FourCC("tfhd"), tfhdBox) || !ReadPayload(src, tfhdBox, tfhd) ||
        tfhd.size() < 8 || ReadBE32(tfhd.data() + 4) != defaults.trackId)
      continue;
    uint32_t flags = ReadBE32(tfhd.data()) & 0xFFFFFF;
    size_t p = 8;
    // Without an explicit base data offset, the base is the first byte of the enclosing moof.
    uint64_t base = moof.start;
    uint32_t duration = defaults.duration, size = defaults.size;
    // Reads the optional tfhd fields in flag order. A field cut off by the end of the payload is
    // not read but still advances p, so no later field is read either.
    auto field = [&](uint32_t bit, size_t bytes, auto&& use) {
      if (!(flags & bit)) return;
      if (p + bytes <= tfhd.size()) use(tfhd.data() + p);
      p += bytes;
    };
    field(0x01, 8, [&](const uint8_t* q) { base = ReadBE64(q); });
    // The sample description index under flag 0x02 is stepped over and not used.
    field(0x02, 4, [](const uint8_t*) {});
    field(0x08, 4, [&](const uint8_t* q) { duration = ReadBE32(q); });
    field(0x10, 4, [&](const uint8_t* q) { size = ReadBE32(q); });

    uint64_t pos = base;
    Box trunBox;
    for (BoxIterator runs(src, traf.payload, traf.end); runs.next(trunBox);) {
      if (trunBox.type != FourCC("trun")) continue;
      std::vector<uint8_t> trun;
      if (!ReadPayload(src, trunBox, trun) || trun.size() < 8) continue;
      uint32_t tf = ReadBE32(trun.data()) & 0xFFFFFF;
      uint64_t count = ReadBE32(trun.data() + 4);
      size_t q = 8;
      if (tf & 0x01) {
        if (q + 4 > trun.size()) continue;
        // A data offset counts from the base; without one, the run continues where the previous
        // run of this traf ended.
        pos = base + int64_t(int32_t(ReadBE32(trun.data() + q)));
        q += 4;
      }
      // Flag 0x04 puts a first-sample-flags field before the per-sample entries.
      if (tf & 0x04) q += 4;
      // Each sample entry takes four bytes for each of duration, size, flags and composition
      // offset that flags 0x100 to 0x800 announce; the count is then clamped to the entries the
      // payload holds.
      size_t per = 4 * (((tf >> 8) & 1) + ((tf >> 9) & 1) + ((tf >> 10) & 1) + ((tf >> 11) & 1));
      if (per) count = std::min<uint64_t>(count, (trun.size() - std::min(q, trun.size())) / per);
      for (uint64_t i = 0; i < count && packets.size() < kMaxPackets; ++i) {
        uint32_t d = duration, s = size;
        if (tf & 0x100) d = ReadBE32(trun.data() + q), q += 4;
        if (tf & 0x200) s = ReadBE32(trun.data() + q), q += 4;
        if (tf & 0x400) q += 4;
        if (tf & 0x800) q += 4;
        // A packet outside the file or past the budget ends the reading of this moof; the caller
        // goes on with the next one.
        if (pos > fileSize || s > fileSize - pos || !budget.take(s)) return;
        packets.push_back({pos, s, d});
        pos += s;
      }
    }
  }
}

uint32_t ReadTimescale(ByteSource& src, const Box& box) {
  uint8_t h[24];
  if (box.payloadSize() < 24 || !src.read(box.payload, h, 24)) return 0;
  // Version 1 headers have 64-bit creation and modification times, which move the timescale from
  // byte 12 to byte 20.
  return h[0] == 1 ? ReadBE32(h + 20) : ReadBE32(h + 12);
}

void ReadEditList(ByteSource& src, const Box& trak, Mp4Track& track) {
  Box elstBox;
  std::vector<uint8_t> elst;
  if (!FindPath(src, trak.payload, trak.end, {FourCC("edts"), FourCC("elst")}, elstBox) ||
      !ReadPayload(src, elstBox, elst) || elst.size() < 8)
    return;
  bool v1 = elst[0] == 1;
  size_t entrySize = v1 ? 20 : 12;
  uint64_t count = std::min<uint64_t>(ReadBE32(elst.data() + 4), (elst.size() - 8) / entrySize);
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* e = elst.data() + 8 + entrySize * i;
    // Version 1 entries hold a 64-bit duration and media time, then a rate; version 0 uses 32 bits
    // for each of the first two.
    int64_t mediaTime = v1 ? int64_t(ReadBE64(e + 8)) : int64_t(int32_t(ReadBE32(e + 4)));
    uint64_t duration = v1 ? ReadBE64(e) : ReadBE32(e);
    if (mediaTime < 0) continue;  // an empty edit: a pause before the media
    // Only the first edit with a non-negative media time is kept.
    track.hasEdit = true;
    track.editMediaTime = mediaTime;
    track.editDuration = duration;
    return;
  }
}

void ReadGapless(ByteSource& src, const Box& moov, Mp4Track& track) {
  Box ilst;
  if (!FindPath(src, moov.payload, moov.end, {FourCC("udta"), FourCC("meta"), FourCC("ilst")}, ilst)) return;
  Box item;
  for (BoxIterator it(src, ilst.payload, ilst.end); it.next(item);) {
    if (item.type != FourCC("----")) continue;
    Box name, data;
    std::vector<uint8_t> n, d;
    // The name payload has 4 bytes of version and flags before the text, which must be exactly
    // iTunSMPB.
    if (!FindChild(src, item.payload, item.end, FourCC("name"), name) || !ReadPayload(src, name, n) ||
        n.size() < 12 || std::string(n.begin() + 4, n.end()) != "iTunSMPB")
      continue;
    // The text of a data box starts after its 8 bytes of type and locale fields.
    if (!FindChild(src, item.payload, item.end, FourCC("data"), data) || !ReadPayload(src, data, d) || d.size() < 8)
      continue;
    track.hasGapless = ParseGaplessText(reinterpret_cast<const char*>(d.data() + 8), d.size() - 8,
                                        track.gaplessDelay, track.gaplessPadding, track.gaplessLength);
    // Only the first iTunSMPB item is used, whether or not its text parses.
    return;
  }
}

bool IsAudioTrack(ByteSource& src, const Box& trak, Box& mdia) {
  Box hdlr;
  uint8_t h[12];
  return FindChild(src, trak.payload, trak.end, FourCC("mdia"), mdia) &&
         FindChild(src, mdia.payload, mdia.end, FourCC("hdlr"), hdlr) && hdlr.payloadSize() >= 12 &&
         src.read(hdlr.payload, h, 12) && ReadBE32(h + 8) == FourCC("soun");
}

uint32_t TrackId(ByteSource& src, const Box& trak) {
  Box tkhd;
  uint8_t h[24];
  if (!FindChild(src, trak.payload, trak.end, FourCC("tkhd"), tkhd) || tkhd.payloadSize() < 24 ||
      !src.read(tkhd.payload, h, 24))
    return 0;
  // The track ID follows the creation and modification times, which are 64-bit in version 1.
  return h[0] == 1 ? ReadBE32(h + 20) : ReadBE32(h + 12);
}

}  // namespace

// Reads four hex words of up to 16 digits, each after any spaces. The first is ignored; the second
// and third are delay and padding and must fit 32 bits; the fourth is the length and must not be
// 0. Anything after the fourth word is not examined. In the header's example, 00000840 gives a
// delay of 2112 and 000001CC a padding of 460.
bool ParseGaplessText(const char* text, size_t len, uint32_t& delay, uint32_t& padding, uint64_t& length) {
  uint64_t words[4];
  size_t i = 0;
  for (int w = 0; w < 4; ++w) {
    while (i < len && text[i] == ' ') ++i;
    size_t start = i;
    uint64_t v = 0;
    for (; i < len && std::isxdigit(uint8_t(text[i])); ++i) {
      // A 17th digit fails the parse, so v never overflows its 64 bits.
      if (i - start >= 16) return false;
      char c = text[i];
      // OR-ing with 0x20 folds upper-case hex letters to lower case.
      v = v << 4 | uint64_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    if (i == start) return false;
    words[w] = v;
  }
  if (words[1] > 0xFFFFFFFFu || words[2] > 0xFFFFFFFFu || words[3] == 0) return false;
  delay = uint32_t(words[1]);
  padding = uint32_t(words[2]);
  length = words[3];
  return true;
}

Mp4Result ReadMp4Track(ByteSource& src, Mp4Track& track) {
  const uint64_t fileSize = src.size();
  // Resets the track first, so no field of a previous track survives an early return.
  track = Mp4Track();

  // Top level: the movie box and any movie fragments, in any order.
  Box moov, box;
  bool haveMoov = false, startsWithFileType = false;
  std::vector<Box> fragments;
  for (BoxIterator it(src, 0, fileSize); it.next(box);) {
    // Only the box at offset 0 decides whether the file starts with a file type box.
    if (box.start == 0) startsWithFileType = box.type == FourCC("ftyp");
    // Only the first moov counts; later ones are ignored.
    if (box.type == FourCC("moov") && !haveMoov) {
      moov = box;
      haveMoov = true;
    } else if (box.type == FourCC("moof") && fragments.size() < kMaxPackets) {
      fragments.push_back(box);
    }
  }
  // A file that starts with ftyp but has no moov is taken to be cut short before its index.
  if (!haveMoov) return startsWithFileType ? Mp4Result::NoIndex : Mp4Result::NotMp4;

  Box mvhd;
  if (FindChild(src, moov.payload, moov.end, FourCC("mvhd"), mvhd)) track.movieTimescale = ReadTimescale(src, mvhd);

  Box trak, mdia;
  bool found = false;
  for (BoxIterator it(src, moov.payload, moov.end); it.next(trak);) {
    // The first trak whose handler is 'soun' is used, and mdia is left at its media box.
    if (trak.type == FourCC("trak") && IsAudioTrack(src, trak, mdia)) {
      found = true;
      break;
    }
  }
  if (!found) return Mp4Result::NoAudio;

  Box mdhd, stbl, stsd;
  // A missing or zero media timescale makes the track unusable.
  if (FindChild(src, mdia.payload, mdia.end, FourCC("mdhd"), mdhd)) track.timescale = ReadTimescale(src, mdhd);
  if (!FindPath(src, mdia.payload, mdia.end, {FourCC("minf"), FourCC("stbl")}, stbl) ||
      !FindChild(src, stbl.payload, stbl.end, FourCC("stsd"), stsd) || track.timescale == 0)
    return Mp4Result::NoAudio;
  Box entry;
  // The first sample entry follows stsd's version, flags and entry count, and only that entry is
  // parsed.
  if (!ReadBox(src, stsd.payload + 8, stsd.end, entry)) return Mp4Result::NoAudio;
  ParseSampleEntry(src, entry, track);

  TableSet t;
  Box child;
  for (BoxIterator it(src, stbl.payload, stbl.end); it.next(child);) {
    std::vector<uint8_t>* dst = nullptr;
    switch (child.type) {
      case FourCC("stts"): dst = &t.stts; break;
      case FourCC("stsc"): dst = &t.stsc; break;
      case FourCC("stsz"): dst = &t.stsz; break;
      case FourCC("stz2"): dst = &t.stz2; break;
      case FourCC("stco"): dst = &t.stco; break;
      case FourCC("co64"): dst = &t.co64; break;
      default: break;
    }
    // A table that is too large or cannot be read is cleared, so BuildPackets treats it as absent.
    if (dst && !ReadPayload(src, child, *dst)) dst->clear();
  }
  // One budget covers the table packets and the fragment packets alike.
  PacketBudget budget{fileSize};
  BuildPackets(t, fileSize, budget, track.packets, track.missingDuration);

  if (!fragments.empty()) {
    TrackDefaults defaults;
    // Fragments are matched to the chosen track by the track ID in its tkhd.
    defaults.trackId = TrackId(src, trak);
    Box mvex, trex;
    for (BoxIterator it(src, moov.payload, moov.end); it.next(mvex);) {
      if (mvex.type != FourCC("mvex")) continue;
      for (BoxIterator e(src, mvex.payload, mvex.end); e.next(trex);) {
        uint8_t h[24];
        // Any matching trex in any mvex sets the defaults, and a later match overwrites an earlier
        // one.
        if (trex.type == FourCC("trex") && trex.payloadSize() >= 24 && src.read(trex.payload, h, 24) &&
            ReadBE32(h + 4) == defaults.trackId) {
          defaults.duration = ReadBE32(h + 12);
          defaults.size = ReadBE32(h + 16);
        }
      }
    }
    // Fragment packets are appended after the table packets, in the file order of their moof
    // boxes.
    for (const Box& moof : fragments) ReadFragment(src, moof, defaults, fileSize, budget, track.packets);
  }

  ReadEditList(src, trak, track);
  ReadGapless(src, moov, track);
  return Mp4Result::Ok;
}

}  // namespace audiolib
