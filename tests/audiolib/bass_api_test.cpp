// The C interface as the converter uses it: creators and their error codes,
// stream information, pulling to the end, encoder feeding and playback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "fixtures.h"

using namespace audiotest;

namespace {

std::wstring ProgramFolder() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  return path.substr(0, path.find_last_of(L'\\'));
}

TEST(BassApi, VersionIs24) { EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u); }

TEST(BassApi, CreatorsReportWhyTheyFail) {
  testsupport::TempDir dir;
  std::wstring alac = MakeFile(dir, L"a.m4a", "sine=duration=0.2", {"-c:a", "alac"});
  std::wstring text = dir.file(L"notes.m4a");
  ASSERT_TRUE(testsupport::WriteFileBytes(text, std::string(3000, 'x')));

  struct Case {
    Creator create;
    std::wstring file;
    int error;
  };
  const Case cases[] = {
      {BASS_MP4_StreamCreateFile, dir.file(L"missing.m4a"), BASS_ERROR_FILEOPEN},
      {BASS_AAC_StreamCreateFile, text, BASS_ERROR_FILEFORM},
      {BASS_ALAC_StreamCreateFile, text, BASS_ERROR_FILEFORM},
      // The converter tries the AAC creators first and falls back to ALAC.
      {BASS_MP4_StreamCreateFile, alac, BASS_ERROR_FILEFORM},
      {BASS_AAC_StreamCreateFile, alac, BASS_ERROR_FILEFORM},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenDecode(c.create, c.file), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), c.error) << testsupport::Utf8(c.file);
  }
  // Failed creators keep nothing open; the library counts each file's streams.
  EXPECT_EQ(BASS_StreamCountOfFile(alac.c_str(), BASS_UNICODE), 0u);
  HSTREAM h = OpenDecode(BASS_ALAC_StreamCreateFile, alac);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
  HSTREAM second = OpenDecode(BASS_ALAC_StreamCreateFile, alac);
  EXPECT_EQ(BASS_StreamCountOfFile(alac.c_str(), BASS_UNICODE), 2u);
  EXPECT_EQ(BASS_StreamCountOfFile(text.c_str(), BASS_UNICODE), 0u);
  BASS_StreamFree(second);
  EXPECT_EQ(BASS_StreamCountOfFile(alac.c_str(), BASS_UNICODE), 1u);
  BASS_StreamFree(h);
  EXPECT_EQ(BASS_StreamCountOfFile(alac.c_str(), BASS_UNICODE), 0u);

  EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(-1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  char buf[16];
  EXPECT_EQ(BASS_ChannelGetData(h, buf, sizeof buf), DWORD(-1));
  EXPECT_FALSE(BASS_StreamFree(h));
}

TEST(BassApi, UnsupportedCodecIsACodecError) {
  TONWICK_REQUIRE_SHARED_AUDIO(dir);
  EXPECT_EQ(OpenDecode(BASS_MP4_StreamCreateFile, dir + L"\\m4b_xhe-aac-usac_aot42.m4b"), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CODEC);
}

