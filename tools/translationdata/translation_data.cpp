// Prints the main form's translation component as form text, with the
// TranslationData that the collector makes over the form as it is stored in
// the program: the "object trLang1: TtrLang ... end" block of
// app/forms/Main_form.txt. Run it after the form's texts change and put its
// output in place of that block.
#include <cstdio>

#include "classlib/gui/forms.h"
#include "forms/Main_form.h"

using namespace classlib;

int main() {
  try {
    new TApplication(nullptr);
    new TScreen(nullptr);
    // The form as stored, without its start-up handler.
    auto* form = new TMain_form(nullptr);
    form->ReadFormResource();
    TtrCustomLang* lang = form->trLang1;
    if (!lang) {
      lang = new TtrLang(form);
      lang->SetName("trLang1");
    }
    lang->CollectTexts();

    TMemoryStream binary;
    WriteComponentToStream(&binary, form);
    binary.SetPosition(0);
    TStringStream text;
    ObjectBinaryToText(&binary, &text);
    // The block: from its object line to the "end" of the same indent.
    TStringList lines;
    lines.SetText(text.DataString());
    int first = lines.IndexOf("  object trLang1: TtrLang");
    int last = first < 0 ? -1 : first;
    while (last >= 0 && last < lines.Count() && lines[last] != "  end") ++last;
    if (first < 0 || last >= lines.Count()) {
      std::fprintf(stderr, "translationdata: the written form has no trLang1 block\n");
      return 1;
    }
    for (int i = first; i <= last; ++i) std::printf("%s\n", lines[i].c_str());
    return 0;
  } catch (const Exception& e) {
    std::fprintf(stderr, "translationdata: %s: %s\n", e.ClassName(), e.Message.c_str());
    return 1;
  }
}
