// ID3 tags as ADTS files carry them: the text encodings, comment frames,
// numeric genres, and the ID3v1 fallback.
#include <gtest/gtest.h>

#include "tag_set.h"

namespace {

std::string Frame3(const std::string& id, const std::string& payload) {
  std::string f = id;
  uint32_t n = uint32_t(payload.size());
  for (int i = 3; i >= 0; --i) f.push_back(char(n >> (8 * i)));
  f += std::string(2, '\0');
  return f + payload;
}

std::string Tag(int version, const std::string& frames) {
  std::string t = "ID3";
  t.push_back(char(version));
  t += std::string(2, '\0');
  uint32_t n = uint32_t(frames.size());
  for (int i = 3; i >= 0; --i) t.push_back(char((n >> (7 * i)) & 0x7F));
  return t + frames;
}

tags::TagSet Read(const std::string& bytes) {
  audiolib::MemorySource src(bytes);
  tags::TagSet t;
  EXPECT_TRUE(tags::ReadId3Tags(src, t));
  return t;
}

TEST(Id3Tags, TextEncodingsCommentGenreAndTrack) {
  std::string frames = Frame3("TIT2", std::string("\x01\xFF\xFEH\0i\0", 7)) +     // UTF-16 with BOM
                       Frame3("TPE1", std::string("\x03" "Caf\xC3\xA9", 6)) +        // UTF-8
                       Frame3("TALB", std::string("\x00\xC0lbum", 6)) +           // Latin-1
                       Frame3("TYER", std::string("\x00" "1999", 5)) +
                       Frame3("COMM", std::string("\x00" "eng" "desc\0" "the comment", 20)) +
                       Frame3("TCON", std::string("\x00(17)", 5)) + Frame3("TRCK", std::string("\x00" "3/9", 4));
  tags::TagSet t = Read(Tag(3, frames) + "\xFF\xF1 rest of the stream");
  EXPECT_EQ(t.title, L"Hi");
  EXPECT_EQ(t.artist, L"Caf\u00E9");
  EXPECT_EQ(t.album, L"\u00C0lbum");
  EXPECT_EQ(t.year, L"1999");
  EXPECT_EQ(t.comment, L"the comment");
  EXPECT_EQ(t.genre, L"Rock");
  EXPECT_EQ(t.track, L"3/9");
}

TEST(Id3Tags, GenreForms) {
  EXPECT_EQ(tags::ResolveGenre(L"(17)"), L"Rock");
  EXPECT_EQ(tags::ResolveGenre(L"17"), L"Rock");
  EXPECT_EQ(tags::ResolveGenre(L"(17)Indie Rock"), L"Indie Rock");
  EXPECT_EQ(tags::ResolveGenre(L"Jazz"), L"Jazz");
  EXPECT_EQ(tags::ResolveGenre(L"(999)"), L"(999)");
  EXPECT_EQ(tags::ResolveGenre(L"(\u0661\u0667)"), L"(\u0661\u0667)");  // Arabic-Indic digits are no number
}

TEST(Id3Tags, FramesLargerThanTheTagAreIgnored) {
  std::string frames = Frame3("TIT2", std::string("\x00ok", 3));
  std::string bad = Frame3("TALB", std::string("\x00x", 2));
  bad[7] = char(0x7F);  // claims far more than the tag holds
  tags::TagSet t = Read(Tag(3, frames + bad));
  EXPECT_EQ(t.title, L"ok");
  EXPECT_EQ(t.album, L"");
}

TEST(Id3Tags, Id3v1AtTheEnd) {
  std::string v1 = "TAG";
  auto field = [&](const std::string& s, size_t n) { v1 += s + std::string(n - s.size(), '\0'); };
  field("Title", 30);
  field("Artist", 30);
  field("Album", 30);
  field("2001", 4);
  field("Comment", 28);
  v1.push_back('\0');
  v1.push_back(char(5));  // track
  v1.push_back(char(8));  // Jazz
  tags::TagSet t = Read(std::string(300, 'x') + v1);
  EXPECT_EQ(t.title, L"Title");
  EXPECT_EQ(t.track, L"5");
  EXPECT_EQ(t.genre, L"Jazz");
}

}  // namespace

namespace {

// An extended header whose size runs past the tag (with a 32-bit size_t,
// position plus frame header wraps around): the ID3v2 tag is not used and
// the ID3v1 tag at the end is read instead.
TEST(Id3Tags, ExtendedHeaderSizesPastTheTag) {
  std::string v1 = "TAG" + std::string("v1 title") + std::string(22, '\0');
  v1 += std::string(128 - v1.size(), '\0');
  const struct {
    int version;
    uint32_t size;  // as stored
  } cases[] = {{3, 0xFFFFFFF6u}, {3, 0xFFFFFFFCu}, {4, 0x7F7F7F7Fu}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string ext;
    for (int i = 3; i >= 0; --i) ext.push_back(char(c.size >> (8 * i)));
    std::string tag = Tag(c.version, ext + std::string(6, '\0') + Frame3("TIT2", std::string("\x00v2", 3)));
    tag[5] = 0x40;  // extended header present
    EXPECT_EQ(Read(tag + std::string(64, '\0') + v1).title, L"v1 title");
  }
}

// A version 4 frame whose data is no more than its data length indicator
// has no text left to read (the indicator's bytes are not its text).
TEST(Id3Tags, FrameOfOnlyItsDataLengthIndicator) {
  std::string frame = Frame3("TIT2", std::string("\0AB\0", 4));
  frame[9] = 0x01;  // a data length indicator leads the data
  const tags::TagSet t = Read(Tag(4, frame + Frame3("TPE1", std::string("\x00" "A", 2))));
  EXPECT_EQ(t.title, L"");
  EXPECT_EQ(t.artist, L"A");
}

}  // namespace
