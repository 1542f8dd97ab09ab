// The translation component: construction, property writers, the loaded
// hook, removal notifications and the published properties.
#include "localization/TrLang.h"

#include "classlib/gui/forms.h"
#include "localization/LangDispatcher.h"
#include "localization/PropAccess.h"
#include "localization/ResourceStrings.h"
#include "localization/TextRoutines.h"

using namespace classlib;

namespace {

// Dialog element identifiers and the captions they start with.
constexpr const char* kDialogBase[][2] = {
    {"Warning", "Warning"}, {"Error", "Error"},   {"Information", "Information"}, {"Confirm", "Confirm"},
    {"Yes", "&Yes"},        {"No", "&No"},        {"OK", "OK"},                   {"Cancel", "Cancel"},
    {"Abort", "&Abort"},    {"Retry", "&Retry"},  {"Ignore", "&Ignore"},          {"All", "&All"},
    {"No To All", "N&o to All"}, {"Yes To All", "Yes to &All"}, {"Help", "&Help"}};
// Must equal the number of rows of kDialogBase. FillDialogDefaults takes a list of exactly this
// length to be the untouched base set.
constexpr int kDialogBaseCount = 15;

// The common dialogs' captions, taken in with NeedAllDlgs.
constexpr const char* kDialogMore[] = {
    "&Open", "Look &in:", "File &name:", "Files of &type:", "&Read-only", "&Save", "&Drives:", "Save &in:",
    "Save as &type:", "&Basic colors:", "&Custom colors:", "&Define Custom Colors >>", "Color", "|S&olid", "Hu&e:",
    "&Sat:", "&Lum:", "&Red:", "&Green:", "Bl&ue:", "&Add to Custom Colors", "&Font:", "Font st&yle:", "Si&ze:",
    "&Color:", "&Apply", "Effects", "Stri&keout", "&Underline", "Sample", "Sc&ript:", "Printer", "&Name:",
    "&Properties", "Status:", "Type:", "Where:", "Comment:", "Paper", "&Source:", "Orientation", "P&ortrait",
    "L&andscape", "Print to f&ile", "Print", "Pa&ges", "&Selection", "&from:", "&to:", "Copies",
    "Number of &copies:", "C&ollate", "Fi&nd what:", "Match &whole words only", "Match &case", "Direction", "&Up",
    "&Down", "&Find Next", "&Replace", "Replace &All", "Re&place with:", "Picture:", "Preview", "New Folder",
    "Folder:", "(None)"};
// FillDialogDefaults uses the base count plus this one to recognise a list that holds exactly both
// sets.
constexpr int kDialogMoreCount = int(std::size(kDialogMore));

// The order must match localeSnapshot_ as built in the constructor, because AppendLocaleLines
// pairs them by index. Indices 11 to 14 are the month and day name lines.
constexpr const char* kLocaleKeys[15] = {
    "Currency String",   "Thousand Separator", "Decimal Separator", "Date Separator",    "Short Date Format",
    "Long Date Format",  "Time Separator",     "Time AM String",    "Time PM String",    "Short Time Format",
    "Long Time Format",  "Short Month Names",  "Long Month Names",  "Short Day Names",   "Long Day Names"};

// These property names fill ExcludedProperties when a component is constructed.
constexpr const char* kDefaultExcluded[] = {
    "Category", "SecondaryShortCuts", "HelpKeyword", "InitialDir", "HelpKeyword", "ActivePage", "ImeName",
    "DefaultExt", "FileName", "FieldName", "PickList", "DisplayFormat", "EditMask", "KeyList",
    "LookupDisplayFields", "DropDownSpecRow", "TableName", "DatabaseName", "IndexName", "MasterFields"};

// The charset table is searched in both directions: by name (CharsetOfName) and by value
// (NameOfCharset).
struct CharsetName {
  const char* name;
  uint8_t value;
};
constexpr CharsetName kCharsets[] = {
    {"ANSI_CHARSET", 0},         {"DEFAULT_CHARSET", 1},      {"SYMBOL_CHARSET", 2},      {"MAC_CHARSET", 77},
    {"SHIFTJIS_CHARSET", 128},   {"HANGEUL_CHARSET", 129},    {"JOHAB_CHARSET", 130},     {"GB2312_CHARSET", 134},
    {"CHINESEBIG5_CHARSET", 136}, {"GREEK_CHARSET", 161},     {"TURKISH_CHARSET", 162},   {"VIETNAMESE_CHARSET", 163},
    {"HEBREW_CHARSET", 177},     {"ARABIC_CHARSET", 178},     {"BALTIC_CHARSET", 186},    {"RUSSIAN_CHARSET", 204},
    {"THAI_CHARSET", 222},       {"EASTEUROPE_CHARSET", 238}, {"OEM_CHARSET", 255}};

// Dialog captions become identifiers without their accelerator marks, so "&Open" is stored under
// "Open".
std::string WithoutAmpersands(std::string text) {
  std::erase(text, '&');
  return text;
}

// The names are joined with commas and no spaces, for the locale snapshot lines.
template <size_t N>
std::string JoinNames(const std::string (&names)[N]) {
  std::string out;
  for (size_t i = 0; i < N; ++i) out += (i ? "," : "") + names[i];
  return out;
}

// The \r splits the message into two lines.
std::string RangeErrorText(int n, int count) {
  return Format("%d - is not a valid property value!\rValue must be within [1..%d]!", {n, count});
}

}  // namespace

