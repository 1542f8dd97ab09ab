// System information texts of the report header on this machine.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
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

TEST(SystemTexts, ProcessorItemByCount) {
  const struct {
    const char* name;
    int count;
    const char* item;
    const char* value;
  } cases[] = {
      {"Intel(R) Core(TM) i7 CPU", 1, "processor", "Intel(R) Core(TM) i7 CPU"},
      {"Intel(R) Core(TM) i7 CPU", 8, "processors", "8x Intel(R) Core(TM) i7 CPU"},
      {"", 4, "", ""},
  };
  for (const auto& c : cases) {
    const auto [item, value] = ProcessorItem(c.name, c.count);
    EXPECT_EQ(item, c.item) << c.name << " " << c.count;
    EXPECT_EQ(value, c.value) << c.name << " " << c.count;
  }
}

TEST(SystemTexts, CommandLineOnlyWithParameters) {
  const struct {
    const char* line;
    bool shown;
  } cases[] = {
      {"Tonwick.exe", false},
      {"Tonwick.exe   ", false},
      {"\"C:\\Program Files\\Tonwick.exe\"", false},
      {"\"C:\\Program Files\\Tonwick.exe\" ", false},
      {"Tonwick.exe /x", true},
      {"\"C:\\Program Files\\Tonwick.exe\" song.m4a", true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLineText(c.line), c.shown ? c.line : "") << c.line;
}

TEST(SystemTexts, FreeDiskSpaceOfOneOrTwoDrives) {
  const struct {
    const char* windows;
    char windowsLetter;
    const char* exe;
    char exeLetter;
    const char* shown;
  } cases[] = {
      {"(C:) 12.5 GB", 'C', "(C:) 12.5 GB", 'C', "(C:) 12.5 GB"},
      {"(C:) 12.5 GB", 'C', "(D:) 3 GB", 'D', "(C:) 12.5 GB (D:) 3 GB"},
      {"(C:) 12.5 GB", 'C', "", 0, "(C:) 12.5 GB"},  // the executable on a network path
      {"", 0, "(D:) 3 GB", 'D', "(D:) 3 GB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DriveSpacesText(c.windows, c.windowsLetter, c.exe, c.exeLetter), c.shown) << c.windows << " " << c.exe;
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

std::string RegistryText(const char* key, const char* name) {
  char text[256] = {};
  DWORD size = sizeof text - 1;
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return {};
  const bool read = RegQueryValueExA(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS;
  RegCloseKey(h);
  return read ? text : "";
}

TEST(SystemTexts, SystemFacts) {
  EXPECT_EQ(IsAdministrator(), TokenHoldsAdministrators());
  EXPECT_EQ(RemoteClientName(), "");
  EXPECT_TRUE(std::regex_match(OsVersionText(), std::regex(R"(.+ build \d+)"))) << OsVersionText();
  // The system language's English name, as the wide-character call gives it.
  wchar_t language[128] = {};
  ASSERT_GT(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, language, 128), 1);
  EXPECT_EQ(OsLanguageText(), std::string(language, language + wcslen(language)));
  EXPECT_FALSE(OsLanguageText().empty());
  // The processor's name from the registry with its blanks collapsed.
  const std::string raw = RegistryText("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString");
  ASSERT_FALSE(raw.empty());
  const std::string collapsed = std::regex_replace(std::regex_replace(raw, std::regex(" +"), " "), std::regex("^ | $"), "");
  EXPECT_EQ(ProcessorName(), collapsed);
  // One registry key per processor.
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  EXPECT_EQ(ProcessorCount(), static_cast<int>(std::min<DWORD>(system.dwNumberOfProcessors, 16)));
  EXPECT_EQ(ResourcesText9x(), "00/00 (gdi/user)");  // NT: no 9x resources
}

// The machine's up-time: the tick count's seconds taken around it (the
// counter and the tick count both run from the start of the system).
TEST(SystemTexts, SystemUpTimeIsTheTimeSinceTheSystemStarted) {
  const uint64_t before = GetTickCount64() / 1000;
  const std::string text = SystemUpTimeText();
  const uint64_t after = GetTickCount64() / 1000;
  ASSERT_FALSE(text.empty());
  bool matched = false;
  for (uint64_t s = before == 0 ? 0 : before - 1; s <= after + 1; ++s) matched = matched || DurationText(s) == text;
  EXPECT_TRUE(matched) << text << " between " << before << " and " << after << " seconds";
}

// The milliseconds of the performance counter, the clock the up-time is
// measured with.
int64_t CounterMs() {
  LARGE_INTEGER counter{}, frequency{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return counter.QuadPart / (frequency.QuadPart / 1000 ? frequency.QuadPart / 1000 : 1);
}

// Below a second the text is the milliseconds since the recorded start,
// within what the counter says around the two calls.
TEST(SystemTexts, ProgramUpTime) {
  // Before any start is recorded there is no up time; a repeated run of the
  // test finds the start of the run before, which it records anew.
  static bool startRecorded = false;
  if (!startRecorded) EXPECT_EQ(ProgramUpTimeText(), "");
  startRecorded = true;
  const int64_t beforeStart = CounterMs();
  RecordProgramStart();
  const int64_t afterStart = CounterMs();
  Sleep(20);
  const int64_t beforeText = CounterMs();
  const std::string text = ProgramUpTimeText();
  const int64_t afterText = CounterMs();
  if (afterText - beforeStart >= 1000) {
    // A machine that stalled past a second between the calls: the text is
    // then the seconds, within the same bounds.
    bool matched = false;
    for (int64_t s = (beforeText - afterStart) / 1000; s <= (afterText - beforeStart) / 1000; ++s)
      matched = matched || DurationText(static_cast<uint64_t>(s)) == text;
    EXPECT_TRUE(matched) << text;
    return;
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, std::regex(R"((\d+) milliseconds)"))) << text;
  const int64_t said = std::stoll(m[1]);
  EXPECT_GE(said, beforeText - afterStart);
  EXPECT_LE(said, afterText - beforeStart);
}
