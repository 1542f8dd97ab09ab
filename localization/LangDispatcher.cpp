// The language dispatcher: registration, the shared language properties and
// the language switch.
#include "localization/LangDispatcher.h"

#include <windows.h>

#include <algorithm>

#include "localization/TrbFiles.h"

using namespace classlib;

// The single initial name "Language N1" matches the initial language_, count and active language,
// so the names, the count and the current name agree before anything is streamed in.
TtrLangDispatcher::TtrLangDispatcher(TComponent* owner)
    : TComponent(owner), langNames_(std::make_unique<TStringList>()), testMode_(std::make_unique<TTestModeInfo>()) {
  langNames_->Add("Language N1");
}

TtrLangDispatcher::~TtrLangDispatcher() {
  // Detaches every registered component, starting from the back, by telling it that it has no
  // dispatcher.
  while (!langs_.empty()) {
    TtrCustomLang* lang = langs_.back();
    lang->PutLangDispatcher(nullptr);
    // PutLangDispatcher(nullptr) unregisters; make sure the loop ends anyway.
    if (!langs_.empty() && langs_.back() == lang) langs_.pop_back();
  }
}

bool TtrLangDispatcher::IsTrbFileName(const std::wstring& path) {
  // Searches for separators as well as dots, so a dot inside a folder name is not taken as the
  // extension: "C:\dir.trb\file" ends at the backslash and gives false.
  const size_t dot = path.find_last_of(L".\\/:");
  return dot != std::wstring::npos && path[dot] == L'.' &&
         CompareStringOrdinal(path.c_str() + dot, -1, L".TRB", -1, TRUE) == CSTR_EQUAL;
}

void TtrLangDispatcher::RegisterLang(TtrCustomLang* lang) {
  if (!lang || std::find(langs_.begin(), langs_.end(), lang) != langs_.end()) return;
  langs_.push_back(lang);
  // Asks to be told when the component is destroyed; Notification then drops it from langs_ so no
  // dangling pointer stays in the list.
  FreeNotification(lang);
  // The count and names are given before the active language, so the component checks the language
  // against the dispatcher's count.
  lang->PutNumOfLanguages(numOfLanguages_);
  lang->LangNames()->SetText(langNames_->Text());
  lang->language_ = language_;
  if (Designing()) {
    lang->PutActiveLanguage(activeLanguage_);
  } else if (!fileName_.empty() && FileExists(fileName_)) {
    // Set directly, without the setter, and clamped: an active language of 3 and a component with
    // 2 languages give 2.
    lang->activeLanguage_ = std::min(activeLanguage_, lang->NumOfLanguages());
    if (IsTrbFileName(fileName_)) {
      // The binary reader is made on the first .trb registration and kept afterwards.
      if (!trbReader_) trbReader_ = std::make_unique<TTRBFileManager>();
      lang->LoadTrbInto(fileName_);
    } else {
      lang->ImportAllFromFile(fileName_, true);
    }
    // Assigned to the dispatcher's own fields, not through its setters, so other registered
    // components are not updated here.
    langNames_->Assign(lang->LangNames());
    numOfLanguages_ = lang->NumOfLanguages();
  } else {
    lang->PutActiveLanguage(activeLanguage_);
  }
  // Fired only at run time, after the component has its languages.
  if (!Designing() && OnLinkToDispatcher) OnLinkToDispatcher(this, lang);
}

void TtrLangDispatcher::UnregisterLang(TtrCustomLang* lang) {
  auto it = std::find(langs_.begin(), langs_.end(), lang);
  if (it != langs_.end()) langs_.erase(it);
}

