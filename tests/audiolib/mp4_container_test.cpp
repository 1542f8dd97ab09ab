// Container layouts: the same audio stored the ways muxers store it must
// decode to the same samples.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "mp4/mp4_track.h"

using namespace audiotest;

namespace {

// Turns the 8-byte 'free' box that ffmpeg leaves before 'mdat' and the
// 'mdat' header into one 16-byte 'mdat' header with a 64-bit size; the
// sample data stays where it was.
std::string WithLargeMdatHeader(std::string b) {
  size_t mdat = b.find("mdat");
  if (mdat == std::string::npos || mdat < 12 || b.compare(mdat - 8, 4, "free") != 0) return {};
  uint64_t size = uint64_t(uint8_t(b[mdat - 4])) << 24 | uint8_t(b[mdat - 3]) << 16 | uint8_t(b[mdat - 2]) << 8 |
                  uint8_t(b[mdat - 1]);
  size += 8;
  size_t at = mdat - 12;  // where the free box begins
  const char header[8] = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
  b.replace(at, 8, header, 8);
  for (int i = 0; i < 8; ++i) b[at + 8 + i] = char(size >> (56 - 8 * i));
  return b;
}

TEST(Mp4Container, LayoutsDecodeAlike) {
  testsupport::TempDir dir;
  const std::string source = "sine=frequency=523:duration=2.2:sample_rate=44100";
  std::wstring plain = MakeFile(dir, L"plain.m4a", source, {"-c:a", "alac"});
  std::wstring moovFirst = MakeFile(dir, L"faststart.m4a", source, {"-c:a", "alac", "-movflags", "+faststart"});
  std::wstring fragmented = MakeFile(dir, L"frag.m4a", source,
                                     {"-c:a", "alac", "-movflags", "+frag_keyframe+empty_moov", "-frag_duration", "300000"});
  // Audio as the second track, behind a video track.
  std::wstring withVideo = dir.file(L"video.mp4");
  HostOutput({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2.2",
              "-f", "lavfi", "-i", source, "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "alac",
              testsupport::UnixPath(withVideo)});
  ASSERT_FALSE(plain.empty());
  std::wstring large = dir.file(L"large.m4a");
  std::string largeBytes = WithLargeMdatHeader(testsupport::ReadFileBytes(plain));
  ASSERT_FALSE(largeBytes.empty()) << "no 'free' box before 'mdat' to widen";
  testsupport::WriteFileBytes(large, largeBytes);

  HSTREAM h = OpenDecode(BASS_ALAC_StreamCreateFile, plain);
  ASSERT_NE(h, 0u);
  const std::string reference = PullAll(h);
  BASS_StreamFree(h);
  EXPECT_EQ(reference.size(), size_t(2.2 * 44100 + 0.5) * 2);

  for (const std::wstring& file : {moovFirst, fragmented, withVideo, large}) {
    h = OpenDecode(BASS_ALAC_StreamCreateFile, file);
    ASSERT_NE(h, 0u) << testsupport::Utf8(file) << " error " << BASS_ErrorGetCode();
    EXPECT_TRUE(PullAll(h) == reference) << testsupport::Utf8(file);
    BASS_StreamFree(h);
  }
}

TEST(Mp4Container, GaplessText) {
  uint32_t delay = 0, padding = 0;
  uint64_t length = 0;
  const char text[] = " 00000000 00000840 000001CC 0000000000046E00 00000000 00000000";
  ASSERT_TRUE(audiolib::ParseGaplessText(text, sizeof text - 1, delay, padding, length));
  EXPECT_EQ(delay, 0x840u);
  EXPECT_EQ(padding, 0x1CCu);
  EXPECT_EQ(length, 0x46E00u);
  EXPECT_FALSE(audiolib::ParseGaplessText(" 0 zz", 5, delay, padding, length));
}

}  // namespace

