// Report plug-ins: the list, and the modules, processes and hardware
// sections on the real process under Wine.
#include "report/vedPlugins.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include <stdexcept>

#include "report/vedException.h"
#include "settings/vedSettings.h"
#include "scratch_key.h"
#include "test_support.h"

namespace crashreport {
namespace {

// Splits on CRLF only; an empty text gives no lines, and a text ending in CRLF gives a final empty
// line: "a\r\nb" gives {"a", "b"}, "a\r\n" gives {"a", ""}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from <= text.size() && !text.empty()) {
    const size_t end = text.find("\r\n", from);
    lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 2;
  }
  return lines;
}

std::vector<std::string> PluginNames() {
  std::vector<std::string> names;
  for (const TReportPlugin& plugin : ReportPlugins()) names.push_back(plugin.name);
  return names;
}

// A callback that produces no text, for tests that only register and remove entries.
void NoText(std::string& text) { text.clear(); }

TEST(ReportPlugins, BuiltInsAreRegisteredInOrderWithOwnSections) {
  const std::vector<TReportPlugin> plugins = ReportPlugins();
  // The built-ins are hardware, processes and modules, in that order, each in its own section.
  ASSERT_EQ(plugins.size(), 3u);
  const struct {
    const char* name;
    const char* description;
    TReportPluginProc proc;
  } expected[] = {{"hardware", "list of installed hardware", HardwareListText},
                  {"processes", "list of running processes", ProcessListText},
                  {"modules", "list of loaded modules", ModuleListText}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(plugins[i].name, expected[i].name);
    EXPECT_EQ(plugins[i].description, expected[i].description);
    EXPECT_EQ(plugins[i].proc, expected[i].proc);
    EXPECT_TRUE(plugins[i].ownSection);
  }
  // The disassembly listing is crashkit::DisassembleFunction.
  EXPECT_EQ(DisAsmListing(), &crashkit::DisassembleFunction);
}

TEST(ReportPlugins, RemoveTakesTheFirstExactNameAndKeepsTheOrder) {
  // Tests share one global plug-in list, so each test removes what it added, leaving the three
  // built-ins for the others.
  AddReportPlugin("extra", "first", NoText, false);
  AddReportPlugin("other", "", NoText, true);
  // A second entry with the same name is kept alongside the first.
  AddReportPlugin("extra", "second", NoText, true);
  RemoveReportPlugin("Extra");    // names are case-sensitive: nothing happens
  RemoveReportPlugin("missing");  // not registered: nothing happens
  EXPECT_EQ(PluginNames(), (std::vector<std::string>{"hardware", "processes", "modules", "extra", "other", "extra"}));
  // Only the first "extra", described "first", goes; the second one is then the one
  // FindReportPlugin returns.
  RemoveReportPlugin("extra");
  TReportPlugin found;
  ASSERT_TRUE(FindReportPlugin("extra", found));
  EXPECT_EQ(found.description, "second");
  EXPECT_FALSE(FindReportPlugin("Extra", found));
  RemoveReportPlugin("extra");
  RemoveReportPlugin("other");
  EXPECT_EQ(PluginNames(), (std::vector<std::string>{"hardware", "processes", "modules"}));
}

// The four shapes of plug-in: with or without the exception, 8-bit or wide
// text; the report asks each the same way.
void EightBit(std::string& text) { text = "plain"; }
void EightBitWithException(IMEException* exception, std::string& text) {
  text = "about " + exception->CaughtMessage();
}
void Wide(std::wstring& text) { text = L"wide \u00e9t\u00e9"; }
void WideWithException(IMEException* exception, std::wstring& text) {
  const std::string message = exception->CaughtMessage();
  // Each byte of the message becomes one wide character, which keeps plain ASCII text such as this
  // message unchanged.
  text = L"wide about " + std::wstring(message.begin(), message.end());
}

