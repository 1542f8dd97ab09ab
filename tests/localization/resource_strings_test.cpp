// Resource strings in the active language.
#include <gtest/gtest.h>

#include "classlib/base/stringlist.h"
#include "fake_lang.h"
#include "localization/ResourceStrings.h"

using namespace classlib;

namespace {

const std::string D(1, '\x01');

// A translator showing language 2 of texts written in language 1; the
// global translator and bound are cleared again afterwards.
struct Translator {
  Translator() {
    lang.Shown = 2;
    TStringList strings, resources;
    strings.SetText("IDS_RES_1" + D + "Open file" + D + "Datei laden" + D);
    resources.SetText("a" + D + "Error" + D + "Fehler" + D + "\r\n" +  //
                      "b" + D + "Converted %d of %d" + D + "%d von %d umgewandelt" + D + "\r\n" +  //
                      "c" + D + "Open file" + D + D);
    lang.Strings.LoadEntries(&strings, '\x01', 0);
    lang.Resources.LoadEntries(&resources, '\x01', 1);
    SetResourceStringTranslator(&lang);
  }
  ~Translator() {
    SetResourceStringTranslator(nullptr);
    SetResourceIdentifierBound(0);
  }
  TFakeLang lang{nullptr};
};

TEST(ResourceStrings, UntranslatedWithoutATranslatorOrInItsOwnLanguage) {
  EXPECT_EQ(TranslatedStringTableText(1), "Open file");
  EXPECT_EQ(TranslatedStringTableText(999), "");
  Translator t;
  t.lang.Shown = 1;
  EXPECT_EQ(TranslatedStringTableText(300), "Error");
}

TEST(ResourceStrings, TranslatedByIdentifierWithinTheBoundElseByText) {
  Translator t;
  static const char kLiteral[] = "Error";
  const TResStringRec literal{nullptr, uint32_t(uintptr_t(kLiteral))};
  EXPECT_EQ(TranslatedStringTableText(300), "Fehler");
  EXPECT_EQ(TranslatedResourceString(&literal), "Fehler");  // the record holds the text's address
  EXPECT_EQ(TranslatedStringTableText(1), "Open file");     // its row is empty, no bound yet
  SetResourceIdentifierBound(10);
  EXPECT_EQ(TranslatedStringTableText(1), "Datei laden");
  EXPECT_EQ(TranslatedFormattedText(2, {3, 5}), "3 von 5 umgewandelt");
}

}  // namespace
