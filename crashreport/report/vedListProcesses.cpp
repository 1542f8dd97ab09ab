// The "processes" plug-in: every running process with its id, session, GDI
// and USER object counts, priority class and folder.
#include <winternl.h>

#include <algorithm>
#include <cstring>

#include "system/system_tools.h"
#include "text/string_routines.h"
#include "base/vedBase.h"
#include "vedPlugins.h"

namespace crashreport {
namespace {

using GetModuleFileNameExAProc = DWORD(WINAPI*)(HANDLE, HMODULE, char*, DWORD);
using GetGuiResourcesProc = DWORD(WINAPI*)(HANDLE, DWORD);

// Converts `length` UTF-16 units (not bytes) to the ANSI code page, sizing the result with a first
// call. A non-positive length or a failed size query gives an empty string.
std::string WideToAnsi(const wchar_t* text, int length) {
  if (length <= 0) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string result(size > 0 ? size : 0, '\0');
  if (size > 0) WideCharToMultiByte(CP_ACP, 0, text, length, result.data(), size, nullptr, nullptr);
  return result;
}

std::string SystemDirectory() {
  char path[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(path, MAX_PATH);
  // GetSystemDirectoryA returns the needed size, which is at least MAX_PATH, when the buffer is
  // too small; that case and failure (0) both give an empty string rather than a cut-off path.
  return std::string(path, length < MAX_PATH ? length : 0);
}

// The full file name of the process's executable, with the kernel's path
// forms turned into plain paths; empty when it cannot be read.
std::string ProcessImagePath(uint32_t id) {
  // psapi.dll is loaded and the function looked up once, on the first call; the static keeps
  // either the pointer or nullptr for later calls.
  static const auto fileNameEx = [] {
    HMODULE psapi = LoadLibraryA("psapi.dll");
    return psapi ? reinterpret_cast<GetModuleFileNameExAProc>(GetProcAddress(psapi, "GetModuleFileNameExA"))
                 : nullptr;
  }();
  if (!fileNameEx || id == 0) return {};
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
  if (!process) return {};
  char path[MAX_PATH] = {};
  const DWORD length = fileNameEx(process, nullptr, path, MAX_PATH);
  CloseHandle(process);
  // A length at or above MAX_PATH is treated as unreadable and gives an empty path.
  std::string full(path, length < MAX_PATH ? length : 0);
  if (crashkit::StartsWithText("\\SystemRoot\\System32\\", full))
    full = SystemDirectory() + full.substr(20);
  else if (crashkit::StartsWithStr("\\??\\", full))
    full.erase(0, 4);
  return full;
}

// Unlike the module list, the folder here has no trailing backslash. A path with no backslash,
// such as "Idle", becomes the whole name with an empty folder.
void SplitPath(const std::string& path, TProcessRecord& record) {
  const size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos) {
    record.name = path;
    record.folder.clear();
  } else {
    record.name = path.substr(slash + 1);
    record.folder = path.substr(0, slash);
  }
}

// Priority class and GDI/USER counts of a process other than the idle one.
void ReadProcessDetails(TProcessRecord& record) {
  // Looked up once in an already loaded user32.dll; if it is missing, the GDI and USER counts keep
  // their defaults.
  static const auto guiResources = reinterpret_cast<GetGuiResourcesProc>(
      GetProcAddress(GetModuleHandleA("user32.dll"), "GetGuiResources"));
  if (record.id == 0) return;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, record.id);
  if (!process) return;
  const DWORD priority = GetPriorityClass(process);
  // A zero from GetPriorityClass means failure, and the default class is kept.
  if (priority != 0) record.priorityClass = static_cast<int32_t>(priority);
  if (guiResources) {
    // Flag 0 asks for GDI objects, and flag 1 for USER objects.
    record.gdiObjects = guiResources(process, 0);
    record.userObjects = guiResources(process, 1);
  }
  CloseHandle(process);
}

// Walks the SystemProcessRecords buffer as a chain of SYSTEM_PROCESS_INFORMATION entries linked by
// NextEntryOffset. Each entry is copied into a local before it is read. The walk stops when the
// bytes left cannot hold a whole entry or when the offset is zero.
std::vector<TProcessRecord> CollectProcesses() {
  std::vector<TProcessRecord> processes;
  processes.reserve(64);
  const std::vector<uint8_t> buffer = SystemProcessRecords();
  size_t at = 0;
  while (!buffer.empty() && at + sizeof(SYSTEM_PROCESS_INFORMATION) <= buffer.size()) {
    SYSTEM_PROCESS_INFORMATION entry;
    std::memcpy(&entry, buffer.data() + at, sizeof(entry));
    TProcessRecord record;
    // The id is stored in a handle-typed field, so it goes through uintptr_t.
    record.id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry.UniqueProcessId));
    record.session = entry.SessionId;
    std::string path;
    if (entry.ImageName.Buffer && entry.ImageName.Length > 0) {
      // Length counts bytes, so it is halved to get characters: 22 bytes give 11 characters.
      path = WideToAnsi(entry.ImageName.Buffer, entry.ImageName.Length / 2);
      // When the process can be opened, its full image path replaces the kernel's name.
      const std::string full = ProcessImagePath(record.id);
      if (!full.empty()) path = full;
    } else {
      // The entry without an image name is listed as "Idle".
      path = "Idle";
    }
    SplitPath(path, record);
    ReadProcessDetails(record);
    processes.push_back(std::move(record));
    if (entry.NextEntryOffset == 0) break;
    at += entry.NextEntryOffset;
  }
  return processes;
}

