// Start-up and shutdown of the reporter, run in the probe program: what a
// plain start leaves behind, the header calibration from its resource, and
// the hand-over from an instance that restarted the program.
#include <windows.h>
#include <imagehlp.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "program_run.h"
#include "startup_runs.h"
#include "text/string_routines.h"
#include "base/vedBase.h"
#include "settings/vedSettings.h"
#include "startup/vedStartup.h"

namespace {

TEST(Startup, StartsOnTheMainThreadAndClosesAgain) {
  const ProgramRun run = RunTestProgram(L"startup_probe.exe", "");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(Line(run.output, "started: "), "yes");
  const std::string main = Line(run.output, "main thread: ");
  EXPECT_EQ(main.rfind("main thread ($", 0), 0u) << main;
  EXPECT_NE(main.find(", this thread"), std::string::npos) << main;
  EXPECT_EQ(Line(run.output, "handler thread: "), "running");
  // No hand-over: the ring stays empty.
  EXPECT_EQ(Line(run.output, "ring: "), "0,0,0,0,0,0,0,0,0,0");
  EXPECT_EQ(Line(run.output, "after close: handler thread "), "ended");
  EXPECT_EQ(Line(run.output, "after close: handler lists in use "), "0, plug-ins 0");
}

// Another object that already holds the buffer's name: the internal-error
// box, then an exit code that tells the start failed.
TEST(Startup, AThreadNameBufferThatCannotBeMadeEndsWithAnError) {
  Suspended probe(L"startup_probe.exe", L"");
  ASSERT_NE(probe.process.hProcess, nullptr);
  const std::string name = "vedUdivezThreadNameBuf" + crashkit::CardinalToHexPadded(probe.process.dwProcessId, 1, '0');
  HANDLE blocker = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(blocker, nullptr) << GetLastError();
  ResumeThread(probe.process.hThread);
  const BoxSeen seen = AnswerMessageBox(probe.process.dwProcessId);
  const std::string output = probe.ReadToEnd();
  EXPECT_TRUE(seen.found);
  EXPECT_EQ(seen.caption, "vedUdivez");
  EXPECT_EQ(seen.text, "internal error (opening global buffer)");
  EXPECT_EQ(probe.ExitCode(), crashreport::kInternalErrorExitCode);
  EXPECT_EQ(output.find("started:"), std::string::npos) << output;
  CloseHandle(blocker);
}

// Writes the checksum the system computes into the file.
void RewriteChecksum(const std::wstring& path) {
  DWORD headerSum = 0, checkSum = 0;
  ASSERT_EQ(MapFileAndCheckSumW(path.c_str(), &headerSum, &checkSum), CHECKSUM_SUCCESS);
  std::fstream file(path.c_str(), std::ios::in | std::ios::out | std::ios::binary);
  uint32_t nt = 0;
  file.seekg(0x3C);
  file.read(reinterpret_cast<char*>(&nt), 4);
  file.seekp(nt + 4 + 20 + 64);
  file.write(reinterpret_cast<const char*>(&checkSum), 4);
  ASSERT_TRUE(file.good());
}

TEST(Calibration, OnlyTwentyBytesOfTheExecutablesKindAreApplied) {
  const uint32_t values[5] = {0x1000, 0x2000, 0x11111, 0x22222, 0x33333};
  std::string block(reinterpret_cast<const char*>(values), 20);
  std::string libraryBlock = block;
  libraryBlock[3] = static_cast<char>(0x80);
  const struct {
    const char* name;
    std::string data;
    bool applied;
  } cases[] = {
      {"20 bytes", block, true},
      {"19 bytes", block.substr(0, 19), false},
      {"21 bytes", block + '\0', false},
      {"a library's block", libraryBlock, false},
  };
  const std::wstring copy = L"startup_probe_calibrated.exe", path = BinFolder() + copy;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CopyFileW((BinFolder() + L"startup_probe.exe").c_str(), path.c_str(), FALSE));
    HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
    ASSERT_NE(update, nullptr) << GetLastError();
    ASSERT_TRUE(UpdateResourceW(update, L"VED", L"CALIBRATE", MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                const_cast<char*>(c.data.data()), static_cast<DWORD>(c.data.size())));
    ASSERT_TRUE(EndUpdateResourceW(update, FALSE)) << GetLastError();
    RewriteChecksum(path);
    // The header as the file has it.
    LOADED_IMAGE image{};
    const std::string narrow = crashkit::WideToAnsiText(path.c_str());
    ASSERT_TRUE(MapAndLoad(narrow.c_str(), nullptr, &image, FALSE, TRUE));
    const IMAGE_OPTIONAL_HEADER32 file = image.FileHeader->OptionalHeader;
    UnMapAndLoad(&image);

