// Writes the main form's translation lists, as the form stores them, into a
// language file: lang_export <file.trl> [language name]. An existing file
// keeps its other forms and sections. The build writes English.trl with it,
// and a new translation starts from its output.
#include <cstdio>

#include "classlib/gui/forms.h"
#include "forms/Main_form.h"

using namespace classlib;

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: lang_export <file.trl> [language name]\n");
    return 2;
  }
  try {
    new TApplication(nullptr);
    new TScreen(nullptr);
    auto* form = new TMain_form(nullptr);  // as stored, without its start-up handler
    form->ReadFormResource();
    if (!form->trLang1) {
      std::fprintf(stderr, "lang_export: the main form has no trLang1\n");
      return 1;
    }
    if (argc == 3) {
      TStringList names;
      names.Add(argv[2]);
      form->trLang1->PutLangNames(&names);
    }
    form->trLang1->ExportAllToFile(argv[1], "~!@#");
    return 0;
  } catch (const Exception& e) {
    std::fprintf(stderr, "lang_export: %s: %s\n", e.ClassName(), e.Message.c_str());
    return 1;
  }
}