std::string KindName(TStringsType kind) { return GetEnumName(TypeInfoOf<TStringsType>(), kind); }
// The enumeration name loses its first two characters, so stMultiLines gives "MultiLines", the
// name of the published list property.
std::string KindListName(TStringsType kind) { return KindName(kind).substr(2); }

// Names compare ignoring case. On a miss, charset keeps its value and false comes back.
bool CharsetOfName(const std::string& name, uint8_t& charset) {
  for (const CharsetName& c : kCharsets)
    if (SameText(name, c.name)) {
      charset = c.value;
      return true;
    }
  return false;
}

// A value missing from the table gives "DEFAULT_CHARSET".
std::string NameOfCharset(int charset) {
  for (const CharsetName& c : kCharsets)
    if (c.value == charset) return c.name;
  return "DEFAULT_CHARSET";
}

// ---------------------------------------------------------------------------
// Construction and destruction

TtrCustomLang::TtrCustomLang(TComponent* owner) : TComponent(owner) {
  // The check for a second translation component on the same owner runs before anything is
  // allocated, so a refused construction leaves no lists behind.
  if (owner)
    for (TComponent* c : owner->ComponentList())
      if (c != this && c->Is<TtrCustomLang>())
        throw Exception("Only one TtrCustomLang component per Form/DataModule allowed!");
  // One string list is created for each kind.
  for (auto& list : lists_) list = std::make_unique<TStringList>();
  doNotTranslate_ = std::make_unique<TStringList>();
  fixedLanguages_ = std::make_unique<TStringList>();
  langNames_ = std::make_unique<TStringList>();
  langNames_->Add("Language N1");
  language_ = "Language N1";
  // Each dialog line holds the identifier, the delimiter, the caption and a closing delimiter.
  for (int i = 0; i < kDialogBaseCount; ++i)
    DlgsCaptions()->Add(std::string(kDialogBase[i][0]) + langDelim_ + kDialogBase[i][1] + langDelim_);

  // The format settings are captured here, once, in kLocaleKeys order. AppendLocaleLines later
  // writes from this snapshot, not from the current settings.
  const TFormatSettingsData& fs = FormatSettings();
  localeSnapshot_ = {fs.CurrencyString,
                     std::string(1, fs.ThousandSeparator),
                     std::string(1, fs.DecimalSeparator),
                     std::string(1, fs.DateSeparator),
                     fs.ShortDateFormat,
                     fs.LongDateFormat,
                     std::string(1, fs.TimeSeparator),
                     fs.TimeAMString,
                     fs.TimePMString,
                     fs.ShortTimeFormat,
                     fs.LongTimeFormat,
                     JoinNames(fs.ShortMonthNames),
                     JoinNames(fs.LongMonthNames),
                     JoinNames(fs.ShortDayNames),
                     JoinNames(fs.LongDayNames)};

  stringsTypes_ = std::make_unique<TStringList>();
  // Objects of these class names are treated as string lists by IsListClassName.
  stringsTypes_->Add("TIB_STRINGLIST");
  stringsTypes_->Add("TSTRINGLIST");
  smartExcludeProps_ = std::make_unique<TStringList>();
  stringsByName_ = std::make_unique<TtrStringsCollection>(this);
  resourceStrings_ = std::make_unique<TtrStringsCollection>(this);
  extended_ = std::make_unique<TtrExtendedItems>(this);
  // noFonts_ is set when the owner has no published Font property or when that property's class
  // does not derive from TFont.
  PPropInfo font = owner ? PublishedProp(owner, "Font", KindBit(tkClass)) : nullptr;
  noFonts_ = !font || !GetObjectPropClass(font) || !GetObjectPropClass(font)->InheritsFrom(TFont::ClassInfo());
  excludedProperties_ = std::make_unique<TStringList>();
  for (const char* name : kDefaultExcluded) excludedProperties_->Add(name);
}

TtrCustomLang::~TtrCustomLang() {
  // The global resource-string translator is cleared only if it is this component, so another
  // translator stays in place.
  if (ResourceStringTranslator() == this) SetResourceStringTranslator(nullptr);
  if (dispatcher_) dispatcher_->UnregisterLang(this);
}

