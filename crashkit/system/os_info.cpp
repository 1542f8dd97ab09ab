// The running Windows version as one record.
#include "system_tools.h"
#include "text/string_routines.h"

namespace crashkit {
namespace {

// The high bit of GetVersion chooses between the ANSI query and the wide extended one. If the
// extended wide call fails, the call is retried with the smaller structure size. extended records
// whether wProductType and wServicePackMajor were filled.
TOS ComputeOsInfo() {
  TOS os;
  uint32_t platform = 0, productType = 0;
  bool extended = false;
  const DWORD version = GetVersion();
  if (version & 0x80000000u) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;  // 148 bytes
    if (GetVersionExA(&info)) {
      os.MajorVersion = info.dwMajorVersion;
      os.MinorVersion = info.dwMinorVersion;
      os.BuildNumber = info.dwBuildNumber;
      os.ServicePackText = info.szCSDVersion;
      platform = info.dwPlatformId;
    }
  } else {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;  // 284 bytes
    extended = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)) != 0;
    if (!extended) {
      // The structure is cleared so that nothing from the failed call is used. If both calls fail,
      // every field is zero, and platform 0 matches neither family.
      info = {};
      info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);  // 276 bytes
      if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) info = {};
    }
    os.MajorVersion = info.dwMajorVersion;
    os.MinorVersion = info.dwMinorVersion;
    os.BuildNumber = info.dwBuildNumber;
    os.ServicePackText = WideToAnsiText(info.szCSDVersion);
    platform = info.dwPlatformId;
    if (extended) {
      productType = info.wProductType;
      os.ServicePackNumber = info.wServicePackMajor;
    }
  }
  os.IsWin9x = platform == VER_PLATFORM_WIN32_WINDOWS;
  os.IsWinNT = platform == VER_PLATFORM_WIN32_NT;
  if (os.IsWin9x) {
    // Only the low 16 bits are kept. For example, 0x040A08AE becomes 2222, and with version 4.10
    // that gives osWin98SE.
    os.BuildNumber &= 0xFFFF;
    os.Win9xProduct = Win9xProductOf(os.MajorVersion, os.MinorVersion, os.BuildNumber);
    os.Product = os.Win9xProduct;
  }
  if (os.IsWinNT) {
    os.WinNTProduct = WinNTProductOf(os.MajorVersion, os.MinorVersion, productType == VER_NT_WORKSTATION);
    os.Product = os.WinNTProduct;
    // Without extended data, the number is read from the leading digits after the first 13
    // characters. For example, "Service Pack 3" gives 3.
    if (!extended && os.ServicePackText.size() > 13) {
      const std::string number = os.ServicePackText.substr(13);
      size_t digits = 0;
      while (digits < number.size() && number[digits] >= '0' && number[digits] <= '9') ++digits;
      os.ServicePackNumber = static_cast<uint32_t>(ParseNumber(false, number.data(), static_cast<int>(digits)));
    }
    using NativeInfo = void(WINAPI*)(SYSTEM_INFO*);
    // Looked up at run time. If it is absent, Is64Bit is not set here.
    if (auto native = reinterpret_cast<NativeInfo>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo"))) {
      SYSTEM_INFO info{};
      native(&info);
      os.Is64Bit = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
    }
  }

  os.DisplayName = ProductName(os.Product);
  if (os.IsWinNT) {
    if (GetSystemMetrics(SM_SERVERR2)) os.DisplayName += " R2";
    if (GetSystemMetrics(SM_TABLETPC)) os.DisplayName += " Tablet PC";
    if (GetSystemMetrics(SM_STARTER)) os.DisplayName += " Starter";
    // The Media Center suffix is added only for products that come before osWinVista in
    // TOsProduct.
    if (GetSystemMetrics(SM_MEDIACENTER) && os.Product < osWinVista) os.DisplayName += " Media Center";
    if (os.Is64Bit) os.DisplayName += " x64";
    if (!os.ServicePackText.empty()) os.DisplayName += " " + os.ServicePackText;
  }
  return os;
}

}  // namespace

// Examples: 4.0 build 950 gives osWin95, 4.0 build 1111 gives osWin95Osr2, and 4.90 gives osWinME.
// A major version of 3 or less gives osNone.
TOsProduct Win9xProductOf(uint32_t major, uint32_t minor, uint32_t build) {
  if (major <= 3) return osNone;
  if (major > 4) return osWin9xNew;
  if (minor < 10) return build <= 1000 ? osWin95 : osWin95Osr2;
  if (minor == 10) return build > 2700 ? osWinME : build > 2000 ? osWin98SE : osWin98;
  if (minor >= 11 && minor <= 90) return osWinME;
  return osWin9xNew;
}

// 5.1 is always XP, while 5.2 is XP only when workstation is true. 6.x with minor above 1, and any
// major above 6, give osWinNTNew.
TOsProduct WinNTProductOf(uint32_t major, uint32_t minor, bool workstation) {
  if (major < 4) return osWinNT3;
  if (major == 4) return osWinNT4;
  if (major == 5) {
    if (minor == 0) return osWin2000;
    return minor == 1 || workstation ? osWinXP : osWin2003;
  }
  if (major == 6) {
    if (minor == 0) return workstation ? osWinVista : osWin2008;
    if (minor == 1) return workstation ? osWin7 : osWin2008R2;
  }
  return osWinNTNew;
}

std::string ProductName(TOsProduct product) {
  static const char* const kNames[] = {
      "None",         "Windows 95",   "Windows 95 OSR-2", "Windows 98",      "Windows 98 SE",  "Windows ME",
      "Windows 9x New", "Windows NT 3", "Windows NT 4",   "Windows 2000",    "Windows XP",     "Windows 2003",
      "Windows Vista", "Windows 2008", "Windows 7",       "Windows 2008 R2", "Windows NT New",
  };
  // The table is indexed by the enum value, so its order must follow TOsProduct up to osWinNTNew.
  // Larger values show the first name.
  return product <= osWinNTNew ? kNames[product] : kNames[0];
}

TOS GetOsInfo() {
  // Computed on the first call only. Later calls return copies of that record.
  static const TOS cached = ComputeOsInfo();
  return cached;
}

uint32_t FreeResources9x(uint16_t kind) {
  // The figure exists only on the 9x family, through its 16-bit USER; this
  // program needs the NT family, where there is nothing to report.
  (void)kind;
  return 0;
}

}  // namespace crashkit