TEST(ReportPlugins, CallbacksMayTakeTheExceptionAndGiveWideText) {
  AddReportPlugin("eight", "", EightBit, false);
  AddReportPlugin("eightEx", "", EightBitWithException, true);
  AddReportPlugin("wide", "", Wide, false);
  AddReportPlugin("wideEx", "", WideWithException, true);
  const std::runtime_error error("the disk is gone");
  TExceptionParams params;
  // The exception object is built over the std::runtime_error, and the expectations below show
  // CaughtMessage giving its text.
  params.settings = MakeModuleSettings(GetModuleHandleA(nullptr));
  params.object = &error;
  NVRef<IMEException> exception = CreateExceptionObject(params);
  exception->SetPlWaitBox(false);
  const std::pair<const char*, std::string> expected[] = {{"eight", "plain"},
                                                         {"eightEx", "about the disk is gone"},
                                                         {"wide", "wide \xe9t\xe9"},  // code page 1252
                                                         {"wideEx", "wide about the disk is gone"}};
  for (const auto& [name, value] : expected) {
    TReportPlugin plugin;
    ASSERT_TRUE(FindReportPlugin(name, plugin)) << name;
    // ReportPluginText asks each of the four shapes the same way and turns wide text into 8-bit
    // text, so é comes back as the single byte 0xE9.
    EXPECT_EQ(ReportPluginText(plugin, exception.get()), value) << name;
  }
  for (const char* name : {"eight", "eightEx", "wide", "wideEx"}) RemoveReportPlugin(name);
}

// Reads the fixed version block at the root "\\" of the file's version resource and writes its
// four 16-bit parts with dots, high word first: 0x00060001 and 0x1DB15DC0 give "6.1.7601.24000".
// An empty result means the file has no readable version.
std::string FileVersionOf(const std::string& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return {};
  std::string data(size, '\0');
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data()) ||
      !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info)
    return {};
  std::ostringstream text;
  text << HIWORD(info->dwFileVersionMS) << '.' << LOWORD(info->dwFileVersionMS) << '.'
       << HIWORD(info->dwFileVersionLS) << '.' << LOWORD(info->dwFileVersionLS);
  return text.str();
}

// With a null module this is the executable's path; the buffer holds at most MAX_PATH characters.
std::string ModulePath(HMODULE module) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, MAX_PATH);
  return path;
}

TEST(ModuleList, NamesOurProgramAndKernel32WithVersionsInAlignedColumns) {
  std::string text;
  ModuleListText(text);
  const std::vector<std::string> lines = Lines(text);
  ASSERT_GE(lines.size(), 3u);
  for (const HMODULE module : {GetModuleHandleA(nullptr), GetModuleHandleA("kernel32.dll")}) {
    const std::string path = ModulePath(module);
    const size_t slash = path.find_last_of('\\');
    const std::string name = path.substr(slash + 1), folder = path.substr(0, slash + 1);
    char handle[16];
    // The line prefix is the handle cut to 32 bits, written as 8 lower-case hex digits and a
    // space, e.g. "7b000000 ".
    snprintf(handle, sizeof handle, "%08x ", static_cast<unsigned>(reinterpret_cast<uintptr_t>(module)));
    SCOPED_TRACE(path);
    const std::string* line = nullptr;
    for (const std::string& l : lines)
      if (l.rfind(handle, 0) == 0) line = &l;
    ASSERT_NE(line, nullptr) << text;
    // handle, name column, version column, folder
    const size_t versionAt = line->find_first_not_of(' ', 9 + name.size());
    EXPECT_EQ(line->substr(9, name.size()), name);
    const std::string version = FileVersionOf(path);
    if (version.empty()) {
      EXPECT_EQ(line->substr(versionAt), folder);  // blanks only in the version column
    } else {
      EXPECT_EQ(line->substr(versionAt, version.size() + 1), version + " ");
    }
    // Each line ends with the folder, including its trailing backslash.
    EXPECT_EQ(line->substr(line->size() - folder.size()), folder);
  }
  // kernel32.dll has a version, so at least one module goes through the version branch.
  EXPECT_NE(FileVersionOf(ModulePath(GetModuleHandleA("kernel32.dll"))), "");
  // Address order.
  std::vector<TModuleRecord> modules = ModuleRecords();
  // Records are strictly ascending by handle.
  for (size_t i = 1; i < modules.size(); ++i) EXPECT_LT(modules[i - 1].handle, modules[i].handle);
}

