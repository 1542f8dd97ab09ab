// The percent-sign variables of the reporter's texts and the rule for the
// automatic restart and close buttons.
#include <windows.h>
#include <shlobj.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

#include "system/system_tools.h"
#include "text/string_routines.h"
#include "base/vedBase.h"
#include "settings/vedSettings.h"

namespace crashreport {
namespace {

std::mutex g_ringLock;
std::array<int64_t, 10> g_ring{};  // newest first, 0 for empty

// Prefers the version text from the module's settings, then the file version resource, and gives
// "?" when neither exists.
std::string VersionOf(HMODULE module) {
  NVRef<IMEModuleSettings> settings = MakeModuleSettings(module);
  std::string text = settings->VersionText();
  if (!text.empty()) return text;
  const uint64_t version = crashkit::ReadFileVersion(ModuleFileName(module));
  return version ? crashkit::VersionToText(version) : "?";
}

std::string ShellFolder(int folder) {
  char path[MAX_PATH] = {};
  std::string text;
  if (SHGetFolderPathA(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK) text = path;
  // Falls back to the executable's folder when the shell folder cannot be obtained.
  if (text.empty()) text = FolderPart(ModuleFileName(nullptr));
  while (!text.empty() && text.back() == '\\') text.pop_back();
  return text;
}

std::string Two(int value) { return crashkit::IntToDecPadded(value, 2, '0'); }

}  // namespace

// Replaces the known variables in place, matching their names without regard to case; a percent
// sign that starts no known name is copied unchanged. For example, "%APPNAME% failed" becomes
// "x.exe failed".
void ExpandTextVariables(HMODULE module, std::string& text, const std::string& exceptClass,
                         const std::string& bugReport, const std::string& exceptMessage) {
  // Skips all the work, the time lookup included, when the text has no percent sign.
  if (text.find('%') == std::string::npos) return;
  SYSTEMTIME now{};
  bool haveTime = false;
  // Reads the local time once, on first use, so that %date%, %time% and %datetime% in one text
  // show the same moment.
  auto time = [&]() -> const SYSTEMTIME& {
    if (!haveTime) GetLocalTime(&now), haveTime = true;
    return now;
  };
  auto date = [&] {
    const SYSTEMTIME& t = time();
    return crashkit::IntToDecPadded(t.wYear, 4, '0') + "-" + Two(t.wMonth) + "-" + Two(t.wDay);
  };
  auto clock = [&] {
    const SYSTEMTIME& t = time();
    return Two(t.wHour) + ":" + Two(t.wMinute) + ":" + Two(t.wSecond) + ", " + std::to_string(t.wMilliseconds) + "ms";
  };
  const std::pair<const char*, std::function<std::string()>> variables[] = {
      {"%appname%", [] { return FileNamePart(ModuleFileName(nullptr)); }},
      {"%modname%", [&] { return FileNamePart(ModuleFileName(module)); }},
      {"%appversion%", [] { return VersionOf(GetModuleHandleA(nullptr)); }},
      {"%modversion%", [&] { return VersionOf(module); }},
      {"%exceptClass%", [&] { return exceptClass; }},
      {"%exceptMsg%", [&] { return exceptMessage.empty() ? std::string("Unknown") : exceptMessage; }},
      {"%bugReport%", [&] { return bugReport; }},
      {"%LF%", [] { return std::string("\r\n"); }},
      {"%date%", date},
      {"%time%", clock},
      {"%datetime%", [&] { return date() + ", " + clock(); }},
      {"%userappdata%", [] { return ShellFolder(CSIDL_APPDATA); }},
      {"%commonappdata%", [] { return ShellFolder(CSIDL_COMMON_APPDATA); }},
  };
  // One pass: what a variable puts in is never looked at again.
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '%') {
      for (const auto& [name, value] : variables) {
        const size_t length = std::strlen(name);
        // Near the end of the text substr returns fewer characters, so a cut-off name does not
        // match.
        if (crashkit::TextEqualsIgnoreCase(text.substr(i, length), name)) {
          result += value();
          i += length;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) result += text[i++];
  }
  text = std::move(result);
}

void RecordExceptionTime(int64_t seconds) {
  std::lock_guard<std::mutex> lock(g_ringLock);
  // Shifts every time one slot later, dropping the oldest, so slot 0 always holds the newest.
  for (size_t i = g_ring.size() - 1; i > 0; --i) g_ring[i] = g_ring[i - 1];
  g_ring[0] = seconds;
}

void ExceptionTimes(int64_t (&times)[10]) {
  std::lock_guard<std::mutex> lock(g_ringLock);
  // Copies under the lock so that a concurrent record cannot give a half-shifted list.
  for (size_t i = 0; i < g_ring.size(); ++i) times[i] = g_ring[i];
}

void ClearExceptionTimes() {
  std::lock_guard<std::mutex> lock(g_ringLock);
  g_ring.fill(0);
}

// A value of 0 or less is never due and 1 is always due. Otherwise the button is due only when all
// ten slots are filled and each time lies within value seconds of now; with value 60, ten
// exceptions within the last minute make it due, and any empty slot does not.
bool AutoButtonDue(int32_t value) {
  if (value <= 0) return false;
  if (value == 1) return true;
  const int64_t now = CurrentSeconds();
  std::lock_guard<std::mutex> lock(g_ringLock);
  for (int64_t seconds : g_ring)
    if (seconds == 0 || now - seconds > value) return false;
  return true;
}

}  // namespace crashreport
