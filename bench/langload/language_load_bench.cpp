// Load time of a language file against one four times larger: 3,000 and
// 12,000 keys in every section, most of them for components the form does
// not have, medians of five loads each. About 4 when loading keeps pace with
// the file, 16 when its work grows with the square of the file. Run with
// bench/langload/scaling.sh.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "classlib/gui/stdctrls.h"
#include "lang_form.h"

namespace {

std::string FileOfKeys(int n) {
  std::string text = "[Language names - for internal use only!]\r\nLanguage_1=Deutsch\r\n";
  for (const char* section : {"Captions", "Hints", "Multilines", "Strings", "Other", "Collections", "Extended"}) {
    text += std::string("[") + section + "]\r\n";
    for (int i = 0; i < n; ++i)
      text += "TLangTestForm.comp" + std::to_string((i * 7919) % n) + ".Caption=Text number " + std::to_string(i) +
              "~!@#\r\n";
    text += "TLangTestForm.lbTitle=Titel~!@#\r\nTLangTestForm.btnPlay=Los~!@#\r\n";
  }
  return text;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(file);
  return ok;
}

// The median of five loads of the file, in seconds; negative when a load
// did not give the file's title.
double MedianLoadSeconds(const std::wstring& path) {
  std::vector<double> times;
  for (int run = 0; run < 5; ++run) {
    auto form = LoadForm(PlayerFormText());
    const auto start = std::chrono::steady_clock::now();
    form->Lang()->LoadLanguageFileInto(path, true);
    form->Lang()->TranslateOwner();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (form->Get<classlib::TLabel>("lbTitle")->GetText() != "Titel") return -1;
  }
  std::sort(times.begin(), times.end());
  return times[2];
}

}  // namespace

int wmain() {
  wchar_t folder[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, folder)) {
    std::fprintf(stderr, "GetTempPathW failed: %lu\n", GetLastError());
    return 1;
  }
  const std::wstring small = std::wstring(folder) + L"langload_small.trl";
  const std::wstring large = std::wstring(folder) + L"langload_large.trl";
  if (!WriteWholeFile(small, FileOfKeys(3000)) || !WriteWholeFile(large, FileOfKeys(12000))) {
    std::fprintf(stderr, "writing the language files in the temporary folder failed: %lu\n", GetLastError());
    return 1;
  }
  const double smallSeconds = MedianLoadSeconds(small);
  const double largeSeconds = MedianLoadSeconds(large);
  DeleteFileW(small.c_str());
  DeleteFileW(large.c_str());
  if (smallSeconds < 0 || largeSeconds < 0) {
    std::fprintf(stderr, "a load did not translate the form's title\n");
    return 1;
  }
  std::printf("language file load: 3000 keys %.3f s, 12000 keys %.3f s, ratio %.2f (linear 4, square 16)\n",
              smallSeconds, largeSeconds, largeSeconds / smallSeconds);
  return 0;
}
