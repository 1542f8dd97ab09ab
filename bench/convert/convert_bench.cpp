// Times conversions through the audio job, as the conversion run does them.
//   convert_bench <input> <WAV|MP3> <output folder> [bit rate [more inputs...]]
// Prints "seconds <wall time of every ConvertTo>" and each job's status.
//   convert_bench ENCODER <output folder> <bit rate> <WAV file>...
// Starts lame.exe beside this program for each WAV file, as the MP3 step
// starts it (the audio on its standard input, the MP3 into the folder), and
// prints "seconds <wall time>": what the encoder costs apart from the job.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "WcSystem.h"
#include "job/MyAudioFile.h"

namespace {

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// lame.exe with the WAV file as its standard input; its exit code, or -1.
int RunEncoder(const std::wstring& wav, const std::wstring& mp3, const std::wstring& bitrate) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE input = CreateFileW(wav.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open %ls: error %lu\n", wav.c_str(), GetLastError());
    return -1;
  }
  std::wstring line = L"\"" + OwnFolder() + L"lame.exe\" - --cbr -b " + bitrate + L" \"" + mp3 + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  DWORD code = DWORD(-1);
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                     &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    std::fprintf(stderr, "CreateProcess of lame.exe failed: error %lu\n", GetLastError());
  }
  CloseHandle(input);
  return static_cast<int>(code);
}

int EncoderOnly(int argc, LPWSTR* argv) {
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  int failed = 0;
  for (int i = 4; i < argc; ++i) {
    const std::wstring wav = argv[i];
    const std::wstring name = wav.substr(wav.find_last_of(L"\\/") + 1);
    if (RunEncoder(wav, std::wstring(argv[2]) + L"\\" + name + L".mp3", argv[3]) != 0) ++failed;
  }
  QueryPerformanceCounter(&end);
  std::printf("seconds %.3f\nfailed %d\n", Seconds(start, end), failed);
  return failed ? 1 : 0;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc > 4 && std::wstring(argv[1]) == L"ENCODER") return EncoderOnly(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: convert_bench <input> <WAV|MP3> <output folder> [bit rate [more inputs...]]\n"
                 "       convert_bench ENCODER <output folder> <bit rate> <WAV file>...\n");
    return 2;
  }
  int converted = 0, jobs = 0;
  double seconds = 0;
  for (int i = 1; i < argc; i = i == 1 ? 5 : i + 1) {
    TMyAudioFile job(argv[i]);
    job.OutputFolder = argv[3];
    if (argc > 4) job.Bitrate = _wtoi(argv[4]);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    job.ConvertTo(WideToString(argv[2]));
    QueryPerformanceCounter(&end);
    seconds += Seconds(start, end);
    ++jobs;
    if (job.Status == "Converted") ++converted;
    else std::printf("status %s: %ls\n", job.Status.c_str(), argv[i]);
  }
  std::printf("seconds %.3f\nstatus %d of %d converted\n", seconds, converted, jobs);
  LocalFree(argv);
  return converted == jobs ? 0 : 1;
}
