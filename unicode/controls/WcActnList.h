// Actions with wide Caption and Hint, and the action links that carry an
// action's wide texts to the controls and menu items using it. Any action
// can be asked for its wide texts: an ordinary class-library action gives its
// 8-bit texts widened.
#pragma once
#include <string>

#include "WcControls.h"
#include "classlib/gui/actions.h"
#include "classlib/gui/comctrls.h"
#include "classlib/gui/extended_controls.h"
#include "classlib/gui/listview.h"
#include "classlib/gui/stdctrls.h"

// The wide-action interface {59D0AE37-8161-4AD6-9102-14B28E5761EB}: actions
// that answer for it keep wide texts in a TCustomActionHelper.
extern const classlib::TGUID IID_WideAction;
class IWideAction {
 protected:
  ~IWideAction() = default;
};
bool SupportsWideAction(classlib::TBasicAction* action);

// The wide texts of one action; owned by the action.
class TCustomActionHelper : public classlib::TComponent {
  DECLARE_CLASS(TCustomActionHelper, classlib::TComponent)
 public:
  explicit TCustomActionHelper(classlib::TComponent* owner) : TComponent(owner) {}
  classlib::TCustomAction* Action = nullptr;
  std::wstring WideCaption;
  bool CaptionChanging = false;
  std::wstring PreviousWideCaption;
  std::string SettingCaption;
  std::wstring WideHint;
  bool HintChanging = false;
  std::wstring PreviousWideHint;
  std::string SettingHint;
};

// The action's helper (made on first use); nil for an action without wide texts.
TCustomActionHelper* ActionHelperFor(classlib::TBasicAction* action);
std::wstring FetchActionWideCaption(classlib::TBasicAction* action);
std::wstring FetchActionWideHint(classlib::TBasicAction* action);
void PutActionWideCaption(classlib::TBasicAction* action, const std::wstring& caption);
void PutActionWideHint(classlib::TBasicAction* action, const std::wstring& hint);
// What a link shows while the action hands its clients an 8-bit text.
std::wstring PropagatedWideCaption(classlib::TBasicAction* action, const std::string& value);
std::wstring PropagatedWideHint(classlib::TBasicAction* action, const std::string& value);
// After copying an action: the wide texts of `source` (an action or a control).
void CopyActionTexts(classlib::TBasicAction* action, classlib::TPersistent* source);
// The wide link class for `control`'s kind; it must derive from `expected`.
const classlib::TActionLinkClass& LinkClassFor(classlib::TControl* control, const classlib::TActionLinkClass& expected);
// A Unicode control's action change: the action's wide texts.
void ApplyActionToControl(classlib::TControl* control, classlib::TBasicAction* action, bool checkDefaults);

class TWcAction : public classlib::TAction, public IWideAction {
  DECLARE_CLASS(TWcAction, classlib::TAction)
 public:
  explicit TWcAction(classlib::TComponent* owner) : TAction(owner) {}
  std::wstring WideCaption() const { return FetchActionWideCaption(const_cast<TWcAction*>(this)); }
  void SetWideCaption(const std::wstring& v) { PutActionWideCaption(this, v); }
  std::wstring WideHint() const { return FetchActionWideHint(const_cast<TWcAction*>(this)); }
  void SetWideHint(const std::wstring& v) { PutActionWideHint(this, v); }
  bool GetInterface(const classlib::TGUID& iid, void** obj) override;
  void Assign(classlib::TPersistent* source) override;
  void DefineProperties(classlib::TFiler* filer) override;
  static void Publish(classlib::TPublisher<TWcAction>& p);
};

// The application's hint broadcast with a wide hint.
class TWcHintAction : public classlib::THintAction, public IWideAction {
  DECLARE_CLASS(TWcHintAction, classlib::THintAction)
 public:
  explicit TWcHintAction(classlib::TComponent* owner) : THintAction(owner) {}
  std::wstring WideHint() const { return FetchActionWideHint(const_cast<TWcHintAction*>(this)); }
  void SetWideHint(const std::wstring& v) { PutActionWideHint(this, v); }
  bool GetInterface(const classlib::TGUID& iid, void** obj) override;
  void Assign(classlib::TPersistent* source) override;
  void DefineProperties(classlib::TFiler* filer) override;
  static void Publish(classlib::TPublisher<TWcHintAction>& p);
};

// The class library's link-class macro names these unqualified.
using classlib::TActionLinkClass;
using classlib::TBasicActionLink;

// The four wide overrides every control link shares.
template <class Base>
class TWcControlLinkOf : public Base {
 public:
  explicit TWcControlLinkOf(classlib::TObject* client) : Base(client) {}
  bool IsCaptionLinked() override {
    return Base::IsCaptionLinked() && FetchActionWideCaption(this->action_) == FetchControlWideText(this->client_);
  }
  bool IsHintLinked() override {
    return Base::IsHintLinked() && FetchActionWideHint(this->action_) == FetchControlWideHint(this->client_);
  }
  void SetCaption(const std::string& value) override {
    if (IsCaptionLinked()) PutControlWideText(this->client_, PropagatedWideCaption(this->action_, value));
  }
  void SetHint(const std::string& value) override {
    if (IsHintLinked()) PutControlWideHint(this->client_, PropagatedWideHint(this->action_, value));
  }
};

#define WC_CONTROL_LINK(Name, Base)                                        \
  class Name : public TWcControlLinkOf<Base> {                             \
   public:                                                                 \
    explicit Name(classlib::TObject* client) : TWcControlLinkOf<Base>(client) {} \
    CLASSLIB_ACTION_LINK_CLASS(Name, Base)                                 \
  };

WC_CONTROL_LINK(TWcListViewActionLink, classlib::TListViewActionLink)
WC_CONTROL_LINK(TWcComboBoxExActionLink, classlib::TComboBoxExActionLink)
WC_CONTROL_LINK(TWcSpeedButtonActionLink, classlib::TSpeedButtonActionLink)
WC_CONTROL_LINK(TWcToolButtonActionLink, classlib::TToolButtonActionLink)
WC_CONTROL_LINK(TWcButtonActionLink, classlib::TButtonActionLink)
WC_CONTROL_LINK(TWcWinControlActionLink, classlib::TWinControlActionLink)
WC_CONTROL_LINK(TWcControlActionLink, classlib::TControlActionLink)
#undef WC_CONTROL_LINK
