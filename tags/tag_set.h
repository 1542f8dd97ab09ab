// The tags the converter reads, as UTF-16 text.
#pragma once
#include <string>

#include "byte_source.h"

namespace tags {

struct TagSet {
  std::wstring title, artist, album, year, comment, genre, track;
};

// From the ilst atoms of an MP4 file; false when it has none.
bool ReadMp4Tags(audiolib::ByteSource& src, TagSet& out);
// From an ID3v2 tag at the start of the data (ADTS files), else from an
// ID3v1 tag at the end; false when neither is there.
bool ReadId3Tags(audiolib::ByteSource& src, TagSet& out);

// Name of an ID3v1 genre number, empty when out of range.
std::wstring GenreName(int index);
// Text of a frame payload in one of the ID3v2 encodings (0 Latin-1,
// 1 UTF-16 with BOM, 2 UTF-16BE, 3 UTF-8), up to the first terminator.
std::wstring DecodeId3Text(int encoding, const uint8_t* p, size_t n, size_t* used = nullptr);
// "(17)" / "17" / "(17)Rock" / "Rock" -> "Rock".
std::wstring ResolveGenre(const std::wstring& text);

}  // namespace tags