const TTestModeInfo* TtrCustomLang::ActiveTestMode() const {
  // Returns null without a dispatcher or while its test mode is off. TranslateText relies on this
  // to skip the fallback.
  return dispatcher_ && dispatcher_->TestModeInfo()->Active ? dispatcher_->TestModeInfo() : nullptr;
}

void TtrCustomLang::PutLangDispatcher(TtrLangDispatcher* dispatcher) {
  // Switching to another dispatcher unregisters from the old one first.
  if (dispatcher_ && dispatcher_ != dispatcher) dispatcher_->UnregisterLang(this);
  dispatcher_ = dispatcher;
  if (!dispatcher) return;
  dispatcher->FreeNotification(this);
  // While the component loads, it takes the dispatcher's language count and settings but does not
  // register; LoadedCommon registers it. The dispatcher's default language is taken only when it
  // is within the component's language count.
  if (Loading()) {
    numOfLanguages_ = dispatcher->NumOfLanguages();
    if (dispatcher->DefaultLanguage() <= numOfLanguages_) defaultLanguage_ = dispatcher->DefaultLanguage();
    UseDefaultLanguage = dispatcher->UseDefaultLanguage();
  } else if (Owner() && !BinaryLoading) {
    dispatcher->RegisterLang(this);
  }
}

// ---------------------------------------------------------------------------
// Kind lists

TStrings* TtrCustomLang::ListOfKind(TStringsType kind) const {
  // Kinds from stListView_TreeView_Items upward have no published list, so they give null.
  if (kind < 0 || kind >= stListView_TreeView_Items) return nullptr;
  PPropInfo prop = PublishedProp(this, KindListName(kind), KindBit(tkClass));
  return prop ? As<TStrings>(GetObjectProp(const_cast<TtrCustomLang*>(this), prop)) : nullptr;
}

TStrings* TtrCustomLang::KindListByName(const std::string& name) const {
  // Kind list names compare ignoring case. An unknown name gives null.
  for (int k = 0; k < stListView_TreeView_Items; ++k)
    if (SameText(name, KindListName(TStringsType(k)))) return ListOfKind(TStringsType(k));
  return nullptr;
}

bool TtrCustomLang::IsListClassName(const std::string& name) const { return stringsTypes_->IndexOf(name) >= 0; }

// ---------------------------------------------------------------------------
// Property writers

void TtrCustomLang::PutActiveLanguage(int n) {
  if (n == activeLanguage_) return;
  // Out-of-range values are ignored silently during loading and rejected otherwise.
  if (n < 1 || n > numOfLanguages_) {
    if (Loading()) return;
    throw ELanguageError(RangeErrorText(n, numOfLanguages_));
  }
  // -1 marks every kind as changed for TranslateOwner.
  changedKind_ = -1;
  int savedCursor = 0;
  // The busy cursor is shown only when ChangingCursor is set, the screen cursor is the default one
  // and the component is not in design mode.
  const bool showCursor = ChangingCursor != -1 && Screen && Screen->Cursor() == crDefault && !Designing();
  if (showCursor) {
    savedCursor = Screen->Cursor();
    Screen->SetCursor(ChangingCursor);
  }
  try {
    // CollectTexts runs before activeLanguage_ changes, so it still works with the previous
    // language.
    if (Designing() && (dispatcher_ || !Loading())) CollectTexts();
    activeLanguage_ = n;
    if (!Loading() && langNames_->Count() >= n) language_ = langNames_->Strings(n - 1);
    if (dispatcher_ || !Loading()) TranslateOwner();
  } catch (...) {
    // The saved cursor is restored on both paths, so an exception from translating does not leave
    // the busy cursor on screen.
    if (showCursor) Screen->SetCursor(savedCursor);
    throw;
  }
  if (showCursor) Screen->SetCursor(savedCursor);
}

void TtrCustomLang::PutNumOfLanguages(int n) {
  if (n == numOfLanguages_) return;
  if (n < 1) throw ELanguageError(IntToStr(n) + " - is not a valid property value !\rValue must be more than ZERO !");
  if (n < numOfLanguages_) {
    const std::string delim(1, langDelim_);
    for (auto& list : lists_)
      for (int i = 0; i < list->Count(); ++i) {
        const std::string line = list->Strings(i);
        // Keeps the identifier and n columns. With n = 2 and '|', "id|a|b|c|" is cut at position 7
        // to "id|a|b|". Lines that are already short enough are not rewritten.
        const size_t cut = FieldPosition(n + 2, line, delim);
        if (cut < line.size()) list->Put(i, line.substr(0, cut));
      }
  }
  numOfLanguages_ = n;
  // In design mode the fixed kinds are padded at once. At run time they are padded below, together
  // with reloading the look-up collections.
  if (Designing() && !Loading()) PadFixedKindColumns();
  while (langNames_->Count() < n) langNames_->Add("Language N" + IntToStr(langNames_->Count() + 1));
  while (langNames_->Count() > n) langNames_->Delete(langNames_->Count() - 1);
  // The active language must stay one of the languages left.
  const bool clamped = activeLanguage_ > n;
  // The active language is clamped down to the new last language, and the owner is translated
  // again only in that case.
  if (clamped) {
    activeLanguage_ = n;
    if (langNames_->Count() >= n) language_ = langNames_->Strings(n - 1);
  }
  if (!Designing() && !Loading()) {
    PadFixedKindColumns();
    ReloadStringCollections();
  }
  if (clamped && !Loading()) TranslateOwner();
}

