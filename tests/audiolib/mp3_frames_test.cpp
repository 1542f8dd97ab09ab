// The MP3 measure that decides whether an encoder's output is whole: LAME's
// own files (made by ffmpeg's libmp3lame, with their Info frame) and frame
// chains built here with the faults an output can have.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "mp3_frames.h"
#include "test_support.h"

namespace {

using mp3frames::MeasureMp3File;
using mp3frames::TMp3Extent;

// One silent frame: MPEG-1 128 kbit/s 44.1 kHz (417 bytes) or MPEG-2
// 64 kbit/s 22.05 kHz (208 bytes), stereo.
std::string Frame(bool mpeg1 = true) {
  std::string f(mpeg1 ? 417 : 208, '\0');
  f[0] = char(0xFF);
  f[1] = char(mpeg1 ? 0xFB : 0xF3);
  f[2] = char(mpeg1 ? 0x90 : 0x80);
  return f;
}

std::string Frames(int count, bool mpeg1 = true) {
  std::string out;
  for (int i = 0; i < count; ++i) out += Frame(mpeg1);
  return out;
}

// An MPEG-1 stereo frame holding an Info header that states `count` frames.
std::string InfoFrame(uint32_t count) {
  std::string f = Frame();
  std::string tag = std::string("Info") + std::string("\0\0\0\1", 4);
  for (int shift : {24, 16, 8, 0}) tag += static_cast<char>(count >> shift);
  f.replace(4 + 32, tag.size(), tag);
  return f;
}

std::string Id3v2Tag(uint32_t bodyBytes) {
  std::string tag = "ID3\x03";
  tag += std::string(2, '\0');
  for (int shift : {21, 14, 7, 0}) tag += char((bodyBytes >> shift) & 0x7F);
  return tag + std::string(bodyBytes, '\0');
}

TEST(Mp3Frames, FrameChainsAndWhatBreaksThem) {
  const struct {
    const char* label;
    std::string bytes;
    bool measured;
    uint64_t frames, statedFrames;
    uint32_t rate, samplesPerFrame;
  } cases[] = {
      {"plain chain", Frames(10), true, 10, 0, 44100, 1152},
      {"behind an ID3v2 tag", Id3v2Tag(300) + Frames(10), true, 10, 0, 44100, 1152},
      {"a junk tail ends the chain", Frames(10) + "-\n--cbr\n" + Frames(3), true, 10, 0, 44100, 1152},
      {"a cut last frame does not count", Frames(10) + Frame().substr(0, 100), true, 10, 0, 44100, 1152},
      {"a stray byte before the first frame", std::string(1, '\0') + Frames(10), true, 10, 0, 44100, 1152},
      {"Info frame not counted, its count kept", InfoFrame(10) + Frames(10), true, 10, 10, 44100, 1152},
      {"MPEG-2 frames", Frames(10, false), true, 10, 0, 22050, 576},
      {"18 bytes of something", std::string(18, 's'), false, 0, 0, 0, 0},
      {"one frame header alone", Frame().substr(0, 4), false, 0, 0, 0, 0},
      {"empty", "", false, 0, 0, 0, 0},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::wstring path = dir.file(L"out.mp3");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, c.bytes));
    TMp3Extent extent;
    std::wstring why;
    EXPECT_EQ(MeasureMp3File(path, extent, why), c.measured) << testsupport::Utf8(why);
    EXPECT_EQ(why.empty(), c.measured);
    EXPECT_EQ(extent.frames, c.frames);
    EXPECT_EQ(extent.statedFrames, c.statedFrames);
    EXPECT_EQ(extent.sampleRate, c.rate);
    EXPECT_EQ(extent.samplesPerFrame, c.samplesPerFrame);
  }
}

// An Info frame that states fewer frames than follow (a file written over
// by another) plays only what it states.
TEST(Mp3Frames, SecondsCountTheSmallerOfChainAndInfoFrame) {
  TMp3Extent extent;
  extent.frames = 100;
  extent.statedFrames = 50;
  extent.sampleRate = 44100;
  extent.samplesPerFrame = 1152;
  EXPECT_DOUBLE_EQ(extent.Seconds(), 50 * 1152 / 44100.0);
  extent.statedFrames = 0;
  EXPECT_DOUBLE_EQ(extent.Seconds(), 100 * 1152 / 44100.0);
}

TEST(Mp3Frames, LameFilesPlayAtLeastTheirSource) {
  testsupport::TempDir dir;
  const struct {
    const char* label;
    std::vector<std::string> options;
  } cases[] = {{"CBR 128 stereo 44.1 kHz with tags",
                {"-ac", "2", "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k", "-metadata", "title=T"}},
               {"mono 22.05 kHz", {"-ac", "1", "-ar", "22050", "-c:a", "libmp3lame", "-b:a", "64k"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::wstring mp3 = audiotest::MakeFile(dir, L"lame.mp3", "sine=frequency=440:duration=3", c.options);
    ASSERT_FALSE(mp3.empty()) << "ffmpeg could not make the MP3";
    TMp3Extent extent;
    std::wstring why;
    ASSERT_TRUE(MeasureMp3File(mp3, extent, why)) << testsupport::Utf8(why);
    EXPECT_GT(extent.statedFrames, 0u) << "no Info frame read";
    EXPECT_GE(extent.Seconds(), 3.0);
    EXPECT_LT(extent.Seconds(), 3.2);
  }
}

}  // namespace
