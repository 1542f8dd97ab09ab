// A small form for the translation engine's tests: read from form text,
// written back to text, and entry lines built from their parts.
#pragma once
#include <initializer_list>
#include <memory>
#include <string>

#include "classlib/gui/forms.h"
#include "localization/TrLang.h"

class TLangTestForm : public classlib::TForm {
  DECLARE_CLASS(TLangTestForm, classlib::TForm)
 public:
  explicit TLangTestForm(classlib::TComponent* owner) : TForm(owner) {}
  TtrLang* Lang() const { return classlib::As<TtrLang>(FindComponent("trLang1")); }
  template <class T>
  T* Get(const std::string& name) const { return classlib::CheckedAs<T>(FindComponent(name)); }
  static void Publish(classlib::TPublisher<TLangTestForm>&) {}
};

// The process's application and screen (made on first use).
void EnsureApplication();

// A form read from text (the root's class name is not checked).
std::unique_ptr<TLangTestForm> LoadForm(const std::string& text);
// Reads text into an existing form.
void ReadFormText(classlib::TComponent* form, const std::string& text);
// The form written as text.
std::string FormText(classlib::TComponent* form);

// The language-file tests' form: caption 'Player', label lbTitle 'Title',
// button btnPlay 'Play', list view lvFiles with columns 'Name' and 'Size',
// and trLang1 (delimiter 1); with a dispatcher trLangDispatcher1 that
// trLang1 names.
std::string PlayerFormText(bool withDispatcher = false);

// An entry line with delimiter 1: identifier, then each text followed by
// the delimiter.
std::string Entry(const std::string& id, std::initializer_list<std::string> texts);
// Lines joined with CR LF after each.
std::string Block(std::initializer_list<std::string> lines);
// A "TranslationData = {…}" property line of form text holding block.
std::string TranslationDataProperty(const std::string& block);

// An 8-bit path of a plain ASCII one (the temporary folders').
std::string Narrow(const std::wstring& path);

// The lines of a string list as one text joined with "|" (readable failures).
std::string Joined(classlib::TStrings* list);
