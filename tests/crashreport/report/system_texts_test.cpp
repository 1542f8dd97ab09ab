// System information texts of the report header on this machine.
#include <windows.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "report/vedSysTexts.h"

using namespace crashreport;

TEST(SystemTexts, Durations) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {{3725, "1 hour 2 minutes "}, {86400, "1 day "},     {59, "59 seconds "},
               {0, ""},                     {-5, ""},            {60, "1 minute "},
               {61, "1 minute 1 second "},  {7200, "2 hours "},  {90061, "1 day 1 hour "},
               {172800 + 7200 + 60, "2 days 2 hours "}};
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
}

TEST(SystemTexts, MemoryAndDisplay) {
  const std::string memory = MemoryText();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(memory, m, std::regex(R"((\d+)/(\d+) MB \(free/total\))"))) << memory;
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  EXPECT_EQ(std::stoull(m[2]), (status.ullTotalPhys + 0x80000) / 0x100000);
  EXPECT_LE(std::stoull(m[1]), std::stoull(m[2]));
  HDC screen = GetDC(nullptr);
  const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(DisplayModeText(), std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
                                   std::to_string(GetSystemMetrics(SM_CYSCREEN)) + ", " + std::to_string(bits) +
                                   " bit");
  uint64_t committed = 0, largestFree = 0;
  ProcessMemory(committed, largestFree);
  EXPECT_GT(committed, 0u);
  EXPECT_GT(largestFree, 0u);
  EXPECT_TRUE(std::regex_match(AllocatedMemoryText(), std::regex(R"(\d+([.,]\d\d)? ([KMG]B|Bytes))")))
      << AllocatedMemoryText();
}

TEST(SystemTexts, ProcessorNamesCollapseRunsOfBlanks) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"Intel(R)  Core(TM)     i7  CPU ", "Intel(R) Core(TM) i7 CPU"}, {"   ", ""}, {"one", "one"}};
  for (const auto& c : cases) EXPECT_EQ(CollapseBlanks(c.in), c.out) << c.in;
}

// Whether the process token lists the Administrators group as enabled:
// read from the token's groups, not through a membership check.
bool TokenHoldsAdministrators() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
  std::string buffer(size, '\0');
  bool found = false;
  if (size && GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                 &administrators)) {
      const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
      for (DWORD i = 0; i < groups->GroupCount; ++i)
        if (EqualSid(groups->Groups[i].Sid, administrators) && (groups->Groups[i].Attributes & SE_GROUP_ENABLED))
          found = true;
      FreeSid(administrators);
    }
  }
  CloseHandle(token);
  return found;
}

TEST(SystemTexts, SystemFacts) {
  EXPECT_EQ(IsAdministrator(), TokenHoldsAdministrators());
  EXPECT_EQ(RemoteClientName(), "");
  EXPECT_TRUE(std::regex_match(OsVersionText(), std::regex(R"(.+ build \d+)"))) << OsVersionText();
  EXPECT_FALSE(OsLanguageText().empty());
  EXPECT_FALSE(SystemUpTimeText().empty());
  const std::string processor = ProcessorName();
  EXPECT_EQ(processor.find("  "), std::string::npos);
  EXPECT_TRUE(processor.empty() || (processor.front() != ' ' && processor.back() != ' '));
  EXPECT_GE(ProcessorCount(), 1);
  EXPECT_LE(ProcessorCount(), 16);
  EXPECT_EQ(ResourcesText9x(), "00/00 (gdi/user)");  // NT: no 9x resources
}

TEST(SystemTexts, ProgramUpTime) {
  EXPECT_EQ(ProgramUpTimeText(), "");
  RecordProgramStart();
  Sleep(500);
  std::smatch m;
  const std::string text = ProgramUpTimeText();
  ASSERT_TRUE(std::regex_match(text, m, std::regex(R"((\d+) milliseconds)"))) << text;
  EXPECT_GE(std::stoi(m[1]), 490);
}
