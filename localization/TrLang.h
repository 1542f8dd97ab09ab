// The translation component. It sits on a form (or data module) and keeps,
// for every translatable text of the form and its components, one entry line
// per text in one list per kind: the identifier, the delimiter LangDelim,
// then one text per language, each followed by the delimiter. Setting the
// active language writes that language's column into the properties.
//
// TtrCustomLang is the engine; TtrLang, the one placed on forms, publishes
// the kind lists; TtrLangLinked takes its dialog and locale texts from a
// shared container component. The kind lists travel in the form stream as
// the binary property "TranslationData" (TranslationData.cpp); the walker
// that collects the texts (PropertyWalker.cpp) and the applier that writes
// them back (PropertyApplier.cpp) work on the owner's published properties.
#pragma once
#include <array>
#include <memory>
#include <string>

#include "classlib/base/classes.h"
#include "localization/ExtendedItems.h"
#include "localization/LangContext.h"
#include "localization/StringsCollection.h"

// The translation kinds; each names the published list of its name without
// "st" (the last one has none).
PUBLISHED_ENUM(TStringsType, stCaptions, stHints, stDisplayLabels, stFonts, stMultiLines, stDlgsCaptions, stStrings,
               stOtherStrings, stLocales, stCollections, stCharSets, stListView_TreeView_Items)
constexpr int kKindCount = 12;

PUBLISHED_ENUM(TTranslateType, ttNoChange, ttGetDefault)
PUBLISHED_ENUM(TLangOption, loUseExtUDStrings, loUseExtCommonStrings)
using TLangOptions = uint32_t;  // bit (1 << option)

// The engine's property-range and look-up errors.
class ELanguageError : public classlib::Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "ELanguageError"; }
};

// The kind's enumeration name ("stCaptions") and its list name ("Captions").
std::string KindName(TStringsType kind);
std::string KindListName(TStringsType kind);

class TtrLangDispatcher;
class TTRBFileManager;
class TMemIniFile;

class TtrCustomLang : public classlib::TComponent, public ItrLangContext {
  DECLARE_CLASS(TtrCustomLang, classlib::TComponent)
 public:
  // Raises Exception when owner already owns a translation component.
  explicit TtrCustomLang(classlib::TComponent* owner);
  ~TtrCustomLang() override;

  // --- Properties -------------------------------------------------------
  std::string Version() const { return "6.0.3.2"; }
  void SetVersion(const std::string&) {}
  bool IsInheritedOwner = false;
  bool HandleResourceStrings = false;
  int ResourceLanguageIndex() const { return resourceLanguageIndex_; }
  void SetResourceLanguageIndex(int n);
  bool UseInheritedData = false;
  bool TranslateExtendedFirst = false;
  bool UseDefaultLanguage = false;
  int DefaultLanguage() const { return defaultLanguage_; }
  void SetDefaultLanguage(int n);
  bool AutoSkipEmpties() const { return autoSkipEmpties_; }
  void SetAutoSkipEmpties(bool v);

  int NumOfLanguages() const { return numOfLanguages_; }
  void PutNumOfLanguages(int n);
  int ActiveLanguage() const { return activeLanguage_; }
  void PutActiveLanguage(int n);
  const std::string& Language() const { return language_; }
  void PutLanguage(const std::string& name);
  char LangDelim() const { return langDelim_; }
  void PutLangDelim(int c);
  bool ChangeLocales() const { return changeLocales_; }
  void SetChangeLocales(bool v);
  TTranslateType TranslateType = ttNoChange;
  TLangOptions Options() const { return options_; }
  void SetOptions(TLangOptions v);
  bool NeedAllDlgs() const { return needAllDlgs_; }
  void SetNeedAllDlgs(bool v);
  int ChangingCursor = -1;
  bool DoRaiseExceptions = false;
  // Lets translated captions and hints override those of an assigned action.
  bool OverrideActionTexts = false;
  classlib::TNotifyEvent OnChangeLanguage;
  // The application-wide language switch this component registers with.
  TtrLangDispatcher* LangDispatcher() const { return dispatcher_; }
  void PutLangDispatcher(TtrLangDispatcher* dispatcher);