// Hex digits of the id with the helper's first character dropped.
std::string IdDigits(uint32_t id) { return crashkit::CardinalToHexPadded(id, 1, '0').substr(1); }

}  // namespace

// 0 and -1 give empty text, which leaves the column blank; any unknown value is shown in the
// helper's hex form.
std::string PriorityClassName(int32_t priorityClass) {
  switch (priorityClass) {
    case 0:
    case -1: return {};
    case NORMAL_PRIORITY_CLASS: return "normal";
    case IDLE_PRIORITY_CLASS: return "idle";
    case HIGH_PRIORITY_CLASS: return "high";
    case REALTIME_PRIORITY_CLASS: return "realtime";
    case BELOW_NORMAL_PRIORITY_CLASS: return "below normal";
    case ABOVE_NORMAL_PRIORITY_CLASS: return "above normal";
    default: return crashkit::CardinalToHexPadded(static_cast<uint32_t>(priorityClass), 1, '0');
  }
}

// The first pass measures the widest value of each column and the second writes the rows. The
// session column appears only if some process has a non-zero session, so when all processes are in
// session 0 it is left out entirely.
std::string ProcessListToText(const std::vector<TProcessRecord>& processes) {
  size_t idDigits = 0, sessionWidth = 0, priorityWidth = 0, gdiWidth = 0, userWidth = 0, nameWidth = 0;
  for (const TProcessRecord& p : processes) {
    idDigits = std::max(idDigits, IdDigits(p.id).size());
    if (p.session != 0) sessionWidth = std::max(sessionWidth, std::to_string(p.session).size());
    priorityWidth = std::max(priorityWidth, PriorityClassName(p.priorityClass).size());
    gdiWidth = std::max(gdiWidth, std::to_string(p.gdiObjects).size());
    userWidth = std::max(userWidth, std::to_string(p.userObjects).size());
    nameWidth = std::max(nameWidth, p.name.size());
  }
  const auto right = [](const std::string& text, size_t width) {
    return crashkit::PadText(text, -static_cast<int>(width + 1), ' ');
  };
  std::string text;
  for (const TProcessRecord& p : processes) {
    if (!text.empty()) text += "\r\n";
    // Ids are padded with '0' to the digit count of the widest id.
    text += crashkit::PadText(IdDigits(p.id), static_cast<int>(idDigits), '0');
    text += ' ';
    text += right(p.name, nameWidth);
    if (sessionWidth > 0) text += right(std::to_string(p.session), sessionWidth);
    text += right(std::to_string(p.gdiObjects), gdiWidth);
    text += right(std::to_string(p.userObjects), userWidth);
    text += right(PriorityClassName(p.priorityClass), priorityWidth);
    // The folder comes last and needs no padding.
    text += p.folder;
  }
  return text;
}

void ProcessListText(std::string& text) { text = ProcessListToText(CollectProcesses()); }

}  // namespace crashreport