// During loading, an unknown name is appended to LangNames instead of raising an error, and the
// active language is not switched.
void TtrCustomLang::PutLanguage(const std::string& name) {
  if (name == language_) return;
  int index = langNames_->IndexOf(name);
  if (index < 0) {
    if (!Loading()) throw ELanguageError("Language name shall be included in LangNames property!");
    langNames_->Add(name);
    index = langNames_->Count() - 1;
  }
  language_ = name;
  if (!Loading() && !BinaryLoading) PutActiveLanguage(index + 1);
}

bool TtrCustomLang::StoredLanguage() const {
  // The name is stored only when it differs from the LangNames entry of the active language, or
  // when there is no such entry.
  return !(activeLanguage_ <= langNames_->Count() && langNames_->Strings(activeLanguage_ - 1) == language_);
}

void TtrCustomLang::PutLangNames(TStrings* v) {
  if (v != langNames_.get()) langNames_->Assign(v);
  if (activeLanguage_ <= langNames_->Count()) language_ = langNames_->Strings(activeLanguage_ - 1);
  // The language count follows the number of names, at least 1. It is set directly, without the
  // column cutting that PutNumOfLanguages does.
  numOfLanguages_ = std::max(1, langNames_->Count());
}

void TtrCustomLang::ReplaceDelimiterEverywhere(char from, char to) {
  for (auto& list : lists_)
    for (int i = 0; i < list->Count(); ++i) {
      std::string line = list->Strings(i);
      if (line.find(from) == std::string::npos) continue;
      std::replace(line.begin(), line.end(), from, to);
      list->Put(i, line);
    }
  // Extended items' values are converted as well, because they use the same delimiter.
  for (int i = 0; i < extended_->Count(); ++i) std::replace(extended_->Items(i)->Values.begin(),
                                                            extended_->Items(i)->Values.end(), from, to);
}

void TtrCustomLang::PutLangDelim(int c) {
  const char delim = char(c);
  // During loading, only the character is recorded and the stored lines are not rewritten.
  if (delim != langDelim_ && !Loading()) ReplaceDelimiterEverywhere(langDelim_, delim);
  langDelim_ = delim;
}

void TtrCustomLang::PutKindList(TStringsType kind, TStrings* v) {
  if (v != List(kind)) List(kind)->Assign(v);
  if (Loading()) return;
  // changedKind_ limits TranslateOwner to the kind just assigned. It is reset to -1 on success and
  // on an exception alike.
  changedKind_ = kind;
  try {
    TranslateOwner();
  } catch (...) {
    changedKind_ = -1;
    throw;
  }
  changedKind_ = -1;
}

void TtrCustomLang::PutDlgsCaptions(TStrings* v) {
  if (v != DlgsCaptions()) DlgsCaptions()->Assign(v);
}

void TtrCustomLang::SetStringsTypes(TStrings* v) {
  stringsTypes_->Assign(v);
  if (!Loading()) CollectTexts();
}

void TtrCustomLang::SetSmartExcludeProps(TStrings* v) {
  smartExcludeProps_->Assign(v);
  if (!Loading()) CollectTexts();
}

void TtrCustomLang::SetDoNotTranslate(TStrings* v) {
  doNotTranslate_->Assign(v);
  if (Loading() || !Designing()) return;
  // Entries of every component named in the list are removed, but only in design mode; the
  // SmartExcludeProps entries are left as they are.
  for (int i = 0; i < doNotTranslate_->Count(); ++i) DropComponentEntries(doNotTranslate_->Strings(i), false);
}

void TtrCustomLang::SetExcludedProperties(TStrings* v) {
  excludedProperties_->Assign(v);
  if (Loading()) return;
  // Entries of newly excluded properties are dropped before texts are collected again.
  DropExcludedEntries();
  CollectTexts();
}

void TtrCustomLang::SetExtendedTranslations(TtrExtendedItems* v) {
  if (v != extended_.get()) extended_->Assign(v);
}

void TtrCustomLang::SetAutoSkipEmpties(bool v) {
  autoSkipEmpties_ = v;
  // Switching this off collects nothing.
  if (v && !Loading()) CollectTexts();
}

