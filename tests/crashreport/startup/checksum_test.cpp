// The program-file checksum: the word sum itself, agreement with the
// system's CheckSumMappedFile on several images and with the post-link
// step, and a corrupt copy of a program that shows its box and ends with an
// error.
#include <windows.h>
#include <imagehlp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "program_run.h"
#include "startup_runs.h"
#include "startup/vedStartup.h"

namespace {

using namespace crashreport;

std::wstring SystemFolder() {
  wchar_t path[MAX_PATH] = {};
  GetSystemDirectoryW(path, MAX_PATH);
  return std::wstring(path) + L"\\";
}

std::string ReadAll(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::wstring& path, const std::string& data) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  ASSERT_TRUE(out.good());
}

uint32_t ChecksumFieldOffset(const std::string& image) {
  uint32_t nt = 0;
  std::memcpy(&nt, image.data() + 0x3C, 4);
  return nt + 4 + 20 + 64;
}

TEST(ImageChecksum, AddsWordsWithEndAroundCarry) {
  const struct {
    std::string bytes;
    uint32_t start;
    uint16_t sum;
  } cases[] = {
      {"", 0, 0},
      {std::string("\x01\x02", 2), 0, 0x0201},
      {std::string("\xFF\xFF\xFF\xFF", 4), 0, 0xFFFF},  // 0x1FFFE folds to 0xFFFF
      {std::string("\xFF\xFF\x02\x00", 4), 0, 0x0002},  // 0x10001 folds to 2
      {std::string("\x01\x02\x03", 3), 0, 0x0204},      // the odd byte is a word of its own
      {std::string("\x01\x00", 2), 0x1FFFF, 0x0002},    // a start sum above 16 bits folds first
      {std::string(6, '\xFF'), 0, 0xFFFF},               // carries out of wider words fold back in
      {std::string(6, '\xFF') + '\x01', 0, 0x0001},      // 0x2FFFE folds to 0x10000, then to 1
  };
  for (const auto& c : cases)
    EXPECT_EQ(ImageChecksum(c.bytes.data(), c.bytes.size(), c.start), c.sum) << testing::PrintToString(c.bytes);
}

TEST(PeFileChecksum, EqualsTheSystemsChecksumOfImages) {
  const std::wstring bin = BinFolder();
  std::string odd = ReadAll(bin + L"startup_probe.exe");
  ASSERT_FALSE(odd.empty());
  odd += '\x5A';
  const struct {
    std::wstring name;
    std::string image;
    bool ownChecksum;  // written by the post-link step
  } images[] = {
      {L"this test program", ReadAll(bin + L"crashreport_startup_tests.exe"), true},
      {L"startup_probe.exe", ReadAll(bin + L"startup_probe.exe"), true},
      {L"Tonwick.exe", ReadAll(bin + L"Tonwick.exe"), true},
      {L"kernel32.dll", ReadAll(SystemFolder() + L"kernel32.dll"), false},
      {L"user32.dll", ReadAll(SystemFolder() + L"user32.dll"), false},
      {L"an image of odd length", odd, false},
  };
  for (const auto& c : images) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    ASSERT_GT(c.image.size(), 0x400u);
    DWORD headerSum = 0, systemSum = 0;
    ASSERT_NE(CheckSumMappedFile(const_cast<char*>(c.image.data()), static_cast<DWORD>(c.image.size()), &headerSum,
                                 &systemSum),
              nullptr);
    uint32_t computed = 0, stored = 0;
    ASSERT_TRUE(PeFileChecksum(c.image.data(), c.image.size(), computed, stored));
    EXPECT_EQ(computed, systemSum);
    EXPECT_EQ(stored, headerSum);
    if (c.ownChecksum) {
      EXPECT_EQ(stored, computed);
    }
  }
  // The reporter's own check of this program agrees with the post-link step.
  EXPECT_TRUE(CheckProgramFile(GetModuleHandleA(nullptr)));
}

TEST(ProgramFile, ACorruptCopyShowsItsBoxAndEndsWithAnError) {
  const std::string original = ReadAll(BinFolder() + L"startup_probe.exe");
  ASSERT_FALSE(original.empty());
  const uint32_t field = ChecksumFieldOffset(original);
  const struct {
    const char* name;
    bool flip;
    bool zeroChecksum;
    bool box;
    DWORD exitCode;
  } cases[] = {
      {"intact", false, false, false, 0},
      {"a flipped byte", true, false, true, kCorruptFileExitCode},
      // Without a checksum nothing can be told: the file counts as intact.
      {"a flipped byte, checksum 0", true, true, false, 0},
  };
  const std::wstring copy = L"startup_probe_copy.exe";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string image = original;
    // A byte of the DOS stub's text: the program still runs as before.
    if (c.flip) image[0x50] ^= 0x20;
    if (c.zeroChecksum) std::memset(&image[field], 0, 4);
    WriteAll(BinFolder() + copy, image);
    BoxSeen seen;
    const ProgramRun run = RunTestProgram(copy, "", [&](DWORD processId) {
      if (c.box) seen = AnswerMessageBox(processId);
    });
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_EQ(seen.found, c.box);
    if (c.box) {
      EXPECT_EQ(seen.caption, "");
      EXPECT_EQ(seen.text, "The file \"startup_probe_copy.exe\" seems to be corrupt!");
      // The check runs beside the start, and the reporter's close waits for
      // it: the process ends there at the latest.
      EXPECT_EQ(run.output.find("after close:"), std::string::npos) << run.output;
    } else {
      EXPECT_NE(run.output.find("started: yes"), std::string::npos) << run.output;
    }
  }
  DeleteFileW((BinFolder() + copy).c_str());
}

}  // namespace