  // The kind lists and the other string lists.
  classlib::TStrings* Captions() const { return List(stCaptions); }
  classlib::TStrings* Hints() const { return List(stHints); }
  classlib::TStrings* DisplayLabels() const { return List(stDisplayLabels); }
  classlib::TStrings* Fonts() const { return List(stFonts); }
  classlib::TStrings* MultiLines() const { return List(stMultiLines); }
  classlib::TStrings* DlgsCaptions() const { return List(stDlgsCaptions); }
  classlib::TStrings* Strings() const { return List(stStrings); }
  classlib::TStrings* OtherStrings() const { return List(stOtherStrings); }
  classlib::TStrings* Locales() const { return List(stLocales); }
  classlib::TStrings* Collections() const { return List(stCollections); }
  classlib::TStrings* CharSets() const { return List(stCharSets); }
  void PutCaptions(classlib::TStrings* v) { PutKindList(stCaptions, v); }
  void PutHints(classlib::TStrings* v) { PutKindList(stHints, v); }
  void PutDisplayLabels(classlib::TStrings* v) { PutKindList(stDisplayLabels, v); }
  void PutFonts(classlib::TStrings* v) { PutKindList(stFonts, v); }
  void PutMultiLines(classlib::TStrings* v) { PutKindList(stMultiLines, v); }
  void PutDlgsCaptions(classlib::TStrings* v);
  void PutStrings(classlib::TStrings* v) { PutKindList(stStrings, v); }
  void PutOtherStrings(classlib::TStrings* v) { PutKindList(stOtherStrings, v); }
  void PutLocales(classlib::TStrings* v) { PutKindList(stLocales, v); }
  void PutCollections(classlib::TStrings* v) { PutKindList(stCollections, v); }
  void PutCharSets(classlib::TStrings* v) { PutKindList(stCharSets, v); }

  classlib::TStrings* StringsTypes() const { return stringsTypes_.get(); }
  void SetStringsTypes(classlib::TStrings* v);
  classlib::TStrings* SmartExcludeProps() const { return smartExcludeProps_.get(); }
  void SetSmartExcludeProps(classlib::TStrings* v);
  classlib::TStrings* DoNotTranslate() const { return doNotTranslate_.get(); }
  void SetDoNotTranslate(classlib::TStrings* v);
  classlib::TStrings* LangNames() const { return langNames_.get(); }
  void PutLangNames(classlib::TStrings* v);
  classlib::TStrings* ExcludedProperties() const { return excludedProperties_.get(); }
  void SetExcludedProperties(classlib::TStrings* v);
  TtrExtendedItems* ExtendedTranslations() const { return extended_.get(); }
  // Copies the given collection; the given object stays its owner's.
  void SetExtendedTranslations(TtrExtendedItems* v);

  // --- Translation --------------------------------------------------------
  // Applies the active language to the owner and its components.
  virtual void TranslateOwner();
  // The list of a kind (the published object property of its list name);
  // nullptr for stListView_TreeView_Items or when this class has none.
  virtual classlib::TStrings* ListOfKind(TStringsType kind) const;
  // The list whose kind name without "st" equals name ignoring case.
  classlib::TStrings* KindListByName(const std::string& name) const;
  // True when name is in StringsTypes.
  virtual bool IsListClassName(const std::string& name) const;

  // Field n of the first line of list whose identifier equals identifier
  // (ignoring case); empty when there is none.
  std::string FindEntryColumn(classlib::TStrings* list, const std::string& identifier, int n) const;
  // Field n of line; an empty one falls back to DefaultLanguage when
  // UseDefaultLanguage is set.
  std::string ColumnWithDefault(const std::string& line, int n) const;
  // Replaces the text of language n in the first line of that identifier.
  virtual void StoreEntryText(classlib::TStrings* list, const std::string& text, int n,
                              const std::string& identifier);
  virtual void StoreEntryTextVia(classlib::TStrings* list, const std::string& text, int n,
                                 const std::string& identifier);
  // The active language's text of line index (language 1 when it is empty
  // and fallback is set); empty for an index outside the list. With
  // loUseExtCommonStrings, DlgsCaptions and Locales are read from the
  // shared text source (SharedTextSource).
  std::string EntryColumn(classlib::TStrings* list, int index, bool fallback) const;
  // The active language's text of the line with that identifier; an
  // unknown identifier gives "" or, with DoRaiseExceptions, ELanguageError.
  // With loUseExtCommonStrings, DlgsCaptions and Locales, and with
  // loUseExtUDStrings, Strings are read from the shared text source.
  std::string EntryText(classlib::TStrings* list, const std::string& identifier, bool fallback) const;
  // The first component registered with the dispatcher whose list of that
  // kind is not empty; nullptr without a dispatcher or such a component.
  const TtrCustomLang* SharedTextSource(TStringsType kind) const;