void TtrCustomLang::SetOptions(TLangOptions v) {
  options_ = v;
  // In design mode, external common strings empty the component's own dialog and locale lists.
  if ((v & (1u << loUseExtCommonStrings)) && Designing()) {
    DlgsCaptions()->Clear();
    Locales()->Clear();
  }
}

void TtrCustomLang::SetNeedAllDlgs(bool v) {
  needAllDlgs_ = v;
  if (!Loading()) FillDialogDefaults();
}

void TtrCustomLang::AppendLocaleLines(int first) {
  for (int i = first; i < 15; ++i) Locales()->Add(kLocaleKeys[i] + std::string(1, langDelim_) + localeSnapshot_[i] + langDelim_);
}

void TtrCustomLang::SetChangeLocales(bool v) {
  const bool switchedOn = v && !changeLocales_;
  changeLocales_ = v;
  // The locale lines are filled only when the option turns on and the list is empty.
  if (switchedOn && Locales()->Count() == 0) AppendLocaleLines(0);
}

void TtrCustomLang::SetDefaultLanguage(int n) {
  // An out-of-range value is ignored without an error.
  if (n >= 1 && n <= numOfLanguages_) defaultLanguage_ = n;
}

void TtrCustomLang::SetResourceLanguageIndex(int n) {
  if (!Loading() && (n < 1 || n > numOfLanguages_)) throw ELanguageError(RangeErrorText(n, numOfLanguages_));
  resourceLanguageIndex_ = n;
  // At run time the resource collection is sorted again on the new column, which TranslateText's
  // binary search requires.
  if (!Designing() && !Loading()) resourceStrings_->Sort(n);
}

// ---------------------------------------------------------------------------
// Loaded hook and its steps

void TtrCustomLang::FillDialogDefaults() {
  TStrings* dlgs = DlgsCaptions();
  // The list is changed only when it holds exactly the base set or exactly both sets; any other
  // count is left alone. Added lines use the caption without ampersands as identifier.
  if (needAllDlgs_ && dlgs->Count() == kDialogBaseCount) {
    for (const char* caption : kDialogMore) dlgs->Add(WithoutAmpersands(caption) + langDelim_ + caption + langDelim_);
  } else if (!needAllDlgs_ && dlgs->Count() == kDialogBaseCount + kDialogMoreCount) {
    // Runs backwards because lines are deleted. A line is kept when its identifier matches a base
    // identifier, ignoring case.
    for (int i = dlgs->Count() - 1; i >= 0; --i) {
      const std::string id = FieldOfLine(dlgs->Strings(i), langDelim_, 0);
      bool base = false;
      for (const auto& d : kDialogBase) base = base || SameText(id, d[0]);
      if (!base) dlgs->Delete(i);
    }
  }
}

bool TtrCustomLang::IsOldTabData() const {
  // A tab anywhere in the first dialog or locale line counts. For captions, locales and hints, the
  // first line must hold exactly numOfLanguages_ + 1 tabs.
  auto firstHasTab = [](TStrings* list) { return list->Count() && list->Strings(0).find('\t') != std::string::npos; };
  auto firstHasColumnsOfTabs = [this](TStrings* list) {
    return list->Count() && int(CountDelimiters(list->Strings(0), "\t")) == numOfLanguages_ + 1;
  };
  return firstHasTab(DlgsCaptions()) || firstHasTab(Locales()) || firstHasColumnsOfTabs(Captions()) ||
         firstHasColumnsOfTabs(Locales()) || firstHasColumnsOfTabs(Hints());
}

void TtrCustomLang::DropExcludedEntries() {
  auto excluded = [this](const char* name) { return excludedProperties_->IndexOf(name) >= 0; };
  // Excluding Font also clears CharSets.
  if (excluded("Caption")) Captions()->Clear();
  if (excluded("Hint")) Hints()->Clear();
  if (excluded("DisplayLabel")) DisplayLabels()->Clear();
  if (excluded("Font")) Fonts()->Clear(), CharSets()->Clear();
  if (excluded("Charset")) CharSets()->Clear();
  for (TStringsType kind : {stMultiLines, stOtherStrings, stCollections}) {
    TStrings* list = List(kind);
    for (int i = list->Count() - 1; i >= 0; --i) {
      const std::string id = FieldOfLine(list->Strings(i), langDelim_, 0);
      const size_t dot = id.find('.');
      if (dot == std::string::npos) continue;
      const std::string component = id.substr(0, dot);
      // For "Grid.Columns[0].Title" in Collections, both "Columns" and "Title" are checked against
      // the exclusions for Grid. Identifiers without a dot are kept.
      std::string prop = id.substr(dot + 1);
      bool drop;
      if (kind == stCollections) {
        const size_t bracket = prop.find('[');
        const size_t itemDot = prop.find("].");
        drop = IsPropExcluded(component, prop.substr(0, bracket)) ||
               (itemDot != std::string::npos && IsPropExcluded(component, prop.substr(itemDot + 2)));
      } else {
        drop = IsPropExcluded(component, prop);
      }
      if (drop) list->Delete(i);
    }
  }
}

