#include <algorithm>
#include <vector>

#include "box_reader.h"
#include "tag_set.h"
#include "text_codec.h"

namespace tags {
namespace {

using audiolib::Box;
using audiolib::BoxIterator;
using audiolib::FourCC;
using audiolib::ReadBE16;
using audiolib::ReadBE32;

// At most this much of an item's value is read: a longer text (a title of
// megabytes) is taken by its start, which is more than any use of it needs.
constexpr uint64_t kMaxItemBytes = 1 << 20;

// The items read; others (cover art among them) are skipped unread.
bool IsItemRead(uint32_t type) {
  switch (type) {
    case FourCC("\xA9nam"): case FourCC("\xA9""ART"): case FourCC("\xA9""alb"): case FourCC("\xA9""day"):
    case FourCC("\xA9""cmt"): case FourCC("\xA9gen"): case FourCC("gnre"): case FourCC("trkn"):
      return true;
    default:
      return false;
  }
}

// The value of an item's 'data' atom: well-known type and payload.
bool ItemData(audiolib::ByteSource& src, const Box& item, uint32_t& type, std::vector<uint8_t>& payload) {
  Box data;
  if (!audiolib::FindChild(src, item.payload, item.end, FourCC("data"), data) || data.payloadSize() < 8) return false;
  std::vector<uint8_t> bytes;
  if (!src.readVector(data.payload, size_t(std::min<uint64_t>(data.payloadSize(), 8 + kMaxItemBytes)), bytes))
    return false;
  type = ReadBE32(bytes.data()) & 0xFFFFFF;
  payload.assign(bytes.begin() + 8, bytes.end());
  return true;
}

std::wstring TextOf(uint32_t type, const std::vector<uint8_t>& p) {
  if (type == 2) return DecodeId3Text(2, p.data(), p.size());
  std::wstring w = textcodec::ToWide(reinterpret_cast<const char*>(p.data()), p.size(), textcodec::kUtf8);
  while (!w.empty() && w.back() == L'\0') w.pop_back();
  return w;
}

}  // namespace

bool ReadMp4Tags(audiolib::ByteSource& src, TagSet& out) {
  Box moov, ilst;
  if (!audiolib::FindChild(src, 0, src.size(), FourCC("moov"), moov) ||
      !audiolib::FindPath(src, moov.payload, moov.end, {FourCC("udta"), FourCC("meta"), FourCC("ilst")}, ilst))
    return false;
  Box item;
  for (BoxIterator it(src, ilst.payload, ilst.end); it.next(item);) {
    uint32_t type;
    std::vector<uint8_t> p;
    if (!IsItemRead(item.type) || !ItemData(src, item, type, p)) continue;
    switch (item.type) {
      case FourCC("\xA9nam"): out.title = TextOf(type, p); break;
      case FourCC("\xA9""ART"): out.artist = TextOf(type, p); break;
      case FourCC("\xA9""alb"): out.album = TextOf(type, p); break;
      case FourCC("\xA9""day"): out.year = TextOf(type, p); break;
      case FourCC("\xA9""cmt"): out.comment = TextOf(type, p); break;
      case FourCC("\xA9gen"): out.genre = TextOf(type, p); break;
      case FourCC("gnre"):
        // A 16-bit number: the ID3v1 genre plus one.
        if (p.size() >= 2 && out.genre.empty()) out.genre = GenreName(int(ReadBE16(p.data())) - 1);
        break;
      case FourCC("trkn"):
        if (p.size() >= 6) {
          int track = ReadBE16(p.data() + 2), total = ReadBE16(p.data() + 4);
          if (track > 0) {
            out.track = std::to_wstring(track);
            if (total > 0) out.track += L"/" + std::to_wstring(total);
          }
        }
        break;
      default: break;
    }
  }
  return true;
}

}  // namespace tags