TEST(BassApi, DecodeStreamInfoAndEnd) {
  testsupport::TempDir dir;
  std::wstring file = MakeFile(dir, L"m.m4a", "sine=duration=0.5:sample_rate=22050", {"-c:a", "alac"});
  HSTREAM h = OpenDecode(BASS_ALAC_StreamCreateFile, file);
  ASSERT_NE(h, 0u);
  BASS_CHANNELINFO info;
  ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
  EXPECT_EQ(info.freq, 22050u);
  EXPECT_EQ(info.chans, 1u);
  EXPECT_EQ(info.flags & 1, 0u);  // 16-bit samples
  float rate = 0;
  ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_FREQ, &rate));
  EXPECT_EQ(rate, 22050.0f);
  const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
  EXPECT_EQ(length, 22050u / 2 * 2);

  EXPECT_FALSE(BASS_ChannelSetPosition(h, length + 2, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
  std::string pcm = PullAll(h, 10000);
  EXPECT_EQ(pcm.size(), length);
  EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), length);
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
  char buf[64];
  EXPECT_EQ(BASS_ChannelGetData(h, buf, sizeof buf), DWORD(-1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
  BASS_StreamFree(h);
}

TEST(BassApi, EncoderGetsEveryPulledByte) {
  testsupport::TempDir dir;
  std::wstring source = MakeFile(dir, L"three.m4a", "sine=frequency=440:duration=3", {"-c:a", "alac"});
  ASSERT_FALSE(source.empty());
  std::wstring mp3 = dir.file(L"out.mp3");
  HSTREAM h = OpenDecode(BASS_ALAC_StreamCreateFile, source);
  ASSERT_NE(h, 0u);
  // The command line the converter builds, tags left empty.
  std::wstring command = L"\"" + ProgramFolder() + L"\\lame.exe\" -  --cbr -b 128 --add-id3v2 --tt \"\" --tn \"1\" \"" +
                         mp3 + L"\"";
  ASSERT_NE(BASS_Encode_Start(h, command.c_str(), BASS_UNICODE, nullptr, nullptr), 0u) << BASS_ErrorGetCode();
  PullAll(h, 10000);
  EXPECT_TRUE(BASS_Encode_Stop(h));
  BASS_StreamFree(h);

  std::string duration = HostOutput({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                     "csv=p=0", testsupport::UnixPath(mp3)});
  ASSERT_FALSE(duration.empty()) << "no MP3 was written";
  EXPECT_NEAR(std::atof(duration.c_str()), 3.0, 0.1);
}

TEST(BassApi, EncoderThatCannotStart) {
  testsupport::TempDir dir;
  std::wstring source = MakeFile(dir, L"s.m4a", "sine=duration=0.2", {"-c:a", "alac"});
  HSTREAM h = OpenDecode(BASS_ALAC_StreamCreateFile, source);
  ASSERT_NE(h, 0u);
  std::wstring command = L"\"" + dir.file(L"no-such-encoder.exe") + L"\" -";
  EXPECT_EQ(BASS_Encode_Start(h, command.c_str(), BASS_UNICODE, nullptr, nullptr), 0u);
  EXPECT_NE(BASS_ErrorGetCode(), BASS_OK);
  BASS_StreamFree(h);
}

// Playback runs against the test setup's null sound device, at real speed.
TEST(BassApi, PlaybackAdvancesStopsAndSeeks) {
  testsupport::TempDir dir;
  std::wstring file = MakeFile(dir, L"p.m4a", "sine=duration=20", {"-c:a", "alac"});
  ASSERT_FALSE(file.empty());
  // The test setup's null sound device.
  if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
    TONWICK_MISSING("no sound device (error " << BASS_ErrorGetCode() << ")");
  }
  // Playable streams need the library initialised; decode streams do not.
  HSTREAM h = BASS_MP4_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_UNICODE);
  EXPECT_EQ(h, 0u);
  h = BASS_ALAC_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_UNICODE);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  const double bytesPerSecond = 44100 * 2;

  ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
  Sleep(1000);
  double played = double(BASS_ChannelGetPosition(h, BASS_POS_BYTE)) / bytesPerSecond;
  EXPECT_GT(played, 0.4);  // generous bounds: not stalled, not instant
  EXPECT_LT(played, 2.5);

  ASSERT_TRUE(BASS_ChannelStop(h));
  QWORD stopped = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
  Sleep(300);
  EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), stopped);
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);

  ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
  ASSERT_TRUE(BASS_ChannelSetPosition(h, QWORD(10 * bytesPerSecond), BASS_POS_BYTE));
  Sleep(300);
  double after = double(BASS_ChannelGetPosition(h, BASS_POS_BYTE)) / bytesPerSecond;
  EXPECT_GE(after, 10.0);
  EXPECT_LT(after, 11.5);

  // Freeing the library releases the streams still open.
  HSTREAM other = BASS_ALAC_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
  ASSERT_NE(other, 0u);
  EXPECT_TRUE(BASS_Free());
  EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(-1));
  EXPECT_EQ(BASS_ChannelGetLength(other, BASS_POS_BYTE), QWORD(-1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

}  // namespace

namespace {

// Run only in a child process whose sound configuration has no device.
TEST(DISABLED_NoSoundDevice, InitFails) {
  EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DRIVER);
  // The same answer when the check was started ahead.
  ASSERT_TRUE(BASS_PrepareInit(-1, 44100));
  EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DRIVER);
  // Decoding needs no device.
  EXPECT_EQ(BASS_ALAC_StreamCreateFile(FALSE, L"Z:\\nonexistent.m4a", 0, 0, BASS_UNICODE | BASS_STREAM_DECODE), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
}

TEST(BassApi, InitFailsWithoutSoundDevice) {
  // A second Wine process of this executable under ALSA's stock
  // configuration, which has no device on a machine without a sound card.
  std::string cards = testsupport::ReadFileBytes(testsupport::WindowsPath("/proc/asound/cards"));
  if (!cards.empty() && cards.find("no soundcards") == std::string::npos) {
    TONWICK_MISSING("a machine without a sound card (this one has one)");
  }
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::vector<std::string> child = {"/bin/sh", "-c",
                                          "ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf exec wine \"$0\" "
                                          "--gtest_also_run_disabled_tests --gtest_filter=DISABLED_NoSoundDevice.*",
                                          testsupport::UnixPath(self)};
  int code = -1;
  std::string output = HostOutput(child, &code);
  if (code > 128) {
    // Killed by a host signal: Wine itself fell over (the library's own
    // faults end a Windows process with a Windows exit code). Once more.
    std::printf("the child's Wine died of signal %d; running it once more\n%s", code - 128, output.c_str());
    output = HostOutput(child, &code);
  }
  EXPECT_EQ(code, 0) << "the child found a sound device or the library did not report its absence";
  // A filter that matched nothing would pass as well.
  EXPECT_NE(output.find("[       OK ] DISABLED_NoSoundDevice."), std::string::npos) << "the child ran no test:\n"
                                                                                     << output;
}

// A device check started ahead gives BASS_Init the answer its own would
// give, whether or not that call uses it, and is taken only once.
TEST(BassApi, InitAfterAPreparedCheck) {
  if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
    TONWICK_MISSING("no sound device (error " << BASS_ErrorGetCode() << ")");
  }
  ASSERT_TRUE(BASS_Free());
  struct Case {
    int preparedDevice;
    DWORD preparedRate;
    int device;
    DWORD rate;
  };
  const Case cases[] = {{-1, 44100, -1, 44100}, {1, 48000, 1, 48000}, {-1, 22050, -1, 44100}, {-1, 44100, 0, 44100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "prepared " << c.preparedDevice << "/" << c.preparedRate << ", initialised "
                                    << c.device << "/" << c.rate);
    ASSERT_TRUE(BASS_PrepareInit(c.preparedDevice, c.preparedRate)) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    EXPECT_TRUE(BASS_Init(c.device, c.rate, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    EXPECT_TRUE(BASS_Free());
    // Nothing left pending: the next initialisation checks for itself.
    EXPECT_TRUE(BASS_Init(c.device, c.rate, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    EXPECT_TRUE(BASS_Free());
  }
  EXPECT_FALSE(BASS_PrepareInit(2, 44100));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  EXPECT_TRUE(BASS_PrepareInit(0, 44100));  // no device: nothing to check
}

}  // namespace

namespace {

std::wstring SelfPath() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return self;
}

std::wstring PidFile() {
  wchar_t path[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TONWICK_ENCODER_PID_FILE", path, MAX_PATH);
  return path;
}

// Run only as an "encoder" of the test below: it says who it is and waits.
TEST(DISABLED_EncoderThatWaits, Waits) {
  ASSERT_TRUE(testsupport::WriteFileBytes(PidFile(), std::to_string(GetCurrentProcessId())));
  Sleep(600000);
}

// Run only in a child process: starts an encoder and ends without stopping it.
TEST(DISABLED_EncoderParent, EndsWhileItsEncoderRuns) {
  testsupport::TempDir dir;
  std::wstring source = MakeFile(dir, L"s.m4a", "sine=duration=0.2", {"-c:a", "alac"});
  HSTREAM h = OpenDecode(BASS_ALAC_StreamCreateFile, source);
  ASSERT_NE(h, 0u);
  const std::wstring command =
      L"\"" + SelfPath() + L"\" --gtest_also_run_disabled_tests --gtest_filter=DISABLED_EncoderThatWaits.*";
  ASSERT_NE(BASS_Encode_Start(h, command.c_str(), BASS_UNICODE, nullptr, nullptr), 0u);
  for (int i = 0; i < 6000 && GetFileAttributesW(PidFile().c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
  std::fflush(nullptr);
  ExitProcess(0);  // as a program that crashes or is ended would
}

// An encoder does not outlive the process that started it.
TEST(BassApi, EncoderEndsWithItsParent) {
  testsupport::TempDir dir;
  const std::wstring pidFile = dir.file(L"encoder.pid");
  int code = -1;
  HostOutput({"/bin/sh", "-c",
              "TONWICK_ENCODER_PID_FILE=\"$1\" exec wine \"$0\" --gtest_also_run_disabled_tests "
              "--gtest_filter=DISABLED_EncoderParent.*",
              testsupport::UnixPath(SelfPath()), testsupport::UnixPath(pidFile)},
             &code);
  const std::string pid = testsupport::ReadFileBytes(pidFile);
  ASSERT_FALSE(pid.empty()) << "the encoder never started (child exit code " << code << ")";
  HANDLE encoder = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, DWORD(std::stoul(pid)));
  if (!encoder) return;  // already gone
  // A guard against a hang, not a measure: the encoder ends when its parent does.
  const bool ended = WaitForSingleObject(encoder, 60000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(encoder, 1);
  CloseHandle(encoder);
  EXPECT_TRUE(ended) << "the encoder outlived its parent";
}

}  // namespace

namespace {

// The file with the second half of its audio data (the payload of its
// "mdat" box) written over with zeros, as an unfinished download leaves it.
std::string ZeroedFromHalf(const std::string& file) {
  const size_t box = file.find("mdat");
  if (box < 4) return {};
  const auto b = [&](size_t i) { return uint32_t(uint8_t(file[i])); };
  const size_t size = size_t(b(box - 4) << 24 | b(box - 3) << 16 | b(box - 2) << 8 | b(box - 1));
  if (size < 16 || box - 4 + size > file.size()) return {};
  std::string zeroed = file;
  const size_t from = box + 4 + (size - 8) / 2, end = box - 4 + size;
  std::fill(zeroed.begin() + from, zeroed.begin() + end, '\0');
  return zeroed;
}

}  // namespace

// Frames written over with zeros are undecodable: the stream plays them as
// silence and says how many it met and where the first starts.
TEST(BassApi, ZeroedFramesAreCountedAsUndecodable) {
  testsupport::TempDir dir;
  const struct {
    const char* codec;
    Creator create;
  } cases[] = {{"aac", BASS_MP4_StreamCreateFile}, {"alac", BASS_ALAC_StreamCreateFile}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    const std::wstring made =
        MakeFile(dir, testsupport::Wide(c.codec) + L".m4a", "sine=frequency=440:duration=4", {"-c:a", c.codec});
    ASSERT_FALSE(made.empty());
    const std::string zeroed = ZeroedFromHalf(testsupport::ReadFileBytes(made));
    ASSERT_FALSE(zeroed.empty());
    HSTREAM h = OpenMemory(c.create, zeroed);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    const std::string pcm = PullAll(h);
    BASS_DAMAGEINFO damage{};
    ASSERT_TRUE(BASS_ChannelGetDamage(h, &damage));
    EXPECT_GT(damage.bad, 0u);
    EXPECT_GT(damage.good, 0u);
    // The zeros start half way through the data: about 2 s in.
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    const double firstBadSeconds = double(damage.firstBad) / (info.freq * info.chans * 2);
    EXPECT_NEAR(firstBadSeconds, 2.0, 0.3);
    // From there on it is silent.
    const size_t at = size_t(damage.firstBad);
    ASSERT_LT(at, pcm.size());
    EXPECT_EQ(pcm.find_first_not_of('\0', at), std::string::npos);
    BASS_StreamFree(h);

    // Unharmed, the same file meets no such frame.
    h = OpenDecode(c.create, made);
    PullAll(h);
    ASSERT_TRUE(BASS_ChannelGetDamage(h, &damage));
    EXPECT_EQ(damage.bad, 0u);
    BASS_StreamFree(h);
  }
}
