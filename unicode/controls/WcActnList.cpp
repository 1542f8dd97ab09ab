/*
 * Gives actions wide caption and hint texts alongside TCustomAction's 8-bit Caption and Hint. For
 * a TCustomAction that answers IID_WideAction, ActionHelperFor finds or makes a
 * TCustomActionHelper component. For each text, that helper holds the wide value, a changing flag,
 * the wide value from before a change and the 8-bit form being set. The Fetch and Put functions
 * work through the helper and otherwise fall back to plain conversion. PropagatedWide*,
 * CopyActionTexts and ApplyActionToControl carry the wide texts between actions and controls, and
 * TWcAction and TWcHintAction answer the interface and copy, store and publish them.
 */
#include "WcActnList.h"

#include "WcFilers.h"
#include "WcWideStrings.h"
#include "WcSystem.h"

using namespace classlib;

const TGUID IID_WideAction{0x59D0AE37, 0x8161, 0x4AD6, {0x91, 0x02, 0x14, 0xB2, 0x8E, 0x57, 0x61, 0xEB}};

namespace {

// Keeps a change flag on for the length of one change.
struct ChangingScope {
  explicit ChangingScope(bool& flag) : flag_(flag) { flag_ = true; }
  // Clears the flag rather than restoring it, so an inner scope on the same flag ends the change
  // for the outer one too.
  ~ChangingScope() { flag_ = false; }
  bool& flag_;
};

// The helper fields of one text (caption or hint) of an action.
struct TextFields {
  std::wstring& wide;
  bool& changing;
  std::wstring& previous;
  std::string& setting;
};

TextFields CaptionFields(TCustomActionHelper* h) {
  return {h->WideCaption, h->CaptionChanging, h->PreviousWideCaption, h->SettingCaption};
}
TextFields HintFields(TCustomActionHelper* h) { return {h->WideHint, h->HintChanging, h->PreviousWideHint, h->SettingHint}; }

// True only while a Put on this text runs and the current 8-bit text still differs from the 8-bit
// form of the value being set.
bool InProgress(const TextFields& f, const std::string& ansi) { return f.changing && ansi != f.setting; }

// During such a change the wide value from before it is returned; otherwise the stored wide value
// and the current 8-bit text decide.
std::wstring FetchWide(const TextFields& f, const std::string& ansi) {
  if (InProgress(f, ansi)) return f.previous;
  return FetchMirroredWide(f.wide, ansi);
}

template <class Setter>
void PutWide(const TextFields& f, const std::wstring& value, const std::string& ansi, Setter setAnsi) {
  // Saved before the scope turns the flag on; after that, FetchWide could return the old previous
  // value instead of the current one.
  f.previous = FetchWide(f, ansi);
  f.setting = WideToString(value);
  ChangingScope scope(f.changing);
  PutMirroredWide(value, f.wide, ansi, [&](const std::string& text) {
    setAnsi(text);
    // When the 8-bit text set is empty but the value's 8-bit form is not, the saved previous value
    // is dropped.
    if (text.empty() && !f.setting.empty()) f.previous.clear();
  });
}

}  // namespace

// False for null; only the answer is used, not the interface pointer.
bool SupportsWideAction(TBasicAction* action) {
  void* unused = nullptr;
  return action && action->GetInterface(IID_WideAction, &unused);
}

// Null unless the action is a TCustomAction answering IID_WideAction; otherwise returns the first
// TCustomActionHelper among its components, or a new one made with the action and linked back
// through Action.
TCustomActionHelper* ActionHelperFor(TBasicAction* action) {
  CLASSLIB_ASSERT(action != nullptr, "Assertion failure");
  auto* custom = dynamic_cast<TCustomAction*>(action);
  if (!custom || !SupportsWideAction(action)) return nullptr;
  for (int i = 0; i < action->ComponentCount(); ++i) {
    if (auto* helper = dynamic_cast<TCustomActionHelper*>(action->Components(i))) return helper;
  }
  auto* helper = new TCustomActionHelper(action);
  helper->Action = custom;
  return helper;
}

std::wstring FetchActionWideCaption(TBasicAction* action) {
  auto* custom = dynamic_cast<TCustomAction*>(action);
  if (!custom) return {};
  if (TCustomActionHelper* h = ActionHelperFor(action)) return FetchWide(CaptionFields(h), custom->Caption());
  return StringToWide(custom->Caption());
}

std::wstring FetchActionWideHint(TBasicAction* action) {
  auto* custom = dynamic_cast<TCustomAction*>(action);
  if (!custom) return {};
  if (TCustomActionHelper* h = ActionHelperFor(action)) return FetchWide(HintFields(h), custom->Hint());
  return StringToWide(custom->Hint());
}

void PutActionWideCaption(TBasicAction* action, const std::wstring& caption) {
  auto* custom = dynamic_cast<TCustomAction*>(action);
  if (!custom) return;
  TCustomActionHelper* h = ActionHelperFor(action);
  if (!h) {
    custom->SetCaption(WideToString(caption));
    return;
  }
  PutWide(CaptionFields(h), caption, custom->Caption(), [custom](const std::string& a) { custom->SetCaption(a); });
}

void PutActionWideHint(TBasicAction* action, const std::wstring& hint) {
  auto* custom = dynamic_cast<TCustomAction*>(action);
  if (!custom) return;
  TCustomActionHelper* h = ActionHelperFor(action);
  if (!h) {
    custom->SetHint(WideToString(hint));
    return;
  }
  PutWide(HintFields(h), hint, custom->Hint(), [custom](const std::string& a) { custom->SetHint(a); });
}

