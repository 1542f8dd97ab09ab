// Build step: turns a form written as text into the binary component stream
// that the program embeds as an RCDATA resource named after the form class.
#include <windows.h>

#include <cstdio>

#include "classlib/base/formtext.h"
#include "classlib/base/streams.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: form_to_resource <form.txt> <form.bin>\n");
    return 2;
  }
  try {
    classlib::TFileStream input(std::wstring(argv[1]), classlib::fmOpenRead | classlib::fmShareDenyNone);
    classlib::TFileStream output(std::wstring(argv[2]), classlib::fmCreate);
    classlib::ObjectTextToBinary(&input, &output);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "form_to_resource: %s\n", e.what());
    return 1;
  }
  return 0;
}
