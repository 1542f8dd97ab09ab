// Tonwick.exe driven from outside through runs that went wrong before: a
// copy of the program beside a stand-in for lame.exe that ends early
// claiming success, or that never ends; and a run with two sources of one
// name. What it shows is read through its windows, what it leaves on disk
// from the files.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "app_fixtures.h"
#include "scratch_key.h"
#include "test_support.h"
#include "stand_in_encoder.h"
#include "tonwick_driver.h"

namespace {

using namespace standin;
using namespace tonwickdriver;

const std::wstring kSettingsKey = L"Software\\Quarvel\\Tonwick";

// A source of `seconds` in dir, an old song.mp3 beside it, and the
// program's settings for an MP3 run beside the source.
struct Mp3BesideTheSource {
  Mp3BesideTheSource(const testsupport::TempDir& dir, double seconds)
      : source(dir.file(L"song.m4a")), target(dir.file(L"song.mp3")) {
    made = apptest::MakeFixture(source, seconds, {"-c:a", "alac", "-ar", "44100"}) &&
           testsupport::WriteFileBytes(target, "old contents");
    key.WriteDword(L"cbSaS", 1);
    key.WriteDword(L"cmbOutputFormat", 0);
  }
  std::wstring source, target;
  bool made = false;
  testsupport::ScratchKey key{kSettingsKey};
};

// An encoder that reads a little of a short source (all of it fits in the
// pipe), writes a few bytes and ends with exit code 0: the old MP3 stays.
TEST(EncoderFaults, AnEncoderThatEndsEarlyClaimingSuccessLeavesTheTarget) {
  testsupport::TempDir dir;
  const Mp3BesideTheSource run(dir, 0.1);
  ASSERT_TRUE(run.made);

  Tonwick tonwick(ProgramBesideEncoder(dir, L"Tonwick.exe", L"stub"));
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  ASSERT_TRUE(tonwick.Drop({run.source}));
  ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 1; }, 20000));
  tonwick.Press(VK_F5);
  EXPECT_EQ(tonwick.WaitForRunEnd(60000), L"0 of 1 converted, 1 failed");
  EXPECT_EQ(tonwick.Cell(0, 1), L"Failed");
  EXPECT_EQ(testsupport::ReadFileBytes(run.target), "old contents");
  const std::wstring log = tonwick.LogText();
  EXPECT_NE(log.find(L"The encoder's output is no MP3: it holds no MPEG audio frames; " + run.target +
                     L" is left as it was"),
            std::wstring::npos)
      << testsupport::Utf8(log);
  Screenshot("-stub-encoder");
}