    const ProgramRun run = RunTestProgram(copy, "");
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    unsigned base = 0, code = 0, data = 0, header[5] = {};
    ASSERT_EQ(std::sscanf(Line(run.output, "anchors: ").c_str(), "base=%x code=%x data=%x", &base, &code, &data), 3)
        << run.output;
    ASSERT_EQ(std::sscanf(Line(run.output, "header: ").c_str(), "%x %x %x %x %x", &header[0], &header[1], &header[2],
                          &header[3], &header[4]),
              5)
        << run.output;
    const unsigned expected[5] = {
        c.applied ? code - values[0] - base : file.BaseOfCode,
        c.applied ? data - base - values[1] : file.BaseOfData,
        c.applied ? values[2] : file.SizeOfCode,
        c.applied ? values[3] : file.SizeOfInitializedData,
        c.applied ? values[4] : file.SizeOfUninitializedData,
    };
    for (int i = 0; i < 5; ++i) EXPECT_EQ(header[i], expected[i]) << "field " << i;
  }
  DeleteFileW(path.c_str());
}

// What a restarting instance leaves for the new process: its own id, a
// handle of the new process on the hand-over section, and its ring.
void LeaveHandOver(const PROCESS_INFORMATION& next, DWORD oldProcessId, const int64_t (&ring)[10]) {
  const std::string name = "vedUdivezRestart" + crashkit::CardinalToHexPadded(next.dwProcessId, 1, '0');
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 88, name.c_str());
  ASSERT_NE(section, nullptr) << GetLastError();
  HANDLE given = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), section, next.hProcess, &given, 0, FALSE, DUPLICATE_SAME_ACCESS));
  auto* view = static_cast<uint8_t*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 88));
  ASSERT_NE(view, nullptr);
  const uint32_t head[2] = {oldProcessId, reinterpret_cast<uint32_t>(given)};
  std::memcpy(view, head, 8);
  std::memcpy(view + 8, ring, 80);
  UnmapViewOfFile(view);
  // From here on only the new process holds the section.
  CloseHandle(section);
}

TEST(Restart, TakesOverTheRingOnceThePreviousInstanceHasEnded) {
  const int64_t ring[10] = {13400000010, 13400000009, 13400000008, 13400000007, 13400000006, 0, 0, 0, 0, 0};
  Suspended previous(L"startup_probe.exe", L"wait");
  Suspended next(L"startup_probe.exe", L"");
  ASSERT_NE(previous.process.hProcess, nullptr);
  ASSERT_NE(next.process.hProcess, nullptr);
  ResumeThread(previous.process.hThread);
  LeaveHandOver(next.process, previous.process.dwProcessId, ring);
  ResumeThread(next.process.hThread);
  // While the previous instance runs, the new one waits for it.
  EXPECT_EQ(WaitForSingleObject(next.process.hProcess, 3000), static_cast<DWORD>(WAIT_TIMEOUT));
  TerminateProcess(previous.process.hProcess, 0);
  const std::string output = next.ReadToEnd();
  EXPECT_EQ(Line(output, "started: "), "yes") << output;
  EXPECT_EQ(Line(output, "ring: "), "13400000010,13400000009,13400000008,13400000007,13400000006,0,0,0,0,0");
  // The handle given to it is closed: nothing holds the section any more.
  EXPECT_EQ(Line(output, "restart section: "), "released");
}

