// Mutation fuzzing of the language-file readers on the main form's
// translation component: lang_fuzz <seed.trl> <seconds> <last-input file>.
// Each round mutates either the .trl seed or a .trb file made from the
// form's own component and reads it; the readers may refuse an input with
// the class library's exception, anything else (another exception, a crash,
// a binary-load flag left set) stops the run. The input of the round in
// progress is kept in the last-input file, so a crash leaves it behind.
#include <windows.h>

#include <cstdio>
#include <map>
#include <random>

#include "classlib/gui/forms.h"
#include "forms/Main_form.h"
#include "localization/TrbFiles.h"

using namespace classlib;

namespace {

std::string Le16(size_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string Le32(size_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A .trb file holding the component's record under the form's class name.
std::string TrbOf(TtrCustomLang* lang) {
  TMemoryStream record;
  WriteComponentToStream(&record, lang);
  const std::string name = "TMain_form", fixed = "English";
  std::string head = TTRBFileManager::HeaderText() + Le16(1) + Le16(fixed.size()) + fixed;
  const size_t offset = head.size() + 2 + name.size() + 4;
  return head + Le16(name.size()) + name + Le32(offset) + std::string(record.Bytes().begin(), record.Bytes().end());
}

std::string Mutated(std::string data, std::mt19937& rng) {
  static const char kInteresting[] = {0, 1, '\xFF', '=', '[', ']', '-', '+', '\r', '\n', 25, 26, '~', '.', '\x7F'};
  auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
  const int steps = 1 + int(rng() % 8);
  for (int s = 0; s < steps; ++s) {
    const size_t at = pick(data.size() + 1);
    switch (rng() % 7) {
      case 0:
        if (!data.empty()) data[pick(data.size())] ^= char(1 << (rng() % 8));
        break;
      case 1:
        if (!data.empty()) data[pick(data.size())] = kInteresting[pick(sizeof kInteresting)];
        break;
      case 2:
        data.erase(at, pick(64));
        break;
      case 3: {
        const size_t from = pick(data.size()), len = pick(128);
        data.insert(at, data.substr(from, len));
        break;
      }
      case 4:
        data.resize(pick(data.size() + 1));
        break;
      case 5:
        data.insert(at, rng() % 2 ? Le16(rng()) : Le32(rng()));
        break;
      default:
        if (at + 4 <= data.size()) data.replace(at, 4, Le32(rng() % 2 ? 0xFFFFFFFFu : rng()));
        break;
    }
  }
  return data;
}

bool WriteAll(const char* path, const std::string& data) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: lang_fuzz <seed.trl> <seconds> <last-input file>\n");
    return 2;
  }
  try {
    new TApplication(nullptr);
    new TScreen(nullptr);
    auto* form = new TMain_form(nullptr);
    form->ReadFormResource();
    TtrCustomLang* lang = form->trLang1;
    TMemoryStream seedFile;
    seedFile.LoadFromFile(AnsiToWide(argv[1]));
    const std::string trl(seedFile.Bytes().begin(), seedFile.Bytes().end());
    const std::string trb = TrbOf(lang);
    std::mt19937 rng(12345);
    std::map<std::string, int> refusals;
    long rounds[2] = {0, 0};
    const DWORD end = GetTickCount() + DWORD(atoi(argv[2])) * 1000;
    while (GetTickCount() < end) {
      const bool binary = rng() % 2;
      const std::string input = Mutated(binary ? trb : trl, rng);
      if (!WriteAll(argv[3], (binary ? "B" : "T") + input)) {
        std::fprintf(stderr, "lang_fuzz: cannot write %s\n", argv[3]);
        return 1;
      }
      TStringStream in(input);
      try {
        if (binary) {
          TTRBFileManager reader;
          reader.ReadTrbRecord(lang, "TMain_form", &in);
        } else {
          lang->ImportAllFromStream(&in, true);
        }
      } catch (const Exception& e) {
        // The class library's own errors by class, the readers' by message
        // (up to its variable part).
        const std::string name = e.ClassName();
        ++refusals[name == "Exception" ? name + ": " + e.Message.substr(0, e.Message.find(':')) : name];
      }
      if (lang->BinaryLoading) {
        std::fprintf(stderr, "lang_fuzz: the binary-load flag stayed set\n");
        return 1;
      }
      ++rounds[binary];
      if ((rounds[0] + rounds[1]) % 200 == 0) {  // back to sound lists now and then
        TStringStream fresh(trl);
        lang->ImportAllFromStream(&fresh, true);
      }
    }
    std::printf("rounds: %ld .trl, %ld .trb\n", rounds[0], rounds[1]);
    for (const auto& [what, count] : refusals) std::printf("%8d  %s\n", count, what.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lang_fuzz: stopped by %s\n", e.what());
    return 1;
  }
}