std::wstring PropagatedWideCaption(TBasicAction* action, const std::string& value) {
  auto* custom = dynamic_cast<TCustomAction*>(action);
  if (custom && SupportsWideAction(action)) {
    TCustomActionHelper* h = ActionHelperFor(action);
    // h is not null here, because the checks ActionHelperFor makes have passed. Mid-change, this
    // returns the new wide caption rather than a conversion of value.
    if (InProgress(CaptionFields(h), custom->Caption())) return h->WideCaption;
  }
  return StringToWide(value);
}

std::wstring PropagatedWideHint(TBasicAction* action, const std::string& value) {
  auto* custom = dynamic_cast<TCustomAction*>(action);
  if (custom && SupportsWideAction(action)) {
    TCustomActionHelper* h = ActionHelperFor(action);
    if (InProgress(HintFields(h), custom->Hint())) return h->WideHint;
  }
  return StringToWide(value);
}

// An action source passes its wide caption and hint, a control source its wide text and hint, and
// any other source nothing.
void CopyActionTexts(TBasicAction* action, TPersistent* source) {
  // The wide texts themselves travel, not only their 8-bit forms.
  if (auto* from = dynamic_cast<TCustomAction*>(source)) {
    PutActionWideCaption(action, FetchActionWideCaption(from));
    PutActionWideHint(action, FetchActionWideHint(from));
  } else if (auto* control = dynamic_cast<TControl*>(source)) {
    PutActionWideCaption(action, FetchControlWideText(control));
    PutActionWideHint(action, FetchControlWideHint(control));
  }
}

// The first matching test wins, so their order decides for a control of several of these classes;
// the chosen link must inherit expected.
const TActionLinkClass& LinkClassFor(TControl* control, const TActionLinkClass& expected) {
  const TActionLinkClass* wide;
  if (dynamic_cast<TCustomListView*>(control)) wide = &TWcListViewActionLink::LinkClass();
  else if (dynamic_cast<TCustomComboBoxEx*>(control)) wide = &TWcComboBoxExActionLink::LinkClass();
  else if (dynamic_cast<TSpeedButton*>(control)) wide = &TWcSpeedButtonActionLink::LinkClass();
  else if (dynamic_cast<TToolButton*>(control)) wide = &TWcToolButtonActionLink::LinkClass();
  else if (dynamic_cast<TButtonControl*>(control)) wide = &TWcButtonActionLink::LinkClass();
  else if (dynamic_cast<TWinControl*>(control)) wide = &TWcWinControlActionLink::LinkClass();
  else wide = &TWcControlActionLink::LinkClass();
  CLASSLIB_ASSERT(wide->InheritsFrom(expected), "Assertion failure");
  return *wide;
}

// Only for wide-capable custom actions. With checkDefaults, the caption is written only over an
// empty text or one equal to the control's Name, and the hint only over an empty hint.
void ApplyActionToControl(TControl* control, TBasicAction* action, bool checkDefaults) {
  if (!dynamic_cast<TCustomAction*>(action) || !SupportsWideAction(action)) return;
  std::wstring text = FetchControlWideText(control);
  if (!checkDefaults || text.empty() || text == StringToWide(control->Name()))
    PutControlWideText(control, FetchActionWideCaption(action));
  if (!checkDefaults || FetchControlWideHint(control).empty()) PutControlWideHint(control, FetchActionWideHint(action));
}

// ---------------------------------------------------------------- TWcAction, TWcHintAction

namespace {
// Answers only IID_WideAction; a null obj still gets the answer, without a pointer.
bool AnswerWideAction(IWideAction* self, const TGUID& iid, void** obj) {
  if (!(iid == IID_WideAction)) return false;
  if (obj) *obj = self;
  return true;
}
}  // namespace

bool TWcAction::GetInterface(const TGUID& iid, void** obj) {
  return AnswerWideAction(this, iid, obj) || TAction::GetInterface(iid, obj);
}

void TWcAction::Assign(TPersistent* source) {
  // The base copy runs first, so the wide texts copied after it are the final ones.
  TAction::Assign(source);
  CopyActionTexts(this, source);
}

void TWcAction::DefineProperties(TFiler* filer) {
  TAction::DefineProperties(filer);
  DeclareWideProps(filer, this);
}

void TWcAction::Publish(TPublisher<TWcAction>& p) {
  // The wide accessors are published under the plain names Caption and Hint.
  p.WStr("Caption", &TWcAction::WideCaption, &TWcAction::SetWideCaption);
  p.WStr("Hint", &TWcAction::WideHint, &TWcAction::SetWideHint);
}

bool TWcHintAction::GetInterface(const TGUID& iid, void** obj) {
  return AnswerWideAction(this, iid, obj) || THintAction::GetInterface(iid, obj);
}

void TWcHintAction::Assign(TPersistent* source) {
  THintAction::Assign(source);
  CopyActionTexts(this, source);
}

void TWcHintAction::DefineProperties(TFiler* filer) {
  THintAction::DefineProperties(filer);
  DeclareWideProps(filer, this);
}

void TWcHintAction::Publish(TPublisher<TWcHintAction>& p) {
  p.WStr("Hint", &TWcHintAction::WideHint, &TWcHintAction::SetWideHint);
}