namespace {

// The same ADTS stream with a CRC in every frame header (the protection bit
// cleared, two bytes after the header, frame lengths grown by two).
std::string WithCrc(const std::string& adts, size_t start) {
  std::string out = adts.substr(0, start);
  for (size_t pos = start; pos + 7 <= adts.size();) {
    auto b = reinterpret_cast<const uint8_t*>(adts.data() + pos);
    size_t length = size_t(b[3] & 3) << 11 | size_t(b[4]) << 3 | b[5] >> 5;
    if (length < 7 || pos + length > adts.size()) break;
    std::string header = adts.substr(pos, 7);
    header[1] = char(header[1] & ~1);
    size_t grown = length + 2;
    header[3] = char((header[3] & ~3) | ((grown >> 11) & 3));
    header[4] = char((grown >> 3) & 0xFF);
    header[5] = char((header[5] & 0x1F) | ((grown & 7) << 5));
    out += header + std::string("\x12\x34", 2) + adts.substr(pos + 7, length - 7);
    pos += length;
  }
  return out;
}

TEST(AdtsStream, Id3TagAndCrcAreSkipped) {
  testsupport::TempDir dir;
  std::wstring plain = MakeFile(dir, L"plain.aac", "sine=frequency=700:duration=1",
                                {"-c:a", "aac", "-aac_pns", "0", "-f", "adts"});
  std::wstring tagged = MakeFile(dir, L"tagged.aac", "sine=frequency=700:duration=1",
                                 {"-c:a", "aac", "-aac_pns", "0", "-f", "adts", "-write_id3v2", "1", "-metadata",
                                  "title=Tagged"});
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(tagged.empty());
  std::string expected = FfmpegPcm(plain);
  std::string bytes = testsupport::ReadFileBytes(plain);
  std::wstring crc = dir.file(L"crc.aac");
  testsupport::WriteFileBytes(crc, WithCrc(bytes, 0));
  ASSERT_EQ(testsupport::ReadFileBytes(tagged).compare(0, 3, "ID3"), 0);

  HSTREAM h = OpenDecode(BASS_AAC_StreamCreateFile, plain);
  ASSERT_NE(h, 0u);
  std::string reference = PullAll(h);
  BASS_StreamFree(h);
  EXPECT_EQ(reference.size(), expected.size());
  EXPECT_EQ(FirstDifference(reference, expected, 2), -1);
  for (const std::wstring& file : {tagged, crc}) {
    h = OpenDecode(BASS_AAC_StreamCreateFile, file);
    ASSERT_NE(h, 0u) << testsupport::Utf8(file);
    EXPECT_TRUE(PullAll(h) == reference) << testsupport::Utf8(file);
    BASS_StreamFree(h);
  }
  // The MP4 creator tells ADTS by its content (downloads of it are often
  // named .m4a) and reads it as an AAC stream; ADTS holds no ALAC.
  h = OpenDecode(BASS_MP4_StreamCreateFile, plain);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  BASS_CHANNELINFO info;
  ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
  EXPECT_EQ(info.ctype, BASS_CTYPE_STREAM_AAC);
  EXPECT_TRUE(PullAll(h) == reference);
  BASS_StreamFree(h);
  EXPECT_EQ(OpenDecode(BASS_ALAC_StreamCreateFile, plain), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

// Frames of several raw data blocks, unprotected and protected, in steady
// and changing counts: every block decodes, and samples, length, positions
// and seeks are those of the same blocks one to a frame, substituted noise
// included.
TEST(AdtsStream, FramesOfSeveralBlocksDecodeEveryBlock) {
  testsupport::TempDir dir;
  std::wstring file = MakeFile(dir, L"two.aac",
                               "aevalsrc=0.5*sin(2*PI*440*t)+0.2*random(0)|0.3*sin(2*PI*(200+900*t)*t)+0.2*random(1):"
                               "d=1.3:s=44100",
                               {"-c:a", "aac", "-aac_pns", "1", "-b:a", "64k", "-f", "adts"});
  ASSERT_FALSE(file.empty());
  const std::string bytes = testsupport::ReadFileBytes(file);
  std::string header;
  const std::vector<std::string> blocks = AdtsBlocks(bytes, &header);
  ASSERT_GT(blocks.size(), 50u);
  ASSERT_EQ(AdtsFromBlocks(header, blocks), bytes);

  HSTREAM h = OpenMemory(BASS_AAC_StreamCreateFile, bytes);
  ASSERT_NE(h, 0u);
  const std::string reference = PullAll(h);
  BASS_StreamFree(h);
  ASSERT_EQ(reference.size(), blocks.size() * 1024 * 4);

  struct Grouping {
    std::vector<int> perFrame;
    bool crc;
  };
  for (const Grouping& g : {Grouping{{2}, false}, Grouping{{4}, false}, Grouping{{3, 1, 4, 2}, false},
                            Grouping{{2}, true}, Grouping{{4, 1, 3}, true}}) {
    std::string label = std::string(g.crc ? "protected" : "unprotected") + " frames of";
    for (int n : g.perFrame) label += " " + std::to_string(n);
    SCOPED_TRACE(label);
    h = OpenMemory(BASS_AAC_StreamCreateFile, AdtsFromBlocks(header, blocks, g.perFrame, g.crc));
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), reference.size());
    const std::string whole = PullAll(h, 7000);
    EXPECT_TRUE(whole == reference) << "first difference at value " << FirstDifference(whole, reference, 0);
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), reference.size());
    EXPECT_EQ(SeekMismatches(h, reference), "");
    BASS_StreamFree(h);
  }
}

}  // namespace