// An encoder that reads everything and never ends, and one that stops
// reading and hangs with its input open (as a crashed one does while its
// system error box is up): the window answers, Cancel ends the encoder at
// once, and so does closing the window; its temporary file goes with it
// and the old MP3 stays.
TEST(EncoderFaults, AnEncoderThatNeverEndsGivesWayToCancelAndClose) {
  const struct {
    const wchar_t* encoder;
    double seconds;  // the hung one gets more than its input pipe holds
  } cases[] = {{L"endless", 0.5}, {L"stuck", 12.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testsupport::Utf8(c.encoder));
    testsupport::TempDir dir;
    const Mp3BesideTheSource run(dir, c.seconds);
    ASSERT_TRUE(run.made);
    TraceFile trace(dir.file(L"encoder.txt"));

    Tonwick tonwick(ProgramBesideEncoder(dir, L"Tonwick.exe", c.encoder));
    ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
    ASSERT_TRUE(tonwick.Drop({run.source}));
    ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 1; }, 20000));

    // Started, and either finishing its file for ever or hung.
    auto startEncoder = [&] {
      DeleteFileW(trace.path().c_str());
      tonwick.Press(VK_F5);
      EncoderTrace encoder;
      EXPECT_TRUE(WaitFor([&] { return (encoder = ReadTrace(trace.path())).pid != 0; }, 30000)) << "no encoder started";
      EXPECT_TRUE(WaitFor([&] { return FileBytes(encoder.output) > 0; }, 30000)) << "the encoder wrote nothing";
      return encoder;
    };
    const EncoderTrace first = startEncoder();
    ASSERT_NE(first.pid, 0u);
    // A bound against a test that hangs, not a measure.
    for (int ask = 0; ask < 3; ++ask) {
      const DWORD asked = GetTickCount();
      DWORD_PTR answer = 0;
      EXPECT_TRUE(SendMessageTimeoutW(tonwick.main, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &answer))
          << "the window does not answer while the encoder runs";
      std::printf("the window answered after %lu ms\n", GetTickCount() - asked);
      Sleep(200);
    }
    EXPECT_EQ(tonwick.StatusText(), L"Converting 1 of 1");
    Screenshot("-endless-encoder");

    tonwick.ClickCancel();
    EXPECT_EQ(tonwick.WaitForRunEnd(30000), L"0 of 1 converted, 1 cancelled");
    EXPECT_EQ(tonwick.Cell(0, 1), L"Cancelled");
    EXPECT_TRUE(ProcessEnded(first.pid));
    EXPECT_EQ(GetFileAttributesW(first.output.c_str()), INVALID_FILE_ATTRIBUTES) << "temporary file left";
    EXPECT_EQ(testsupport::ReadFileBytes(run.target), "old contents");

    const EncoderTrace second = startEncoder();
    ASSERT_NE(second.pid, 0u);
    EXPECT_NE(second.output, first.output);
    PostMessageW(tonwick.main, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(tonwick.Process(), 30000), WAIT_OBJECT_0) << "the program did not end";
    EXPECT_TRUE(ProcessEnded(second.pid));
    EXPECT_EQ(GetFileAttributesW(second.output.c_str()), INVALID_FILE_ATTRIBUTES) << "temporary file left";
    EXPECT_EQ(testsupport::ReadFileBytes(run.target), "old contents");
  }
}

// Two sources named song.m4a from two folders, converted into one folder:
// the first output stays, the second job fails and the log says why.
TEST(EncoderFaults, TwoSourcesOfOneNameKeepTheFirstOutput) {
  testsupport::TempDir dir;
  ASSERT_TRUE(CreateDirectoryW(dir.file(L"a").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(dir.file(L"b").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(dir.file(L"out").c_str(), nullptr));
  const std::wstring first = dir.file(L"a\\song.m4a"), second = dir.file(L"b\\song.m4a");
  ASSERT_TRUE(apptest::MakeFixture(first, 1.0, {"-c:a", "alac", "-ar", "44100"}));
  ASSERT_TRUE(apptest::MakeFixture(second, 2.0, {"-c:a", "alac", "-ar", "44100"}));
  testsupport::ScratchKey key(kSettingsKey);
  key.WriteDword(L"cbSaS", 0);
  key.WriteText(L"setOutputFolder", dir.file(L"out"));
  key.WriteDword(L"cmbOutputFormat", 1);  // WAV

  Tonwick tonwick;
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  ASSERT_TRUE(tonwick.Drop({first, second}));
  ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 2; }, 20000));
  tonwick.Press(VK_F5);
  EXPECT_EQ(tonwick.WaitForRunEnd(60000), L"1 of 2 converted, 1 failed");
  EXPECT_EQ(tonwick.Cell(0, 1), L"Converted");
  EXPECT_EQ(tonwick.Cell(1, 1), L"Failed");
  const std::wstring wav = dir.file(L"out\\song.wav");
  auto probe = apptest::Probe(wav);
  ASSERT_FALSE(probe["duration"].empty()) << "no WAV";
  EXPECT_NEAR(std::stod(probe["duration"]), 1.0, 0.03) << "the second source wrote over the first";
  const std::wstring log = tonwick.LogText();
  EXPECT_NE(log.find(L"Not converted: " + wav + L" was written from " + first + L" in this run and is kept"),
            std::wstring::npos)
      << testsupport::Utf8(log);
  Screenshot("-same-name");
}

}  // namespace
