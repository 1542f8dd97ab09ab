// Stands in for lame.exe in the job tests; FAKE_LAME_MODE chooses how:
//   0 reads nothing, writes nothing and fails;
//   1 reads a little, writes half a file and fails;
//   2 reads a little, closes its input and ends "successfully";
//   3 reads everything and writes MPEG frames that cover it, then its
//     arguments, one a line in UTF-8, to the output file (its last argument);
//   4 reads a little, writes a few bytes and ends "successfully" while its
//     input is still open (a short source then fits in the pipe);
//   5 reads everything, writes frames that cover it and never ends (it keeps
//     its output open);
//   6 reads everything slowly (a block, then a pause) and writes frames
//     that cover it: slow but working;
//   7 reads a little, writes a few bytes and then neither reads nor ends
//     (hung, its input still open).
// Modes 3, 5, 6 and 7 write their process id and, on a second line, their output
// file (UTF-8) to the file that the environment variable
// TONWICK_ENCODER_PID_FILE names, when it is set.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

namespace {

std::wstring LastArgument(int& count) {
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring last = argv && count > 1 ? argv[count - 1] : L"";
  if (argv) LocalFree(argv);
  return last;
}

HANDLE CreateOutput(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
}

void Put(HANDLE h, const std::string& bytes) {
  DWORD put = 0;
  WriteFile(h, bytes.data(), DWORD(bytes.size()), &put, nullptr);
}

void WriteOutput(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateOutput(path);
  if (h == INVALID_HANDLE_VALUE) return;
  Put(h, bytes);
  CloseHandle(h);
}

// Reads up to `limit` bytes of standard input (all of it for 0); keeps the
// first 44 (the WAV header) and says how many came.
uint64_t ReadInput(uint64_t limit, std::string* header = nullptr, DWORD pauseMs = 0) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  uint64_t total = 0;
  DWORD got = 0;
  while ((limit == 0 || total < limit) && ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got) {
    if (header && header->size() < 44) header->append(buffer, std::min<size_t>(got, 44 - header->size()));
    total += got;
    if (pauseMs) Sleep(pauseMs);
  }
  return total;
}

uint32_t Le32(const std::string& b, size_t at) {
  return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, 417 bytes, silent) that
// play at least as long as the WAV stream read.
std::string FramesFor(const std::string& header, uint64_t total) {
  const uint32_t rate = header.size() == 44 ? Le32(header, 24) : 0;
  const uint32_t channels = header.size() == 44 ? uint8_t(header[22]) : 0;
  const double seconds = rate && channels && total > 44 ? double(total - 44) / (2.0 * channels * rate) : 0;
  const uint64_t count = uint64_t(seconds * 44100 / 1152) + 2;
  std::string frame(417, '\0');
  frame[0] = char(0xFF);
  frame[1] = char(0xFB);
  frame[2] = char(0x90);
  std::string frames;
  for (uint64_t i = 0; i < count; ++i) frames += frame;
  return frames;
}

std::string Utf8(const wchar_t* w);

void WritePidFile(const std::wstring& output) {
  wchar_t path[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"TONWICK_ENCODER_PID_FILE", path, MAX_PATH)) return;
  WriteOutput(path, std::to_string(GetCurrentProcessId()) + "\n" + Utf8(output.c_str()));
}

std::string Utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  if (!s.empty()) s.pop_back();
  return s;
}

}  // namespace

int main() {
  int count = 0;
  const std::wstring output = LastArgument(count);
  switch (FAKE_LAME_MODE) {
    case 1:
      ReadInput(20000);
      WriteOutput(output, std::string(5000, 'h'));
      return 1;
    case 2:
      ReadInput(10000);
      CloseHandle(GetStdHandle(STD_INPUT_HANDLE));
      WriteOutput(output, std::string(5000, 'e'));
      Sleep(500);  // the job meets the closed input meanwhile
      return 0;
    case 3: {
      WritePidFile(output);
      std::string header;
      const uint64_t total = ReadInput(0, &header);
      LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
      std::string lines;
      for (int i = 1; argv && i < count; ++i) lines += Utf8(argv[i]) + "\n";
      if (argv) LocalFree(argv);
      WriteOutput(output, FramesFor(header, total) + lines);
      return 0;
    }
    case 4:
      ReadInput(4096);
      WriteOutput(output, std::string(18, 's'));
      Sleep(1000);  // the job has passed all of a short source on meanwhile
      return 0;
    case 5: {
      WritePidFile(output);
      std::string header;
      const uint64_t total = ReadInput(0, &header);
      HANDLE out = CreateOutput(output);
      Put(out, FramesFor(header, total));
      Sleep(INFINITE);
      return 0;
    }
    case 6: {
      WritePidFile(output);
      std::string header;
      const uint64_t total = ReadInput(0, &header, 10);
      WriteOutput(output, FramesFor(header, total));
      return 0;
    }
    case 7:
      WritePidFile(output);
      ReadInput(8192);
      WriteOutput(output, std::string(18, 's'));
      Sleep(INFINITE);
      return 0;
    default:
      return 1;
  }
}