  // --- Walker and applier ---------------------------------------------------
  // Rebuilds every kind list from the owner's current texts.
  virtual void CollectTexts();
  // Adds or refreshes the lines of one kind.
  void GatherKindEntries(classlib::TStrings* list, TStringsType kind);
  // Writes column ActiveLanguage of one kind's lines into the properties.
  void ApplyKindEntries(classlib::TStrings* list, TStringsType kind);
  // Deletes lines whose component or property no longer exists.
  void ValidateKindLists();
  // Moves lines of vanished components to the working copy of removed
  // lines and drops lines that an assigned action makes redundant.
  void AdjustKindList(classlib::TStrings* list, TStringsType kind);
  bool IsPropExcluded(const std::string& componentName, const std::string& propName) const;
  void DropPropEntries(classlib::TStrings* list, const std::string& componentName, TStringsType kind,
                       const std::string& propName);
  // Drops every line of a component (a removed or untranslated one).
  virtual void PurgeComponentEntries(const std::string& componentName);
  // A component or the form got a new name.
  virtual void RenameIdentifier(const std::string& oldName, const std::string& newName);
  // The lines moved aside by AdjustKindList, nullptr outside a walk.
  classlib::TStrings* RemovedLines() const { return removed_.get(); }

  // --- Extended translations -----------------------------------------------
  void ApplyExtendedTranslations();
  // Deletes items whose path no longer resolves and takes current texts
  // into the active column.
  void RefreshExtendedTranslations();

  // --- Language files (LanguageFiles.cpp) ------------------------------------
  // An ini text file: "OPTIONS" with the file delimiter, the language names,
  // one section per kind keyed by the owner's class name, "." and the
  // identifier, and the "Extended" section. Readers parse into a separate
  // list and take it over only when the whole read succeeded.
  //
  // One kind's section: the number of keys examined, -1 when the kind has no
  // list or the stream could not be read (the list is then unchanged).
  virtual int ImportSectionFromStream(TStringsType kind, classlib::TStream* stream, bool clear);
  // Merges one kind into the file held in stream; the number of lines written,
  // -1 when the kind has no list.
  virtual int ExportSectionToStream(TStringsType kind, classlib::TStream* stream, const std::string& delimiter);
  virtual void ImportAllFromStream(classlib::TStream* stream, bool clear);
  virtual void ExportAllToStream(classlib::TStream* stream, const std::string& delimiter);
  virtual bool MergeSectionFromSource(TStringsType kind, classlib::TStream* stream);
  virtual bool MergeFromSourceAndTranslate(classlib::TStream* stream);
  virtual bool MergeAllFromSource(classlib::TStream* stream);
  // -1 when the file does not exist; a file that exists but cannot be opened
  // raises ELanguageError naming it and the reason.
  virtual int ImportSectionFromFile(TStringsType kind, const std::string& path, bool clear);
  virtual int ExportSectionToFile(TStringsType kind, const std::string& path, const std::string& delimiter);
  virtual void ImportAllFromFile(const std::wstring& path, bool clear);
  void ImportAllFromFile(const std::string& path, bool clear) { ImportAllFromFile(classlib::AnsiToWide(path), clear); }
  virtual void ExportAllToFile(const std::string& path, const std::string& delimiter);
  virtual int ImportStringsFromFile(const std::string& path, bool clear);
  virtual int ExportStringsToFile(const std::string& path, const std::string& delimiter);
  // Keeps the lines the file lacks; false when the file does not exist.
  virtual bool MergeSectionFromFile(TStringsType kind, const std::string& path);
  virtual bool MergeFromFile(const std::string& path);
  // The language switch's load: every kind and the extended items from the
  // file, no translation. A missing file changes nothing; anything else that
  // is no readable language file (see ReadLanguageFile: a folder, pipe, empty
  // or oversized file, no section, a text longer than 4096 characters)
  // raises ELanguageError naming it and the reason, and changes nothing
  // either. UTF-8 and UTF-16 files with their byte-order mark are read.
  virtual void LoadLanguageFileInto(const std::wstring& path, bool clear);
  void LoadLanguageFileInto(const std::string& path, bool clear) {
    LoadLanguageFileInto(classlib::AnsiToWide(path), clear);
  }
  virtual bool MergeAllSections(const std::string& path);
  // One language of a file (found by name) into the column of that name.
  virtual void ImportSectionInto(TStringsType kind, const std::string& path, const std::string& name);
  virtual void ImportExtendedInto(const std::string& path, const std::string& name);
  virtual void ImportAllInto(const std::string& path, const std::string& name);
  void ImportExtendedFromStream(classlib::TStream* stream, bool clear);
  void ImportExtendedFromFile(const std::string& path, bool clear);
  void ExportExtendedToStream(classlib::TStream* stream, const std::string& delimiter);
  void ExportExtendedToFile(const std::string& path, const std::string& delimiter);
  // The languages a file marks fixed ("Language_Fixed<n>").
  classlib::TStrings* FixedLanguages() const { return fixedLanguages_.get(); }
  // Export writes at the stream's position and keeps what is there.
  bool KeepStreamContent = false;

