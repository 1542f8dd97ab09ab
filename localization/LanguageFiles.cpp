// Language files: import, export and merge of the translation component's
// kind lists through an ini text file.
//
// Layout: section "OPTIONS" with "DELIMITER" (the file delimiter, "~!@#" when
// missing) and "Language_Fixed<n>"; section "Language names - for internal
// use only!" with "Language_<n>"; one section per kind whose keys are the
// owner's class name, ".", and the identifier ("[" written as "-" and "]" as
// "+" for collection items) and whose values hold each language's text
// followed by the file delimiter, CR and LF stored as bytes 25 and 26;
// section "Extended" for the extended items with "<key>_TypeKind" beside
// each. Files are 8-bit text with CR LF line ends.
#include <algorithm>
#include <map>

#include "localization/IniFiles.h"
#include "localization/LangDispatcher.h"
#include "localization/LanguageFileLayout.h"
#include "localization/LanguageFileText.h"
#include "localization/TextRoutines.h"
#include "localization/TrLang.h"

using namespace classlib;

namespace {

constexpr const char* kSectionOfKind[kKindCount] = {
    "Captions", "Hints",   "DisplayLabels", "Fonts",       "Multilines", "Dialogs",
    "Strings",  "Other",   "Locales",       "Collections", "CharSets",   "ListView_TreeView_Items"};
using langfile::kDefaultDelimiter;
using langfile::kDelimiterKey;
using langfile::kMisspeltNamesSection;
using langfile::kNamesSection;
constexpr const char* kOptions = langfile::kOptionsSection;
constexpr const char* kExtended = langfile::kExtendedSection;
constexpr const char* kTypeKindSuffix = "_TypeKind";
// The longest text one language may have in a language file. A longer one
// is no translation but a damaged file, and no menu, caption or window is
// ever given it: such a file is refused as unreadable.
constexpr size_t kMaxTextLength = 4096;

bool StartsText(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && AnsiSameText(text.substr(0, prefix.size()), prefix);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool HasBracketKeys(TStringsType kind) { return kind == stCollections || kind == stListView_TreeView_Items; }

std::string KeyFromIdentifier(std::string id, TStringsType kind) {
  if (HasBracketKeys(kind)) {
    std::replace(id.begin(), id.end(), '[', '-');
    std::replace(id.begin(), id.end(), ']', '+');
  }
  return id;
}

std::string IdentifierFromKey(std::string key, TStringsType kind) {
  if (HasBracketKeys(kind)) {
    std::replace(key.begin(), key.end(), '-', '[');
    std::replace(key.begin(), key.end(), '+', ']');
  }
  return key;
}

// The stream's whole content, from position 0.
std::string WholeStream(TStream* stream) {
  std::string text(size_t(stream->Size()), '\0');
  stream->SetPosition(0);
  if (!text.empty()) stream->ReadBuffer(text.data(), int32_t(text.size()));
  return text;
}

// An ini store filled from the stream's content.
std::unique_ptr<TMemIniFile> IniOfStream(TStream* stream) {
  auto ini = std::make_unique<TMemIniFile>("");
  TStringList lines;
  lines.SetText(WholeStream(stream));
  ini->LoadIniLines(&lines);
  return ini;
}

std::string FileDelimiter(TMemIniFile& ini) {
  std::string delim = ini.FetchString(kOptions, kDelimiterKey, kDefaultDelimiter);
  return delim.empty() ? kDefaultDelimiter : delim;
}

// The stored language names, numbered from 1 up to the first missing one.
std::vector<std::string> StoredLanguageNames(TMemIniFile& ini) {
  std::vector<std::string> names;
  for (int n = 1;; ++n) {
    const std::string name = ini.FetchString(kNamesSection, "Language_" + IntToStr(n), "");
    if (name.empty()) return names;
    names.push_back(name);
  }
}

// True when one of the value's texts (the pieces between file delimiters)
// is longer than kMaxTextLength.
bool HasOverlongText(const std::string& value, const std::string& delim) {
  if (value.size() <= kMaxTextLength) return false;
  size_t start = 0;
  for (;;) {
    const size_t end = value.find(delim, start);
    if ((end == std::string::npos ? value.size() : end) - start > kMaxTextLength) return true;
    if (end == std::string::npos) return false;
    start = end + delim.size();
  }
}

// Why the file's texts cannot be taken: the first key whose value holds an
// overlong text, or empty when there is none.
std::string OverlongTextIn(TMemIniFile& ini) {
  const std::string delim = FileDelimiter(ini);
  TStringList sections;
  ini.ListSections(&sections);
  for (int s = 0; s < sections.Count(); ++s) {
    TStringList keys, values;
    ini.ListSectionKeys(sections[s], &keys);
    ini.ListSectionValues(sections[s], &values);
    for (int i = 0; i < keys.Count() && i < values.Count(); ++i)
      if (HasOverlongText(values[i], delim))
        return "the text of [" + sections[s] + "] " + keys[i] + " is longer than " + IntToStr(int(kMaxTextLength)) +
               " characters";
  }
  return {};
}

// The ini store written out as lines, each ending CR LF.
void WriteLines(TStream* stream, TStrings* lines, bool truncate) {
  if (truncate) {
    stream->SetSize(0);
    stream->SetPosition(0);
  }
  std::string text;
  for (int i = 0; i < lines->Count(); ++i) text += lines->Strings(i) + "\r\n";
  if (!text.empty()) stream->WriteBuffer(text.data(), int32_t(text.size()));
}

// Restores the do-not-translate-now flag when the scope ends.
class NoTranslationScope {
 public:
  explicit NoTranslationScope(bool& flag) : flag_(flag), saved_(flag) { flag = true; }
  ~NoTranslationScope() { flag_ = saved_; }
  bool WasSet() const { return saved_; }

 private:
  bool& flag_;
  bool saved_;
};

// The stream of a file opened for export: read and write when it exists,
// created otherwise.
std::unique_ptr<TFileStream> OpenForExport(const std::string& path) {
  if (FileExists(path)) return std::make_unique<TFileStream>(path, fmOpenReadWrite | fmShareDenyWrite);
  return std::make_unique<TFileStream>(path, fmCreate);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

std::unique_ptr<TMemIniFile> TtrCustomLang::ReadLanguageFile(const std::wstring& path) {
  std::unique_ptr<TMemIniFile> ini;
  std::string reason;
  try {
    std::string bytes;
    if (!ReadLanguageFileBytes(path, bytes)) return nullptr;
    TStringList lines;
    lines.SetText(LanguageFileText(bytes, Owner() ? Owner()->ClassName() : std::string()));
    bytes.clear();
    ini = std::make_unique<TMemIniFile>("");
    ini->LoadIniLines(&lines);
    TStringList sections;
    ini->ListSections(&sections);
    if (sections.Count() == 0) reason = "it holds no section of a language file";
    else reason = OverlongTextIn(*ini);
  } catch (const Exception& e) {
    reason = e.Message;
  }
  if (!reason.empty()) throw ELanguageError("Cannot read the language file \"" + WideToAnsi(path) + "\": " + reason);
  return ini;
}

std::unique_ptr<TMemIniFile> TtrCustomLang::ReadLanguageFile(const std::string& path) {
  return ReadLanguageFile(AnsiToWide(path));
}

int TtrCustomLang::ReadSectionInto(TStringsType kind, TMemIniFile& ini, TStringList& into) {
  const std::string delim = FileDelimiter(ini);

  const bool hasNames = ini.HasSection(kNamesSection);
  const std::vector<std::string> names = StoredLanguageNames(ini);
  const int languages = hasNames ? std::max<int>(1, int(names.size())) : numOfLanguages_;
  TStringList fixed;
  for (int n = 1; n <= languages; ++n) {
    const std::string name = hasNames ? (n <= int(names.size()) ? names[n - 1] : "")
                                      : (n <= langNames_->Count() ? langNames_->Strings(n - 1) : "");
    if (!name.empty() && ini.FetchBool(kOptions, "Language_Fixed" + IntToStr(n), false)) fixed.Add(name);
  }

  TStringList keys, values;
  ini.ListSectionKeys(kSectionOfKind[kind], &keys);
  ini.ListSectionValues(kSectionOfKind[kind], &values);
  const std::string ownerName = Owner() ? Owner()->Name() : std::string();
  const std::string ownerClass = Owner() ? Owner()->ClassName() : std::string();
  const std::string delimText(1, langDelim_);
  for (int i = 0; i < keys.Count(); ++i) {
    std::string line = IdentifierFromKey(keys[i], kind) + langDelim_;
    // The prefix that matched, ignoring case, is the one stripped.
    std::string owner;
    if (!ownerName.empty() && StartsText(line, ownerName + ".")) owner = ownerName;
    else if (!ownerClass.empty() && StartsText(line, ownerClass + ".")) owner = ownerClass;
    else continue;
    line.erase(0, owner.size() + 1);
    const size_t dot = line.find('.');
    const std::string component = dot != std::string::npos ? line.substr(0, dot) : line.substr(0, line.size() - 1);
    if (doNotTranslate_->IndexOf(component) >= 0) continue;
    const std::string value = values[i];
    if (value == "\xFF") continue;
    if (HasOverlongText(value, delim)) throw ELanguageError("The text of " + keys[i] + " is too long");
    if (value.find(delim) == std::string::npos) line += value + langDelim_;
    line += ReplaceAllText(value, delim, delimText, true);
    line = UnescapeLineBreaks(line);
    if (line.empty() || line.back() != langDelim_) line += langDelim_;
    if (StartsText(line, owner == ownerName ? ownerName + langDelim_ : ownerClass + langDelim_)) into.Insert(0, line);
    else into.Add(line);
  }

  if (hasNames) {
    langNames_->Clear();
    for (const std::string& name : names) langNames_->Add(name);
    numOfLanguages_ = languages;
  }
  fixedLanguages_->Assign(&fixed);
  return keys.Count();
}

void TtrCustomLang::FinishKindImport(TStringsType kind) {
  AdjustKindList(ListOfKind(kind), kind);
  if (kind == stStrings) ReloadStringCollections();
  TranslateOwner();
}

int TtrCustomLang::ImportSectionFromIni(TStringsType kind, TMemIniFile& ini, bool clear) {
  TStrings* list = ListOfKind(kind);
  if (!list) return -1;
  TStringList parsed;
  if (!clear) parsed.Assign(list);
  int examined = -1;
  try {
    examined = ReadSectionInto(kind, ini, parsed);
  } catch (const std::exception&) {
    return -1;  // the texts could not be taken: the list stays as it was
  }
  list->Assign(&parsed);
  if (doNotTranslateNow_) return examined;
  try {
    FinishKindImport(kind);
  } catch (const std::exception&) {
    return -1;  // the texts are taken, but showing them failed: the result says so
  }
  return examined;
}

int TtrCustomLang::ImportSectionFromStream(TStringsType kind, TStream* stream, bool clear) {
  if (!ListOfKind(kind)) return -1;
  std::unique_ptr<TMemIniFile> ini;
  try {
    ini = IniOfStream(stream);
  } catch (const std::exception&) {
    return -1;  // the stream could not be read: the list stays as it was
  }
  return ImportSectionFromIni(kind, *ini, clear);
}

int TtrCustomLang::ImportSectionFromFile(TStringsType kind, const std::string& path, bool clear) {
  std::unique_ptr<TMemIniFile> ini = ReadLanguageFile(path);
  return ini ? ImportSectionFromIni(kind, *ini, clear) : -1;
}

int TtrCustomLang::ImportStringsFromFile(const std::string& path, bool clear) {
  return ImportSectionFromFile(stStrings, path, clear);
}

void TtrCustomLang::ImportKindsFromIni(TMemIniFile& ini, bool clear) {
  NoTranslationScope scope(doNotTranslateNow_);
  for (int k = 0; k < kKindCount; ++k) {
    const auto kind = TStringsType(k);
    ImportSectionFromIni(kind, ini, clear);
    if (TStrings* list = ListOfKind(kind)) AdjustKindList(list, kind);
  }
  ImportExtendedFromIni(ini, clear);
  ReloadStringCollections();
}

void TtrCustomLang::ImportAllFromStream(TStream* stream, bool clear) {
  ImportKindsFromIni(*IniOfStream(stream), clear);
  TranslateOwner();
}

void TtrCustomLang::ImportAllFromFile(const std::wstring& path, bool clear) {
  std::unique_ptr<TMemIniFile> ini = ReadLanguageFile(path);
  if (!ini) return;
  ImportKindsFromIni(*ini, clear);
  TranslateOwner();
}

void TtrCustomLang::LoadLanguageFileInto(const std::wstring& path, bool clear) {
  // The whole file first: one that cannot be read changes nothing.
  std::unique_ptr<TMemIniFile> ini = ReadLanguageFile(path);
  if (ini) ImportKindsFromIni(*ini, clear);
}

void TtrCustomLang::ImportExtendedFromIni(TMemIniFile& ini, bool clear) {
  struct Item {
    std::string id, values;
    TTypeKind type;
  };
  std::vector<Item> items;
  const std::string delim = FileDelimiter(ini);
  const std::string prefix = Owner() ? Owner()->ClassName() + "." : std::string(".");
  TStringList keys, values;
  ini.ListSectionKeys(kExtended, &keys);
  ini.ListSectionValues(kExtended, &values);
  for (int i = 0; i < keys.Count(); ++i) {
    const std::string key = keys[i];
    if (!StartsText(key, prefix) || EndsWith(key, kTypeKindSuffix)) continue;
    if (HasOverlongText(values[i], delim)) throw ELanguageError("The text of " + key + " is too long");
    std::string typeName = ini.FetchString(kExtended, key + kTypeKindSuffix, "tkUnknown");
    typeName = typeName.substr(0, typeName.find(delim));
    const int type = GetEnumValue(TypeInfoOf<TTypeKind>(), typeName);
    items.push_back({key.substr(prefix.size()), ReplaceAllText(values[i], delim, std::string(1, langDelim_), true),
                     type < 0 ? tkUnknown : TTypeKind(type)});
  }
  if (clear) extended_->Clear();
  // The items by identifier, compared as FindByIdentifier compares them.
  auto less = [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; };
  std::map<std::string, TtrExtendedItem*, decltype(less)> byIdentifier(less);
  for (int i = 0; i < extended_->Count(); ++i)
    byIdentifier.emplace(extended_->Items(i)->Identifier(), extended_->Items(i));
  for (const Item& it : items) {
    TtrExtendedItem*& item = byIdentifier[it.id];
    if (!item) {
      item = extended_->Add();
      item->SetIdentifier(it.id);
    }
    item->Values = it.values;
    item->PropertyType = it.type;
  }
}

void TtrCustomLang::ImportExtendedFromStream(TStream* stream, bool clear) {
  ImportExtendedFromIni(*IniOfStream(stream), clear);
}

void TtrCustomLang::ImportExtendedFromFile(const std::string& path, bool clear) {
  if (std::unique_ptr<TMemIniFile> ini = ReadLanguageFile(path)) ImportExtendedFromIni(*ini, clear);
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// The language names section rewritten with names 1..count; a missing or
// empty name n is "Language N<n>".
void StoreLanguageNames(TMemIniFile& ini, TStrings* names, int count) {
  ini.DropSection(kNamesSection);
  for (int n = 1; n <= count; ++n) {
    std::string name = n <= names->Count() ? names->Strings(n - 1) : std::string();
    if (name.empty()) name = "Language N" + IntToStr(n);
    ini.StoreString(kNamesSection, "Language_" + IntToStr(n), name);
  }
}

}  // namespace

int TtrCustomLang::ExportSectionToStream(TStringsType kind, TStream* stream, const std::string& delimiter) {
  TStrings* list = ListOfKind(kind);
  if (!list) return -1;
  std::unique_ptr<TMemIniFile> ini = IniOfStream(stream);
  ini->StoreString(kOptions, kDelimiterKey, delimiter);
  StoreLanguageNames(*ini, langNames_.get(), numOfLanguages_);
  ini->DropSection(kMisspeltNamesSection);
  const std::string ownerClass = Owner() ? Owner()->ClassName() : std::string();
  for (int i = 0; i < list->Count(); ++i) {
    const std::string line = list->Strings(i);
    const size_t cut = line.find(langDelim_);
    const std::string id = line.substr(0, cut);
    const std::string rest = cut == std::string::npos ? std::string() : line.substr(cut + 1);
    const std::string value = EscapeLineBreaks(ReplaceAllText(rest, std::string(1, langDelim_), delimiter, true));
    ini->StoreString(kSectionOfKind[kind], ownerClass + "." + KeyFromIdentifier(id, kind), value);
  }
  TStringList lines;
  ini->SaveIniLines(&lines);
  // Keys of an older kind, made from the form's name, go.
  const std::string ownerName = Owner() ? Owner()->Name() : std::string();
  const std::string header = "[" + std::string(kSectionOfKind[kind]) + "]";
  int at = 0;
  while (at < lines.Count() && !SameText(lines[at], header)) ++at;
  if (!ownerName.empty())
    for (int i = at + 1; i < lines.Count() - 1 && lines[i].compare(0, 1, "[") != 0;) {
      if (lines[i].compare(0, ownerName.size() + 1, ownerName + ".") == 0) lines.Delete(i);
      else ++i;
    }
  WriteLines(stream, &lines, !KeepStreamContent);
  return list->Count();
}

int TtrCustomLang::ExportSectionToFile(TStringsType kind, const std::string& path, const std::string& delimiter) {
  std::unique_ptr<TFileStream> file = OpenForExport(path);
  return ExportSectionToStream(kind, file.get(), delimiter);
}

int TtrCustomLang::ExportStringsToFile(const std::string& path, const std::string& delimiter) {
  return ExportSectionToFile(stStrings, path, delimiter);
}

void TtrCustomLang::ExportExtendedToStream(TStream* stream, const std::string& delimiter) {
  if (Owner()) RefreshExtendedTranslations();
  std::unique_ptr<TMemIniFile> ini = IniOfStream(stream);
  ini->StoreString("Options", "Delimiter", delimiter);
  StoreLanguageNames(*ini, langNames_.get(), numOfLanguages_);
  const std::string ownerClass = Owner() ? Owner()->ClassName() : std::string();
  for (int i = 0; i < extended_->Count(); ++i) {
    TtrExtendedItem* item = extended_->Items(i);
    const std::string key = ownerClass + "." + item->Identifier();
    ini->StoreString(kExtended, key, ReplaceAllText(item->Values, std::string(1, langDelim_), delimiter, true));
    ini->StoreString(kExtended, key + kTypeKindSuffix, GetEnumName(TypeInfoOf<TTypeKind>(), item->PropertyType));
  }
  TStringList lines;
  ini->SaveIniLines(&lines);
  WriteLines(stream, &lines, true);
}

void TtrCustomLang::ExportExtendedToFile(const std::string& path, const std::string& delimiter) {
  std::unique_ptr<TFileStream> file = OpenForExport(path);
  ExportExtendedToStream(file.get(), delimiter);
}

void TtrCustomLang::ExportAllToFile(const std::string& path, const std::string& delimiter) {
  for (int k = 0; k < kKindCount; ++k) ExportSectionToFile(TStringsType(k), path, delimiter);
  ExportExtendedToFile(path, delimiter);
}

void TtrCustomLang::ExportAllToStream(TStream* stream, const std::string& delimiter) {
  TMemoryStream all;
  for (int k = 0; k < kKindCount; ++k) ExportSectionToStream(TStringsType(k), &all, delimiter);
  ExportExtendedToStream(&all, delimiter);
  all.SetPosition(0);
  if (all.Size() > 0) stream->WriteBuffer(all.Memory(), int32_t(all.Size()));
}

// ---------------------------------------------------------------------------
// Merging: the lines the file lacks are kept

namespace {

bool HasIdentifier(TStrings* list, const std::string& id, char delim) {
  for (int i = 0; i < list->Count(); ++i)
    if (AnsiSameText(FieldOfLine(list->Strings(i), delim, 0), id)) return true;
  return false;
}

}  // namespace

// One kind read by readKind (which clears the list) with the saved lines
// the new list lacks appended; when reading fails, the saved lines are
// restored.
template <class ReadKind>
static void MergeKind(TtrCustomLang* lang, TStringsType kind, bool& noTranslation, ReadKind readKind) {
  TStrings* list = lang->ListOfKind(kind);
  if (!list) return;
  TStringList saved;
  saved.Assign(list);
  NoTranslationScope scope(noTranslation);
  try {
    if (readKind()) {
      for (int i = 0; i < saved.Count(); ++i) {
        const std::string line = saved[i];
        if (!HasIdentifier(list, FieldOfLine(line, lang->LangDelim(), 0), lang->LangDelim())) list->Add(line);
      }
      return;
    }
  } catch (const std::exception&) {
  }
  list->Assign(&saved);
}

bool TtrCustomLang::MergeSectionFromFile(TStringsType kind, const std::string& path) {
  if (!FileExists(path)) return false;
  const bool wasSet = doNotTranslateNow_;
  MergeKind(this, kind, doNotTranslateNow_, [&] {
    if (TtrLangDispatcher::IsTrbFileName(path)) {
      MergeTrbSection(kind, path);
      return true;
    }
    return ImportSectionFromFile(kind, path, true) >= 0;
  });
  if (!wasSet && ListOfKind(kind)) FinishKindImport(kind);
  return true;
}

bool TtrCustomLang::MergeSectionFromSource(TStringsType kind, TStream* stream) {
  const bool wasSet = doNotTranslateNow_;
  MergeKind(this, kind, doNotTranslateNow_, [&] { return ImportSectionFromStream(kind, stream, true) >= 0; });
  if (!wasSet && ListOfKind(kind)) FinishKindImport(kind);
  return true;
}

bool TtrCustomLang::MergeAllSections(const std::string& path) {
  {
    NoTranslationScope scope(doNotTranslateNow_);
    for (int k = 0; k < kKindCount; ++k)
      if (!MergeSectionFromFile(TStringsType(k), path)) return false;
    for (int k = 0; k < kKindCount; ++k) AdjustKindList(ListOfKind(TStringsType(k)), TStringsType(k));
    ReloadStringCollections();
  }
  return true;
}

bool TtrCustomLang::MergeFromFile(const std::string& path) {
  if (!MergeAllSections(path)) return false;
  TranslateOwner();
  return true;
}

bool TtrCustomLang::MergeAllFromSource(TStream* stream) {
  {
    NoTranslationScope scope(doNotTranslateNow_);
    for (int k = 0; k < kKindCount; ++k)
      if (!MergeSectionFromSource(TStringsType(k), stream)) return false;
    for (int k = 0; k < kKindCount; ++k) AdjustKindList(ListOfKind(TStringsType(k)), TStringsType(k));
    ReloadStringCollections();
  }
  return true;
}

bool TtrCustomLang::MergeFromSourceAndTranslate(TStream* stream) {
  if (!MergeAllFromSource(stream)) return false;
  TranslateOwner();
  return true;
}

// ---------------------------------------------------------------------------
// One language of a file into the column of that name

namespace {

// The file column of a language name, 0 when the file does not list it.
int FileColumnOf(TMemIniFile& ini, const std::string& name) {
  const std::vector<std::string> names = StoredLanguageNames(ini);
  auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? 0 : int(it - names.begin()) + 1;
}

// Column c (from 1) of a file value: each column ends with the delimiter.
std::string FileColumn(const std::string& value, const std::string& delim, int c) {
  size_t start = 0;
  for (int i = 1; i < c; ++i) {
    const size_t at = value.find(delim, start);
    if (at == std::string::npos) return std::string();
    start = at + delim.size();
  }
  return value.substr(start, value.find(delim, start) - start);
}

}  // namespace

// The 1-based position of name in LangNames; a new name is appended.
static int TargetColumn(TtrCustomLang* lang, const std::string& name) {
  TStrings* names = lang->LangNames();
  for (int i = 0; i < names->Count(); ++i)
    if (names->Strings(i) == name) return i + 1;
  names->Add(name);
  lang->PutNumOfLanguages(lang->NumOfLanguages() + 1);
  return lang->NumOfLanguages();
}

// One language of a file's section: the file's delimiter, the language's
// column in the file and its column in the component, the keys and values.
struct FileLanguage {
  std::unique_ptr<TMemIniFile> ini;
  std::string delim;
  int column = 0, target = 0;
  TStringList keys, values;
};

// False when the file does not list the language (an exception with
// DoRaiseExceptions); a new language is appended to LangNames.
static bool ReadFileLanguage(TtrCustomLang* lang, std::unique_ptr<TMemIniFile> ini, const std::string& path,
                             const std::string& name, const char* section, FileLanguage& out) {
  out.ini = std::move(ini);
  out.column = FileColumnOf(*out.ini, name);
  if (out.column == 0) {
    if (lang->DoRaiseExceptions) throw Exception(name + " not found in " + path);
    return false;
  }
  out.delim = FileDelimiter(*out.ini);
  out.target = TargetColumn(lang, name);
  out.ini->ListSectionKeys(section, &out.keys);
  out.ini->ListSectionValues(section, &out.values);
  return true;
}

// The per-language imports take what they can: a file that cannot be read
// imports nothing.
std::unique_ptr<TMemIniFile> TtrCustomLang::ReadLanguageFileAbsorbingErrors(const std::string& path) {
  try {
    return ReadLanguageFile(path);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TtrCustomLang::ImportSectionInto(TStringsType kind, const std::string& path, const std::string& name) {
  TStrings* list = ListOfKind(kind);
  if (!list || name.empty()) return;
  std::unique_ptr<TMemIniFile> ini = ReadLanguageFileAbsorbingErrors(path);
  FileLanguage file;
  if (!ini || !ReadFileLanguage(this, std::move(ini), path, name, kSectionOfKind[kind], file)) return;
  const int target = file.target;
  const std::string prefix = (Owner() ? Owner()->ClassName() : std::string()) + ".";
  try {
    for (int i = 0; i < file.keys.Count(); ++i) {
      if (!StartsText(file.keys[i], prefix)) continue;
      const std::string id = IdentifierFromKey(file.keys[i], kind).substr(prefix.size());
      const std::string text = UnescapeLineBreaks(FileColumn(file.values[i], file.delim, file.column));
      if (HasIdentifier(list, id, langDelim_)) {
        StoreEntryText(list, text, target, id);
      } else {
        std::string line = id + langDelim_;
        for (int n = 1; n <= numOfLanguages_; ++n) line += (n == target ? text : std::string()) + langDelim_;
        list->Add(line);
      }
    }
    if (!doNotTranslateNow_) FinishKindImport(kind);
  } catch (const std::exception&) {
    // Absorbed, as the per-language import takes what it can: the texts
    // taken so far stay, and a translation that failed leaves them in place.
  }
}

void TtrCustomLang::ImportExtendedInto(const std::string& path, const std::string& name) {
  if (name.empty()) return;
  std::unique_ptr<TMemIniFile> ini = ReadLanguageFileAbsorbingErrors(path);
  FileLanguage file;
  if (!ini || !ReadFileLanguage(this, std::move(ini), path, name, kExtended, file)) return;
  const int target = file.target;
  const std::string prefix = (Owner() ? Owner()->ClassName() : std::string()) + ".";
  try {
    for (int i = 0; i < file.keys.Count(); ++i) {
      const std::string key = file.keys[i];
      if (!StartsText(key, prefix) || EndsWith(key, kTypeKindSuffix)) continue;
      const std::string id = key.substr(prefix.size());
      const std::string text = FileColumn(file.values[i], file.delim, file.column);
      TtrExtendedItem* item = extended_->FindByIdentifier(id);
      std::vector<std::string> columns;
      if (item)
        for (int n = 0; n < numOfLanguages_; ++n) columns.push_back(PlainField(item->Values, langDelim_, n));
      columns.resize(size_t(numOfLanguages_));
      columns[size_t(target - 1)] = text;
      if (!item) {
        item = extended_->Add();
        item->SetIdentifier(id);
        const int type = GetEnumValue(TypeInfoOf<TTypeKind>(),
                                      file.ini->FetchString(kExtended, key + kTypeKindSuffix, "tkUnknown"));
        item->PropertyType = type < 0 ? tkUnknown : TTypeKind(type);
      }
      item->Values.clear();
      for (const std::string& c : columns) item->Values += c + langDelim_;
    }
    if (!doNotTranslateNow_) TranslateOwner();
  } catch (const std::exception&) {
    // Absorbed as for the kinds: the items taken so far stay.
  }
}

void TtrCustomLang::ImportAllInto(const std::string& path, const std::string& name) {
  {
    NoTranslationScope scope(doNotTranslateNow_);
    for (int k = 0; k < kKindCount; ++k)
      if (ListOfKind(TStringsType(k))) ImportSectionInto(TStringsType(k), path, name);
    ImportExtendedInto(path, name);
  }
  ReloadStringCollections();
  TranslateOwner();
}
