// Tonwick.exe driven from outside through runs that fail or half fail: each
// says why in words, naming the file, in its log and status bar.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "app_fixtures.h"
#include "scratch_key.h"
#include "stand_in_encoder.h"
#include "test_support.h"
#include "tonwick_driver.h"

namespace {

using namespace standin;
using namespace tonwickdriver;

const std::wstring kSettingsKey = L"Software\\Quarvel\\Tonwick";

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// The file with its audio data (the payload of its "mdat" box) written over
// with zeros from `fraction` of the way on.
bool ZeroAudioFrom(const std::wstring& path, double fraction) {
  std::string file = testsupport::ReadFileBytes(path);
  const size_t box = file.find("mdat");
  if (box < 4 || box == std::string::npos) return false;
  size_t size = 0;  // big-endian, in the four bytes before the box's name
  for (size_t i = box - 4; i < box; ++i) size = size << 8 | uint8_t(file[i]);
  if (size < 16 || box - 4 + size > file.size()) return false;
  const size_t from = box + 4 + size_t(double(size - 8) * fraction), end = box - 4 + size;
  std::fill(file.begin() + from, file.begin() + end, '\0');
  return testsupport::WriteFileBytes(path, file);
}

// Drops `sources`, runs them with the settings of the moment and waits for the
// status bar's summary.
void RunAll(const Tonwick& tonwick, const std::vector<std::wstring>& sources, const std::wstring& summary) {
  ASSERT_TRUE(tonwick.Drop(sources));
  ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == int(sources.size()); }, 20000));
  tonwick.Press(VK_F5);
  EXPECT_EQ(tonwick.WaitForRunEnd(60000), summary);
}

// A source whose audio was written over with zeros half way (an unfinished
// download) still converts, its row and the status bar say that frames are
// silent, and the log says how many could not be decoded and from when; one
// with no audio left fails.
TEST(FailureWords, ZeroedAudioIsReportedAndNoAudioAtAllFails) {
  testsupport::TempDir dir;
  const std::wstring half = dir.file(L"half.m4a"), none = dir.file(L"none.m4a");
  for (const auto& path : {half, none})
    ASSERT_TRUE(apptest::MakeFixture(path, 4.0, {"-c:a", "alac", "-ar", "44100"}));
  ASSERT_TRUE(ZeroAudioFrom(half, 0.5));
  ASSERT_TRUE(ZeroAudioFrom(none, 0.0));
  testsupport::ScratchKey key(kSettingsKey);
  key.WriteDword(L"cbSaS", 1);
  key.WriteDword(L"cmbOutputFormat", 1);

  Tonwick tonwick;
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  RunAll(tonwick, {half, none}, L"1 of 2 converted (1 with silent frames), 1 failed");
  EXPECT_EQ(tonwick.Cell(1, 1), L"Failed");
  const std::wstring log = tonwick.LogText();
  // "<source>: 23 of its 44 audio frames could not be decoded, the first at 1.95 s; ..."
  const std::wstring said = half + L": ";
  const size_t line = log.find(said);
  ASSERT_NE(line, std::wstring::npos) << testsupport::Utf8(log);
  const std::wstring first = L" audio frames could not be decoded, the first at ";
  const size_t at = log.find(first, line);
  ASSERT_NE(at, std::wstring::npos) << testsupport::Utf8(log);
  const long silent = std::wcstol(log.c_str() + line + said.size(), nullptr, 10);
  EXPECT_GT(silent, 0);
  // The row says it too: the log cannot be seen during a run.
  EXPECT_EQ(tonwick.Cell(0, 1), L"Converted, " + std::to_wstring(silent) + L" frames silent");
  // The zeros start half way through the 4 s.
  EXPECT_NEAR(std::wcstod(log.c_str() + at + first.size(), nullptr), 2.0, 0.2) << testsupport::Utf8(log);
  EXPECT_TRUE(Contains(log, L"none of its first frames can be decoded): " + none)) << testsupport::Utf8(log);
  tonwick.ShowTab(2);
  Screenshot("-zeroed-log");
}

