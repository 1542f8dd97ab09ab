// A stand-in translation component for the localisation tests: it owns the
// collections and answers the context questions with plain fields.
#pragma once
#include <memory>

#include "classlib/base/component.h"
#include "localization/ExtendedItems.h"
#include "localization/LangContext.h"
#include "localization/StringsCollection.h"
#include "localization/TestMode.h"

// Implements the context interface by returning its public fields, so a test sets the context it
// needs by plain assignment.
class TFakeLang : public classlib::TComponent, public ItrLangContext {
  DECLARE_CLASS(TFakeLang, classlib::TComponent)
 public:
  explicit TFakeLang(classlib::TComponent* owner) : TComponent(owner) {}

  TTestModeInfo TestMode;
  bool UseInheritedData = false;
  int Shown = 1;
  int Resource = 1;
  // Both collections are owned with this object as their owner.
  TtrStringsCollection Strings{this};
  TtrStringsCollection Resources{this};

  TtrExtendedItems* ExtendedTranslations() const { return extended_.get(); }

  // Reports a test mode only while Active is set; otherwise the answer is null.
  const TTestModeInfo* ActiveTestMode() const override { return TestMode.Active ? &TestMode : nullptr; }
  bool InheritedDataUsed() const override { return UseInheritedData; }
  int ShownLanguage() const override { return Shown; }
  int ResourceLanguage() const override { return Resource; }
  const TtrStringsCollection* StringsByName() const override { return &Strings; }
  const TtrStringsCollection* ResourceStrings() const override { return &Resources; }

  static void Publish(classlib::TPublisher<TFakeLang>& p) {
    // Published under the name "ExtendedTranslations", with the getter reading the object the
    // unique_ptr owns.
    p.Object("ExtendedTranslations", &TFakeLang::ExtendedTranslations);
  }

 private:
  // Made along with the object and freed by the unique_ptr; callers get only the raw pointer.
  std::unique_ptr<TtrExtendedItems> extended_ = std::make_unique<TtrExtendedItems>(this);
};
