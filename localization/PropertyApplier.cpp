// The applier: writes the active language's column of one kind's lines into
// the owner's and its components' properties.
#include "classlib/gui/forms.h"
#include "classlib/gui/graphics.h"
#include "localization/PropAccess.h"
#include "localization/TextRoutines.h"
#include "localization/TrLang.h"

using namespace classlib;

namespace {

// Sets the platform formatting setting of a locale key.
void ApplyLocaleText(const std::string& key, const std::string& text) {
  TFormatSettingsData& fs = FormatSettings();
  // Splits text as comma text and fills at most count slots, so "Jan,Feb" for twelve month names
  // sets only the first two and leaves the other ten as they were.
  auto names = [&text](std::string* target, int count) {
    TStringList items;
    items.SetCommaText(text);
    for (int i = 0; i < count && i < items.Count(); ++i) target[i] = items[i];
  };
  // The caller passes only non-empty text, so the one-character separators can read text[0].
  if (SameText(key, "Currency String")) fs.CurrencyString = text;
  else if (SameText(key, "Thousand Separator")) fs.ThousandSeparator = text[0];
  else if (SameText(key, "Decimal Separator")) fs.DecimalSeparator = text[0];
  else if (SameText(key, "Date Separator")) fs.DateSeparator = text[0];
  else if (SameText(key, "Short Date Format")) fs.ShortDateFormat = text;
  else if (SameText(key, "Long Date Format")) fs.LongDateFormat = text;
  else if (SameText(key, "Time Separator")) fs.TimeSeparator = text[0];
  else if (SameText(key, "Time AM String")) fs.TimeAMString = text;
  else if (SameText(key, "Time PM String")) fs.TimePMString = text;
  else if (SameText(key, "Short Time Format")) fs.ShortTimeFormat = text;
  else if (SameText(key, "Long Time Format")) fs.LongTimeFormat = text;
  else if (SameText(key, "Short Month Names")) names(fs.ShortMonthNames, 12);
  else if (SameText(key, "Long Month Names")) names(fs.LongMonthNames, 12);
  else if (SameText(key, "Short Day Names")) names(fs.ShortDayNames, 7);
  else if (SameText(key, "Long Day Names")) names(fs.LongDayNames, 7);
}

// Catches texts such as "..\img" or ".\img".
bool LooksLikeRelativePath(const std::string& text) {
  return text.find("..") != std::string::npos || text.find(".\\") != std::string::npos;
}

// Kinds not listed give an empty property; their lines carry the property path in the identifier
// instead.
const char* DefaultPropertyOf(TStringsType kind) {
  switch (kind) {
    case stCaptions: return "Caption";
    case stHints: return "Hint";
    case stDisplayLabels: return "DisplayLabel";
    case stFonts: return "Font";
    default: return "";
  }
}

}  // namespace