void TtrCustomLang::PadFixedKindColumns() {
  for (TStringsType kind : {stStrings, stDlgsCaptions, stLocales}) {
    TStrings* list = List(kind);
    for (int i = 0; i < list->Count(); ++i) {
      const std::string line = list->Strings(i);
      const int have = int(CountDelimiters(line, std::string(1, langDelim_)));
      // A line gets one delimiter after the identifier and one after each language. With 3
      // languages and '|', "id|a|" becomes "id|a|||".
      if (have < numOfLanguages_ + 1) list->Put(i, line + std::string(numOfLanguages_ + 1 - have, langDelim_));
    }
  }
}

void TtrCustomLang::ReloadStringCollections() {
  stringsByName_->LoadEntries(Strings(), langDelim_, 0);
  // The resource collection is reloaded only when this component is the current translator.
  if (ResourceStringTranslator() == this) resourceStrings_->LoadEntries(Strings(), langDelim_, resourceLanguageIndex_);
}

void TtrCustomLang::LoadedCommon() {
  TComponent::Loaded();
  // Binary loading and an owner-less component stop right after the base Loaded.
  if (BinaryLoading || !Owner()) return;
  FillDialogDefaults();
  if (options_ & (1u << loUseExtCommonStrings)) DlgsCaptions()->Clear(), Locales()->Clear();
  // The delimiter conversion runs before the locale padding, the exclusions and the collection
  // loads, all of which split lines at langDelim_.
  if (langDelim_ == '\t') {
    langDelim_ = 1;
    ReplaceDelimiterEverywhere('\t', 1);
  } else if (IsOldTabData()) {
    ReplaceDelimiterEverywhere('\t', langDelim_);
  }
  // A Locales list of 11 lines gets the month and day name lines from the snapshot.
  if (Locales()->Count() == 11) AppendLocaleLines(11);
  // Registered before the exclusions: a file the dispatcher imports now
  // goes through them and the steps after.
  if (dispatcher_) dispatcher_->RegisterLang(this);
  DropExcludedEntries();
  if (Designing()) PadFixedKindColumns();
  else stringsByName_->LoadEntries(Strings(), langDelim_, 0);
  if (IsInheritedOwner) TranslateOwner();
  // At run time, the first component with HandleResourceStrings set becomes the translator. Later
  // ones leave it in place and skip loading their resource collection.
  if (!Designing() && HandleResourceStrings && !ResourceStringTranslator()) {
    SetResourceStringTranslator(this);
    resourceStrings_->LoadEntries(Strings(), langDelim_, resourceLanguageIndex_);
  }
  if (Designing()) {
    const std::string rootPrefix = Owner()->ClassName() + ".";
    // Runs backwards because items are deleted. Identifiers starting with the owner's class name
    // link to the owner, others to the component named before the first dot. Items matching
    // neither are deleted.
    for (int i = extended_->Count() - 1; i >= 0; --i) {
      TtrExtendedItem* item = extended_->Items(i);
      const std::string& id = item->StoredIdentifier();
      TComponent* related = nullptr;
      if (id.compare(0, rootPrefix.size(), rootPrefix) == 0) related = Owner();
      else related = Owner()->FindComponent(id.substr(0, id.find('.')));
      if (related) item->RelatedComponent = related;
      else delete item;
    }
  }
}

void TtrCustomLang::Loaded() { LoadedCommon(); }

// ---------------------------------------------------------------------------
// Removal notifications

void TtrCustomLang::DropComponentEntries(const std::string& name, bool allKinds) {
  const std::string owned = Owner() ? Owner()->ClassName() : std::string();
  // A name equal to the owner's class name, ignoring case, is matched in the class name's own
  // spelling.
  const std::string id = SameText(name, owned) ? owned : name;
  for (int k = 0; k < kKindCount - 1; ++k) {
    const auto kind = TStringsType(k);
    // Dialog captions, strings and locales are not tied to components, so they are skipped.
    if (kind == stDlgsCaptions || kind == stStrings || kind == stLocales) continue;
    TStrings* list = List(kind);
    for (int i = list->Count() - 1; i >= 0; --i) {
      const std::string line = list->Strings(i);
      const std::string first = FieldOfLine(line, langDelim_, 0);
      const std::string component = first.substr(0, first.find('.'));
      if (SameText(component, id)) list->Delete(i);
    }
  }
  // Only the full purge also removes the component's SmartExcludeProps entries.
  if (allKinds)
    for (int i = smartExcludeProps_->Count() - 1; i >= 0; --i)
      if (SameText(smartExcludeProps_->Strings(i).substr(0, smartExcludeProps_->Strings(i).find('.')), id))
        smartExcludeProps_->Delete(i);
}