TEST(ModuleList, ColumnsFollowTheLongestNameAndVersion) {
  const std::vector<TModuleRecord> modules = {
      {0x400000, "Tonwick.exe", "C:\\Program Files\\Tonwick\\", ""},
      {0x7b000000, "kernel32.dll", "C:\\windows\\system32\\", "6.1.7601.24000"},
  };
  // The name column is as wide as "kernel32.dll" (12) and the version column as "6.1.7601.24000"
  // (14), each followed by one blank; Tonwick.exe gets one pad, the separator, 14 blanks for its
  // empty version and a separator before the folder. Lines are joined by CRLF with none after the
  // last.
  EXPECT_EQ(ModuleListToText(modules),
            "00400000 Tonwick.exe                 C:\\Program Files\\Tonwick\\\r\n"
            "7b000000 kernel32.dll 6.1.7601.24000 C:\\windows\\system32\\");
  EXPECT_EQ(ModuleListToText({}), "");
}

TEST(ProcessList, SessionColumnOnlyWhenASessionIsNotZero) {
  std::vector<TProcessRecord> processes = {
      {"Idle", "", 0, 0, -1, 0, 0},
      {"Tonwick.exe", "C:\\Tonwick", 0x1a4, 0, NORMAL_PRIORITY_CLASS, 12, 140},
      {"services.exe", "C:\\windows\\system32", 0x20, 0, HIGH_PRIORITY_CLASS, 4, 0},
  };
  // The id column is as wide as the longest hex id, "1a4", with ids zero-padded, and names pad to
  // "services.exe" (12). Priority -1 gives an empty name padded to "normal" (6) plus a separator,
  // hence 7 blanks before Idle's empty folder.
  EXPECT_EQ(ProcessListToText(processes),
            "000 Idle         0  0   " + std::string(7, ' ') + "\r\n"
            "1a4 Tonwick.exe  12 140 normal C:\\Tonwick\r\n"
            "020 services.exe 4  0   high   C:\\windows\\system32");
  // With one session other than 0, a session column appears before the other two numbers, 2 wide
  // here for "12", and every row fills it.
  processes[1].session = 12;
  EXPECT_EQ(ProcessListToText(processes),
            "000 Idle         0  0  0   " + std::string(7, ' ') + "\r\n"
            "1a4 Tonwick.exe  12 12 140 normal C:\\Tonwick\r\n"
            "020 services.exe 0  4  0   high   C:\\windows\\system32");
}

TEST(ProcessList, PriorityNames) {
  const struct {
    int32_t priority;
    const char* name;
  } cases[] = {{0x20, "normal"},       {0x40, "idle"},          {0x80, "high"}, {0x100, "realtime"},
               {0x4000, "below normal"}, {0x8000, "above normal"}, {0, ""},       {-1, ""},
               {0x1234, "$1234"}};
  // Known classes map to words; 0 and -1 give an empty name, and any other value gives '$'
  // followed by its hex digits.
  for (const auto& c : cases) EXPECT_EQ(PriorityClassName(c.priority), c.name) << c.priority;
}

TEST(ProcessList, ListsThisProcessWithItsFolderAndPriority) {
  std::string text;
  ProcessListText(text);
  const std::string path = ModulePath(nullptr);
  const size_t slash = path.find_last_of('\\');
  char id[16];
  snprintf(id, sizeof id, "%x ", static_cast<unsigned>(GetCurrentProcessId()));
  bool found = false;
  for (const std::string& line : Lines(text)) {
    // Ids are zero-padded, so the comparison starts at the first non-zero digit and requires this
    // process's hex id followed by a blank.
    const size_t at = line.find_first_not_of('0');
    if (at == std::string::npos || line.compare(at, strlen(id), id) != 0) continue;
    found = true;
    EXPECT_NE(line.find(" " + path.substr(slash + 1) + " "), std::string::npos) << line;
    EXPECT_NE(line.find(" normal "), std::string::npos) << line;
    // The line ends with the executable's folder without its trailing backslash; slash equals that
    // folder's length.
    EXPECT_EQ(line.substr(line.size() - slash), path.substr(0, slash)) << line;
  }
  EXPECT_TRUE(found) << text;
}

