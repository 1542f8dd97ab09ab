// The report on request, the report export and the jump to a source line.
#include "vedReportNow.h"

#include <algorithm>
#include <cstring>

#include "system/system_tools.h"
#include "text/string_routines.h"
#include "base/vedBase.h"
#include "report/vedException.h"

namespace crashreport {

std::atomic<bool> ListOwnThreads{false};

namespace {

const char* const kSectionNames[] = {"Global\\zidEdavoRazuvivMap", "zidEdavoRazuvivMap"};

// The size of the section behind a view: the system's own record of it
// where the system tells it, never more than the committed pages of the
// view.
size_t ViewCapacity(const void* view) {
  MEMORY_BASIC_INFORMATION region{};
  if (!VirtualQuery(view, &region, sizeof region) || region.State != MEM_COMMIT) return 0;
  size_t capacity = region.RegionSize;
  // The view's whole extent: regions of the same allocation that follow.
  for (const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;;) {
    MEMORY_BASIC_INFORMATION more{};
    if (!VirtualQuery(next, &more, sizeof more) || more.AllocationBase != region.AllocationBase ||
        more.State != MEM_COMMIT)
      break;
    capacity += more.RegionSize;
    next += more.RegionSize;
  }
  return capacity;
}

// The section's own size when the system can tell it (pages hold more than
// a small section); 0 when it cannot.
size_t SectionSize(HANDLE section) {
  struct SectionBasicInformation {
    void* base;
    ULONG attributes;
    LARGE_INTEGER size;
  };
  using QuerySection = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto query =
      reinterpret_cast<QuerySection>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySection"));
  SectionBasicInformation info{};
  if (!query || query(section, 0, &info, sizeof info, nullptr) < 0 || info.size.QuadPart <= 0) return 0;
  return static_cast<size_t>(info.size.QuadPart);
}

void WriteToSection(std::string report, DWORD size) {
  HANDLE section = nullptr;
  for (const char* name : kSectionNames) {
    if (name == kSectionNames[0] && crashkit::GetOsInfo().IsWin9x) continue;
    if ((section = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name))) break;
  }
  if (!section) return;
  if (void* view = MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0)) {
    size_t room = std::min<size_t>(size, ViewCapacity(view));
    if (const size_t own = SectionSize(section)) room = std::min(room, own);
    if (room > 0) {
      if (report.size() >= room) report.resize(room - 1);
      std::memcpy(view, report.c_str(), report.size() + 1);
    }
    UnmapViewOfFile(view);
  }
  CloseHandle(section);
}

struct JumpSearch {
  std::string prefix;
  const std::string* line;
};

BOOL CALLBACK OfferLine(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<JumpSearch*>(data);
  char className[256] = {};
  GetClassNameA(window, className, sizeof className);
  if (std::strncmp(className, search->prefix.c_str(), search->prefix.size()) != 0) return TRUE;
  static const UINT message = RegisterWindowMessageA("vedUdivezIdeJumpCommand");
  DWORD_PTR result = 0;
  SendMessageTimeoutA(window, message, GetCurrentProcessId(), reinterpret_cast<LPARAM>(search->line->c_str()),
                      SMTO_ABORTIFHUNG, 1000, &result);
  return FALSE;
}

}  // namespace

void BugReportNow(std::string& report) {
  report.clear();
  TExceptionParams params;
  params.type = etFrozen;
  params.canContinue = true;
  params.settings = FindMainSettings();
  if (!params.settings) params.settings = MakeModuleSettings(GetModuleHandleA(nullptr));
  NVRef<IMEException> exception = CreateExceptionObject(params);
  if (!exception) return;
  exception->SetPlWaitBox(false);
  exception->SetListThreads(true);
  report = exception->ReportText(true);
}

void JumpToSourceLine(const std::string& line) {
  HWND builder = FindWindowA("TAppBuilder", nullptr);
  if (!builder) return;
  const DWORD owner = GetWindowThreadProcessId(builder, nullptr);
  JumpSearch search{"rodIdozoMsgHandlerWindow" + crashkit::CardinalToHexPadded(owner, 1, '0'), &line};
  EnumWindows(OfferLine, reinterpret_cast<LPARAM>(&search));
}

}  // namespace crashreport

// The linker would export the stdcall name with its "@4"; the program's
// export carries the plain name.
__asm__(".section .drectve\n\t.ascii \" -export:zidEdavoRazuviv=zidEdavoRazuviv@4\"\n\t.text");

DWORD WINAPI zidEdavoRazuviv(DWORD size) {
  using namespace crashreport;
  const uint32_t self = GetCurrentThreadId();
  try {
    NameThreadEntry(self, "-");
    std::string report;
    ListOwnThreads = true;
    try {
      BugReportNow(report);
    } catch (...) {
    }
    ListOwnThreads = false;
    if (!report.empty()) {
      if (size < 1)
        CopyTextToClipboard(report);
      else
        WriteToSection(std::move(report), size);
    }
  } catch (...) {
  }
  StoreThreadEntry(self, nullptr, "", 0, nullptr, "");
  return 0;
}
