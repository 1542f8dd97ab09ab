// The lame.exe bridge: a WAV stream on its standard input becomes an MP3.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "test_support.h"

namespace {

// Returns the folder of the running test executable without its trailing backslash; RunBridge
// looks for lame.exe there.
std::wstring ExeDir() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p = path;
  return p.substr(0, p.find_last_of(L'\\'));
}

// Appends v as four bytes, least significant first, the order RIFF headers use; 16 becomes 10 00
// 00 00.
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
// The two-byte form of Put32; 4 becomes 04 00.
void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>(v >> 8);
}

// A 16-bit stereo WAV with a 440 Hz tone.
std::string ToneWav(int rate, double seconds) {
  // Each frame holds two 16-bit samples, left and right, so it takes 4 bytes; 44100 Hz for 3.0 s
  // gives 132300 frames and 529200 data bytes.
  const uint32_t frames = static_cast<uint32_t>(rate * seconds);
  std::string wav = "RIFF";
  // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk header and body (8
  // + 16) and the data chunk header (8) make 36, plus the sample bytes.
  Put32(wav, 36 + frames * 4);
  wav += "WAVEfmt ";
  // fmt body length 16, then format tag 1 (PCM) and 2 channels.
  Put32(wav, 16);
  Put16(wav, 1);
  Put16(wav, 2);
  Put32(wav, rate);
  // Byte rate is the sample rate times the block align of 4 (2 channels × 2 bytes); 16 bits per
  // sample follow.
  Put32(wav, rate * 4);
  Put16(wav, 4);
  Put16(wav, 16);
  wav += "data";
  Put32(wav, frames * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    // An amplitude of 8000, well below the 16-bit maximum of 32767, keeps the tone from clipping;
    // the same sample goes to both channels.
    int16_t v = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * i / rate));
    Put16(wav, v);
    Put16(wav, v);
  }
  return wav;
}

// Runs lame.exe with its standard input fed from `input`; returns the exit code.
DWORD RunBridge(const std::wstring& args, const std::string& input) {
  // The TRUE member makes both pipe ends inheritable. The write end is then made non-inheritable
  // so that only the read end reaches the child; a child holding the write end would never see end
  // of input.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  // 9999 means the pipe could not be made and 9998 that the process did not start.
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return 9999;
  SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = readEnd;
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring exe = ExeDir() + L"\\lame.exe";
  // The executable path is quoted so that a space in the folder cannot split it; args are appended
  // as they stand, so callers quote their own paths.
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  // Handle inheritance must be TRUE for hStdInput to reach the child.
  BOOL ok = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                           &si, &pi);
  // The parent's copy of the read end is closed at once, whether or not the start succeeded; the
  // child has its own.
  CloseHandle(readEnd);
  if (!ok) {
    CloseHandle(writeEnd);
    return 9998;
  }
  // Input is fed in chunks of at most 64 KiB. WriteFile may put fewer bytes than asked, so offset
  // advances by the count actually put. A failed write stops the feeding, and the exit code still
  // decides the result.
  size_t offset = 0;
  while (offset < input.size()) {
    DWORD put = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(65536, input.size() - offset));
    if (!WriteFile(writeEnd, input.data() + offset, chunk, &put, nullptr)) break;
    offset += put;
  }
  // Closing the write end gives the child end of file on its standard input, and only then can the
  // encoder finish.
  CloseHandle(writeEnd);
  // Waits at most two minutes. A child still running then reports STILL_ACTIVE as its exit code,
  // so the test fails instead of hanging. 9997 remains only if GetExitCodeProcess itself fails.
  WaitForSingleObject(pi.hProcess, 120000);
  DWORD code = 9997;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return code;
}

// The output name contains a space and is passed in Windows form; ffprobe then runs on the host
// against the UnixPath form of the same file and checks the codec and the length.
TEST(LameBridge, EncodesPipedWavToWindowsPath) {
  testsupport::TempDir dir;
  const std::wstring mp3 = dir.file(L"tone out.mp3");
  DWORD code = RunBridge(L"--silent -b 128 - \"" + mp3 + L"\"", ToneWav(44100, 3.0));
  ASSERT_EQ(code, 0u);
  auto probe = testsupport::RunHost({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                     "stream=codec_name:format=duration", "-of", "default=nw=1",
                                     testsupport::UnixPath(mp3)});
  ASSERT_EQ(probe.exitCode, 0) << probe.output;
  EXPECT_NE(probe.output.find("codec_name=mp3"), std::string::npos) << probe.output;
  auto pos = probe.output.find("duration=");
  ASSERT_NE(pos, std::string::npos) << probe.output;
  // 9 is the length of "duration="; atof reads the number up to the line end. The check leaves 0.1
  // s of slack around the 3 s of input.
  double duration = std::atof(probe.output.c_str() + pos + 9);
  EXPECT_NEAR(duration, 3.0, 0.1);
}

// Only paths are mapped to Unix paths: tag text that looks like a Windows
// path reaches LAME as it stands.
TEST(LameBridge, TagTextThatLooksLikeAPathStaysText) {
  testsupport::TempDir dir;
  const std::wstring mp3 = dir.file(L"tags.mp3");
  // After C++ unescaping, the title is C:\Music\x and the artist \\server\share; the checks below
  // expect exactly these strings back.
  DWORD code = RunBridge(L"--silent -b 128 --add-id3v2 --tt \"C:\\Music\\x\" --ta \"\\\\server\\share\" - \"" + mp3 + L"\"",
                         ToneWav(44100, 0.5));
  ASSERT_EQ(code, 0u);
  auto probe = testsupport::RunHost({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format_tags=title,artist",
                                     "-of", "default=nw=1", testsupport::UnixPath(mp3)});
  EXPECT_NE(probe.output.find("TAG:title=C:\\Music\\x\n"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("TAG:artist=\\\\server\\share\n"), std::string::npos) << probe.output;
}

// An argument near the platform's command-line limit, full of characters the
// shell quotes, still reaches LAME whole.
TEST(LameBridge, LongQuotedArgumentReachesLame) {
  testsupport::TempDir dir;
  const std::wstring mp3 = dir.file(L"long.mp3");
  std::wstring title;
  // 2000 repetitions of 14 characters make a 28000-character title, close to CreateProcessW's
  // command-line limit of 32767 characters. Apostrophes, dollar signs and backticks are the
  // characters a POSIX shell would interpret.
  for (int i = 0; i < 2000; ++i) title += L"it's a $x `y` ";  // 14 characters each
  DWORD code = RunBridge(L"--silent -b 128 --add-id3v2 --tt \"" + title + L"\" - \"" + mp3 + L"\"", ToneWav(44100, 0.5));
  ASSERT_EQ(code, 0u);
  auto probe = testsupport::RunHost({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format_tags=title", "-of",
                                     "default=nw=1:nk=1", testsupport::UnixPath(mp3)});
  // nk=1 prints only the value, so the output must be the whole title in UTF-8 plus a newline.
  EXPECT_EQ(probe.output, testsupport::Utf8(title) + "\n");
}

TEST(LameBridge, MissingOutputFolderGivesLameFailure) {
  testsupport::TempDir dir;
  // The subfolder is never created inside the temporary directory, so LAME cannot open its output;
  // the test asks only for a nonzero exit, not a particular code.
  const std::wstring mp3 = dir.file(L"no such folder\\out.mp3");
  DWORD code = RunBridge(L"--silent -b 128 - \"" + mp3 + L"\"", ToneWav(44100, 0.5));
  EXPECT_NE(code, 0u);
}

}  // namespace
