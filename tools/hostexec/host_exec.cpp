/*
 * Runs /bin/sh scripts of the Linux host from a Windows process under Wine, and maps paths between
 * the two sides through the wine_get_unix_file_name and wine_get_dos_file_name exports of
 * kernel32, which are looked up again on each call. The file helpers take Unix paths and work on
 * the Windows path Wine maps them to. HostProcess::Start writes the script, wrapped so that it
 * records its exit status, to a .sh file under /tmp and launches /bin/sh on it. Ended and Wait
 * poll for the .status file, Wait reads and removes it, and the destructor removes whatever files
 * are left.
 */
#include "host_exec.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "text_codec.h"

namespace hostexec {
namespace {

using UnixNameFn = char*(__cdecl*)(const wchar_t*);
using DosNameFn = wchar_t*(__cdecl*)(const char*);

// GetModuleHandleW adds no reference, so there is nothing to release. Outside Wine the export is
// absent, so the result is nullptr.
FARPROC KernelExport(const char* name) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel ? GetProcAddress(kernel, name) : nullptr;
}

std::wstring WindowsOfUnix(const std::string& unixPath) {
  auto fn = reinterpret_cast<DosNameFn>(KernelExport("wine_get_dos_file_name"));
  if (!fn) return {};
  wchar_t* dos = fn(unixPath.c_str());
  if (!dos) return {};
  std::wstring result(dos);
  // The export returns a process-heap block, so the text is copied into the std::wstring before
  // that block is freed.
  HeapFree(GetProcessHeap(), 0, dos);
  return result;
}

bool FileExists(const std::string& unixPath) {
  std::wstring w = WindowsOfUnix(unixPath);
  // A path Wine cannot map counts as missing.
  return !w.empty() && GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadSmallFile(const std::string& unixPath) {
  std::wstring w = WindowsOfUnix(unixPath);
  HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  // One ReadFile of at most 64 bytes, which is enough for the exit-status line the wrapper writes;
  // anything longer is cut off.
  char buffer[64];
  DWORD got = 0;
  std::string text;
  if (ReadFile(h, buffer, sizeof buffer, &got, nullptr)) text.assign(buffer, got);
  CloseHandle(h);
  return text;
}

bool WriteSmallFile(const std::string& unixPath, const std::string& text) {
  std::wstring w = WindowsOfUnix(unixPath);
  HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  // Succeeds only when every byte was written, not merely when WriteFile returned true.
  bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) && put == text.size();
  CloseHandle(h);
  return ok;
}

void RemoveFile(const std::string& unixPath) {
  std::wstring w = WindowsOfUnix(unixPath);
  if (!w.empty()) DeleteFileW(w.c_str());
}

// Quotes one argument by the rules Windows programs split command lines by:
// backslashes count only before a double quote.
std::string QuoteWindowsArgument(const std::string& arg) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and one more escapes the quote itself: a\" becomes
    // a\\\".
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

}  // namespace

std::string Utf8Of(const std::wstring& w) { return textcodec::FromWide(w, textcodec::kUtf8); }

std::wstring WideOf(const std::string& utf8) { return textcodec::ToWide(utf8, textcodec::kUtf8); }

bool UnderWine() { return KernelExport("wine_get_unix_file_name") != nullptr; }

std::string UnixPathOf(const std::wstring& windowsPath) {
  auto fn = reinterpret_cast<UnixNameFn>(KernelExport("wine_get_unix_file_name"));
  if (!fn) return {};
  char* unix = fn(windowsPath.c_str());
  if (!unix) return {};
  std::string result(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

std::wstring WindowsPathOf(const std::string& unixPath) { return WindowsOfUnix(unixPath); }

std::string ShellQuote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) {
    // An embedded quote closes the single-quoted text, adds an escaped quote, and reopens it: it's
    // becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string ShellCommand(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += ' ';
    line += ShellQuote(a);
  }
  return line;
}

HostProcess::~HostProcess() {
  if (base_.empty()) return;
  RemoveFile(base_ + ".status");
  RemoveFile(base_ + ".sh");
}

bool HostProcess::Start(const std::string& script) {
  // The process id, tick count and this counter together keep each base name distinct, even for
  // two Starts within the same tick.
  static std::atomic<unsigned> counter{0};
  char name[96];
  std::snprintf(name, sizeof name, "/tmp/tonwick-host-%lu-%lu-%u", GetCurrentProcessId(),
                GetTickCount(), counter++);
  base_ = name;
  const std::string status = base_ + ".status";
  // The status appears in one step (rename), so a reader never sees half of it.
  std::string wrapped = "(" + script + "); echo $? > " + ShellQuote(status + ".part") + "; mv -f " +
                        ShellQuote(status + ".part") + " " + ShellQuote(status) + "\n";
  // The script travels in a file: a command line of any length would meet
  // the platform's limit on the way.
  const std::string file = base_ + ".sh";
  // On failure base_ is already set, so the destructor still removes whatever was created.
  if (!WriteSmallFile(file, wrapped)) return false;
  // Wine hands the command line to the Unix side in UTF-8.
  const std::string line = "/bin/sh " + QuoteWindowsArgument(file);
  // The line is converted from UTF-8 to wide here, and Wine converts it back to UTF-8 for the Unix
  // side.
  const std::wstring command = WideOf(line);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring mutableCommand = command;
  started_ = CreateProcessW(nullptr, mutableCommand.data(), nullptr, nullptr, FALSE,
                            CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi) != FALSE;
  // Wine leaves the process information of a Unix program undefined: the
  // values there are not our handles, so they must not be closed.
  return started_;
}

// Only checks for the status file and does not consume it; Wait reads and removes it.
bool HostProcess::Ended() const { return started_ && FileExists(base_ + ".status"); }

int HostProcess::Wait(unsigned timeoutMs) {
  if (!started_) return -1;
  const std::string status = base_ + ".status";
  const DWORD start = GetTickCount();
  // The pause doubles 1, 2, 4, 8, 16, 32 ms and stays at 32. A timeout of 0 skips the check and
  // waits forever. The unsigned subtraction of GetTickCount values stays correct across the
  // counter's wraparound.
  unsigned pause = 1;
  while (!FileExists(status)) {
    if (timeoutMs && GetTickCount() - start > timeoutMs) return -1;
    Sleep(pause);
    if (pause < 20) pause *= 2;
  }
  std::string text = ReadSmallFile(status);
  // Removing the status file and clearing started_ make a second Wait return -1 at once.
  RemoveFile(status);
  started_ = false;
  // An unreadable or empty status gives -1. Otherwise atoi reads "0\n" as 0.
  return text.empty() ? -1 : std::atoi(text.c_str());
}

int RunShell(const std::string& script, unsigned timeoutMs) {
  HostProcess p;
  // p is destroyed on return, which removes the .sh file.
  if (!p.Start(script)) return -1;
  return p.Wait(timeoutMs);
}

}  // namespace hostexec