void TtrCustomLang::PurgeComponentEntries(const std::string& componentName) {
  DropComponentEntries(componentName, true);
}

void TtrCustomLang::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove || !component || component == this) return;
  // Losing the dispatcher only clears the pointer; no entries are touched.
  if (component == dispatcher_) {
    dispatcher_ = nullptr;
    return;
  }
  if (ignoreRemovals_ && Designing()) return;
  // While this component or its owner is being destroyed, removals do not edit the lists. Unnamed
  // components are ignored too.
  if ((ComponentState() & csDestroying) || (Owner() && (Owner()->ComponentState() & csDestroying))) return;
  const std::string name = component->Name();
  if (name.empty()) return;
  const int index = doNotTranslate_->IndexOf(name);
  if (index >= 0) doNotTranslate_->Delete(index);
  // Entries are purged in design mode only. Extended items whose identifier starts with "Name."
  // (ignoring case) are deleted in either mode.
  if (Designing()) PurgeComponentEntries(name);
  const std::string prefix = name + ".";
  for (int i = extended_->Count() - 1; i >= 0; --i)
    if (AnsiUpperCase(extended_->Items(i)->Identifier()).rfind(AnsiUpperCase(prefix), 0) == 0)
      delete extended_->Items(i);
}

// ---------------------------------------------------------------------------
// The linked variant

void TtrLangLinked::TakeCommonTexts() {
  // In design mode the linked variant keeps no dialog or locale lines of its own. At run time it
  // copies them from the container.
  if (Designing()) {
    DlgsCaptions()->Clear();
    Locales()->Clear();
    return;
  }
  if (!commonContainer_) return;
  for (TStringsType kind : {stDlgsCaptions, stLocales}) {
    TStrings* mine = List(kind);
    mine->Assign(commonContainer_->List(kind));
    const char from = commonContainer_->LangDelim();
    // Lines copied from a container with another delimiter are converted to this component's
    // delimiter.
    if (from == LangDelim()) continue;
    for (int i = 0; i < mine->Count(); ++i) {
      std::string line = mine->Strings(i);
      std::replace(line.begin(), line.end(), from, LangDelim());
      mine->Put(i, line);
    }
  }
}

void TtrLangLinked::Loaded() {
  LoadedCommon();
  // The common texts are taken after LoadedCommon, so its delimiter conversion and exclusions do
  // not touch the copied lines.
  TakeCommonTexts();
}

void TtrLangLinked::SetCommonContainer(TtrCustomLang* container) {
  // Setting itself or the current container changes nothing.
  if (container == this || container == commonContainer_) return;
  // The free notification moves from the old container to the new one, so Notification can clear a
  // container that goes away.
  if (commonContainer_) commonContainer_->RemoveFreeNotification(this);
  commonContainer_ = container;
  if (container) container->FreeNotification(this);
  // Outside loading, a new container reruns the loaded steps and copies the common texts at once.
  if (!Loading()) {
    LoadedCommon();
    TakeCommonTexts();
  }
}

void TtrLangLinked::Notification(TComponent* component, TOperation operation) {
  TtrCustomLang::Notification(component, operation);
  // The container pointer is cleared when that component is removed; the copied lines stay.
  if (operation == opRemove && component == commonContainer_) commonContainer_ = nullptr;
}

// ---------------------------------------------------------------------------
// Published properties

namespace {
// The set's type info is built from the TLangOption enumeration's type info.
const TTypeInfo* LangOptionsType() { return SetTypeInfo("TLangOptions", TypeInfoOf<TLangOption>()); }
}  // namespace

void TtrCustomLang::Publish(TPublisher<TtrCustomLang>& p) {
  p.Str("Version", &TtrCustomLang::Version, &TtrCustomLang::SetVersion);
  p.Bool("IsInheritedOwner", &TtrCustomLang::IsInheritedOwner).Default(0);
  p.Object("StringsTypes", &TtrCustomLang::StringsTypes, &TtrCustomLang::SetStringsTypes);
  p.Object("SmartExcludeProps", &TtrCustomLang::SmartExcludeProps, &TtrCustomLang::SetSmartExcludeProps)
      .Stored(&TtrCustomLang::StoredSmartExcludeProps);
  p.Object("LangDispatcher", &TtrCustomLang::LangDispatcher, &TtrCustomLang::PutLangDispatcher);
  p.Bool("HandleResourceStrings", &TtrCustomLang::HandleResourceStrings).Default(0);
  // ResourceLanguageIndex is published with the Word integer type; its writer rejects values
  // outside 1..NumOfLanguages except during loading.
  p.Ord("ResourceLanguageIndex", TypeInfoNamed(tkInteger, "Word"), &TtrCustomLang::ResourceLanguageIndex,
        &TtrCustomLang::SetResourceLanguageIndex)
      .Default(1);
  p.Bool("UseInheritedData", &TtrCustomLang::UseInheritedData).Default(0);
  p.Bool("TranslateExtendedFirst", &TtrCustomLang::TranslateExtendedFirst).Default(0);
  p.Bool("UseDefaultLanguage", &TtrCustomLang::UseDefaultLanguage).Default(0);
  p.Int("DefaultLanguage", &TtrCustomLang::DefaultLanguage, &TtrCustomLang::SetDefaultLanguage).Default(1);
  p.Bool("AutoSkipEmpties", &TtrCustomLang::AutoSkipEmpties, &TtrCustomLang::SetAutoSkipEmpties).Default(0);
}

