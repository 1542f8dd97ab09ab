/*
 * Reads ID3 tags into a TagSet: an ID3v2 tag (major versions 2 to 4) at the start of the source,
 * or, only when that fails, an ID3v1 tag in the last 128 bytes. The v2 reader caps the tag size,
 * undoes whole-tag unsynchronisation, skips an extended header and walks the frame headers,
 * mapping known IDs to fields; the first non-empty frame for a field wins. DecodeId3Text decodes
 * frame text and reports the bytes it consumed, so a comment's description can be stepped over.
 */
#include <algorithm>
#include <vector>

#include "id3v2_size.h"
#include "tag_set.h"
#include "text_codec.h"

namespace tags {
namespace {

constexpr uint64_t kMaxTagBytes = 16u << 20;

// Each byte carries seven bits, high byte first: 00 00 02 01 gives 2 << 7 | 1 = 257.
uint32_t SyncSafe(const uint8_t* p) { return uint32_t(p[0] & 0x7F) << 21 | (p[1] & 0x7F) << 14 | (p[2] & 0x7F) << 7 | (p[3] & 0x7F); }

// Undoes unsynchronisation: every 0xFF 0x00 becomes 0xFF.
std::vector<uint8_t> Resync(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(p[i]);
    // The skipped zero is the stuffed byte: FF 00 E0 comes out as FF E0.
    if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0) ++i;
  }
  return out;
}

std::wstring* Field(TagSet& t, const std::string& id) {
  if (id == "TIT2" || id == "TT2") return &t.title;
  if (id == "TPE1" || id == "TP1") return &t.artist;
  if (id == "TALB" || id == "TAL") return &t.album;
  if (id == "TYER" || id == "TDRC" || id == "TYE") return &t.year;
  if (id == "TCON" || id == "TCO") return &t.genre;
  if (id == "TRCK" || id == "TRK") return &t.track;
  if (id == "COMM" || id == "COM") return &t.comment;
  return nullptr;
}

bool ReadId3v2(audiolib::ByteSource& src, TagSet& out) {
  uint64_t size = audiolib::Id3v2Size(src, 0);
  if (size == 0 || size > kMaxTagBytes) return false;
  std::vector<uint8_t> tag;
  // A tag stating more than the source holds is read only as far as the source goes; fewer than
  // ten bytes leave no header to parse.
  if (!src.readVector(0, size_t(std::min<uint64_t>(size, src.size())), tag) || tag.size() < 10) return false;
  const int version = tag[3];
  const uint8_t flags = tag[5];
  if (version < 2 || version > 4) return false;
  std::vector<uint8_t> body(tag.begin() + 10, tag.end());
  // Before version 4 the unsynchronisation flag covers the whole tag; version 4 marks it per
  // frame, which the frame loop handles.
  if ((flags & 0x80) && version < 4) body = Resync(body.data(), body.size());
  // Positions are compared as what is left of the body, never as sums: a
  // crafted size must not wrap around a 32-bit size_t.
  size_t pos = 0;
  if ((flags & 0x40) && version >= 3 && body.size() >= 4) {
    // Version 4 states the extended header's size in sync-safe form, including its own four bytes;
    // version 3 states it without them, hence the added 4.
    const uint64_t ext = version == 4 ? SyncSafe(body.data()) : uint64_t(audiolib::ReadBE32(body.data())) + 4;
    if (ext > body.size()) return false;
    pos = size_t(ext);
  }
  const size_t idLen = version == 2 ? 3 : 4, headerLen = version == 2 ? 6 : 10;
  // A zero byte where a frame ID should start is padding, which ends the frames.
  while (body.size() - pos >= headerLen && body[pos] != 0) {
    const uint8_t* h = body.data() + pos;
    std::string id(reinterpret_cast<const char*>(h), idLen);
    uint32_t n = version == 2 ? uint32_t(h[3]) << 16 | h[4] << 8 | h[5]
                 : version == 4 ? SyncSafe(h + 4) : audiolib::ReadBE32(h + 4);
    uint16_t frameFlags = version == 2 ? 0 : uint16_t(h[8] << 8 | h[9]);
    pos += headerLen;
    if (n > body.size() - pos) break;
    std::vector<uint8_t> data(body.begin() + pos, body.begin() + pos + n);
    pos += n;
    std::wstring* field = Field(out, id);
    // A field already filled is left alone, so the first frame for it wins; e.g. a TYER before a
    // TDRC keeps TYER's year.
    if (!field || data.empty() || !field->empty()) continue;
    if (version == 4 && (frameFlags & 0x02)) data = Resync(data.data(), data.size());
    if (version == 4 && (frameFlags & 0x01) && data.size() >= 4) data.erase(data.begin(), data.begin() + 4);
    if ((version == 3 && (frameFlags & 0xC0)) || (version == 4 && (frameFlags & 0x0C))) continue;  // compressed/encrypted
    if (data.empty()) continue;  // nothing left once its length indicator went
    int enc = data[0];
    const uint8_t* p = data.data() + 1;
    size_t left = data.size() - 1;
    if (field == &out.comment) {
      // A comment holds a three-byte language and a terminated description before its text; the
      // description is decoded only to learn its length.
      if (left < 3) continue;
      p += 3, left -= 3;  // language
      size_t used = 0;
      DecodeId3Text(enc, p, left, &used);  // short description
      p += used, left -= used;
    }
    *field = DecodeId3Text(enc, p, left);
  }
  out.genre = ResolveGenre(out.genre);
  return true;
}

