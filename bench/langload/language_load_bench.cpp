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
#include "test_support.h"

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
  testsupport::TempDir dir;
  const std::wstring small = dir.file(L"Small.trl");
  const std::wstring large = dir.file(L"Large.trl");
  if (!testsupport::WriteFileBytes(small, FileOfKeys(3000)) || !testsupport::WriteFileBytes(large, FileOfKeys(12000))) {
    std::fprintf(stderr, "writing the language files in the temporary folder failed: %lu\n", GetLastError());
    return 1;
  }
  const double smallSeconds = MedianLoadSeconds(small);
  const double largeSeconds = MedianLoadSeconds(large);
  if (smallSeconds < 0 || largeSeconds < 0) {
    std::fprintf(stderr, "a load did not translate the form's title\n");
    return 1;
  }
  std::printf("language file load: 3000 keys %.3f s, 12000 keys %.3f s, ratio %.2f (linear 4, square 16)\n",
              smallSeconds, largeSeconds, largeSeconds / smallSeconds);
  return 0;
}
