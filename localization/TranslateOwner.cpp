// Entry look-ups and the translation of the owner form: its own caption,
// hint and font, the kinds through the applier, the extended translations.
#include "classlib/gui/graphics.h"
#include "localization/LangDispatcher.h"
#include "localization/PropAccess.h"
#include "localization/TestMode.h"
#include "localization/TextRoutines.h"
#include "localization/TrLang.h"

using namespace classlib;


// ---------------------------------------------------------------------------
// Entry look-ups

std::string TtrCustomLang::FindEntryColumn(TStrings* list, const std::string& identifier, int n) const {
  // Column 0 of each line is compared with identifier without regard to case, and column n of the
  // first match is returned. A line whose read raises EStringListError is skipped, and a null list
  // or no match gives an empty string.
  if (!list) return {};
  for (int i = 0; i < list->Count(); ++i) {
    std::string line;
    try {
      line = list->Strings(i);
    } catch (const EStringListError&) {
      continue;
    }
    if (AnsiSameText(FieldOfLine(line, langDelim_, 0), identifier)) return FieldOfLine(line, langDelim_, n);
  }
  return {};
}

// An empty column n is replaced by the defaultLanguage_ column of the same line, but only with
// UseDefaultLanguage on and when n is not already that column.
std::string TtrCustomLang::ColumnWithDefault(const std::string& line, int n) const {
  std::string text = FieldOfLine(line, langDelim_, n);
  if (text.empty() && UseDefaultLanguage && n != defaultLanguage_) text = FieldOfLine(line, langDelim_, defaultLanguage_);
  return text;
}

// Replaces column n of the first line whose column 0 matches identifier without regard to case,
// and leaves the list unchanged when no line matches. For example, with ';' as the delimiter, line
// "Btn;A;" and n = 3, the line has two delimiters, so one is appended to give "Btn;A;;"; no
// delimiter follows the third one, so the result is "Btn;A;;X;" for text "X".
void TtrCustomLang::StoreEntryText(TStrings* list, const std::string& text, int n, const std::string& identifier) {
  if (!list) return;
  for (int i = 0; i < list->Count(); ++i) {
    const std::string line = list->Strings(i);
    if (!AnsiSameText(FieldOfLine(line, langDelim_, 0), identifier)) continue;
    // A line that stops short of language n gets empty columns up to it, and
    // the stored text is followed by its delimiter like every other text.
    const std::string delim(1, langDelim_);
    std::string padded = line;
    const int have = int(CountDelimiters(line, delim));
    if (have < n) padded.append(size_t(n - have), langDelim_);
    const size_t start = FieldPosition(n + 1, padded, delim);  // just after the n-th delimiter
    const size_t next = padded.find(langDelim_, start);
    list->Put(i, padded.substr(0, start) + text + (next == std::string::npos ? delim : padded.substr(next)));
    // At run time the user Strings list also has cached copies in stringsByName_ and
    // resourceStrings_. In their Values, language n sits at index n-1, so Values is padded with
    // empty entries until that index exists.
    if (list == Strings() && !Designing()) {
      for (TtrStringsCollection* c : {stringsByName_.get(), resourceStrings_.get()}) {
        const int index = c->NameIndex(identifier);
        if (index < 0) continue;
        TStringList& values = c->Items(index)->Values;
        while (values.Count() < n) values.Add("");
        values.Put(n - 1, text);
      }
    }
    // Only the first matching line is changed; later lines with the same identifier keep their
    // text.
    return;
  }
}

void TtrCustomLang::StoreEntryTextVia(TStrings* list, const std::string& text, int n, const std::string& identifier) {
  StoreEntryText(list, text, n, identifier);
}

std::string TtrCustomLang::EmptyTextFallback(const std::string& firstColumn) const {
  std::string text;
  // Test-mode text is produced only while a test mode is active and the active language is past
  // the first. Otherwise, or when that text is empty, firstColumn itself is returned only with
  // TranslateType ttGetDefault, and an empty string in every other case.
  if (const TTestModeInfo* mode = ActiveTestMode(); mode && activeLanguage_ > 1) text = TestModeText(*mode, firstColumn);
  if (text.empty() && TranslateType == ttGetDefault) text = firstColumn;
  return text;
}

const TtrCustomLang* TtrCustomLang::SharedTextSource(TStringsType kind) const {
  if (!dispatcher_) return nullptr;
  // The first component registered with the dispatcher whose list of this kind has entries
  // supplies the shared texts, so the order of registration decides which one wins.
  for (const TtrCustomLang* lang : dispatcher_->Registered())
    if (lang->List(kind)->Count() > 0) return lang;
  return nullptr;
}