bool ReadId3v1(audiolib::ByteSource& src, TagSet& out) {
  uint8_t t[128];
  if (src.size() < 128 || !src.read(src.size() - 128, t, 128) || t[0] != 'T' || t[1] != 'A' || t[2] != 'G')
    return false;
  auto text = [&](int at, int n) {
    std::string s(reinterpret_cast<const char*>(t + at), size_t(n));
    s = s.substr(0, s.find('\0'));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return textcodec::ToWide(s, textcodec::kLatin1);
  };
  out.title = text(3, 30);
  out.artist = text(33, 30);
  out.album = text(63, 30);
  out.year = text(93, 4);
  // ID3v1.1: a zero at byte 125 followed by a non-zero byte 126 makes byte 126 the track number
  // and shortens the comment to 28 bytes.
  out.comment = text(97, t[125] == 0 && t[126] ? 28 : 30);
  if (t[125] == 0 && t[126]) out.track = std::to_wstring(t[126]);
  out.genre = GenreName(t[127]);
  return true;
}

}  // namespace

std::wstring DecodeId3Text(int encoding, const uint8_t* p, size_t n, size_t* used) {
  std::wstring w;
  size_t i = 0;
  if (encoding == 1 || encoding == 2) {
    bool bigEndian = encoding == 2;
    if (encoding == 1 && n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
      bigEndian = p[0] == 0xFE;
      i = 2;
    }
    for (; i + 1 < n; i += 2) {
      wchar_t c = bigEndian ? wchar_t(p[i] << 8 | p[i + 1]) : wchar_t(p[i + 1] << 8 | p[i]);
      if (c == 0) {
        i += 2;
        break;
      }
      w.push_back(c);
    }
  } else {
    size_t end = 0;
    while (end < n && p[end]) ++end;
    if (encoding == 3) {
      w = textcodec::ToWide(reinterpret_cast<const char*>(p), end, textcodec::kUtf8);
    } else {
      w = textcodec::ToWide(reinterpret_cast<const char*>(p), end, textcodec::kLatin1);
    }
    // used counts the terminator too: with encoding 0, "ab\0cd" returns "ab" with used = 3.
    i = end < n ? end + 1 : end;
  }
  if (used) *used = std::min(i, n);
  return w;
}

bool ReadId3Tags(audiolib::ByteSource& src, TagSet& out) { return ReadId3v2(src, out) || ReadId3v1(src, out); }

}  // namespace tags
