/*
 * Translates string-table and resource strings on request. One global context and one identifier
 * bound serve every call. TranslatedResourceString reads the untranslated text first; when the
 * context's resource and shown languages differ, it tries the "IDS_RES_<n>" entry for identifiers
 * within the bound, then the resource strings looked up by text, and keeps the original text when
 * both are empty.
 */
#include "localization/ResourceStrings.h"

#include <windows.h>

#include "localization/LangContext.h"
#include "localization/StringsCollection.h"

using namespace classlib;

namespace {

ItrLangContext* g_translator = nullptr;
uint32_t g_identifierBound = 0;

std::string UntranslatedText(const TResStringRec& rec) {
  // An identifier above 0xFFFF is taken as the address of the text itself rather than a
  // string-table number.
  if (rec.Identifier > 0xFFFF) return reinterpret_cast<const char*>(uintptr_t(rec.Identifier));
  HINSTANCE module = rec.Module ? static_cast<HINSTANCE>(rec.Module) : GetModuleHandleW(nullptr);
  char buffer[1024];
  // Texts longer than the 1023 characters the buffer leaves are cut short, and a missing entry
  // gives an empty text.
  const int n = LoadStringA(module, rec.Identifier, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

std::string Translation(const ItrLangContext& translator, uint32_t identifier, const std::string& text) {
  const int language = translator.ShownLanguage();
  std::string result;
  // With a bound of 500, identifier 42 is looked up as "IDS_RES_42"; a bound of 0 skips this
  // look-up.
  if (g_identifierBound != 0 && identifier <= g_identifierBound)
    if (const TtrStringsCollection* strings = translator.StringsByName())
      result = strings->ValueOfName("IDS_RES_" + std::to_string(identifier), language);
  if (result.empty())
    if (const TtrStringsCollection* resources = translator.ResourceStrings())
      result = resources->TranslateText(text, language);
  return result;
}

}  // namespace

void SetResourceStringTranslator(ItrLangContext* translator) { g_translator = translator; }
ItrLangContext* ResourceStringTranslator() { return g_translator; }
void SetResourceIdentifierBound(uint32_t bound) { g_identifierBound = bound; }
uint32_t ResourceIdentifierBound() { return g_identifierBound; }

std::string TranslatedResourceString(const TResStringRec* rec) {
  if (!rec) return {};
  std::string text = UntranslatedText(*rec);
  if (g_translator && g_translator->ResourceLanguage() != g_translator->ShownLanguage()) {
    std::string translated = Translation(*g_translator, rec->Identifier, text);
    if (!translated.empty()) text = std::move(translated);
  }
  return text;
}

std::string TranslatedStringTableText(uint32_t identifier) {
  const TResStringRec rec{nullptr, identifier};
  return TranslatedResourceString(&rec);
}

std::string TranslatedFormattedText(uint32_t identifier, std::initializer_list<TVarRec> args) {
  return Format(TranslatedStringTableText(identifier), args);
}
