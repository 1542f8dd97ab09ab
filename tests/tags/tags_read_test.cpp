// TAGS_Read on decode streams: MP4 metadata written by ffmpeg and by iTunes-
// style taggers, expanded into the system code page.
#include <gtest/gtest.h>

#include "bass_api.h"
#include "fixtures.h"
#include "tags_api.h"
#include "test_support.h"

namespace {

// ffmpeg makes a 0.2 second sine through lavfi and adds each "key=value" as a -metadata pair. It
// encodes the result to ALAC at the Unix form of the path. A nonzero exit gives an empty path. -y
// overwrites any existing file, and -nostdin keeps ffmpeg off standard input.
std::wstring MakeTagged(const testsupport::TempDir& dir, const std::wstring& name, std::vector<std::string> metadata) {
  std::wstring path = dir.file(name);
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "sine=duration=0.2"};
  // Each entry appends two arguments, so {"track=7"} adds "-metadata", "track=7".
  for (auto& m : metadata) argv.insert(argv.end(), {"-metadata", m});
  argv.insert(argv.end(), {"-c:a", "alac", testsupport::UnixPath(path)});
  int code = -1;
  audiotest::HostOutput(argv, &code);
  return code == 0 ? path : std::wstring();
}

HSTREAM Open(const std::wstring& path) {
  // BASS_UNICODE marks the path as wide, and BASS_STREAM_DECODE makes a decode-only stream that
  // needs no output device.
  return BASS_ALAC_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
}

TEST(TagsRead, Mp4MetadataInTheAnsiCodePage) {
  testsupport::TempDir dir;
  // Fixtures first: nothing of ours is open while the host programs run.
  std::wstring full = MakeTagged(dir, L"full.m4a",
                                 {"title=Caf\xC3\xA9 \"Live\"", "artist=The Artist", "album=An Album", "date=2011",
                                  "comment=Nice", "genre=Rock", "track=7/12"});
  std::wstring plainTrack = MakeTagged(dir, L"track.m4a", {"track=7"});
  std::wstring bare = MakeTagged(dir, L"bare.m4a", {});
  ASSERT_FALSE(full.empty());

  HSTREAM h = Open(full);
  ASSERT_NE(h, 0u);
  struct Expect {
    const char* format;
    const char* text;
  };
  // The UTF-8 "Caf\xC3\xA9" in the tag comes back as the single byte E9 of code page 1252. The
  // last format checks that several fields and literal text combine in one string.
  const Expect expects[] = {
      {"%TITL", "Caf\xE9 \"Live\""}, {"%ARTI", "The Artist"}, {"%ALBM", "An Album"}, {"%YEAR", "2011"},
      {"%CMNT", "Nice"},             {"%GNRE", "Rock"},       {"%TRCK", "7/12"},     {"%ARTI - %TITL", "The Artist - Caf\xE9 \"Live\""},
  };
  // TAGS_Read returns text in the system ANSI code page, so the byte comparisons only hold under
  // 1252.
  ASSERT_EQ(GetACP(), 1252u) << "the expected texts are in code page 1252";
  for (const Expect& e : expects) EXPECT_STREQ(TAGS_Read(h, e.format), e.text) << e.format;
  BASS_StreamFree(h);

  h = Open(plainTrack);
  EXPECT_STREQ(TAGS_Read(h, "%TRCK"), "7");
  BASS_StreamFree(h);

  h = Open(bare);
  // A file made with no metadata gives an empty string for each field, not a null pointer.
  for (const char* f : {"%TITL", "%ARTI", "%ALBM", "%YEAR", "%CMNT", "%GNRE", "%TRCK"}) EXPECT_STREQ(TAGS_Read(h, f), "");
  BASS_StreamFree(h);

  // A handle that is not a stream gives empty text, never a null pointer.
  EXPECT_STREQ(TAGS_Read(h, "%TITL"), "");
}

TEST(TagsRead, SharedFileWithFullTagSet) {
  // The macro declares dir, and skips the test or fails it under CI when the shared folder is
  // absent.
  TONWICK_REQUIRE_SHARED_AUDIO(dir);
  HSTREAM h = Open(dir + L"\\alac_16bit_44k_stereo_qaac-coreaudio.m4a");
  ASSERT_NE(h, 0u);
  EXPECT_STREQ(TAGS_Read(h, "%TITL"), "Sinner's Prayer");
  EXPECT_STREQ(TAGS_Read(h, "%ARTI"), "Beth Hart & Joe Bonamassa");
  EXPECT_STREQ(TAGS_Read(h, "%ALBM"), "Don't Explain");
  // The year field returns the stored date as it is, not just its year.
  EXPECT_STREQ(TAGS_Read(h, "%YEAR"), "2011-09-27");
  EXPECT_STREQ(TAGS_Read(h, "%TRCK"), "1/10");
  BASS_StreamFree(h);
}

TEST(TagsRead, SharedAdtsWithId3v2) {
  TONWICK_REQUIRE_SHARED_AUDIO(dir);
  // An ADTS AAC file with an ID3v2 tag before the audio, opened through the AAC stream function.
  HSTREAM h = BASS_AAC_StreamCreateFile(FALSE, (dir + L"\\lc_max08b_44k_stereo_id3v2-prefixed.adts.aac").c_str(), 0, 0,
                                        BASS_UNICODE | BASS_STREAM_DECODE);
  ASSERT_NE(h, 0u);
  EXPECT_STREQ(TAGS_Read(h, "%TITL"), "Solid Ground");
  EXPECT_STREQ(TAGS_Read(h, "%ARTI"), "Poxfil");
  EXPECT_STREQ(TAGS_Read(h, "%ALBM"), "netBloc, Volume 13: Color in a World of Monochrome");
  EXPECT_STREQ(TAGS_Read(h, "%YEAR"), "2008");
  EXPECT_STREQ(TAGS_Read(h, "%GNRE"), "Netlabel");
  EXPECT_STREQ(TAGS_Read(h, "%TRCK"), "2/10");
  BASS_StreamFree(h);
}

}  // namespace

namespace {

// A text of more than a megabyte is read by its first megabyte, not dropped.
TEST(TagsRead, AMegabyteTitleIsReadByItsStart) {
  testsupport::TempDir dir;
  const std::wstring meta = dir.file(L"meta.txt"), path = dir.file(L"big.m4a");
  // The FFMETADATA file holds a title of 1<<20 plus 10 characters. The ffmpeg call below maps
  // metadata from this second input onto the output with -map_metadata 1.
  ASSERT_TRUE(testsupport::WriteFileBytes(meta, ";FFMETADATA1\ntitle=" + std::string((1 << 20) + 10, 't') + "\n"));
  int code = -1;
  audiotest::HostOutput({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.2",
                         "-i", testsupport::UnixPath(meta), "-map_metadata", "1", "-c:a", "alac",
                         testsupport::UnixPath(path)},
                        &code);
  ASSERT_EQ(code, 0);
  HSTREAM h = Open(path);
  ASSERT_NE(h, 0u);
  // The wide result must be exactly 1<<20 = 1048576 characters, with the 10 extra cut off.
  EXPECT_EQ(std::wstring(TAGS_ReadW(h, "%TITL")), std::wstring(1 << 20, L't'));
  BASS_StreamFree(h);
}

}  // namespace
