// The "hardware" plug-in: the present devices of the machine, grouped by
// class, with the driver versions of vendors other than Microsoft.
#include "system/system_tools.h"
#include "text/string_routines.h"
#include "vedPlugins.h"

namespace crashreport {
namespace {

// The setup API, loaded at run time; usable only when all four are found.
struct SetupApi {
  using GetClassDevsProc = HANDLE(WINAPI*)(const GUID*, const char*, HWND, DWORD);
  using EnumDeviceInfoProc = BOOL(WINAPI*)(HANDLE, DWORD, void*);
  using GetDeviceRegistryPropertyProc = BOOL(WINAPI*)(HANDLE, void*, DWORD, DWORD*, BYTE*, DWORD, DWORD*);
  using DestroyDeviceInfoListProc = BOOL(WINAPI*)(HANDLE);
  GetClassDevsProc getClassDevs = nullptr;
  EnumDeviceInfoProc enumDeviceInfo = nullptr;
  GetDeviceRegistryPropertyProc getProperty = nullptr;
  DestroyDeviceInfoListProc destroyList = nullptr;

  SetupApi() {
    HMODULE module = LoadLibraryA("setupapi.dll");
    if (!module) return;
    getClassDevs = reinterpret_cast<GetClassDevsProc>(GetProcAddress(module, "SetupDiGetClassDevsA"));
    enumDeviceInfo = reinterpret_cast<EnumDeviceInfoProc>(GetProcAddress(module, "SetupDiEnumDeviceInfo"));
    getProperty = reinterpret_cast<GetDeviceRegistryPropertyProc>(
        GetProcAddress(module, "SetupDiGetDeviceRegistryPropertyA"));
    destroyList = reinterpret_cast<DestroyDeviceInfoListProc>(GetProcAddress(module, "SetupDiDestroyDeviceInfoList"));
  }
  bool usable() const { return getClassDevs && enumDeviceInfo && getProperty && destroyList; }
};

// SP_DEVINFO_DATA on 32-bit systems: size, class GUID, instance, reserved.
struct DeviceInfoData {
  DWORD size = sizeof(DeviceInfoData);
  GUID classGuid{};
  DWORD devInst = 0;
  ULONG_PTR reserved = 0;
};
static_assert(sizeof(DeviceInfoData) == 28);

enum : DWORD {
  kDeviceDesc = 0, kHardwareId = 1, kClass = 7, kClassGuid = 8, kDriver = 9, kFriendlyName = 12,
  kPresentAllClasses = 6,  // DIGCF_PRESENT | DIGCF_ALLCLASSES
};

const char kClassKey[] = "System\\CurrentControlSet\\Control\\Class\\";

// A device property as text (the first string of a multi-string); empty when
// the device has none.
std::string DeviceProperty(const SetupApi& api, HANDLE set, DeviceInfoData& device, DWORD property) {
  DWORD needed = 0;
  api.getProperty(set, &device, property, nullptr, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::string buffer(needed * 2, '\0');
  if (!api.getProperty(set, &device, property, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                       static_cast<DWORD>(buffer.size()), nullptr))
    return {};
  return buffer.c_str();
}

// A value of a key below root as raw bytes (texts without their zero); false
// when the key or the value is missing.
bool ReadValue(HKEY root, const std::string& path, const char* name, std::string& value, DWORD* type = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  DWORD valueType = 0;
  bool ok = RegQueryValueExA(key, name, nullptr, &valueType, nullptr, &size) == ERROR_SUCCESS;
  if (ok) {
    value.assign(size, '\0');
    ok = RegQueryValueExA(key, name, nullptr, &valueType, reinterpret_cast<BYTE*>(value.data()), &size) ==
         ERROR_SUCCESS;
    value.resize(ok ? size : 0);
    if (valueType == REG_SZ || valueType == REG_EXPAND_SZ) value = value.c_str();
  }
  RegCloseKey(key);
  if (type) *type = valueType;
  return ok;
}

std::string ReadText(HKEY root, const std::string& path, const char* name) {
  std::string value;
  return ReadValue(root, path, name, value) ? value : std::string();
}

// Drivers whose "Characteristics" carry bit 3 are hidden from device lists.
bool IsHiddenDriver(HKEY root, const std::string& driverKey) {
  std::string value;
  if (driverKey.empty() || !ReadValue(root, driverKey, "Characteristics", value)) return false;
  if (value.size() != 4) return false;
  return (static_cast<uint8_t>(value[0]) & 8) != 0;
}

THardwareList CollectDevices() {
  THardwareList list;
  static const SetupApi api;
  if (!api.usable()) return list;
  HANDLE set = api.getClassDevs(nullptr, nullptr, nullptr, kPresentAllClasses);
  if (set == INVALID_HANDLE_VALUE || set == nullptr) return list;
  DeviceInfoData device;
  for (DWORD index = 0; api.enumDeviceInfo(set, index, &device); ++index, device = DeviceInfoData()) {
    TDeviceProperties properties;
    properties.className = DeviceProperty(api, set, device, kClass);
    properties.hardwareId = DeviceProperty(api, set, device, kHardwareId);
    properties.classGuid = DeviceProperty(api, set, device, kClassGuid);
    properties.friendlyName = DeviceProperty(api, set, device, kFriendlyName);
    properties.deviceDescription = DeviceProperty(api, set, device, kDeviceDesc);
    properties.driver = DeviceProperty(api, set, device, kDriver);
    std::string className;
    THardwareDevice listed;
    if (ListedDevice(properties, HKEY_LOCAL_MACHINE, kClassKey, className, listed))
      AddHardwareDevice(list, className, listed.description, listed.driverKey);
  }
  api.destroyList(set);
  return list;
}

}  // namespace

bool ListedDevice(const TDeviceProperties& device, HKEY root, const std::string& classKey, std::string& className,
                  THardwareDevice& listed) {
  className = device.className;
  if (crashkit::TextEqualsIgnoreCase(className, "LegacyDriver") ||
      crashkit::TextEqualsIgnoreCase(className, "Unknown") || crashkit::TextEqualsIgnoreCase(className, "Volume") ||
      crashkit::StartsWithText("sw\\", device.hardwareId))
    return false;
  if (!device.classGuid.empty()) {
    const std::string readable = ReadText(root, classKey + device.classGuid, nullptr);
    if (!readable.empty()) className = readable;
  }
  if (className.empty()) return false;
  listed.description = device.friendlyName.empty() ? device.deviceDescription : device.friendlyName;
  listed.driverKey = device.driver.empty() ? std::string() : classKey + device.driver;
  return !IsHiddenDriver(root, listed.driverKey);
}

void AddHardwareDevice(THardwareList& list, const std::string& className, const std::string& description,
                       const std::string& driverKey) {
  auto it = list.begin();
  while (it != list.end() && it->name != className && crashkit::CompareIgnoreCase(it->name, className) <= 0) ++it;
  if (it == list.end() || it->name != className) it = list.insert(it, THardwareClass{className, {}});
  auto& devices = it->devices;
  auto at = devices.begin();
  while (at != devices.end() && crashkit::CompareIgnoreCase(at->description, description) < 0) ++at;
  devices.insert(at, THardwareDevice{description, driverKey});
}

std::string HardwareListToText(const THardwareList& list, HKEY driverRoot) {
  std::string text;
  const auto line = [&text](const std::string& content) {
    if (!text.empty()) text += "\r\n";
    text += content;
  };
  for (const THardwareClass& hardwareClass : list) {
    line("+ " + hardwareClass.name);
    for (const THardwareDevice& device : hardwareClass.devices) {
      std::string entry = "  - " + device.description;
      if (!device.driverKey.empty()) {
        const std::string provider = ReadText(driverRoot, device.driverKey, "ProviderName");
        if (!provider.empty() && provider[0] != '(' && !crashkit::TextEqualsIgnoreCase(provider, "Microsoft")) {
          std::string version = crashkit::TrimmedCopy(ReadText(driverRoot, device.driverKey, "DriverVersion"));
          if (version.empty()) version = crashkit::TrimmedCopy(ReadText(driverRoot, device.driverKey, "DriverDate"));
          if (!version.empty()) entry += " (driver " + version + ")";
        }
      }
      line(entry);
    }
  }
  return text;
}

namespace {

// The list made once at start-up on a thread of its own: asking the setup
// API and the registry for every device takes up to a second, which a
// report waiting for its completion should not pay at the failure.
struct PreparedHardwareList {
  HANDLE ready = nullptr;   // set once text holds the list
  HANDLE thread = nullptr;  // the thread that makes it
  std::string text;
};
PreparedHardwareList g_prepared;

// Longer than the list ever takes; a preparation stuck longer (its thread
// failed and waits for its own report) is not waited for.
constexpr DWORD kPreparedWaitMs = 5000;

DWORD WINAPI PrepareHardwareListThread(void*) {
  g_prepared.text = HardwareListToText(CollectDevices(), HKEY_LOCAL_MACHINE);
  SetEvent(g_prepared.ready);
  return 0;
}

}  // namespace

bool PrepareHardwareList() {
  if (g_prepared.ready) return true;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!ready) return false;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, PrepareHardwareListThread, nullptr, CREATE_SUSPENDED, &id);
  if (!thread) {
    const DWORD error = GetLastError();
    CloseHandle(ready);
    SetLastError(error);
    return false;
  }
  SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
  g_prepared.thread = thread;
  g_prepared.ready = ready;
  ResumeThread(thread);
  return true;
}

void HardwareListText(std::string& text) {
  if (g_prepared.ready) {
    // A report waiting for the list lends it the caller's priority.
    if (WaitForSingleObject(g_prepared.ready, 0) != WAIT_OBJECT_0)
      SetThreadPriority(g_prepared.thread, GetThreadPriority(GetCurrentThread()));
    if (WaitForSingleObject(g_prepared.ready, kPreparedWaitMs) == WAIT_OBJECT_0) {
      text = g_prepared.text;
      return;
    }
  }
  text = HardwareListToText(CollectDevices(), HKEY_LOCAL_MACHINE);
}

}  // namespace crashreport