TEST(HardwareList, ClassesAndDevicesSortIgnoringCase) {
  THardwareList list;
  AddHardwareDevice(list, "Sound", "speaker b", "");
  AddHardwareDevice(list, "mice", "wheel", "");
  AddHardwareDevice(list, "Sound", "Speaker A", "");
  AddHardwareDevice(list, "Sound", "speaker b", "");  // equal descriptions are all kept
  AddHardwareDevice(list, "Display", "adapter", "");
  AddHardwareDevice(list, "sound", "other", "");  // not exactly the same name: a class of its own
  // Classes sort ignoring case (Display, mice, Sound) and so do devices within a class ("Speaker
  // A" before "speaker b"); class lines start with "+ " and device lines with "  - ", joined by
  // CRLF. Empty driver keys add no driver text.
  EXPECT_EQ(HardwareListToText(list, HKEY_CURRENT_USER),
            "+ Display\r\n  - adapter\r\n"
            "+ mice\r\n  - wheel\r\n"
            "+ Sound\r\n  - Speaker A\r\n  - speaker b\r\n  - speaker b\r\n"
            "+ sound\r\n  - other");
  // An empty list gives an empty text.
  EXPECT_EQ(HardwareListToText({}, HKEY_CURRENT_USER), "");
}

TEST(HardwareList, DriverVersionsOnlyForOtherVendors) {
  // ScratchKey gives the test its own key under HKEY_CURRENT_USER; each case's subkey path is
  // passed as the device's driver key.
  testsupport::ScratchKey root(L"Software\\TonwickTests\\HardwareDrivers");
  // The driver text is the trimmed version, or else the date; it is left out when the provider is
  // "microsoft", "(Standard display types)" or missing, or when neither version nor date is set.
  const struct {
    const wchar_t* key;
    const wchar_t* provider;
    const wchar_t* version;
    const wchar_t* date;
    const char* shown;
  } cases[] = {
      {L"0000", L"Acme", L" 2.5.1 ", L"1-1-2020", "  - d0000 (driver 2.5.1)"},
      {L"0001", L"Acme", nullptr, L"6-21-2006", "  - d0001 (driver 6-21-2006)"},
      {L"0002", L"microsoft", L"1.0", nullptr, "  - d0002"},
      {L"0003", L"(Standard display types)", L"1.0", nullptr, "  - d0003"},
      {L"0004", L"Acme", nullptr, nullptr, "  - d0004"},
      {L"0005", nullptr, L"1.0", nullptr, "  - d0005"},
  };
  THardwareList list;
  std::string expected = "+ Devices";
  for (const auto& c : cases) {
    const std::wstring path = root.path() + L"\\" + c.key;
    // The size in bytes counts two per wide character plus the terminator.
    const auto put = [&path](const wchar_t* name, const wchar_t* value) {
      RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), name, REG_SZ, value,
                      static_cast<DWORD>(2 * wcslen(value) + 2));
    };
    put(L"Unused", L"");  // the key exists even without the values below
    if (c.provider) put(L"ProviderName", c.provider);
    if (c.version) put(L"DriverVersion", c.version);
    if (c.date) put(L"DriverDate", c.date);
    AddHardwareDevice(list, "Devices", "d" + testsupport::Utf8(c.key), testsupport::Utf8(path));
    expected += std::string("\r\n") + c.shown;
  }
  // HardwareListToText reads each driver key under HKEY_CURRENT_USER here, so the scratch values
  // decide every line.
  EXPECT_EQ(HardwareListToText(list, HKEY_CURRENT_USER), expected);
}