int TtrCustomLang::SharedKindOf(TStrings* list, bool userStrings) const {
  if (!list) return -1;
  // options_ is a bit mask indexed by option enumerators. DlgsCaptions and Locales are shared
  // under loUseExtCommonStrings, and the user Strings list under loUseExtUDStrings, but only for
  // callers that pass userStrings.
  if (options_ & (1u << loUseExtCommonStrings)) {
    if (list == DlgsCaptions()) return stDlgsCaptions;
    if (list == Locales()) return stLocales;
  }
  if (userStrings && (options_ & (1u << loUseExtUDStrings)) && list == Strings()) return stStrings;
  return -1;
}

std::string TtrCustomLang::EntryColumn(TStrings* list, int index, bool fallback) const {
  // A look-up by index passes false, so the user Strings list is always read from this component's
  // own list. When a shared kind has no source, the result is empty and the own list is not
  // consulted.
  if (const int kind = SharedKindOf(list, false); kind >= 0) {
    const TtrCustomLang* source = SharedTextSource(TStringsType(kind));
    return source ? source->OwnEntryColumn(source->List(TStringsType(kind)), index, fallback) : std::string();
  }
  return OwnEntryColumn(list, index, fallback);
}

std::string TtrCustomLang::EntryText(TStrings* list, const std::string& identifier, bool fallback) const {
  if (const int kind = SharedKindOf(list, true); kind >= 0) {
    const TtrCustomLang* source = SharedTextSource(TStringsType(kind));
    return source ? source->OwnEntryText(source->List(TStringsType(kind)), identifier, fallback) : std::string();
  }
  return OwnEntryText(list, identifier, fallback);
}

std::string TtrCustomLang::OwnEntryColumn(TStrings* list, int index, bool fallback) const {
  // An index outside 0..Count()-1 gives an empty string. With fallback, an empty active-language
  // column falls back to column 1, the first language.
  if (!list || index < 0 || index >= list->Count()) return {};
  const std::string line = list->Strings(index);
  std::string text = FieldOfLine(line, langDelim_, activeLanguage_);
  if (text.empty() && fallback) text = FieldOfLine(line, langDelim_, 1);
  return text;
}

std::string TtrCustomLang::OwnEntryText(TStrings* list, const std::string& identifier, bool fallback) const {
  if (!list) return {};
  std::string text, first;
  bool found = false;
  // At run time the user Strings list is searched through the stringsByName_ name index, where
  // Value(1) is the first language.
  if (list == Strings() && !Designing()) {
    const int index = stringsByName_->NameIndex(identifier);
    if (index >= 0) {
      found = true;
      text = stringsByName_->Items(index)->Value(activeLanguage_);
      first = stringsByName_->Items(index)->Value(1);
    }
  } else {
    // In every other case the upper-cased list text is searched for identifier plus delimiter,
    // either at the very start or right after a CR LF. The identifier must therefore fill the
    // whole first column: "OK" does not match a line "OKAY;...".
    const std::string key = AnsiUpperCase(identifier + langDelim_);
    const std::string all = AnsiUpperCase(list->Text());
    size_t at = std::string::npos;
    if (all.compare(0, key.size(), key) == 0) at = 0;
    else if (size_t p = all.find("\r\n" + key); p != std::string::npos) at = p + 2;
    if (at != std::string::npos) {
      found = true;
      const std::string original = list->Text();
      // A last line without CR LF gets npos from find, and substr then takes the rest of the text.
      const std::string line = original.substr(at, original.find("\r\n", at) - at);
      text = FieldOfLine(line, langDelim_, activeLanguage_);
      first = FieldOfLine(line, langDelim_, 1);
    }
  }
  if (!found) {
    // An unknown identifier raises ELanguageError when DoRaiseExceptions is set, and otherwise
    // returns an empty string. A found but empty text never raises.
    if (DoRaiseExceptions) throw ELanguageError(Format("String identifier \"%s\" not found!", {identifier}));
    return {};
  }
  if (text.empty()) {
    if (const TTestModeInfo* mode = ActiveTestMode(); mode && activeLanguage_ > 1) text = TestModeText(*mode, first);
  }
  if (text.empty() && fallback) text = first;
  return text;
}

// ---------------------------------------------------------------------------
// Translating the owner

