// Modules, file-name parts, the temporary folder, the registry and other
// small system services of the reporter.
#include <windows.h>

#include <cstring>

#include "text/string_routines.h"
#include "vedBase.h"

namespace crashreport {

// Walks the address space from zero with VirtualQuery, one region at a time. A region starts a new
// allocation when its base equals its allocation base and that base differs from the previous
// region's. GetModuleFileNameA succeeds only when that base is a loaded module, so other
// allocations are skipped. Each module is listed once, with its bare file name.
void LoadedModules(std::vector<TLoadedModule>& modules) {
  modules.clear();
  modules.reserve(10);
  const char* address = nullptr;
  const void* previous = nullptr;
  MEMORY_BASIC_INFORMATION info;
  while (VirtualQuery(address, &info, sizeof info) == sizeof info) {
    if (info.State == MEM_COMMIT && info.BaseAddress == info.AllocationBase && info.AllocationBase != previous) {
      char name[MAX_PATH];
      if (GetModuleFileNameA(static_cast<HMODULE>(info.AllocationBase), name, MAX_PATH))
        modules.push_back({static_cast<HMODULE>(info.AllocationBase), FileNamePart(name)});
    }
    previous = info.AllocationBase;
    // The next query starts right after this region; the loop also ends once VirtualQuery fails
    // past the last region.
    address = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    if (address < static_cast<const char*>(info.BaseAddress)) break;  // wrapped at the top
  }
  modules.shrink_to_fit();
}

std::string ModuleFileName(HMODULE module) {
  char name[MAX_PATH];
  const DWORD length = GetModuleFileNameA(module, name, MAX_PATH);
  // A result of MAX_PATH means the name was cut off. That case, like failure (0), gives an empty
  // string.
  return std::string(name, length < MAX_PATH ? length : 0);
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Root of a path, ending in a backslash. For UNC, the third backslash after the leading pair ends
// the share: \\srv\share\dir gives \\srv\share\, and \\srv\share gets the backslash added. X:...
// gives X:\, and anything else, including strings of one character or none, comes back unchanged.
std::string DrivePart(const std::string& path) {
  if (path.size() <= 1) return path;
  if (path[0] == '\\' && path[1] == '\\') {
    size_t at = 1;
    for (int n = 2; n < 4 && at != std::string::npos; ++n) at = path.find('\\', at + 1);
    return at == std::string::npos ? path + "\\" : path.substr(0, at + 1);
  }
  if (path[1] == ':') return path.substr(0, 1) + ":\\";
  return path;
}

std::string WithoutExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string AbsolutePath(const std::string& path) {
  const std::string exe = ModuleFileName(nullptr);
  std::string result = path;
  // A path under three characters, or one with neither a leading backslash nor a drive colon,
  // hangs off the executable's folder. A single leading backslash means the root of the
  // executable's drive; that root already ends in a backslash, hence substr(1). UNC and drive
  // paths are kept.
  if (path.size() < 3 || (path[0] != '\\' && path[1] != ':'))
    result = FolderPart(exe) + path;
  else if (path[0] == '\\' && path[1] != '\\')
    result = DrivePart(exe) + path.substr(1);
  crashkit::ReplaceExact(result, "\\.\\", "\\", true);
  // Each parent step removes itself and the folder before it.
  for (size_t step; (step = result.find("\\..\\")) != std::string::npos && step > 0;) {
    // Example: C:\App\..\r.txt finds the step at 6 and the backslash before it at 2, then erases
    // seven characters, leaving C:\r.txt. A step at 0, or one with no backslash before it, ends
    // the loop and stays in the result.
    const size_t folder = result.rfind('\\', step - 1);
    if (folder == std::string::npos) break;
    result.erase(folder, step + 3 - folder);
  }
  return result;
}

std::string TempFolder() {
  char buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof buffer, buffer);
  // GetTempPathA returns the length without the terminator, or the size it needs when the buffer
  // is too small. That case and failure both give an empty string.
  if (length == 0 || length > MAX_PATH) return {};
  std::string folder(buffer, length);
  if (folder.back() != '\\') folder += '\\';
  CreateDirectoryA(folder.c_str(), nullptr);
  // A per-program subfolder, for tool.exe <temp>\tool.vedUdivez\, created when missing. An
  // existing folder is left as it is.
  folder += WithoutExtension(FileNamePart(ModuleFileName(nullptr))) + ".vedUdivez\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

void EmptyTempFolder() {
  const std::string folder = TempFolder();
  if (folder.empty()) return;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*.*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      uint32_t processId = 0;
      uint64_t created = 0;
      // Every file except those named as pending reports is deleted, so reports still waiting to
      // be handled survive.
      if (name != "." && name != ".." && !ParsePendingReportName(name, processId, created))
        DeleteFileA((folder + name).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  // RemoveDirectoryA only succeeds on an empty folder, so the folder stays while pending reports
  // remain.
  RemoveDirectoryA(folder.c_str());
}

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  // On input this is the buffer's size. On success it becomes the name's length without the
  // terminator.
  DWORD length = sizeof name;
  return GetComputerNameA(name, &length) ? std::string(name, length) : std::string();
}

std::string ReadRegText(HKEY root, const std::string& path, const std::string& valueName) {
  HKEY key = root;
  // An empty path reads the value straight from the root key, which is then not closed.
  if (!path.empty() && RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  std::string text;
  DWORD type = 0, size = 0;
  // The first query only asks for the size; an absent or empty value leaves the text empty.
  if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size) {
    text.resize(size);
    if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS)
      text.clear();
    else
      text.resize(size);
    // A REG_SZ size counts the terminator, so the text is cut at its first zero. Other types keep
    // all their bytes.
    if (type == REG_SZ) text.resize(std::strlen(text.c_str()));
  }
  if (key != root) RegCloseKey(key);
  return text;
}

bool WriteRegText(HKEY root, const std::string& path, const std::string& valueName, const std::string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // REG_SZ data must include its terminating zero, hence the size plus one.
  const bool ok = RegSetValueExA(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

bool DeleteRegValue(HKEY root, const std::string& path, const std::string& valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return false;
  const bool ok = RegDeleteValueA(key, valueName.c_str()) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

int64_t CurrentSeconds() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // FILETIME counts 100-nanosecond steps, so dividing by ten million gives whole seconds since the
  // FILETIME epoch, not the Unix one.
  return static_cast<int64_t>((uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime) / 10000000);
}

// The attributes point into the descriptor, so the descriptor must outlive every use of them.
// Passing TRUE with a null DACL sets a DACL that is present but null.
void NullDaclAttributes(SECURITY_ATTRIBUTES& attributes, SECURITY_DESCRIPTOR& descriptor) {
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = &descriptor;
  attributes.bInheritHandle = FALSE;
}

bool CopyTextToClipboard(const std::string& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  bool done = false;
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, text.size() + 1)) {
    if (void* p = GlobalLock(memory)) {
      std::memcpy(p, text.c_str(), text.size() + 1);
      GlobalUnlock(memory);
      // Once SetClipboardData succeeds the system owns the memory; only on failure is it freed
      // here.
      done = SetClipboardData(CF_TEXT, memory) != nullptr;
    }
    if (!done) GlobalFree(memory);
  }
  CloseClipboard();
  return done;
}

}  // namespace crashreport