void TtrLangDispatcher::ImportLanguageFile(const std::wstring& path) {
  // Loading works on a copy, so a component that registers or unregisters meanwhile cannot
  // invalidate the loop.
  const std::vector<TtrCustomLang*> langs(langs_);
  if (IsTrbFileName(path)) {
    for (TtrCustomLang* lang : langs) lang->LoadTrbInto(path);
  } else {
    // Counts the components that finished loading; when component k throws, only components 0 to
    // k-1 are translated.
    size_t loaded = 0;
    try {
      for (; loaded < langs.size(); ++loaded) langs[loaded]->LoadLanguageFileInto(path, true);
    } catch (...) {
      // The components that took the file show it before the error passes on.
      for (size_t i = 0; i < loaded; ++i) langs[i]->TranslateOwner();
      throw;
    }
    for (TtrCustomLang* lang : langs) lang->TranslateOwner();
  }
  if (langs_.empty()) return;
  TStringList names;
  // Copied first because the setter assigns into every component's list, the first component's own
  // list among them.
  names.Assign(langs_.front()->LangNames());
  PutDispatcherLangNames(&names);
  PutDispatcherNumOfLanguages(langs_.front()->NumOfLanguages());
  // The whole loaded hook: a linked component takes its container's texts again.
  for (TtrCustomLang* lang : std::vector<TtrCustomLang*>(langs_)) lang->Loaded();
}

// ---------------------------------------------------------------------------
// Properties

void TtrLangDispatcher::PutDispatcherActiveLanguage(int n) {
  // While streaming, the value is stored unchecked; Loaded brings it into range.
  if (Loading()) {
    activeLanguage_ = n;  // checked against the names once loaded
    return;
  }
  auto rangeError = [n](int count) {
    return ELanguageError(Format("%d - is not a valid property value!\rValue must be within [1..%d]!", {n, count}));
  };
  // Every component is checked before any is changed, so a failed switch leaves all as they were:
  // with 3 languages and a component holding 2, n = 3 raises "[1..2]".
  if (n < 1 || n > numOfLanguages_) throw rangeError(numOfLanguages_);
  for (TtrCustomLang* lang : langs_)
    if (n > lang->NumOfLanguages()) throw rangeError(lang->NumOfLanguages());
  for (TtrCustomLang* lang : std::vector<TtrCustomLang*>(langs_)) lang->PutActiveLanguage(n);
  activeLanguage_ = n;
  if (langNames_->Count() >= n) language_ = langNames_->Strings(n - 1);
}

void TtrLangDispatcher::PutDispatcherNumOfLanguages(int n) {
  // The names are padded or trimmed to n: {"English"} with n = 3 becomes {"English", "Language
  // N2", "Language N3"}.
  if (n < 1) throw ELanguageError(IntToStr(n) + " - is not a valid property value !\rValue must be more than ZERO !");
  numOfLanguages_ = n;
  while (langNames_->Count() < n) langNames_->Add("Language N" + IntToStr(langNames_->Count() + 1));
  while (langNames_->Count() > n) langNames_->Delete(langNames_->Count() - 1);
  // Keeps the active language within 1..n after the count shrinks.
  if (activeLanguage_ > n) activeLanguage_ = n;
  for (TtrCustomLang* lang : std::vector<TtrCustomLang*>(langs_)) lang->PutNumOfLanguages(n);
}

void TtrLangDispatcher::PutDispatcherLangNames(TStrings* names) {
  // Loaded passes this list itself, and then no assignment is made.
  if (names != langNames_.get()) langNames_->Assign(names);
  if (activeLanguage_ >= 1 && activeLanguage_ <= langNames_->Count())
    language_ = langNames_->Strings(activeLanguage_ - 1);
  for (TtrCustomLang* lang : langs_) {
    lang->LangNames()->Assign(langNames_.get());
    lang->language_ = language_;
  }
  // The count follows the names, at least 1; while loading it is only stored, otherwise the setter
  // also pads the names and informs every component.
  if (Loading()) numOfLanguages_ = std::max(1, langNames_->Count());
  else PutDispatcherNumOfLanguages(std::max(1, langNames_->Count()));
}

