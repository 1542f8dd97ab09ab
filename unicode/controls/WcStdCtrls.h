// Unicode forms of the class library's edit, memo, label, push button and
// check box: Unicode windows, wide Text/Caption and Hint, wide accelerators,
// wide action links and the wide form-stream properties.
#pragma once
#include <string>
#include <vector>

#include "WcActnList.h"
#include "WcControls.h"
#include "WcFilers.h"
#include "WcWideStrings.h"
#include "classlib/gui/stdctrls.h"

// The members every Unicode control shares: wide text (Caption or Text) and
// hint, the wide stream forms and the wide action link.
template <class Base>
class TWcControlOf : public Base {
 public:
  explicit TWcControlOf(classlib::TComponent* owner) : Base(owner) {}
  std::wstring WideText() const { return FetchControlWideText(const_cast<TWcControlOf*>(this)); }
  void SetWideText(const std::wstring& v) { PutControlWideText(this, v); }
  std::wstring WideHint() const { return FetchControlWideHint(const_cast<TWcControlOf*>(this)); }
  void SetWideHint(const std::wstring& v) { PutControlWideHint(this, v); }
  // Stored tests: a text or hint that comes from the action is the action's
  // to store, not the form's.
  bool WideTextStored() const { return CaptionStoredHere(const_cast<TWcControlOf*>(this)); }
  bool WideHintStored() const { return HintStoredHere(const_cast<TWcControlOf*>(this)); }
  void DefineProperties(classlib::TFiler* filer) override {
    Base::DefineProperties(filer);
    DeclareWideProps(filer, this);
  }
  const classlib::TActionLinkClass& GetActionLinkClass() const override {
    return LinkClassFor(const_cast<TWcControlOf*>(this), Base::GetActionLinkClass());
  }
  void ActionChange(classlib::TObject* sender, bool checkDefaults) override {
    ApplyActionToControl(this, dynamic_cast<classlib::TBasicAction*>(sender), checkDefaults);
    Base::ActionChange(sender, checkDefaults);
  }
};

class TWcCustomEdit : public TWcControlOf<classlib::TCustomEdit> {
  DECLARE_CLASS(TWcCustomEdit, classlib::TCustomEdit)
 public:
  explicit TWcCustomEdit(classlib::TComponent* owner) : TWcControlOf(owner) {}
  void CreateWindowHandle(const classlib::TCreateParams& params) override;
  void CreateWnd() override;

  virtual int WideSelStart();
  virtual void PutWideSelStart(int value);
  virtual int WideSelLength();
  virtual void PutWideSelLength(int value);
  virtual std::wstring WideSelText();

  wchar_t WidePasswordChar();
  void SetWidePasswordChar(wchar_t value);

 private:
  // The wide character to the window (the Unicode platform, with a window).
  void SendWidePasswordChar();
  wchar_t widePasswordChar_ = 0;
};

class TWcEdit : public TWcCustomEdit {
  DECLARE_CLASS(TWcEdit, TWcCustomEdit)
 public:
  explicit TWcEdit(classlib::TComponent* owner) : TWcCustomEdit(owner) {}
  static void Publish(classlib::TPublisher<TWcEdit>& p);
};

class TWcCustomMemo;

// A memo's lines, read and written as wide text through its window.
class TWcMemoStrings : public TWcStrings {
  DECLARE_CLASS(TWcMemoStrings, TWcStrings)
 public:
  explicit TWcMemoStrings(TWcCustomMemo* memo);
  std::wstring LineAt(int index) const override;
  int LineCount() const override;
  void ReplaceLine(int index, const std::wstring& text) override;
  void InsertLineAt(int index, const std::wstring& text) override;
  int AppendLine(const std::wstring& text) override;
  void AppendLines(const std::vector<std::wstring>& lines);
  void RemoveLine(int index) override;
  void RemoveAllLines() override;
  void UpdatingChanged(bool updating) override;
  std::wstring JoinedText() const override;
  void PutJoinedText(const std::wstring& text) override;

 private:
  bool WideWindow() const;
  std::vector<std::wstring> HeldLines() const;
  void HoldLines(const std::vector<std::wstring>& lines);
  int AppendHeldLines(const std::vector<std::wstring>& added);
  int AppendAtEnd(const std::vector<std::wstring>& lines);
  TWcCustomMemo* memo_;
  classlib::TStrings* ansiLines_;
};

class TWcCustomMemo : public TWcControlOf<classlib::TCustomMemo> {
  DECLARE_CLASS(TWcCustomMemo, classlib::TCustomMemo)
 public:
  explicit TWcCustomMemo(classlib::TComponent* owner);
  ~TWcCustomMemo() override;
  void CreateWindowHandle(const classlib::TCreateParams& params) override;

  TWcStrings* WideLines() const { return wideLines_; }
  // Lines after the last one, written to the window at once.
  void AppendLines(const std::vector<std::wstring>& lines) { wideLines_->AppendLines(lines); }
  virtual void PutWideLines(TWcStrings* lines);
  virtual int WideSelStart();
  virtual void PutWideSelStart(int value);
  virtual int WideSelLength();
  virtual void PutWideSelLength(int value);

 private:
  TWcMemoStrings* wideLines_;
};

class TWcMemo : public TWcCustomMemo {
  DECLARE_CLASS(TWcMemo, TWcCustomMemo)
 public:
  explicit TWcMemo(classlib::TComponent* owner) : TWcCustomMemo(owner) {}
  static void Publish(classlib::TPublisher<TWcMemo>& p);
};

class TWcCustomLabel : public TWcControlOf<classlib::TCustomLabel> {
  DECLARE_CLASS(TWcCustomLabel, classlib::TCustomLabel)
 public:
  explicit TWcCustomLabel(classlib::TComponent* owner) : TWcControlOf(owner) {}
  // The text the label draws.
  virtual std::wstring WideLabelText() { return WideText(); }
  void Dispatch(classlib::TMessage& message) override;

 protected:
  void DoDrawText(RECT& rect, UINT flags) override;
};

class TWcLabel : public TWcCustomLabel {
  DECLARE_CLASS(TWcLabel, TWcCustomLabel)
 public:
  explicit TWcLabel(classlib::TComponent* owner) : TWcCustomLabel(owner) {}
  static void Publish(classlib::TPublisher<TWcLabel>& p);
};

class TWcButton : public TWcControlOf<classlib::TButton> {
  DECLARE_CLASS(TWcButton, classlib::TButton)
 public:
  explicit TWcButton(classlib::TComponent* owner) : TWcControlOf(owner) {}
  void CreateWindowHandle(const classlib::TCreateParams& params) override;
  void Dispatch(classlib::TMessage& message) override;
  static void Publish(classlib::TPublisher<TWcButton>& p);
};

class TWcCustomCheckBox : public TWcControlOf<classlib::TCustomCheckBox> {
  DECLARE_CLASS(TWcCustomCheckBox, classlib::TCustomCheckBox)
 public:
  explicit TWcCustomCheckBox(classlib::TComponent* owner) : TWcControlOf(owner) {}
  void CreateWindowHandle(const classlib::TCreateParams& params) override;
  void Dispatch(classlib::TMessage& message) override;
};

class TWcCheckBox : public TWcCustomCheckBox {
  DECLARE_CLASS(TWcCheckBox, TWcCustomCheckBox)
 public:
  explicit TWcCheckBox(classlib::TComponent* owner) : TWcCustomCheckBox(owner) {}
  static void Publish(classlib::TPublisher<TWcCheckBox>& p);
};

// Registers the standard Unicode controls (and the combo box) with the class library's streaming.
void RegisterWcStdControls();
