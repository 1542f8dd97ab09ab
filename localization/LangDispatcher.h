// The application-wide language switch. Every translation component whose
// LangDispatcher names it registers itself; the dispatcher keeps one
// language list and one active language for all of them and loads a
// language file (.trl text or .trb binary) into all of them at once.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/base/classes.h"
#include "localization/TestMode.h"
#include "localization/TrLang.h"

class TtrLangDispatcher;
// Fired when a translation component has registered (at run time); a
// published event, so a form stream can name its handler.
using TLinkToDispatcherEvent = classlib::TMethodEvent<void(TtrLangDispatcher* dispatcher, TtrCustomLang* lang)>;

class TtrLangDispatcher : public classlib::TComponent {
  DECLARE_CLASS(TtrLangDispatcher, classlib::TComponent)
 public:
  explicit TtrLangDispatcher(classlib::TComponent* owner);
  ~TtrLangDispatcher() override;

  int ActiveLanguage() const { return activeLanguage_; }
  // Raises ELanguageError for a language outside 1..NumOfLanguages or one a
  // registered component does not have; nothing changes then.
  void PutDispatcherActiveLanguage(int n);
  int NumOfLanguages() const { return numOfLanguages_; }
  void PutDispatcherNumOfLanguages(int n);
  classlib::TStrings* LangNames() const { return langNames_.get(); }
  void PutDispatcherLangNames(classlib::TStrings* names);
  const std::string& Language() const { return language_; }
  void PutDispatcherLanguage(const std::string& name);
  // The file name in the ANSI code page, and as it is.
  std::string FileName() const { return classlib::WideToAnsi(fileName_); }
  const std::wstring& WideFileName() const { return fileName_; }
  // Store the name; load nothing.
  void PutFileName(const std::string& name) { fileName_ = classlib::AnsiToWide(name); }
  void PutWideFileName(const std::wstring& name) { fileName_ = name; }
  TLinkToDispatcherEvent OnLinkToDispatcher;
  TTestModeInfo* TestModeInfo() const { return testMode_.get(); }
  void SetTestModeInfo(TTestModeInfo* info) { testMode_->Assign(info); }
  bool TestMode() const { return testMode_->Active; }
  void SetTestMode(bool on) { testMode_->Active = on; }
  int TestPercentage() const { return testMode_->ExpandWidthPercent; }
  void SetTestPercentage(int percent) { testMode_->ExpandWidthPercent = percent; }
  bool UseDefaultLanguage() const { return useDefaultLanguage_; }
  void PutDispatcherUseDefaultLanguage(bool on);
  int DefaultLanguage() const { return defaultLanguage_; }
  void PutDispatcherDefaultLanguage(int n);

  // Nothing when already registered.
  void RegisterLang(TtrCustomLang* lang);
  void UnregisterLang(TtrCustomLang* lang);
  const std::vector<TtrCustomLang*>& Registered() const { return langs_; }
  // Loads the file into every registered component and translates them.
  // When a component fails, those loaded before it are translated with
  // their new lists and the error passes on.
  void ImportLanguageFile(const std::wstring& path);
  void ImportLanguageFile(const std::string& path) { ImportLanguageFile(classlib::AnsiToWide(path)); }
  // True when the extension, upper-cased, is ".TRB".
  static bool IsTrbFileName(const std::wstring& path);
  static bool IsTrbFileName(const std::string& path) { return IsTrbFileName(classlib::AnsiToWide(path)); }
  // The binary-file reader kept for FileName, nullptr until first needed.
  TTRBFileManager* TrbReader() const { return trbReader_.get(); }

  static void Publish(classlib::TPublisher<TtrLangDispatcher>& p);

 protected:
  void Loaded() override;
  void Notification(classlib::TComponent* component, classlib::TOperation operation) override;

 private:
  bool Loading() const { return (ComponentState() & classlib::csLoading) != 0; }
  bool Designing() const { return (ComponentState() & classlib::csDesigning) != 0; }

  std::vector<TtrCustomLang*> langs_;  // not owned
  std::unique_ptr<TTRBFileManager> trbReader_;
  std::unique_ptr<classlib::TStringList> langNames_;
  std::unique_ptr<TTestModeInfo> testMode_;
  std::string language_ = "Language N1";
  std::wstring fileName_;
  int activeLanguage_ = 1;
  int numOfLanguages_ = 1;
  int defaultLanguage_ = 1;
  bool useDefaultLanguage_ = false;
};
