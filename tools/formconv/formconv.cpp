// Form converter run at build time: the text form of a component stream
// (object ... end) to its binary form ("TPF0"), or back with --to-text.
//
//   formconv <input> <output>            text → binary
//   formconv --to-text <input> <output>  binary → text
//
// Unix paths (from the build on Linux) are reached through Wine's Z: drive.
#include <cstdio>
#include <string>

#include "classlib/base/classes.h"

using namespace classlib;

namespace {

std::wstring ToWindowsPath(const std::string& path) {
  std::string p = path;
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  for (char& c : p)
    if (c == '/') c = '\\';
  return Utf8ToWideText(p);
}

int Usage() {
  std::fprintf(stderr, "usage: formconv [--to-text] <input> <output>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool toText = false;
  int first = 1;
  if (argc > 1 && std::string(argv[1]) == "--to-text") toText = true, first = 2;
  if (argc - first != 2) return Usage();
  const std::string input = argv[first], output = argv[first + 1];
  try {
    TMemoryStream in;
    in.LoadFromFile(ToWindowsPath(input));
    TMemoryStream out;
    if (toText) ObjectBinaryToText(&in, &out);
    else ObjectTextToBinary(&in, &out);
    out.SaveToFile(ToWindowsPath(output));
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s: %s\n", input.c_str(), e.Message.c_str());
    return 1;
  }
  return 0;
}
