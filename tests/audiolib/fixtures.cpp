#include "fixtures.h"

#include <cstdlib>

#include "host_exec.h"

namespace audiotest {

namespace {

// One Windows command-line argument, quoted for CommandLineToArgvW rules.
std::string QuoteArgument(const std::string& arg) {
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

}  // namespace

namespace {

constexpr wchar_t kRelayFlag[] = L"--audiotest-relay ";

// Starts `script` under /bin/sh and waits for `statusFile` to appear.
void StartUnixScript(const std::string& script, const std::wstring& statusFile) {
  std::wstring command = testsupport::Wide("/bin/sh -c " + QuoteArgument(script));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return;
  for (DWORD start = GetTickCount(); GetFileAttributesW(statusFile.c_str()) == INVALID_FILE_ATTRIBUTES;) {
    if (GetTickCount() - start > 300000) return;
    Sleep(5);
  }
}

// Wine may close stray handles of a process that starts a Unix program, so
// the test process starts a copy of itself as a relay ("--audiotest-relay
// <status file> <script>") that starts the program and ends.
struct Relay {
  Relay() {
    std::wstring line = GetCommandLineW();
    size_t at = line.find(kRelayFlag);
    if (at == std::wstring::npos) return;
    std::wstring rest = line.substr(at + wcslen(kRelayFlag));
    size_t space = rest.find(L' ');
    std::wstring status = rest.substr(0, space);
    StartUnixScript(testsupport::Utf8(rest.substr(space + 1)), status);
    ExitProcess(0);
  }
} g_relay;

}  // namespace

std::string HostOutput(const std::vector<std::string>& argv, int* exitCode) {
  testsupport::TempDir scratch;
  std::string dir = testsupport::UnixPath(scratch.path());
  std::string script = "(" + hostexec::ShellCommand(argv) + " < /dev/null > " + hostexec::ShellQuote(dir + "/out") +
                       " 2>/dev/null); echo $? > " + hostexec::ShellQuote(dir + "/status.part") + "; mv -f " +
                       hostexec::ShellQuote(dir + "/status.part") + " " + hostexec::ShellQuote(dir + "/status");
  const std::wstring status = scratch.file(L"status");
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" " + kRelayFlag + status + L" " + testsupport::Wide(script);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return {};
  WaitForSingleObject(pi.hProcess, 300000);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  if (GetFileAttributesW(status.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
  if (exitCode) *exitCode = std::atoi(testsupport::ReadFileBytes(status).c_str());
  return testsupport::ReadFileBytes(scratch.file(L"out"));
}

std::wstring MakeFile(const testsupport::TempDir& dir, const std::wstring& name, const std::string& source,
                      const std::vector<std::string>& options) {
  std::wstring path = dir.file(name);
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(testsupport::UnixPath(path));
  int code = -1;
  HostOutput(argv, &code);
  if (code != 0) return {};
  return path;
}

std::string FfmpegPcm(const std::wstring& path) {
  return HostOutput({"/usr/bin/ffmpeg", "-nostdin", "-v", "quiet", "-i", testsupport::UnixPath(path), "-map", "0:a:0",
                     "-f", "s16le", "-"});
}

std::string FfprobeFormat(const std::wstring& path) {
  std::string s = HostOutput({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                              "stream=sample_rate,channels", "-of", "csv=p=0", testsupport::UnixPath(path)});
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string PullAll(HSTREAM h, DWORD block) {
  std::string out;
  std::string buf(block, '\0');
  while (BASS_ChannelIsActive(h)) {
    DWORD got = BASS_ChannelGetData(h, buf.data(), block);
    if (got == DWORD(-1)) break;
    out.append(buf.data(), got);
  }
  return out;
}

HSTREAM OpenDecode(Creator create, const std::wstring& path) {
  return create(FALSE, path.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
}

HSTREAM OpenMemory(Creator create, const std::string& bytes) {
  return create(TRUE, bytes.data(), 0, bytes.size(), BASS_STREAM_DECODE);
}

long long FirstDifference(const std::string& a, const std::string& b, int tolerance, int* maxDiff) {
  size_t n = std::min(a.size(), b.size()) / 2;
  auto* x = reinterpret_cast<const int16_t*>(a.data());
  auto* y = reinterpret_cast<const int16_t*>(b.data());
  int worst = 0;
  long long first = -1;
  for (size_t i = 0; i < n; ++i) {
    int d = std::abs(int(x[i]) - int(y[i]));
    if (d > worst) worst = d;
    if (d > tolerance && first < 0) first = (long long)i;
  }
  if (maxDiff) *maxDiff = worst;
  return first;
}

}  // namespace audiotest