void TtrCustomLang::TranslateOwnCaptionAndHint() {
  // Caption and Hint are read only from the first line of their kind list, and that line's column
  // 0 must name the owner's class. Each property is skipped when its list is empty, the class is
  // in doNotTranslate_, "Class.Prop" is in smartExcludeProps_, or the property is missing or has
  // no setter. An exception on Caption still lets Hint be tried.
  TComponent* owner = Owner();
  const std::string cls = owner->ClassName();
  for (auto [kind, prop] : {std::pair{stCaptions, "Caption"}, std::pair{stHints, "Hint"}}) {
    try {
      TStrings* list = List(kind);
      if (list->Count() == 0 || doNotTranslate_->IndexOf(cls) >= 0) continue;
      if (smartExcludeProps_->IndexOf(cls + "." + prop) >= 0) continue;
      PPropInfo info = PublishedProp(owner, prop, tkStrings);
      const std::string first = list->Strings(0);
      if (!info || !info->HasSetter() || !AnsiSameText(FieldOfLine(first, langDelim_, 0), cls)) continue;
      std::string text = ColumnWithDefault(first, activeLanguage_);
      if (text.empty()) text = EmptyTextFallback(FieldOfLine(first, langDelim_, 1));
      // An owner with an assigned action keeps its text unless OverrideActionTexts is set.
      if (!text.empty() && !(HasAssignedAction(owner) && !OverrideActionTexts)) WritePropText(owner, info, text, charset_);
    } catch (const Exception&) {
      // The form keeps the text it has.
    }
  }
}

void TtrCustomLang::ApplyOwnerFont() {
  TComponent* owner = Owner();
  // An owner with no TFont is left alone.
  auto* font = As<TFont>(FontOf(owner));
  if (!font) return;
  const std::string cls = owner->ClassName();
  const std::string name = FindEntryColumn(Fonts(), cls, activeLanguage_);
  uint8_t charset;
  // Both values come from the entries keyed by the owner's class in the active language column.
  // The charset is set only when CharsetOfName accepts the name, and the font name only when it is
  // non-empty.
  if (CharsetOfName(FindEntryColumn(CharSets(), cls, activeLanguage_), charset)) font->SetCharset(charset);
  if (!name.empty()) font->SetName(name);
}

void TtrCustomLang::TranslateOwner() {
  // While BinaryLoading is set, during a binary load, the whole pass is skipped, including
  // OnChangeLanguage.
  if (BinaryLoading || !Owner()) return;
  const std::string cls = Owner()->ClassName();
  std::string charsetName = FindEntryColumn(CharSets(), cls, activeLanguage_);
  // FontSource is asked only when this component has no charset entry for the owner's class.
  if (charsetName.empty() && FontSource)
    charsetName = FontSource->FindEntryColumn(FontSource->CharSets(), cls, activeLanguage_);
  // charset_ is reset before CharsetOfName is called, and every text written later in this pass
  // uses it, so it must be settled first.
  charset_ = DEFAULT_CHARSET;
  CharsetOfName(charsetName, charset_);

  // Extended translations run only on a full pass (changedKind_ == -1). TranslateExtendedFirst
  // decides whether they run before or after the kind lists.
  if (TranslateExtendedFirst && changedKind_ == -1) ApplyExtendedTranslations();
  TranslateOwnCaptionAndHint();
  // changedKind_ == -1 selects every kind; any other value selects that one kind alone.
  auto wanted = [this](TStringsType kind) { return changedKind_ == -1 || changedKind_ == kind; };
  for (TStringsType kind : {stCaptions, stHints, stDisplayLabels})
    if (wanted(kind)) ApplyKindEntries(List(kind), kind);
  // A change of either fonts or charsets reruns the font entries and the owner's own font, unless
  // noFonts_ is set.
  if ((wanted(stFonts) || wanted(stCharSets)) && !noFonts_) {
    ApplyKindEntries(Fonts(), stFonts);
    ApplyOwnerFont();
  }
  if (wanted(stMultiLines)) ApplyKindEntries(MultiLines(), stMultiLines);
  if (wanted(stOtherStrings)) ApplyKindEntries(OtherStrings(), stOtherStrings);
  if (wanted(stLocales) && changeLocales_) ApplyKindEntries(Locales(), stLocales);
  if (wanted(stCollections)) ApplyKindEntries(Collections(), stCollections);
  if (!TranslateExtendedFirst && changedKind_ == -1) ApplyExtendedTranslations();
  // The event fires after partial passes too.
  if (OnChangeLanguage) OnChangeLanguage(this);
}

