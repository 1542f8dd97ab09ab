/*
 * Builds the test forms by turning form text into the binary component stream and reading that
 * into a form, and turns a form back into text for comparisons. The remaining helpers build test
 * data: entry lines with delimiter 1, CR LF blocks, a hex-encoded TranslationData property, and a
 * readable join of a string list. LoadForm calls EnsureApplication before it makes a form, but
 * ReadFormText does not, so a caller that builds its own form must call EnsureApplication first.
 */
#include "lang_form.h"

using namespace classlib;

// Repeated calls keep the existing globals.
void EnsureApplication() {
  if (!Application) new TApplication(nullptr);
  if (!Screen) new TScreen(nullptr);
}

void ReadFormText(TComponent* form, const std::string& text) {
  TStringStream in(text);
  TMemoryStream binary;
  ObjectTextToBinary(&in, &binary);
  // Rewinds to the start, since the conversion leaves the position at the end of the written data.
  binary.SetPosition(0);
  ReadComponentFromStream(&binary, form);
}

std::unique_ptr<TLangTestForm> LoadForm(const std::string& text) {
  EnsureApplication();
  auto form = std::make_unique<TLangTestForm>(nullptr);
  ReadFormText(form.get(), text);
  return form;
}

std::string FormText(TComponent* form) {
  TMemoryStream binary;
  WriteComponentToStream(&binary, form);
  binary.SetPosition(0);
  TStringStream text;
  ObjectBinaryToText(&binary, &text);
  return text.DataString();
}

// For example, Entry("lbTitle", {"Title", "Titel"}) gives "lbTitle\x01Title\x01Titel\x01", which
// Joined shows as "lbTitle~Title~Titel~".
std::string Entry(const std::string& id, std::initializer_list<std::string> texts) {
  std::string line = id + '\x01';
  for (const std::string& t : texts) line += t + '\x01';
  return line;
}

std::string Block(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string TranslationDataProperty(const std::string& block) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "    TranslationData = {";
  // Each byte becomes two uppercase hex digits, high half first: 0x41 becomes "41".
  for (unsigned char c : block) out += std::string{hex[c >> 4], hex[c & 15]};
  return out + "}\n";
}

std::string Joined(TStrings* list) {
  std::string out;
  for (int i = 0; i < list->Count(); ++i) {
    std::string line = list->Strings(i);
    // Delimiter 1 becomes "~", and lines are separated by "|", so failures print readably.
    std::replace(line.begin(), line.end(), '\x01', '~');
    out += (i ? "|" : "") + line;
  }
  return out;
}

// Each wide character is cut to a char, which keeps only plain ASCII paths intact.
std::string Narrow(const std::wstring& path) { return std::string(path.begin(), path.end()); }

std::string PlayerFormText(bool withDispatcher) {
  std::string text = R"(object LangTestForm: TLangTestForm
  Caption = 'Player'
  object lbTitle: TLabel
    Caption = 'Title'
  end
  object btnPlay: TButton
    Caption = 'Play'
  end
  object lvFiles: TListView
    Columns = <
      item
        Caption = 'Name'
      end
      item
        Caption = 'Size'
      end>
  end
  object trLang1: TtrLang
)";
  // The reference goes inside trLang1's object, before LangDelim; it names a dispatcher that the
  // text declares only further down.
  if (withDispatcher) text += "    LangDispatcher = trLangDispatcher1\n";
  text += "    LangDelim = 1\n  end\n";
  // The dispatcher object sits at form level after trLang1, and LinkedFormText finds it by this
  // exact line.
  if (withDispatcher) text += "  object trLangDispatcher1: TtrLangDispatcher\n  end\n";
  return text + "end\n";
}