void TtrLangDispatcher::PutDispatcherLanguage(const std::string& name) {
  if (name == language_) return;
  const int index = langNames_->IndexOf(name);
  // An unknown name is refused unless the list is empty; then the name is kept without a switch.
  if (index < 0 && langNames_->Count() > 0)
    throw ELanguageError("Language name shall be included in LangNames property!");
  language_ = name;
  // IndexOf is 0-based while languages count from 1.
  if (!Loading() && langNames_->Count() > 0) PutDispatcherActiveLanguage(index + 1);
}

void TtrLangDispatcher::PutDispatcherDefaultLanguage(int n) {
  // Unlike the active language, an out-of-range value is silently ignored.
  if (n < 1 || n > numOfLanguages_ || n == defaultLanguage_) return;
  defaultLanguage_ = n;
  for (TtrCustomLang* lang : langs_) lang->SetDefaultLanguage(n);
}

void TtrLangDispatcher::PutDispatcherUseDefaultLanguage(bool on) {
  if (on == useDefaultLanguage_) return;
  useDefaultLanguage_ = on;
  for (TtrCustomLang* lang : langs_) lang->UseDefaultLanguage = on;
}

// ---------------------------------------------------------------------------
// Hooks

void TtrLangDispatcher::Loaded() {
  // An active language outside the names drops to 1, not to the last name: 5 with 3 names gives 1.
  TComponent::Loaded();
  if (activeLanguage_ < 1 || activeLanguage_ > std::max(1, langNames_->Count())) activeLanguage_ = 1;
  // Running the names setter on its own list again derives the current name and informs every
  // component now that loading is over.
  PutDispatcherLangNames(langNames_.get());
}

void TtrLangDispatcher::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove) {
    if (auto* lang = As<TtrCustomLang>(component)) UnregisterLang(lang);
  }
}

void TtrLangDispatcher::Publish(TPublisher<TtrLangDispatcher>& p) {
  p.Int("NumOfLanguages", &TtrLangDispatcher::NumOfLanguages, &TtrLangDispatcher::PutDispatcherNumOfLanguages)
      .Default(1);
  p.Object("LangNames", &TtrLangDispatcher::LangNames, &TtrLangDispatcher::PutDispatcherLangNames);
  p.Int("ActiveLanguage", &TtrLangDispatcher::ActiveLanguage, &TtrLangDispatcher::PutDispatcherActiveLanguage)
      .Default(1);
  p.Str("Language", &TtrLangDispatcher::Language, &TtrLangDispatcher::PutDispatcherLanguage);
  p.Str("FileName", &TtrLangDispatcher::FileName, &TtrLangDispatcher::PutFileName);
  p.Event("OnLinkToDispatcher", &TtrLangDispatcher::OnLinkToDispatcher, nullptr, "TLinkToDispatcherEvent");
  p.Object("TestModeInfo", &TtrLangDispatcher::TestModeInfo, &TtrLangDispatcher::SetTestModeInfo);
  // TestMode and TestPercentage are fields of TestModeInfo, which is streamed itself, so they are
  // not stored on their own.
  p.Bool("TestMode", &TtrLangDispatcher::TestMode, &TtrLangDispatcher::SetTestMode).Stored(false);
  p.Int("TestPercentage", &TtrLangDispatcher::TestPercentage, &TtrLangDispatcher::SetTestPercentage).Stored(false);
  p.Bool("UseDefaultLanguage", &TtrLangDispatcher::UseDefaultLanguage,
         &TtrLangDispatcher::PutDispatcherUseDefaultLanguage)
      .Default(0);
  p.Int("DefaultLanguage", &TtrLangDispatcher::DefaultLanguage, &TtrLangDispatcher::PutDispatcherDefaultLanguage)
      .Default(1);
}

namespace {
struct DispatcherClassRegistration {
  // Registers the class at static initialization, so a stream can create the dispatcher by its
  // class name.
  DispatcherClassRegistration() { RegisterClasses({&TtrLangDispatcher::ClassInfo()}); }
} dispatcherClassRegistration;
}  // namespace