// ---------------------------------------------------------------------------
// Extended translations

namespace {

// Converts text to the property's kind. A conversion error propagates to the caller. Callers pass
// only non-empty text, since the character kinds read text[0]. A class property is written only
// when it is a TStrings, taking the text as comma text, and other kinds are ignored.
void WriteValueText(TObject* object, PPropInfo prop, const std::string& text, uint8_t charset) {
  switch (prop->Kind()) {
    case tkInteger: SetOrdProp(object, prop, StrToInt(text)); break;
    case tkInt64: SetInt64Prop(object, prop, StrToInt64(text)); break;
    case tkEnumeration: SetEnumProp(object, prop, text); break;
    case tkFloat: SetFloatProp(object, prop, StrToFloat(text)); break;
    case tkSet: SetSetProp(object, prop, text); break;
    case tkChar:
    case tkWChar: SetOrdProp(object, prop, uint8_t(text[0])); break;
    case tkString:
    case tkLString:
    case tkWString: WritePropText(object, prop, text, charset); break;
    case tkClass:
      if (auto* list = As<TStrings>(GetObjectProp(object, prop))) {
        TStringList lines;
        lines.SetCommaText(text);
        ReplaceListLines(list, &lines, object);
      }
      break;
    default: break;
  }
}

// Gives the text form that WriteValueText accepts, so that RefreshExtendedTranslations can compare
// it with the stored column. Kinds without a text form give an empty string.
std::string ReadValueText(TObject* object, PPropInfo prop, uint8_t charset) {
  switch (prop->Kind()) {
    case tkInteger:
    case tkInt64: return IntToStr(GetOrdProp(object, prop));
    case tkEnumeration: return GetEnumProp(object, prop);
    case tkFloat: return FloatToStr(GetFloatProp(object, prop));
    case tkSet: return GetSetProp(object, prop);
    case tkChar:
    case tkWChar: return std::string(1, char(GetOrdProp(object, prop)));
    case tkString:
    case tkLString:
    case tkWString: return ReadPropText(object, prop, charset);
    case tkClass:
      if (auto* list = As<TStrings>(GetObjectProp(object, prop))) return list->CommaText();
      return {};
    default: return {};
  }
}

}  // namespace

void TtrCustomLang::ApplyExtendedTranslations() {
  for (int i = 0; i < extended_->Count(); ++i) {
    TtrExtendedItem* item = extended_->Items(i);
    // In item->Values, field k-1 holds language k; for example, active language 3 reads field 2.
    // The fallbacks are the default language's field, then EmptyTextFallback on field 0, and an
    // item still without text is skipped.
    std::string text = PlainField(item->Values, langDelim_, activeLanguage_ - 1);
    if (text.empty() && UseDefaultLanguage && activeLanguage_ != defaultLanguage_)
      text = PlainField(item->Values, langDelim_, defaultLanguage_ - 1);
    if (text.empty()) text = EmptyTextFallback(PlainField(item->Values, langDelim_, 0));
    if (text.empty()) continue;
    TObject* object = nullptr;
    PPropInfo prop = nullptr;
    // Items whose property path no longer resolves, or whose property has no setter, are skipped
    // and not removed.
    if (!ResolvePropPath(Owner(), item->Identifier(), object, prop) || !prop->HasSetter()) continue;
    try {
      WriteValueText(object, prop, text, charset_);
    } catch (const Exception&) {
      // A text the property does not take leaves the property as it is.
    }
  }
}

void TtrCustomLang::RefreshExtendedTranslations() {
  // Runs from the last item down, because an item whose property path fails to resolve or has no
  // getter is deleted here.
  for (int i = extended_->Count() - 1; i >= 0; --i) {
    TtrExtendedItem* item = extended_->Items(i);
    TObject* object = nullptr;
    PPropInfo prop = nullptr;
    if (!ResolvePropPath(Owner(), item->Identifier(), object, prop) || !prop->HasGetter()) {
      delete item;
      continue;
    }
    const std::string current = ReadValueText(object, prop, charset_);
    // Only the active language's field is rewritten, and only when the property's current text
    // differs from it.
    if (current != PlainField(item->Values, langDelim_, activeLanguage_ - 1))
      item->Values = WithPlainField(item->Values, langDelim_, activeLanguage_ - 1, current);
  }
}