// Names Windows keeps for devices, and an encoder that is not there: the
// log names the file and the reason, not a bare code.
TEST(FailureWords, DeviceNamesAndAMissingEncoderAreNamed) {
  testsupport::TempDir dir;
  const std::wstring made = dir.file(L"made.m4a");
  ASSERT_TRUE(apptest::MakeFixture(made, 0.5, {"-c:a", "alac", "-ar", "44100"}));
  // Files under device names exist only on the host's side.
  const std::string folder = testsupport::UnixPath(dir.path());
  std::vector<std::wstring> devices;
  for (const char* name : {"CON.m4a", "aux.m4a", "nul.m4a", "COM1.m4a"}) {
    ASSERT_EQ(testsupport::RunHost({"/bin/cp", testsupport::UnixPath(made), folder + "/" + name}).exitCode, 0);
    devices.push_back(dir.file(testsupport::Wide(name)));
  }
  testsupport::ScratchKey key(kSettingsKey);
  key.WriteDword(L"cbSaS", 1);
  key.WriteDword(L"cmbOutputFormat", 1);
  {
    Tonwick tonwick;
    ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
    RunAll(tonwick, devices, L"0 of 4 converted, 4 failed");
    const std::wstring log = tonwick.LogText();
    for (const wchar_t* name : {L"CON", L"aux", L"nul", L"COM1"})
      EXPECT_TRUE(Contains(log, L"The target " + dir.file(std::wstring(name) + L".wav") +
                                    L" has a name Windows keeps for a device (" + name +
                                    L"); no file can be written under it"))
          << testsupport::Utf8(name) << "\n" << testsupport::Utf8(log);
    EXPECT_FALSE(Contains(log, L"is the source file itself")) << testsupport::Utf8(log);
  }

  // The program alone in a folder: no lame.exe beside it.
  const std::wstring alone = dir.file(L"alone");
  CreateDirectoryW(alone.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW((BinDir() + L"Tonwick.exe").c_str(), (alone + L"\\Tonwick.exe").c_str(), FALSE));
  key.WriteDword(L"cmbOutputFormat", 0);
  Tonwick tonwick(alone + L"\\Tonwick.exe");
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  RunAll(tonwick, {made}, L"0 of 1 converted, 1 failed");
  const std::wstring log = tonwick.LogText();
  EXPECT_TRUE(Contains(log, L"Couldn't start encoding mp3 file (Error code: 50, the encoder could not be started)"))
      << testsupport::Utf8(log);
  EXPECT_TRUE(Contains(log, L"lame.exe was not found; " + dir.file(L"made.mp3") + L" is left as it was"))
      << testsupport::Utf8(log);
}

// Play on a file the decoder cannot read says so in the status bar, naming
// the file.
TEST(FailureWords, PlayingAFileThatCannotBeDecodedSaysSo) {
  testsupport::TempDir dir;
  const std::wstring broken = dir.file(L"broken.m4a");
  ASSERT_TRUE(testsupport::WriteFileBytes(broken, std::string(4000, 'x')));
  Tonwick tonwick;
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  ASSERT_TRUE(tonwick.Drop({broken}));
  ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 1; }, 20000));
  tonwick.Select(0);
  tonwick.Press(VK_F9);
  EXPECT_TRUE(WaitFor(
      [&] { return tonwick.StatusText() == L"Cannot play broken.m4a: the file is not in a format the decoder reads"; },
      20000))
      << "status: " << testing::PrintToString(tonwick.StatusText());
  EXPECT_TRUE(Contains(tonwick.LogText(), L"Error creating stream! (Error code: 41, the file is not in a format the "
                                          L"decoder reads): " + broken))
      << testsupport::Utf8(tonwick.LogText());
}

}  // namespace

namespace {

// Names that end in a space or a dot (they can exist on the host's side, a
// network share) cannot be opened by Windows programs: a drop of one says so.
TEST(FailureWords, DroppedNamesEndingInASpaceOrADotAreNamed) {
  testsupport::TempDir dir;
  const std::wstring made = dir.file(L"made.m4a");
  ASSERT_TRUE(apptest::MakeFixture(made, 0.2, {"-c:a", "alac", "-ar", "44100"}));
  for (const char* name : {"song.m4a ", "song.m4a."}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(testsupport::RunHost({"/bin/cp", testsupport::UnixPath(made), testsupport::UnixPath(dir.path()) + "/" + name})
                  .exitCode,
              0);
    Tonwick tonwick;
    ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
    ASSERT_TRUE(tonwick.Drop({dir.file(testsupport::Wide(name)), made}));
    ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 1; }, 20000));
    const std::wstring said =
        L"Not added: " + testsupport::Wide(name) + L" ends in a space or a dot, which no Windows program can open";
    EXPECT_TRUE(WaitFor([&] { return tonwick.StatusText() == said; }, 10000))
        << "status: " << testing::PrintToString(tonwick.StatusText());
    EXPECT_TRUE(Contains(tonwick.LogText(), said)) << testsupport::Utf8(tonwick.LogText());
  }
}

}  // namespace

namespace {

// A title of a megabyte (tags written by a faulty tool) reaches the encoder
// cut to its start, and the log says so, as a shorter long one does.
TEST(FailureWords, AMegabyteTitleIsCutWithANote) {
  testsupport::TempDir dir;
  const std::wstring meta = dir.file(L"meta.txt"), source = dir.file(L"titled.m4a");
  ASSERT_TRUE(testsupport::WriteFileBytes(meta, ";FFMETADATA1\ntitle=" + std::string(1 << 20, 't') + "\n"));
  ASSERT_TRUE(apptest::MakeFixture(
      source, 0.5, {"-i", testsupport::UnixPath(meta), "-map_metadata", "2", "-c:a", "alac", "-ar", "44100"}));
  testsupport::ScratchKey key(kSettingsKey);
  key.WriteDword(L"cbSaS", 1);
  key.WriteDword(L"cmbOutputFormat", 0);
  Tonwick tonwick(ProgramBesideEncoder(dir, L"Tonwick.exe", L"echo args"));
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  RunAll(tonwick, {source}, L"Converted!");
  EXPECT_TRUE(Contains(tonwick.LogText(), L"The title tag is cut to its first 1024 characters for the encoder"))
      << testsupport::Utf8(tonwick.LogText().substr(0, 2000));
}

}  // namespace
