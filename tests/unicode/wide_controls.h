// Small Unicode controls for the window tests: class-library controls whose
// windows come from the Unicode layer, with published wide Text and Hint.
#pragma once
#include <gtest/gtest.h>

#include "WcActnList.h"
#include "WcControls.h"
#include "WcFilers.h"
#include "classlib/gui/forms.h"
#include "classlib/gui/stdctrls.h"

namespace widetest {

// The layer started once for the test process (windows, application hook).
void EnsureUnicodeLayer();
// A form made in code and shown.
classlib::TForm* MakeShownTestForm();

// A test with the layer started and a shown form of its own.
template <class Base = ::testing::Test>
class ShownFormTest : public Base {
 protected:
  void SetUp() override {
    EnsureUnicodeLayer();
    form_ = MakeShownTestForm();
  }
  void TearDown() override { delete form_; }
  classlib::TForm* form_ = nullptr;
};

// A form text read into `root`; `root` written as form text.
void ReadFormText(const std::string& text, classlib::TComponent* root);
std::string WriteFormText(classlib::TComponent* root);

template <class Base>
class TWide : public Base {
 public:
  explicit TWide(classlib::TComponent* owner) : Base(owner) {}
  std::wstring WideText() const { return FetchControlWideText(const_cast<TWide*>(this)); }
  void SetWideText(const std::wstring& v) { PutControlWideText(this, v); }
  std::wstring WideHint() const { return FetchControlWideHint(const_cast<TWide*>(this)); }
  void SetWideHint(const std::wstring& v) { PutControlWideHint(this, v); }
  void DefineProperties(classlib::TFiler* filer) override {
    Base::DefineProperties(filer);
    DeclareWideProps(filer, this);
  }
  const classlib::TActionLinkClass& GetActionLinkClass() const override {
    return LinkClassFor(const_cast<TWide*>(this), Base::GetActionLinkClass());
  }
  void ActionChange(classlib::TObject* sender, bool checkDefaults) override {
    ApplyActionToControl(this, dynamic_cast<classlib::TBasicAction*>(sender), checkDefaults);
    Base::ActionChange(sender, checkDefaults);
  }
};

class TWideEdit : public TWide<classlib::TEdit> {
  DECLARE_CLASS(TWideEdit, classlib::TEdit)
 public:
  explicit TWideEdit(classlib::TComponent* owner) : TWide(owner) {}
  void CreateWindowHandle(const classlib::TCreateParams& params) override { CreateUnicodeHandle(this, params, L"EDIT"); }
  static void Publish(classlib::TPublisher<TWideEdit>& p) {
    p.WStr("Text", &TWideEdit::WideText, &TWideEdit::SetWideText);
    p.WStr("Hint", &TWideEdit::WideHint, &TWideEdit::SetWideHint);
  }
};

class TWideButton : public TWide<classlib::TButton> {
  DECLARE_CLASS(TWideButton, classlib::TButton)
 public:
  explicit TWideButton(classlib::TComponent* owner) : TWide(owner) {}
  void CreateWindowHandle(const classlib::TCreateParams& params) override {
    CreateUnicodeHandle(this, params, L"BUTTON");
  }
  static void Publish(classlib::TPublisher<TWideButton>& p) {
    p.WStr("Caption", &TWideButton::WideText, &TWideButton::SetWideText);
    p.WStr("Hint", &TWideButton::WideHint, &TWideButton::SetWideHint);
  }
};

// A stream root that writes the components it owns (forms of the class
// library are read, never written).
class TWideHolder : public classlib::TComponent {
  DECLARE_CLASS(TWideHolder, classlib::TComponent)
 public:
  explicit TWideHolder(classlib::TComponent* owner) : TComponent(owner) {}
  void GetChildren(const classlib::TGetChildProc& proc, classlib::TComponent* root) override {
    for (int i = 0; i < ComponentCount(); ++i) proc(Components(i));
  }
};

}  // namespace widetest
