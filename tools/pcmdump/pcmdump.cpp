// pcmdump: decodes an audio file through the audio library to raw 16-bit
// PCM and prints its format.
//   pcmdump <input> [<output.raw>]
// Prints "rate channels bytes", then the decoding time (elapsed, and the
// process's processor time) and the peak memory of the process (for
// benchmarks). Exit code 0 on success, 1 when the file
// cannot be decoded, 2 on wrong use.
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bass_api.h"

namespace {

// The converter's order: AAC (ADTS or MP4), MP4, then ALAC.
HSTREAM OpenDecodeStream(const std::wstring& path) {
  const DWORD flags = BASS_UNICODE | BASS_STREAM_DECODE;
  HSTREAM h = BASS_AAC_StreamCreateFile(FALSE, path.c_str(), 0, 0, flags);
  if (!h) h = BASS_MP4_StreamCreateFile(FALSE, path.c_str(), 0, 0, flags);
  if (!h) h = BASS_ALAC_StreamCreateFile(FALSE, path.c_str(), 0, 0, flags);
  return h;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: pcmdump <input> [<output.raw>]\n");
    return 2;
  }
  LARGE_INTEGER freq, start, end;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&start);

  HSTREAM h = OpenDecodeStream(argv[1]);
  if (!h) {
    std::fprintf(stderr, "pcmdump: cannot decode (error code %d)\n", BASS_ErrorGetCode());
    return 1;
  }
  HANDLE out = INVALID_HANDLE_VALUE;
  if (argc == 3) {
    out = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "pcmdump: cannot create the output file\n");
      return 1;
    }
  }
  BASS_CHANNELINFO info;
  BASS_ChannelGetInfo(h, &info);
  std::vector<char> buf(1 << 16);
  unsigned long long total = 0;
  while (BASS_ChannelIsActive(h)) {
    DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size()));
    if (got == DWORD(-1)) break;
    total += got;
    DWORD written = 0;
    if (out != INVALID_HANDLE_VALUE && got) WriteFile(out, buf.data(), got, &written, nullptr);
  }
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  BASS_StreamFree(h);
  QueryPerformanceCounter(&end);

  // Processor time of the whole process, so that a busy machine's waits
  // are not counted.
  FILETIME created, exited, kernel, user;
  double cpu = -1;
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    auto ticks = [](const FILETIME& t) { return double(ULONGLONG(t.dwHighDateTime) << 32 | t.dwLowDateTime); };
    cpu = (ticks(kernel) + ticks(user)) / 1e7;
  }
  PROCESS_MEMORY_COUNTERS mem{};
  mem.cb = sizeof(mem);
  GetProcessMemoryInfo(GetCurrentProcess(), &mem, sizeof(mem));
  std::printf("%lu %lu %llu\n", info.freq, info.chans, total);
  std::printf("seconds %.3f\ncpu_seconds %.3f\npeak_memory_mb %.1f\n",
              double(end.QuadPart - start.QuadPart) / double(freq.QuadPart), cpu,
              double(mem.PeakWorkingSetSize) / (1024.0 * 1024.0));
  return 0;
}