// Which devices the section lists and under which class: the skip rules,
// the readable class name of the class key, the description's fallback and
// the hidden-driver flag, against class and driver keys of the test's own.
TEST(HardwareList, DevicesSkippedRenamedAndHidden) {
  testsupport::ScratchKey root(L"Software\\TonwickTests\\HardwareClasses");
  // ListedDevice appends the class key name or the driver subkey to this prefix, which ends in a
  // backslash.
  const std::string classKey = testsupport::Utf8(root.path()) + "\\";
  const auto put = [&root](const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    RegSetKeyValueW(HKEY_CURRENT_USER, (root.path() + L"\\" + key).c_str(), name, type, data, size);
  };
  // A null value name sets the key's default value, the class's readable name; 68 bytes are its 33
  // characters and terminator at two bytes each.
  put(L"{guid-sound}", nullptr, REG_SZ, L"Sound, video and game controllers", 68);
  put(L"{guid-blank}", L"Class", REG_SZ, L"x", 4);  // no readable name: the class stays
  // hidden has the 8 bit set and shown does not.
  const DWORD hidden = 8 | 1, shown = 1;
  put(L"{guid-sound}\\0001", L"Characteristics", REG_DWORD, &hidden, 4);
  put(L"{guid-sound}\\0002", L"Characteristics", REG_DWORD, &shown, 4);
  put(L"{guid-sound}\\0003", L"Characteristics", REG_BINARY, "\x08\x00", 2);  // not 4 bytes: not hidden
  // Skipped: the classes LegacyDriver, Unknown and Volume in any case, a hardware id starting
  // "SW\\", and an empty class. Of the two description fields the first is used, or the second
  // when it is empty; a listed device's class becomes the class key's default value when it has
  // one.
  const struct {
    const char* what;
    TDeviceProperties device;
    bool listed;
    const char* className;
    const char* description;
  } cases[] = {
      {"legacy driver", {"legacydriver", "root\\legacy", "", "Beep", "", ""}, false, "", ""},
      {"unknown", {"Unknown", "pci\\x", "", "Thing", "", ""}, false, "", ""},
      {"volume", {"VOLUME", "storage\\volume", "", "Disk", "", ""}, false, "", ""},
      {"software device", {"Media", "SW\\{abc}", "", "Kernel streaming", "", ""}, false, "", ""},
      {"no class", {"", "pci\\y", "", "Nameless", "", ""}, false, "", ""},
      {"readable class name", {"MEDIA", "pci\\z", "{guid-sound}", "", "AC97 Audio", ""}, true,
       "Sound, video and game controllers", "AC97 Audio"},
      {"class key without name", {"Ports", "acpi\\pnp0501", "{guid-blank}", "COM1", "Serial port", ""}, true,
       "Ports", "COM1"},
      {"hidden driver", {"MEDIA", "pci\\h", "{guid-sound}", "Hidden", "", "{guid-sound}\\0001"}, false, "", ""},
      {"driver not hidden", {"MEDIA", "pci\\s", "{guid-sound}", "Shown", "", "{guid-sound}\\0002"}, true,
       "Sound, video and game controllers", "Shown"},
      {"odd characteristics", {"MEDIA", "pci\\o", "{guid-sound}", "Odd", "", "{guid-sound}\\0003"}, true,
       "Sound, video and game controllers", "Odd"},
  };
  for (const auto& c : cases) {
    std::string className;
    THardwareDevice listed;
    EXPECT_EQ(ListedDevice(c.device, HKEY_CURRENT_USER, classKey, className, listed), c.listed) << c.what;
    if (!c.listed) continue;
    EXPECT_EQ(className, c.className) << c.what;
    EXPECT_EQ(listed.description, c.description) << c.what;
    // The driver key is the class key prefix plus the driver subkey, or empty when there is none.
    EXPECT_EQ(listed.driverKey, c.device.driver.empty() ? "" : classKey + c.device.driver) << c.what;
  }
}

