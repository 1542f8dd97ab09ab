// Stands in for lame.exe in the job tests; FAKE_LAME_MODE chooses how:
//   0 reads nothing, writes nothing and fails;
//   1 reads a little, writes half a file and fails;
//   2 reads a little, closes its input and ends "successfully";
//   3 reads everything and writes its arguments, one a line in UTF-8, to
//     the output file (its last argument).
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::wstring LastArgument(int& count) {
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring last = argv && count > 1 ? argv[count - 1] : L"";
  if (argv) LocalFree(argv);
  return last;
}

void WriteOutput(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD put = 0;
  WriteFile(h, bytes.data(), DWORD(bytes.size()), &put, nullptr);
  CloseHandle(h);
}

// Reads up to `limit` bytes of standard input (all of it for 0).
void ReadInput(size_t limit) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  size_t total = 0;
  DWORD got = 0;
  while ((limit == 0 || total < limit) && ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got) total += got;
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
      ReadInput(0);
      LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
      std::string lines;
      for (int i = 1; argv && i < count; ++i) lines += Utf8(argv[i]) + "\n";
      if (argv) LocalFree(argv);
      WriteOutput(output, lines);
      return 0;
    }
    default:
      return 1;
  }
}