// Takes copies of the list and of removed_ before adjusting it, so that a failing kind can be
// rolled back; list and index errors are absorbed after the rollback and every other exception is
// rethrown.
void TtrCustomLang::ApplyKindEntries(TStrings* list, TStringsType kind) {
  if (!list || !Owner()) return;
  TComponent* owner = Owner();
  const std::string cls = owner->ClassName();
  // A kind that fails keeps its lines as they were.
  TStringList savedList, savedRemoved;
  savedList.Assign(list);
  if (removed_) savedRemoved.Assign(removed_.get());
  const bool hadRemoved = removed_ != nullptr;
  try {
    AdjustKindList(list, kind);
    if (list->Count() == 0) return;
    int start = 0;
    // The form's own line, which holds its class name followed by the delimiter, is passed over
    // when it comes first.
    if ((kind == stCaptions || kind == stHints || kind == stFonts) && owner->Is<TCustomForm>() &&
        doNotTranslate_->IndexOf(cls) < 0 && list->Strings(0).find(cls + langDelim_) != std::string::npos)
      start = 1;

    for (int i = start; i < list->Count(); ++i) {
      std::string line;
      // Reading a line may raise EStringListError; that line is passed over.
      try {
        line = list->Strings(i);
      } catch (const EStringListError&) {
        continue;
      }
      const std::string id = FieldOfLine(line, langDelim_, 0);
      std::string componentName = id, path = DefaultPropertyOf(kind);
      // Dotted kinds split at the first dot, so "Grid.Columns[2].Title" gives the component "Grid"
      // and the path "Columns[2].Title".
      if (kind == stMultiLines || kind == stOtherStrings || kind == stCollections) {
        const size_t dot = id.find('.');
        if (dot == std::string::npos) continue;
        componentName = id.substr(0, dot);
        path = id.substr(dot + 1);
      }
      if (doNotTranslate_->IndexOf(componentName) >= 0) continue;

      std::string text = FieldOfLine(line, langDelim_, activeLanguage_);
      // When the active column is empty, fonts, locales and character sets fall back to column 1
      // only under ttGetDefault; other kinds pass column 1 through EmptyTextFallback.
      if (text.empty()) {
        const std::string first = FieldOfLine(line, langDelim_, 1);
        if (kind == stFonts || kind == stLocales || kind == stCharSets) {
          if (TranslateType == ttGetDefault) text = first;
        } else {
          text = EmptyTextFallback(first);
        }
      }

      if (kind == stLocales) {
        if (!text.empty()) ApplyLocaleText(id, text);
        continue;
      }

      TComponent* component = owner->FindComponent(componentName);
      // The owner can stand in its own lines under its class name or its name.
      if (!component && (SameText(componentName, cls) || SameText(componentName, owner->Name()))) component = owner;
      if (!component) continue;
      TObject* object = nullptr;
      PPropInfo prop = nullptr;
      if (!ResolvePropPath(owner, componentName + "." + path, object, prop) || !prop->HasGetter() ||
          !prop->HasSetter()) {
        // A collection line that no longer resolves is deleted, and i steps back so the line that
        // moves into its slot is still read.
        if (kind == stCollections) list->Delete(i--);
        continue;
      }

      try {
        if (kind == stFonts) {
          auto* font = As<TFont>(GetObjectProp(object, prop));
          if (!font) continue;
          const bool parentFont = ParentFontOn(component);
          uint8_t charset;
          // The character set comes from the CharSets list in the active column; a font that
          // follows its parent is left untouched.
          if (CharsetOfName(FindEntryColumn(CharSets(), id, activeLanguage_), charset) && !parentFont)
            font->SetCharset(charset);
          if (!text.empty() && !parentFont) font->SetName(text);
          continue;
        }
        if (auto* strings = prop->Kind() == tkClass ? As<TStrings>(GetObjectProp(object, prop)) : nullptr) {
          // An empty text is a missing translation, not an empty list.
          if ((kind != stMultiLines && kind != stCollections) || text.empty()) continue;
          TStringList lines;
          // Collection items hold whole texts, the other lists comma texts.
          if (kind == stCollections) {
            // Text ends every line with a break, so a match after trailing whitespace is trimmed
            // also counts as unchanged.
            if (strings->Text() == text || TrimRight(strings->Text()) == text) continue;
            lines.SetText(text);
          } else {
            if (text == strings->CommaText()) continue;
            lines.SetCommaText(text);
          }
          ReplaceListLines(strings, &lines, component);
          continue;
        }
        // Only string-kind properties get written, and an empty text never overwrites one.
        if (!(KindBit(prop->Kind()) & tkStrings) || text.empty()) continue;
        const std::string current = ReadPropText(object, prop, charset_);
        if (text == current) continue;
        // A caption or hint that an assigned action supplies stays unless OverrideActionTexts is
        // set.
        if ((kind == stCaptions || kind == stHints) && !OverrideActionTexts && HasAssignedAction(component)) continue;
        // A relative path that expands to the current value counts as the same value and is not
        // rewritten.
        if ((kind == stDisplayLabels || kind == stOtherStrings) && LooksLikeRelativePath(text) &&
            ExpandFileName(text) == current)
          continue;
        WritePropText(object, prop, text, charset_);
      } catch (const Exception&) {
        // A property that refuses the text (a list-index error included)
        // keeps its value; the next line follows.
      }
    }
  } catch (const Exception& e) {
    // Restores both lists to their state before this kind; removed_ is dropped when there was none
    // before.
    list->Assign(&savedList);
    if (hadRemoved) removed_->Assign(&savedRemoved);
    else removed_.reset();
    if (!dynamic_cast<const EStringListError*>(&e) && !dynamic_cast<const EListError*>(&e)) throw;
  }
}