// The present devices with a class and a description, as the setup API
// lists them (loaded here on its own, not through the list's code).
int DescribedPresentDevices() {
  // Loads setupapi directly so the count does not depend on the hardware list's own code.
  HMODULE setupApi = LoadLibraryA("setupapi.dll");
  if (!setupApi) return 0;
  using GetClassDevs = HANDLE(WINAPI*)(const GUID*, const char*, HWND, DWORD);
  using EnumDeviceInfo = BOOL(WINAPI*)(HANDLE, DWORD, void*);
  using GetProperty = BOOL(WINAPI*)(HANDLE, void*, DWORD, DWORD*, BYTE*, DWORD, DWORD*);
  using Destroy = BOOL(WINAPI*)(HANDLE);
  auto getClassDevs = reinterpret_cast<GetClassDevs>(GetProcAddress(setupApi, "SetupDiGetClassDevsA"));
  auto enumDevice = reinterpret_cast<EnumDeviceInfo>(GetProcAddress(setupApi, "SetupDiEnumDeviceInfo"));
  auto getProperty = reinterpret_cast<GetProperty>(GetProcAddress(setupApi, "SetupDiGetDeviceRegistryPropertyA"));
  auto destroy = reinterpret_cast<Destroy>(GetProcAddress(setupApi, "SetupDiDestroyDeviceInfoList"));
  int count = 0;
  HANDLE set = getClassDevs ? getClassDevs(nullptr, nullptr, nullptr, 6 /* present, all classes */) : INVALID_HANDLE_VALUE;
  if (set != INVALID_HANDLE_VALUE && set && enumDevice && getProperty && destroy) {
    struct {
      // 28 is the byte size of these four fields in a 32-bit build: 4 + 16 + 4 + 4.
      DWORD size = 28;
      GUID classGuid{};
      DWORD devInst = 0;
      ULONG_PTR reserved = 0;
    } device;
    for (DWORD i = 0; enumDevice(set, i, &device); ++i) {
      // The buffers start zeroed, so a property that cannot be read leaves an empty string and the
      // device is not counted.
      char className[256] = {}, description[512] = {}, hardwareId[512] = {};
      getProperty(set, &device, 7, nullptr, reinterpret_cast<BYTE*>(className), sizeof className, nullptr);
      getProperty(set, &device, 0, nullptr, reinterpret_cast<BYTE*>(description), sizeof description, nullptr);
      getProperty(set, &device, 1, nullptr, reinterpret_cast<BYTE*>(hardwareId), sizeof hardwareId, nullptr);
      const std::string name = className;
      // Mirrors the section's skip rules: no class, no description, the three excluded classes, or
      // a hardware id starting "sw\\" in any case.
      if (!name.empty() && description[0] && name != "LegacyDriver" && name != "Unknown" && name != "Volume" &&
          _strnicmp(hardwareId, "sw\\", 3) != 0)
        ++count;
    }
    destroy(set);
  }
  FreeLibrary(setupApi);
  return count;
}

TEST(HardwareList, RealDevicesGiveClassAndDeviceLines) {
  std::string text;
  HardwareListText(text);
  const int devices = DescribedPresentDevices();
  // Printed so the run's log shows how many devices the check relied on.
  std::printf("the setup API lists %d present devices with class and description\n", devices);
  if (devices == 0) {
    // CI's Wine prefix lists its devices: none there means the check never ran.
    TONWICK_MISSING("the system lists no present device");
  }
  const std::vector<std::string> lines = Lines(text);
  ASSERT_FALSE(lines.empty());
  // Every class line is followed by its devices.
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool classLine = lines[i].rfind("+ ", 0) == 0;
    EXPECT_TRUE(classLine || lines[i].rfind("  - ", 0) == 0) << lines[i];
    if (classLine) {
      EXPECT_TRUE(i + 1 < lines.size() && lines[i + 1].rfind("  - ", 0) == 0) << lines[i];
    }
  }
}

}  // namespace
}  // namespace crashreport
