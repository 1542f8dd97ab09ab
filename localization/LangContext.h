// What the translation collections, the test-mode texts and the
// resource-string loaders ask of the translation component they serve. The
// translation component implements this interface beside its component
// class; the collections find it through their owner (LangContextOf).
#pragma once

#include "classlib/base/component.h"

class TTestModeInfo;
class TtrStringsCollection;

class ItrLangContext {
 public:
  // The test mode of the component's dispatcher while it is active, else
  // nullptr.
  virtual const TTestModeInfo* ActiveTestMode() const = 0;
  // True: an extended item that has an ancestor item never writes its values.
  virtual bool InheritedDataUsed() const = 0;
  // The language shown (1-based) and the language the program's built-in
  // resource strings are written in.
  virtual int ShownLanguage() const = 0;
  virtual int ResourceLanguage() const = 0;
  // The Strings kind as a collection sorted by name, and the resource
  // strings sorted on column ResourceLanguage(); either may be nullptr.
  virtual const TtrStringsCollection* StringsByName() const = 0;
  virtual const TtrStringsCollection* ResourceStrings() const = 0;

 protected:
  ~ItrLangContext() = default;
};

// The context of a collection's owner: nullptr when there is no owner or it
// does not implement the interface.
inline ItrLangContext* LangContextOf(classlib::TPersistent* owner) { return dynamic_cast<ItrLangContext*>(owner); }