namespace {
// What TtrLang and TtrLangLinked both publish; withCommon adds the lists
// that the linked variant takes from its container.
template <class T>
void PublishLang(TPublisher<T>& p, bool withCommon) {
  // The kind lists are published with Stored(false), so these properties never write their
  // contents.
  p.Object("Captions", &T::Captions, &T::PutCaptions).Stored(false);
  p.Object("Hints", &T::Hints, &T::PutHints).Stored(false);
  p.Object("DisplayLabels", &T::DisplayLabels, &T::PutDisplayLabels).Stored(false);
  p.Object("Strings", &T::Strings, &T::PutStrings).Stored(false);
  p.Object("Fonts", &T::Fonts, &T::PutFonts).Stored(false);
  p.Object("MultiLines", &T::MultiLines, &T::PutMultiLines).Stored(false);
  // DlgsCaptions and Locales are published only by TtrLang; the linked variant takes them from its
  // container.
  if (withCommon) p.Object("DlgsCaptions", &T::DlgsCaptions, &T::PutDlgsCaptions).Stored(false);
  p.Object("OtherStrings", &T::OtherStrings, &T::PutOtherStrings).Stored(false);
  if (withCommon) p.Object("Locales", &T::Locales, &T::PutLocales).Stored(false);
  p.Object("CharSets", &T::CharSets, &T::PutCharSets).Stored(false);
  p.Object("Collections", &T::Collections, &T::PutCollections).Stored(false);
  p.Int("NumOfLanguages", &T::NumOfLanguages, &T::PutNumOfLanguages).Default(1);
  p.Int("ActiveLanguage", &T::ActiveLanguage, &T::PutActiveLanguage).Default(1);
  p.Bool("ChangeLocales", &T::ChangeLocales, &T::SetChangeLocales).Default(0);
  p.Event("OnChangeLanguage", &T::OnChangeLanguage);
  p.Ord("LangDelim", TypeInfoNamed(tkInteger, "Byte"), &T::LangDelim, &T::PutLangDelim).Default(9);
  p.Object("DoNotTranslate", &T::DoNotTranslate, &T::SetDoNotTranslate).Stored(&T::StoredDoNotTranslate);
  p.Object("LangNames", &T::LangNames, &T::PutLangNames);
  p.Str("Language", &T::Language, &T::PutLanguage).Stored(&T::StoredLanguage);
  p.Enum("TranslateType", &T::TranslateType).Default(ttNoChange);
  p.Set("Options", LangOptionsType(), &T::Options, &T::SetOptions).Default(0);
  p.Bool("NeedAllDlgs", &T::NeedAllDlgs, &T::SetNeedAllDlgs).Default(0);
  p.Ord("ChangingCursor", TypeInfoNamed(tkInteger, "TCursor"), &T::ChangingCursor).Default(-1);
  p.Object("ExcludedProperties", &T::ExcludedProperties, &T::SetExcludedProperties)
      .Stored(&T::StoredExcludedProperties);
  p.Bool("DoRaiseExceptions", &T::DoRaiseExceptions).Default(0);
  p.Object("ExtendedTranslations", &T::ExtendedTranslations, &T::SetExtendedTranslations)
      .Stored(&T::StoredExtended);
}
}  // namespace

// TtrLang publishes every list, the two common ones included.
void TtrLang::Publish(TPublisher<TtrLang>& p) { PublishLang(p, true); }

void TtrLangLinked::Publish(TPublisher<TtrLangLinked>& p) {
  PublishLang(p, false);
  // CommonContainer is published only by the linked variant.
  p.Object("CommonContainer", &TtrLangLinked::CommonContainer, &TtrLangLinked::SetCommonContainer);
}

namespace {
struct LangClassRegistration {
  // The static object registers both classes with the class library when the program starts.
  LangClassRegistration() { RegisterClasses({&TtrLang::ClassInfo(), &TtrLangLinked::ClassInfo()}); }
} langClassRegistration;
}  // namespace