TEST(Restart, WaitsForAPreviousInstanceThatNeverEndsOnlySoLong) {
  const int64_t ring[10] = {13400000001, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Suspended previous(L"startup_probe.exe", L"wait");
  Suspended next(L"startup_probe.exe", L"");
  ASSERT_NE(previous.process.hProcess, nullptr);
  ASSERT_NE(next.process.hProcess, nullptr);
  ResumeThread(previous.process.hThread);
  LeaveHandOver(next.process, previous.process.dwProcessId, ring);
  const ULONGLONG start = GetTickCount64();
  ResumeThread(next.process.hThread);
  const std::string output = next.ReadToEnd();
  std::printf("the new instance started after %llu ms with the previous one still running\n",
              static_cast<unsigned long long>(GetTickCount64() - start));
  EXPECT_EQ(WaitForSingleObject(previous.process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(Line(output, "started: "), "yes") << output;
  EXPECT_EQ(Line(output, "ring: "), "13400000001,0,0,0,0,0,0,0,0,0");
}

}  // namespace

namespace {

using namespace crashreport;

// A report of its own failure: its date line, its checksums and its message.
std::string LeftReport(const char* crc, const char* message) {
  return std::string("date/time         : 2026-12-14, 03:00:00, 1ms\r\nexecutable        : Tonwick.exe\r\n") +
         "callstack crc     : " + crc + "\r\nexception class   : EAccessViolation\r\nexception message : " + message +
         "\r\n\r\nmain thread:\r\n00401000 +000 Tonwick.exe\r\n";
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A pending file left by an ended process holds the report of its waiting
// box and those of failures that waited for their turn, one after the
// other: the next start saves each of them as a report of its own (one that
// repeats a failure the report file holds already is folded into it, with
// its count), and removes the file. While the report file cannot be
// opened, nothing is saved and the file stays whole.
TEST(LeftReports, EachReportOfAPendingFileIsSavedOnce) {
  NVRef<IMEModuleSettings> settings = FindMainSettings();
  ASSERT_TRUE(settings && settings->SettingsUsable());
  const std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  const std::string reportFile = folder + "left reports test.txt";
  settings->SetBugRepFile(reportFile);
  settings->SetAppendBugReps(true);
  settings->SetBugRepFileSize(0);
  settings->SetNoDupExcepts(true);
  settings->SetDupExceptDef(1);
  // This process's id with another creation time: a process that has ended.
  const std::string pendingFile = folder + PendingReportName(GetCurrentProcessId(), 1);
  const std::string first = LeftReport("$11111111, $22222222, $33333333", "the waiting box's failure");
  const std::string second = LeftReport("$44444444, $55555555, $66666666", "a failure that waited for its turn");
  const std::string earlier = LeftReport("$44444444, $55555555, $66666666", "an earlier failure of the same kind");
  for (const bool reportFileHeld : {false, true}) {
    SCOPED_TRACE(reportFileHeld ? "the report file held by another" : "the report file free");
    std::ofstream(reportFile, std::ios::binary | std::ios::trunc) << earlier << "\r\n\r\n";
    std::ofstream(pendingFile, std::ios::binary) << first << "\r\n\r\n" << second;
    HANDLE held = reportFileHeld ? CreateFileA(reportFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr)
                                 : INVALID_HANDLE_VALUE;
    SaveLeftPendingReports(settings.get());
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    const std::string saved = ReadWhole(reportFile);
    const std::string left = ReadWhole(pendingFile);
    if (reportFileHeld) {
      EXPECT_EQ(saved, earlier + "\r\n\r\n");
      EXPECT_EQ(left, first + "\r\n\r\n" + second);
    } else {
      EXPECT_EQ(saved.rfind(first + "\r\n\r\n", 0), 0u) << saved;
      EXPECT_EQ(CountOf(saved, "\r\ndate/time"), 1u) << saved;
      EXPECT_EQ(CountOf(saved, "a failure that waited for its turn"), 1u) << saved;
      EXPECT_EQ(CountOf(saved, "an earlier failure"), 0u) << saved;
      EXPECT_EQ(CountOf(saved, "\r\ncount             : 2\r\n"), 1u) << saved;
      EXPECT_EQ(GetFileAttributesA(pendingFile.c_str()), INVALID_FILE_ATTRIBUTES) << "the pending file stayed";
    }
  }
  DeleteFileA(pendingFile.c_str());
  DeleteFileA(reportFile.c_str());
}

}  // namespace
