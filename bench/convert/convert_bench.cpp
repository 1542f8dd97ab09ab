// Times one conversion through the audio job, as the conversion run does it.
//   convert_bench <input> <WAV|MP3> <output folder> [bit rate]
// Prints "seconds <wall time of ConvertTo>" and the job's status.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "WcSystem.h"
#include "job/MyAudioFile.h"

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 4) {
    std::fprintf(stderr, "usage: convert_bench <input> <WAV|MP3> <output folder> [bit rate]\n");
    return 2;
  }
  TMyAudioFile job(argv[1]);
  job.OutputFolder = argv[3];
  if (argc > 4) job.Bitrate = _wtoi(argv[4]);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  job.ConvertTo(WideToString(argv[2]));
  QueryPerformanceCounter(&end);
  std::printf("seconds %.3f\nstatus %s\n", double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart),
              job.Status.c_str());
  LocalFree(argv);
  return job.Status == "Converted" ? 0 : 1;
}
