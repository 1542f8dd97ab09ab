// Restarting: the successor finds the exception-time ring and a handle of
// its own to the hand-over, and the predecessor ends with exit code 2; a
// start that fails ends the process all the same, without waiting.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "file/vedReportFile.h"
#include "program_run.h"

namespace {

std::string ResultPath() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  return std::string(temp) + "restart_probe." + std::to_string(GetCurrentProcessId()) + ".txt";
}

// The successor's result, waiting for it up to a minute.
std::string WaitForResult(const std::string& path) {
  for (int i = 0; i < 600; ++i) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    if (all.str().find('\n') != std::string::npos) return all.str();
    Sleep(100);
  }
  return {};
}

// The hand-over's name: another build of the program, restarting, must
// find the same section, so the name is fixed text plus the successor's id
// in lower-case hexadecimal without padding.
TEST(Restart, TheHandOverSectionIsNamedAfterTheSuccessorsId) {
  const std::pair<uint32_t, const char*> cases[] = {{4660, "vedUdivezRestart$1234"},
                                                    {0xABCDEF01u, "vedUdivezRestart$abcdef01"},
                                                    {0x1F, "vedUdivezRestart$1f"},
                                                    {0, "vedUdivezRestart$0"}};
  for (const auto& [id, name] : cases) EXPECT_EQ(crashreport::RestartSectionName(id), name) << id;
}

// The successor gets the exception times: the ones recorded before a
// restart asked for, and the failure's own when its settings make the
// restart due.
TEST(Restart, TheSuccessorGetsTheExceptionTimes) {
  const struct {
    const char* mode;
    const char* times;
  } cases[] = {{"run", "1003,1002,1001,0,0,0,0,0,0,0"}, {"auto", "[1-9][0-9]*(,0){9}"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string path = ResultPath();
    DeleteFileA(path.c_str());
    DWORD first = 0;
    const ProgramRun run =
        RunTestProgram(L"restart_probe.exe", "\"" + path + "\" " + c.mode, [&](DWORD id) { first = id; });
    EXPECT_EQ(run.exitCode, 2u) << run.output;
    const std::string result = WaitForResult(path);
    EXPECT_TRUE(std::regex_match(result, std::regex("predecessor " + std::to_string(first) +
                                                    " exit 2\nhandle same section\ntimes " + c.times + "\n")))
        << result << run.output;
    DeleteFileA(path.c_str());
  }
}

// A restart that cannot start the successor still ends the program with
// exit code 2, with nobody there to click: no box waits for an answer.
TEST(Restart, AFailedStartStillEndsTheProgram) {
  const std::string path = ResultPath();
  DeleteFileA(path.c_str());
  bool ended = false;
  const ProgramRun run = RunTestProgram(L"restart_probe.exe", "\"" + path + "\" fail", [&](DWORD id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    ASSERT_NE(process, nullptr);
    ended = WaitForSingleObject(process, 60000) == WAIT_OBJECT_0;
    CloseHandle(process);
    if (!ended) {
      // A box holds the end: answer it so that the test ends.
      if (HWND box = WaitForProcessWindow(id, "vedUdivez")) PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
  });
  EXPECT_TRUE(ended);
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_NE(run.output.find("restarting"), std::string::npos) << run.output;
  // No successor ran.
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
