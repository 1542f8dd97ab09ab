// The bug report file: its name, the header lines it is keyed on, and
// saving a report into it with repeats folded and the size kept under the
// cap.
#include "vedReportFile.h"

#include <commdlg.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "text/string_routines.h"
#include "base/vedBase.h"
#include "report/vedException.h"
#include "vedReportFileError.h"

namespace crashreport {

namespace {

// Every report but the first starts after this pair of characters.
const char kBoundary[] = "\r\ndate/time";
const size_t kBoundaryLength = sizeof kBoundary - 1;
// What follows each report in the file.
const char kReportEnd[] = "\r\n\r\n";
// The most of an old file that is read to fold repeats or cut it.
const int64_t kReadLimit = 64 * 1024 * 1024;

thread_local std::string g_lastError;

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Close(); }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  void Close() {
    if (Valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The settings to read: the given ones, else the main settings (held).
IMESettings* UsableSettings(IMESettings* settings, NVRef<IMEModuleSettings>& holder) {
  if (settings) return settings;
  holder = FindMainSettings();
  if (!holder) holder = MakeModuleSettings(GetModuleHandleA(nullptr));
  return holder.get();
}

bool WriteAll(HANDLE file, const std::string& data, std::string& why) {
  size_t done = 0;
  while (done < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 0x4000000));
    DWORD written = 0;
    if (!WriteFile(file, data.data() + done, chunk, &written, nullptr)) {
      why = ApiFailure("WriteFile");
      return false;
    }
    if (written == 0) {
      why = "WriteFile wrote nothing";
      return false;
    }
    done += written;
  }
  return true;
}

bool ReadAll(HANDLE file, int64_t size, std::string& data, std::string& why) {
  data.assign(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < data.size()) {
    DWORD got = 0;
    if (!ReadFile(file, &data[done], static_cast<DWORD>(data.size() - done), &got, nullptr)) {
      why = ApiFailure("ReadFile");
      return false;
    }
    if (got == 0) {
      why = "ReadFile ended early at byte " + std::to_string(done);
      return false;
    }
    done += got;
  }
  return true;
}

bool Seek(HANDLE file, int64_t position, std::string& why) {
  LARGE_INTEGER to;
  to.QuadPart = position;
  if (SetFilePointerEx(file, to, nullptr, FILE_BEGIN)) return true;
  why = ApiFailure("SetFilePointerEx");
  return false;
}

// The part of the call-stack checksum that makes two reports the same
// failure; empty when repeats are not folded for this kind of report.
std::string RepeatKey(const std::string& report, IMESettings* settings) {
  const std::string crc = HeaderValue(report, "callstack crc");
  if (crc.size() != 31) return {};
  const bool exception = !HeaderValue(report, "exception class").empty();
  if (!(exception ? settings->NoDupExcepts() : settings->NoDupFreezes())) return {};
  const int32_t definition = exception ? settings->DupExceptDef() : settings->DupFreezeDef();
  if (definition == 0) return crc.substr(0, 9);
  if (definition == 1) return crc.substr(0, 20);
  return crc;
}

bool SameFailure(const std::string& old, const std::string& report) {
  for (const char* name : {"executable", "current module", "exception class", "version"})
    if (!SameHeaderValue(old, report, name)) return false;
  if (!HeaderValue(old, "version").empty()) return true;
  return SameHeaderValue(old, report, "exec. date/time") && SameHeaderValue(old, report, "module date/time");
}

int32_t CountValue(const std::string& old) {
  const std::string text = HeaderValue(old, "count");
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return 1;
  return std::max(1, std::stoi(text));
}

// Finds the newest earlier copy of the same failure, cuts it out of the
// file's text and gives the new report its count. True when one was found.
bool FoldRepeat(std::string& file, std::string& report, const std::string& key) {
  const std::string needle = ": " + key;
  for (size_t hit = file.rfind(needle); hit != std::string::npos;
       hit = hit == 0 ? std::string::npos : file.rfind(needle, hit - 1)) {
    size_t start = file.rfind(kBoundary, hit);
    if (start != std::string::npos)
      start += 2;
    else if (file.compare(0, kBoundaryLength - 2, kBoundary + 2) == 0)
      start = 0;
    else
      continue;
    const size_t next = file.find(kBoundary, hit);
    const size_t end = next == std::string::npos ? file.size() : next + 2;
    const std::string old = file.substr(start, end - start);
    if (!SameFailure(old, report)) continue;
    const int32_t count = CountValue(old);
    InsertHeaderLine(report, "count", "callstack crc", std::to_string(count == INT_MAX ? count : count + 1));
    file.erase(start, end - start);
    return true;
  }
  return false;
}

// Drops the oldest reports until the rest is below three quarters of the
// cap; a single report that is larger stays. True when anything was cut.
bool CapSize(std::string& file, int32_t cap) {
  const int64_t size = static_cast<int64_t>(file.size());
  const int64_t limit = static_cast<int64_t>(cap) - cap / 4;
  for (size_t b = file.find(kBoundary, 1); b != std::string::npos; b = file.find(kBoundary, b + 1)) {
    if (size - static_cast<int64_t>(b) < limit) {
      file.erase(0, b + 2);
      return true;
    }
  }
  return false;
}

// Asks the user where to save; false when cancelled or blocked.
bool AskForTarget(const std::string& name, HWND owner, IMESettings* settings, std::string& target) {
  if (LoaderLockHeld(250)) {
    MessageBeep(0);
    return ReportFileFailure("the process is blocked, so no save dialog can be shown");
  }
  const std::string folder = name.find('\\') == std::string::npos ? DesktopFolder() : FolderPart(AbsolutePath(name));
  char buffer[MAX_PATH] = {};
  const std::string proposed = FileNamePart(name).substr(0, MAX_PATH - 1);
  std::copy(proposed.begin(), proposed.end(), buffer);
  const std::string title = settings->SaveBtnTxt();
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = "*.txt\0*.txt\0";
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = buffer;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrInitialDir = folder.c_str();
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = "txt";
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOREADONLYRETURN;
  if (!GetSaveFileNameA(&dialog)) {
    const DWORD code = CommDlgExtendedError();
    if (code == 0) return ReportFileFailure("the save dialog was cancelled");
    return ReportFileFailure("GetSaveFileNameA failed: error " + crashkit::CardinalToHexPadded(code, 1, '0'));
  }
  target = buffer;
  return true;
}

// Holds the lock of one report file for the whole session (named after its
// full path in lower case) while it lives; waits for it up to 30 seconds, then goes on
// with the reason in the log.
class TSaveLock {
 public:
  explicit TSaveLock(const std::string& path) {
    std::string full = AbsolutePath(path);
    for (char& c : full) c = c == '\\' ? '/' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // Names are limited to MAX_PATH: a long path is named by its end.
    if (full.size() > 200) full = full.substr(full.size() - 200);
    const std::string name = "vedUdivezReportFile:" + full;
    mutex_ = CreateMutexA(nullptr, FALSE, name.c_str());
    if (!mutex_) {
      OutputDebugStringA(("vedUdivez: " + ApiFailure("CreateMutexA") + " for " + name + "\n").c_str());
      return;
    }
    const DWORD waited = WaitForSingleObject(mutex_, 30000);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (!held_) OutputDebugStringA(("vedUdivez: another save of " + path + " still runs after 30 s\n").c_str());
  }
  ~TSaveLock() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
  }
  TSaveLock(const TSaveLock&) = delete;
  TSaveLock& operator=(const TSaveLock&) = delete;

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

// Puts the new content in place of the file: written completely to a
// sibling first, then moved over the file, so a failure leaves the old one.
bool ReplaceFileContent(const std::string& target, FileHandle& file, const std::string& content, std::string& why) {
  const std::string sibling = target + "." + crashkit::CardinalToHexPadded(GetCurrentProcessId(), 1, '0').substr(1) + ".tmp";
  {
    FileHandle fresh(CreateFileA(sibling.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
    if (!fresh.Valid()) {
      why = ApiFailure("CreateFileA") + " for " + sibling;
      return false;
    }
    if (!WriteAll(fresh.get(), content, why)) {
      fresh.Close();
      DeleteFileA(sibling.c_str());
      return false;
    }
  }
  file.Close();
  if (!MoveFileExA(sibling.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    why = ApiFailure("MoveFileExA");
    DeleteFileA(sibling.c_str());
    return false;
  }
  return true;
}

// Adds the text at the file's end; a failed write is cut off again.
bool AppendContent(FileHandle& file, int64_t size, const std::string& content, std::string& why) {
  if (!Seek(file.get(), size, why)) return false;
  if (WriteAll(file.get(), content, why)) return true;
  std::string undo;
  if (!Seek(file.get(), size, undo) || !SetEndOfFile(file.get())) {
    if (undo.empty()) undo = ApiFailure("SetEndOfFile");
    why += "; cutting the partial report off again failed too: " + undo;
  }
  return false;
}

}  // namespace

std::string ApiFailure(const char* call) {
  const DWORD code = GetLastError();
  return std::string(call) + " failed: error " + std::to_string(code) + " (" + crashkit::ErrorCodeToText(code) + ")";
}

bool ReportFileFailure(const std::string& why) {
  g_lastError = why;
  OutputDebugStringA(("vedUdivez: " + why + "\n").c_str());
  return false;
}

void ClearReportFileFailure() { g_lastError.clear(); }

std::string LastReportFileError() { return g_lastError; }

std::string ExpandReportFileName(IMESettings* settings) {
  NVRef<IMEModuleSettings> holder;
  settings = UsableSettings(settings, holder);
  if (!settings) return "bugreport.txt";
  // The stored text: the text getter would put the file names in with
  // their extensions.
  std::string name;
  if (auto access = QueryInterfaceRef<IMESettingsPropAccess>(settings, IID_IMESettingsPropAccess))
    name = access->SettingsObject()->LookupEntry("BugRepFile", true).text;
  else
    name = settings->BugRepFile();
  crashkit::ReplaceIgnoreCase(name, "%appname%", WithoutExtension(FileNamePart(ModuleFileName(nullptr))), false);
  const HMODULE module = settings->ModuleHandle();
  crashkit::ReplaceIgnoreCase(name, "%modname%", WithoutExtension(FileNamePart(ModuleFileName(module))), false);
  // Only these two: other variables (a time with its ":") would put
  // characters into the name that no file name can hold.
  return name;
}

bool EnsureFolderExists(const std::string& filePath) {
  std::string folder = FolderPart(filePath);
  while (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
  if (folder.empty() || (folder.size() == 2 && folder[1] == ':')) return true;
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A parent that is the folder itself (a share's root) ends the climb.
  if (FolderPart(folder).size() < folder.size() && !EnsureFolderExists(folder)) return false;
  CreateDirectoryA(folder.c_str(), nullptr);
  const DWORD now = GetFileAttributesA(folder.c_str());
  return now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY);
}

std::string HeaderValue(const std::string& report, const std::string& name) {
  const size_t at = report.find("\r\n" + name);
  if (at == std::string::npos) return {};
  const size_t from = at + 2 + name.size();
  size_t end = report.find("\r\n", from);
  if (end == std::string::npos) end = report.size();
  size_t i = from;
  while (i < end && IsBlank(report[i])) ++i;
  if (i == end || report[i] != ':') return {};
  return i + 2 >= end ? std::string() : report.substr(i + 2, end - i - 2);
}

bool SameHeaderValue(const std::string& reportA, const std::string& reportB, const std::string& name) {
  return HeaderValue(reportA, name) == HeaderValue(reportB, name);
}

void InsertHeaderLine(std::string& report, const std::string& newName, const std::string& existingName,
                      const std::string& value) {
  const size_t at = report.find("\r\n" + existingName);
  if (at == std::string::npos) return;
  const size_t lineStart = at + 2;
  const size_t lineEnd = report.find("\r\n", lineStart);
  if (lineEnd == std::string::npos) return;
  const size_t colon = report.find(':', lineStart);
  if (colon == std::string::npos || colon > lineEnd) return;
  const std::string line =
      "\r\n" + crashkit::PadText(newName, -static_cast<int>(colon - lineStart), ' ') + ": " + value;
  report.insert(lineEnd, line);
}

std::string ReportHeaderField(const std::string& report, const std::string& name) {
  const size_t at = report.find("\r\n" + name + " ");
  if (at == std::string::npos) return {};
  size_t end = report.find("\r\n", at + 2);
  if (end == std::string::npos) end = report.size();
  const size_t colon = report.find(':', at + 2);
  if (colon == std::string::npos || colon > end) return {};
  std::string value = report.substr(colon + 1, end - colon - 1);
  crashkit::TrimInPlace(value);
  return value;
}

std::string DesktopFolder() {
  using SpecialFolderPath = BOOL(WINAPI*)(HWND, LPWSTR, int, BOOL);
  std::string folder;
  if (HMODULE shell = LoadLibraryA("shell32.dll")) {
    auto path = reinterpret_cast<SpecialFolderPath>(GetProcAddress(shell, "SHGetSpecialFolderPathW"));
    wchar_t wide[MAX_PATH] = {};
    if (path && path(nullptr, wide, 16 /* CSIDL_DESKTOPDIRECTORY */, TRUE)) {
      char narrow[MAX_PATH * 2] = {};
      if (WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr)) folder = narrow;
    }
    FreeLibrary(shell);
  }
  if (folder.empty()) return FolderPart(ModuleFileName(nullptr));
  if (folder.back() != '\\') folder += '\\';
  return folder;
}

bool SaveReportToFile(const std::string& fileName, const std::string& report, HWND owner, bool noDialog,
                      IMESettings* settings) {
  ClearReportFileFailure();
  NVRef<IMEModuleSettings> holder;
  settings = UsableSettings(settings, holder);
  if (!settings) return ReportFileFailure("no settings to save the bug report with");
  std::string target = fileName;
  if (target.empty()) {
    const std::string name = ExpandReportFileName(settings);
    if (noDialog)
      target = AbsolutePath(name);
    else if (!AskForTarget(name, owner, settings, target))
      return false;
  }
  EnsureFolderExists(target);
  // Every save of this file, in any process, runs alone to its end: a
  // rewrite puts its new content in place after closing the file, and a
  // report another process added in that moment would be lost.
  const TSaveLock lock(target);
  FileHandle file(CreateFileA(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return ReportFileFailure(ApiFailure("CreateFileA") + " for " + target);
  LARGE_INTEGER sizeNow{};
  if (!GetFileSizeEx(file.get(), &sizeNow)) return ReportFileFailure(ApiFailure("GetFileSizeEx") + " for " + target);
  const int64_t size = sizeNow.QuadPart;

  std::string text = report;
  std::string kept;        // the earlier reports that stay, when the file is rewritten
  bool rewrite = false;    // false: the report is added at the file's end
  if (!settings->AppendBugReps()) {
    rewrite = size > 0;
  } else if (size > 0) {
    const std::string key = RepeatKey(text, settings);
    const int32_t cap = settings->BugRepFileSize();
    const bool overSize = cap != 0 && cap < size;
    if (!key.empty() || overSize) {
      // A file larger than the reader's limit is read from the first
      // report that starts within the limit's reach of its end: under a cap
      // that small, everything before goes anyway.
      int64_t from = 0;
      if (size > kReadLimit) from = overSize && cap > 0 && cap - cap / 4 <= kReadLimit ? size - kReadLimit : -1;
      std::string why;
      size_t first = 0;
      if (from < 0)
        why = "the file is too large";
      else if (Seek(file.get(), from, why) && ReadAll(file.get(), size - from, kept, why) && from > 0 &&
               (first = kept.find(kBoundary)) == std::string::npos)
        why = "no report starts near its end";
      if (!why.empty()) {
        OutputDebugStringA(("vedUdivez: repeats and size cap skipped for " + target + ", " + why + "\n").c_str());
        kept.clear();
      } else {
        if (from > 0) kept.erase(0, first + 2);
        rewrite = from > 0;
        if (!key.empty()) rewrite = FoldRepeat(kept, text, key) || rewrite;
        if (overSize) rewrite = CapSize(kept, cap) || rewrite;
      }
    }
  }
  text += kReportEnd;
  std::string why;
  const bool written = rewrite ? ReplaceFileContent(target, file, kept + text, why)
                               : AppendContent(file, settings->AppendBugReps() ? size : 0, text, why);
  if (!written) return ReportFileFailure(why + " while saving " + target);
  file.Close();

  if (fileName.empty() && noDialog) {
    if (auto ex = QueryInterfaceRef<IMEExceptionEx>(settings, IID_IMEExceptionEx)) ex->ChangeBugReportSaved(true);
  }
  return true;
}

}  // namespace crashreport