  // --- Binary translation files (TrbFiles.cpp) -------------------------------
  // The owner form's record of a .trb file, then string collections and
  // translation. Nothing without an owner.
  void LoadTrbInto(const std::wstring& path);
  void LoadTrbInto(const std::string& path) { LoadTrbInto(classlib::AnsiToWide(path)); }
  // One kind of the owner's record of a .trb file into its list.
  void MergeTrbSection(TStringsType kind, const std::string& path);

  // --- Stored translation data ---------------------------------------------
  void ReadTranslationData(classlib::TStream* stream);
  void WriteTranslationData(classlib::TStream* stream);

  // The character set of the active language (from the CharSets lines).
  uint8_t CurrentCharset() const { return charset_; }
  // Another translation component whose CharSets give the form's set.
  TtrCustomLang* FontSource = nullptr;
  // Set while a binary translation file is streamed in.
  bool BinaryLoading = false;

  // ItrLangContext
  const TTestModeInfo* ActiveTestMode() const override;
  bool InheritedDataUsed() const override { return UseInheritedData; }
  int ShownLanguage() const override { return activeLanguage_; }
  int ResourceLanguage() const override { return resourceLanguageIndex_; }
  const TtrStringsCollection* StringsByName() const override { return stringsByName_.get(); }
  const TtrStringsCollection* ResourceStrings() const override { return resourceStrings_.get(); }

  // The list a kind keeps, whether published or not.
  classlib::TStrings* List(TStringsType kind) const { return lists_[kind].get(); }
  // Stored tests of the published lists.
  bool StoredSmartExcludeProps() const { return smartExcludeProps_->Count() > 0; }
  bool StoredDoNotTranslate() const { return doNotTranslate_->Count() > 0; }
  bool StoredExcludedProperties() const { return excludedProperties_->Count() > 0; }
  bool StoredExtended() const { return extended_->Count() > 0; }
  bool StoredLanguage() const;

  static void Publish(classlib::TPublisher<TtrCustomLang>& p);

 protected:
  void DefineProperties(classlib::TFiler* filer) override;
  void Loaded() override;
  void Notification(classlib::TComponent* component, classlib::TOperation operation) override;

  bool Loading() const { return (ComponentState() & classlib::csLoading) != 0; }
  bool Designing() const { return (ComponentState() & classlib::csDesigning) != 0; }
  void PutKindList(TStringsType kind, classlib::TStrings* v);
  // The common part of the loaded hook.
  void LoadedCommon();

