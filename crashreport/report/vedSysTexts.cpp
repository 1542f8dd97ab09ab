// System information texts of the report header.
#include "vedSysTexts.h"

#include <atomic>

#include "system/system_tools.h"
#include "text/string_routines.h"
#include "base/vedBase.h"

namespace crashreport {
namespace {

// -1 means no start was recorded, and ProgramUpTimeText then returns an empty text.
std::atomic<int64_t> g_startMs{-1};

int64_t NowMs() {
  LARGE_INTEGER counter, frequency;
  if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart && QueryPerformanceCounter(&counter))
    return counter.QuadPart / (frequency.QuadPart / 1000 ? frequency.QuadPart / 1000 : 1);
  // Falls back to the tick count when the performance counter is not available.
  return static_cast<int64_t>(GetTickCount64());
}

// Gives the unit with a trailing blank and a plural "s" above one: 1 gives "1 day ", 3 gives "3
// days ", 0 gives "".
std::string Place(int64_t value, const char* unit) {
  if (value == 0) return {};
  return value == 1 ? std::string("1 ") + unit + " " : std::to_string(value) + " " + unit + "s ";
}

const char kProcessorKey[] = "hardware\\description\\system\\centralProcessor\\";

}  // namespace

bool IsAdministrator() {
  using CheckProc = BOOL(WINAPI*)(HANDLE, PSID, PBOOL);
  HMODULE advapi = LoadLibraryA("advapi32.dll");
  // Looks up CheckTokenMembership at run time; when the library or the function is missing, the
  // result is false.
  auto check = advapi ? reinterpret_cast<CheckProc>(GetProcAddress(advapi, "CheckTokenMembership")) : nullptr;
  bool member = false;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (check && AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                        0, &administrators)) {
    BOOL is = FALSE;
    // A null token makes CheckTokenMembership test the calling thread's effective token.
    member = check(nullptr, administrators, &is) && is;
    FreeSid(administrators);
  }
  if (advapi) FreeLibrary(advapi);
  return member;
}

std::string RemoteClientName() {
  // Returns empty outside a remote session or on systems that are not NT-based.
  if (!crashkit::GetOsInfo().IsWinNT || !GetSystemMetrics(SM_REMOTESESSION)) return {};
  using QueryProc = BOOL(WINAPI*)(HANDLE, DWORD, int, char**, DWORD*);
  using FreeProc = void(WINAPI*)(void*);
  HMODULE wts = LoadLibraryA("wtsapi32.dll");
  if (!wts) return {};
  auto query = reinterpret_cast<QueryProc>(GetProcAddress(wts, "WTSQuerySessionInformationA"));
  auto release = reinterpret_cast<FreeProc>(GetProcAddress(wts, "WTSFreeMemory"));
  std::string name;
  char* data = nullptr;
  DWORD size = 0;
  if (query && query(nullptr, static_cast<DWORD>(-1), 10, &data, &size) && data) {
    // Drops the trailing zero that the returned size includes, so the name holds only its
    // characters.
    name.assign(data, size && data[size - 1] == 0 ? size - 1 : size);
    if (release) release(data);
  }
  FreeLibrary(wts);
  return name;
}

// Shows only the two largest units, starting at the first non-zero one: 90061 gives "1 day 1 hour
// ", 3723 gives "1 hour 2 minutes ", 45 gives "45 seconds ".
std::string DurationText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t days = seconds / 86400, hours = seconds / 3600 % 24, minutes = seconds / 60 % 60,
                rest = seconds % 60;
  if (days > 0) return Place(days, "day") + Place(hours, "hour");
  if (hours > 0) return Place(hours, "hour") + Place(minutes, "minute");
  return Place(minutes, "minute") + Place(rest, "second");
}

std::string OsVersionText() {
  const crashkit::TOS os = crashkit::GetOsInfo();
  return os.DisplayName + " build " + std::to_string(os.BuildNumber);
}

std::string OsLanguageText() {
  char name[128] = {};
  const int length = GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, name, sizeof name);
  // The returned length counts the terminating zero, hence length - 1; a failed call returns 0 and
  // gives an empty text.
  return length > 1 ? std::string(name, length - 1) : std::string();
}

std::string SystemUpTimeText() {
  LARGE_INTEGER counter, frequency;
  if (!QueryPerformanceFrequency(&frequency) || !frequency.QuadPart || !QueryPerformanceCounter(&counter)) return {};
  // Whole seconds since the counter started, rounded down.
  return DurationText(counter.QuadPart / frequency.QuadPart);
}

void RecordProgramStart() { g_startMs = NowMs(); }

std::string ProgramUpTimeText() {
  const int64_t start = g_startMs;
  if (start < 0) return {};
  const int64_t elapsed = NowMs() - start;
  const std::string text = DurationText(elapsed / 1000);
  // Under one second DurationText is empty, so the raw count is shown instead, for example "750
  // milliseconds".
  return text.empty() ? std::to_string(elapsed) + " milliseconds" : text;
}

