/*
 * Gives tests running under Wine helpers for environment checks, files, folders and running Linux
 * programs, with path and encoding conversion done by hostexec. RunHost builds a shell command
 * whose standard input and output are redirected to files in a TempDir. It runs the command, then
 * reads the output file back before the TempDir's destructor removes the folder. TempDir names
 * folders from the process id and a counter, and its destructor removes the whole tree depth
 * first.
 */
#include "test_support.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "host_exec.h"

namespace testsupport {

std::string Utf8(const std::wstring& w) { return hostexec::Utf8Of(w); }
std::wstring Wide(const std::string& utf8) { return hostexec::WideOf(utf8); }

bool UnderCi() {
  wchar_t buffer[64];
  DWORD n = GetEnvironmentVariableW(L"CI", buffer, 64);
  // GetEnvironmentVariableW returns 0 when the variable is unset and the needed size when it does
  // not fit. A value of 64 or more characters counts as set, since it cannot be "false" or "0".
  // For example, CI=true gives true and CI=0 gives false.
  if (n == 0 || n >= 64) return n >= 64;
  const std::wstring value(buffer, n);
  return value != L"false" && value != L"0";
}

std::wstring SharedAudioDir() {
  wchar_t buffer[1024];
  DWORD n = GetEnvironmentVariableW(L"TONWICK_SHARED", buffer, 1024);
  // An unset variable, or a value too long for the buffer, means no shared data.
  if (n == 0 || n >= 1024) return {};
  std::wstring shared(buffer, n);
  // The variable holds a Unix path when set by the test runner.
  if (!shared.empty() && shared[0] == L'/') shared = hostexec::WindowsPathOf(Utf8(shared));
  // The Unix-to-Windows conversion gives an empty string when it fails.
  if (shared.empty()) return {};
  std::wstring audio = shared + L"\\testdata\\audio";
  DWORD attrs = GetFileAttributesW(audio.c_str());
  // The folder must exist and be a directory, not a file of that name.
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return audio;
}

std::string UnixPath(const std::wstring& windowsPath) { return hostexec::UnixPathOf(windowsPath); }
std::wstring WindowsPath(const std::string& unixPath) { return hostexec::WindowsPathOf(unixPath); }

// When the scratch folder or the input file cannot be made, the result keeps exitCode -1 and empty
// output. Without input, standard input is /dev/null, so the program never waits on a terminal.
HostResult RunHost(const std::vector<std::string>& argv, const std::string& input, bool keepStderr) {
  HostResult result;
  TempDir scratch;
  std::string dir = UnixPath(scratch.path());
  if (dir.empty()) return result;
  std::string script = hostexec::ShellCommand(argv);
  if (!input.empty()) {
    if (!WriteFileBytes(scratch.file(L"in"), input)) return result;
    script += " < " + hostexec::ShellQuote(dir + "/in");
  } else {
    script += " < /dev/null";
  }
  script += " > " + hostexec::ShellQuote(dir + "/out");
  // The order matters: "> out 2>&1" sends standard error into the same file, whereas "2>&1"
  // written first would duplicate the old standard output.
  script += keepStderr ? " 2>&1" : " 2>/dev/null";
  result.exitCode = hostexec::RunShell(script);
  // The output is read here, after the command ends and before scratch is destroyed on return.
  result.output = ReadFileBytes(scratch.file(L"out"));
  return result;
}

namespace {
// Depth first: files are deleted and subfolders are recursed into, and only then is the emptied
// folder removed. Each failure is ignored.
void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = fd.cFileName;
      // Skipping "." and ".." keeps the recursion from reentering the folder itself or its parent.
      if (name == L"." || name == L"..") continue;
      std::wstring full = dir + L"\\" + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(full);
      else
        DeleteFileW(full.c_str());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}
}  // namespace

TempDir::TempDir() {
  // The static counter gives each TempDir in the process a different suffix, and the process id
  // separates test executables running at once, as in "tonwick-test-1234-0".
  static std::atomic<unsigned> counter{0};
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  for (;;) {
    wchar_t name[64];
    swprintf(name, 64, L"tonwick-test-%lu-%u", GetCurrentProcessId(), counter++);
    path_ = std::wstring(base) + name;
    // A name that already exists moves on to the next counter value. Any other failure ends the
    // loop, with path_ naming the last folder tried.
    if (CreateDirectoryW(path_.c_str(), nullptr)) break;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
}

TempDir::~TempDir() { RemoveTree(path_); }

std::string ReadFileBytes(const std::wstring& path) {
  // Sharing read and write lets a file still open elsewhere be read.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string data;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got) data.append(buffer, got);
  CloseHandle(h);
  return data;
}

bool WriteFileOfSize(const std::wstring& path, int64_t size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at{};
  at.QuadPart = size;
  // The file is extended by moving the pointer to size and setting the end there, without writing
  // any data. A size of 0 leaves an empty file.
  const bool made = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  return made;
}

std::string WithByteOrderMark(const std::wstring& text, const std::string& encoding) {
  if (encoding == "UTF-8") return "\xEF\xBB\xBF" + Utf8(text);
  const bool bigEndian = encoding == "UTF-16BE";
  // Any encoding other than "UTF-8" or "UTF-16BE" is written little-endian. For example, L"A"
  // becomes FF FE 41 00, and FE FF 00 41 in big-endian.
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (wchar_t c : text) {
    // Each wchar_t unit becomes two bytes, so characters outside the BMP pass through as their two
    // surrogate units.
    const char high = char(c >> 8), low = char(c & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  // Empty bytes skip WriteFile and leave an empty file. Otherwise, success requires that every
  // byte was written.
  bool ok = bytes.empty() || (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
                              put == bytes.size());
  CloseHandle(h);
  return ok;
}

}  // namespace testsupport