 private:
  bool HasTranslationData(classlib::TFiler* filer) const;
  void FillDialogDefaults();
  void DropExcludedEntries();
  void PadFixedKindColumns();
  void ReloadStringCollections();
  void ReplaceDelimiterEverywhere(char from, char to);
  bool IsOldTabData() const;
  void AppendLocaleLines(int first);
  void TranslateOwnCaptionAndHint();
  void ApplyOwnerFont();
  void DropComponentEntries(const std::string& componentName, bool allKinds);
  void GatherOwnerLines();
  void GatherPropertiesSubObjects(classlib::TStrings* list);
  std::string EmptyTextFallback(const std::string& firstColumn) const;
  // The kind whose texts list takes from the shared text source under the
  // options (userStrings: Strings too), -1 when it is read from list itself.
  int SharedKindOf(classlib::TStrings* list, bool userStrings) const;
  std::string OwnEntryColumn(classlib::TStrings* list, int index, bool fallback) const;
  std::string OwnEntryText(classlib::TStrings* list, const std::string& identifier, bool fallback) const;
  // Language files: the list a section read makes, and the steps after a load.
  int ReadSectionInto(TStringsType kind, TMemIniFile& ini, classlib::TStringList& into);
  int ImportSectionFromIni(TStringsType kind, TMemIniFile& ini, bool clear);
  // Every kind and the extended items, no translation.
  void ImportKindsFromIni(TMemIniFile& ini, bool clear);
  void ImportExtendedFromIni(TMemIniFile& ini, bool clear);
  void FinishKindImport(TStringsType kind);
  // The whole file, parsed; nullptr when nothing exists under the path.
  // ELanguageError naming the file and the reason when it is no readable
  // language file (a folder, pipe or device, empty, larger than 64 MiB, no
  // section at all, an overlong text, or a read error).
  std::unique_ptr<TMemIniFile> ReadLanguageFile(const std::wstring& path);
  std::unique_ptr<TMemIniFile> ReadLanguageFile(const std::string& path);
  // The same with every error taken as "nothing read" (nullptr).
  std::unique_ptr<TMemIniFile> ReadLanguageFileAbsorbingErrors(const std::string& path);
  friend class TtrLangDispatcher;
  friend class TTRBFileManager;

  std::array<std::unique_ptr<classlib::TStringList>, kKindCount> lists_;
  std::unique_ptr<classlib::TStringList> stringsTypes_, smartExcludeProps_, doNotTranslate_, langNames_,
      excludedProperties_;
  std::unique_ptr<classlib::TStringList> removed_;
  std::unique_ptr<TtrExtendedItems> extended_;
  std::unique_ptr<TtrStringsCollection> stringsByName_, resourceStrings_;
  std::string language_;
  int numOfLanguages_ = 1;
  int activeLanguage_ = 1;
  int resourceLanguageIndex_ = 1;
  int defaultLanguage_ = 1;
  bool autoSkipEmpties_ = false;
  bool changeLocales_ = false;
  bool needAllDlgs_ = false;
  TLangOptions options_ = 0;
  char langDelim_ = 1;
  int changedKind_ = -1;
  uint8_t charset_ = DEFAULT_CHARSET;
  bool noFonts_ = false;
  bool ignoreRemovals_ = false;
  bool doNotTranslateNow_ = false;
  TtrLangDispatcher* dispatcher_ = nullptr;
  std::unique_ptr<classlib::TStringList> fixedLanguages_;
  // The platform locale at construction, one value per locale key.
  std::array<std::string, 15> localeSnapshot_;
};

// The translation component placed on forms.
class TtrLang : public TtrCustomLang {
  DECLARE_CLASS(TtrLang, TtrCustomLang)
 public:
  explicit TtrLang(classlib::TComponent* owner) : TtrCustomLang(owner) {}
  static void Publish(classlib::TPublisher<TtrLang>& p);
};

// Takes DlgsCaptions and Locales from CommonContainer at run time.
class TtrLangLinked : public TtrCustomLang {
  DECLARE_CLASS(TtrLangLinked, TtrCustomLang)
 public:
  explicit TtrLangLinked(classlib::TComponent* owner) : TtrCustomLang(owner) {}
  TtrCustomLang* CommonContainer() const { return commonContainer_; }
  void SetCommonContainer(TtrCustomLang* container);
  static void Publish(classlib::TPublisher<TtrLangLinked>& p);

 protected:
  void Loaded() override;
  void Notification(classlib::TComponent* component, classlib::TOperation operation) override;

 private:
  void TakeCommonTexts();
  TtrCustomLang* commonContainer_ = nullptr;
};

// The character-set value of a name (ignoring case); false when unknown.
bool CharsetOfName(const std::string& name, uint8_t& charset);
// The name of a character-set value; "DEFAULT_CHARSET" when unknown.
std::string NameOfCharset(int charset);