std::string CollapseBlanks(std::string text) {
  crashkit::ReplaceExact(text, "  ", " ", true);
  crashkit::TrimInPlace(text);
  return text;
}

std::string ProcessorName() {
  // Reads processor 0's name only; the other processors are assumed to have the same name.
  return CollapseBlanks(ReadRegText(HKEY_LOCAL_MACHINE, std::string(kProcessorKey) + "0", "ProcessorNameString"));
}

// Counts the numbered processor keys after 0 that have a name: with keys 0 to 3 present, n = 4 is
// the first without a name and 4 is returned; the count is capped at 16.
int ProcessorCount() {
  for (int n = 1; n <= 15; ++n)
    if (ReadRegText(HKEY_LOCAL_MACHINE, kProcessorKey + std::to_string(n), "ProcessorNameString").empty()) return n;
  return 16;
}

std::pair<std::string, std::string> ProcessorItem(const std::string& name, int count) {
  if (name.empty()) return {};
  if (count == 1) return {"processor", name};
  return {"processors", std::to_string(count) + "x " + name};
}

std::string CommandLineText(const std::string& line) {
  size_t at = 0;
  // Skips the program part, which is a quoted path up to its closing quote or else everything up
  // to the first blank.
  if (!line.empty() && line[0] == '"') {
    at = line.find('"', 1);
    at = at == std::string::npos ? line.size() : at + 1;
  } else {
    at = line.find(' ');
    if (at == std::string::npos) at = line.size();
  }
  // Returns the whole line when anything other than blanks follows the program part: "x.exe /s" is
  // kept, while "\"C:\a b\x.exe\"  " gives "".
  return line.find_first_not_of(' ', at) == std::string::npos ? std::string() : line;
}

std::string DriveSpacesText(const std::string& windows, char windowsLetter, const std::string& exe, char exeLetter) {
  if (windowsLetter == exeLetter) return windows;
  return crashkit::TrimmedCopy(windows + " " + exe);
}

std::string MemoryText() {
  // Rounds to the nearest MiB by adding half a MiB before dividing, so 1.5 MiB is shown as 2.
  auto mib = [](uint64_t bytes) { return std::to_string((bytes + 0x80000) / 0x100000); };
  using ExProc = BOOL(WINAPI*)(MEMORYSTATUSEX*);
  // GlobalMemoryStatusEx is looked up at run time; without it the older GlobalMemoryStatus is
  // used.
  auto statusEx = reinterpret_cast<ExProc>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GlobalMemoryStatusEx"));
  MEMORYSTATUSEX ex{};
  ex.dwLength = sizeof ex;
  if (statusEx && statusEx(&ex)) return mib(ex.ullAvailPhys) + "/" + mib(ex.ullTotalPhys) + " MB (free/total)";
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  return mib(status.dwAvailPhys) + "/" + mib(status.dwTotalPhys) + " MB (free/total)";
}

std::string ResourcesText9x() {
  return crashkit::IntToDecPadded(crashkit::FreeResources9x(1), 2, '0') + "/" +
         crashkit::IntToDecPadded(crashkit::FreeResources9x(2), 2, '0') + " (gdi/user)";
}

std::string DisplayModeText() {
  HDC screen = GetDC(nullptr);
  // Colour depth is bits per pixel times planes; it is 0 when no screen DC can be obtained.
  const int bits = screen ? GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" + std::to_string(GetSystemMetrics(SM_CYSCREEN)) + ", " +
         std::to_string(bits) + " bit";
}

// Walks the address space from address 0, region by region, until VirtualQuery fails. It sums the
// committed regions that are not part of a loaded module and keeps the largest free region.
void ProcessMemory(uint64_t& committed, uint64_t& largestFree) {
  committed = largestFree = 0;
  const char* address = nullptr;
  // Starts at 1, which no allocation base can equal, so the first committed region is always
  // tested.
  const void* lastBase = reinterpret_cast<const void*>(1);
  bool isModule = false;
  MEMORY_BASIC_INFORMATION info;
  while (VirtualQuery(address, &info, sizeof info) == sizeof info) {
    if (info.State == MEM_COMMIT) {
      if (info.AllocationBase != lastBase) {
        char name[MAX_PATH];
        // An allocation base counts as a module when GetModuleFileName knows it; the answer is
        // cached until the base changes.
        isModule = GetModuleFileNameA(static_cast<HMODULE>(info.AllocationBase), name, MAX_PATH) != 0;
        lastBase = info.AllocationBase;
      }
      if (!isModule) committed += info.RegionSize;
    } else if (info.State == MEM_FREE && info.RegionSize > largestFree) {
      largestFree = info.RegionSize;
    }
    const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    // Stops when the next address would wrap past the top of the address space.
    if (next <= address) break;
    address = next;
  }
}

std::string AllocatedMemoryText() {
  uint64_t committed = 0, largestFree = 0;
  ProcessMemory(committed, largestFree);
  // Only the committed total goes into the text.
  return crashkit::ByteSizeToText(static_cast<int64_t>(committed));
}

}  // namespace crashreport
