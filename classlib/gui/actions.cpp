/*
 * Implements actions, action lists and the links that carry action properties to clients. A link
 * joins an action through SetAction, which registers it in the action's clients_. Each
 * TCustomAction property setter first pushes the new value to every registered TActionLink, then
 * stores it and fires Change. Execute and Update try several handlers in turn and stop at the
 * first that reports handled: the owning list's handler, the Application, the action's own
 * handler, and finally a message to the application window. An action and its list point at each
 * other, and AddAction and RemoveAction keep both sides in step, while destructors unhook actions,
 * lists and links from one another.
 */
#include "actions.h"

#include <algorithm>

#include "forms.h"

namespace classlib {

// Make builds an object of the entry's own link class; the dynamic_cast yields null when that
// object is not a TControlActionLink.
TControlActionLink* TActionLinkClass::Create(TControl* client) const {
  return dynamic_cast<TControlActionLink*>(Make(client));
}

// ---------------------------------------------------------------- TBasicAction

TBasicAction::TBasicAction(TComponent* owner) : TComponent(owner) {}

TBasicAction::~TBasicAction() {
  // Each link gets ActionFreed, so it only nulls its pointer and never calls UnRegisterChanges
  // back on this dying action; the loop runs over a copy of clients_.
  for (TBasicActionLink* link : std::vector<TBasicActionLink*>(clients_)) link->ActionFreed();
  clients_.clear();
}

// Returns false when no handler is set, so the caller's chain goes on to its next step.
bool TBasicAction::Execute() {
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

bool TBasicAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

// A link already present is not added again, so each property push reaches it only once.
void TBasicAction::RegisterChanges(TBasicActionLink* link) {
  if (std::find(clients_.begin(), clients_.end(), link) == clients_.end()) clients_.push_back(link);
}

void TBasicAction::UnRegisterChanges(TBasicActionLink* link) {
  // Erase-remove drops every entry equal to link; a link that is not registered leaves the vector
  // unchanged.
  clients_.erase(std::remove(clients_.begin(), clients_.end(), link), clients_.end());
}

void TBasicAction::Change() {
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------- TContainedAction

TContainedAction::~TContainedAction() {
  // Without this step the list would keep a dangling pointer to this action in its actions_.
  if (actionList_) actionList_->RemoveAction(this);
}

// actionList_ is never assigned here: RemoveAction clears it and AddAction sets it. Passing null
// only detaches the action from its current list.
void TContainedAction::SetActionList(TCustomActionList* list) {
  if (list == actionList_) return;
  if (actionList_) actionList_->RemoveAction(this);
  if (list) list->AddAction(this);
}

int TContainedAction::Index() const { return actionList_ ? actionList_->IndexOfAction(this) : -1; }

void TContainedAction::SetParentComponent(TComponent* parent) {
  // Only an action list is taken as parent; any other parent leaves the current list unchanged.
  if (auto* list = dynamic_cast<TCustomActionList*>(parent)) SetActionList(list);
}

TComponent* TContainedAction::GetParentComponent() { return actionList_; }

// The first step that reports handled wins. For example, a list OnExecute that sets handled to
// true stops the chain, so the action's own OnExecute never runs. The final message counts as
// handled only when the window procedure returns exactly 1.
bool TContainedAction::Execute() {
  if (actionList_ && actionList_->ExecuteAction(this)) return true;
  if (Application && Application->ExecuteAction(this)) return true;
  if (TBasicAction::Execute()) return true;
  return Application && SendMessageA(Application->Handle(), CM_ACTIONEXECUTE, 0, reinterpret_cast<LPARAM>(this)) == 1;
}

// Same order as Execute, using the list's and application's update handlers and CM_ACTIONUPDATE.
bool TContainedAction::Update() {
  if (actionList_ && actionList_->UpdateAction(this)) return true;
  if (Application && Application->UpdateAction(this)) return true;
  if (TBasicAction::Update()) return true;
  return Application && SendMessageA(Application->Handle(), CM_ACTIONUPDATE, 0, reinterpret_cast<LPARAM>(this)) == 1;
}

// ---------------------------------------------------------------- TCustomAction

TCustomAction::TCustomAction(TComponent* owner) : TContainedAction(owner) {}

bool TCustomAction::Execute() {
  // Update runs first so enabled_ is current. For example, a TAction without OnExecute becomes
  // disabled here and then returns false. AutoCheck toggles before any handler runs, so the
  // handlers already see the new Checked value.
  Update();
  if (!enabled_) return false;
  if (autoCheck_) SetChecked(!checked_);
  return TContainedAction::Execute();
}

bool TCustomAction::Update() {
  bool handled = TContainedAction::Update();
  // Only when nothing handled the update does Enabled follow whether OnExecute is assigned.
  if (!handled && disableIfNoHandler_) SetEnabled(static_cast<bool>(OnExecute));
  return handled;
}

namespace {
template <class F>
void ForEachLink(const std::vector<TBasicActionLink*>& clients, F f) {
  // A copy is iterated so that a link which unregisters during the callback cannot disturb the
  // loop; links that are not TActionLink are skipped.
  for (TBasicActionLink* link : std::vector<TBasicActionLink*>(clients))
    if (auto* l = dynamic_cast<TActionLink*>(link)) f(l);
}
}  // namespace

void TCustomAction::SetCaption(const std::string& v) {
  // An unchanged value returns early, with no link pushes and no Change. The links run before
  // caption_ is stored, so while they run Caption() still returns the old value, which the control
  // links compare against.
  if (v == caption_) return;
  ForEachLink(clients_, [&](TActionLink* l) { l->SetCaption(v); });
  caption_ = v;
  Change();
}

void TCustomAction::SetHint(const std::string& v) {
  if (v == hint_) return;
  ForEachLink(clients_, [&](TActionLink* l) { l->SetHint(v); });
  hint_ = v;
  Change();
}

void TCustomAction::SetEnabled(bool v) {
  if (v == enabled_) return;
  ForEachLink(clients_, [&](TActionLink* l) { l->SetEnabled(v); });
  enabled_ = v;
  Change();
}

void TCustomAction::SetChecked(bool v) {
  if (v == checked_) return;
  ForEachLink(clients_, [&](TActionLink* l) { l->SetChecked(v); });
  checked_ = v;
  // Radio groups of actions: checking one unchecks the others.
  if (v && groupIndex_ > 0 && actionList_) {
    for (int i = 0; i < actionList_->ActionCount(); ++i) {
      auto* other = dynamic_cast<TCustomAction*>(actionList_->Actions(i));
      if (other && other != this && other->groupIndex_ == groupIndex_) other->SetChecked(false);
    }
  }
  Change();
}

void TCustomAction::SetVisible(bool v) {
  if (v == visible_) return;
  ForEachLink(clients_, [&](TActionLink* l) { l->SetVisible(v); });
  visible_ = v;
  Change();
}

void TCustomAction::SetShortCut(TShortCut v) {
  if (v == shortCut_) return;
  ForEachLink(clients_, [&](TActionLink* l) { l->SetShortCut(v); });
  shortCut_ = v;
  Change();
}

void TCustomAction::SetImageIndex(int v) {
  if (v == imageIndex_) return;
  ForEachLink(clients_, [&](TActionLink* l) { l->SetImageIndex(v); });
  imageIndex_ = v;
  Change();
}

void TCustomAction::SetHelpContext(int v) {
  if (v == helpContext_) return;
  ForEachLink(clients_, [&](TActionLink* l) { l->SetHelpContext(v); });
  helpContext_ = v;
  Change();
}

void TCustomAction::AssignTo(TPersistent* dest) {
  // Copies through the setters, so the destination's links and OnChange fire. GroupIndex,
  // AutoCheck, DisableIfNoHandler and Category are not copied, and OnExecute is assigned directly
  // without any link push.
  if (auto* other = dynamic_cast<TCustomAction*>(dest)) {
    other->SetCaption(caption_);
    other->SetHint(hint_);
    other->SetEnabled(enabled_);
    other->SetChecked(checked_);
    other->SetVisible(visible_);
    other->SetShortCut(shortCut_);
    other->SetImageIndex(imageIndex_);
    other->SetHelpContext(helpContext_);
    other->OnExecute = OnExecute;
    return;
  }
  TContainedAction::AssignTo(dest);
}

// ---------------------------------------------------------------- TCustomActionList

TCustomActionList::~TCustomActionList() {
  // A copy is iterated because RemoveAction erases from actions_; clearing each action's
  // actionList_ keeps its destructor from calling back into this list.
  for (TContainedAction* action : std::vector<TContainedAction*>(actions_)) RemoveAction(action);
}

void TCustomActionList::AddAction(TContainedAction* action) {
  // Adding an action twice does nothing. FreeNotification is registered so that Notification below
  // can drop the action when it is removed.
  if (std::find(actions_.begin(), actions_.end(), action) != actions_.end()) return;
  actions_.push_back(action);
  action->actionList_ = this;
  action->FreeNotification(this);
}

void TCustomActionList::RemoveAction(TContainedAction* action) {
  auto it = std::find(actions_.begin(), actions_.end(), action);
  // An action that is not in this list is ignored, and its actionList_ is left as it is.
  if (it == actions_.end()) return;
  actions_.erase(it);
  action->actionList_ = nullptr;
}

int TCustomActionList::IndexOfAction(const TContainedAction* action) const {
  auto it = std::find(actions_.begin(), actions_.end(), action);
  return it == actions_.end() ? -1 : static_cast<int>(it - actions_.begin());
}

void TCustomActionList::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove) {
    if (auto* action = dynamic_cast<TContainedAction*>(component)) RemoveAction(action);
    // Addresses are compared to detect that the removed component is the stored image list.
    if (component == reinterpret_cast<TComponent*>(images_)) images_ = nullptr;
  }
}

bool TCustomActionList::ExecuteAction(TBasicAction* action) {
  bool handled = false;
  // handled starts false; a handler must set it to true to stop the chain in TContainedAction.
  if (OnExecute) OnExecute(action, handled);
  return handled;
}

bool TCustomActionList::UpdateAction(TBasicAction* action) {
  bool handled = false;
  if (OnUpdate) OnUpdate(action, handled);
  return handled;
}

bool TCustomActionList::IsShortCut(const MSG& msg) {
  TShortCut shortCut = ShortCutFromMessage(msg);
  if (shortCut == scNone) return false;
  // Only the first action in list order whose shortcut matches is considered. If that action is
  // disabled after Update, the method returns false and later actions with the same shortcut are
  // never tried.
  for (TContainedAction* contained : std::vector<TContainedAction*>(actions_)) {
    auto* action = dynamic_cast<TCustomAction*>(contained);
    if (!action || action->ShortCut() != shortCut) continue;
    action->Update();
    if (!action->Enabled()) return false;
    action->Execute();
    return true;
  }
  return false;
}

void TCustomActionList::GetChildren(const TGetChildProc& proc, TComponent* root) {
  // Only actions owned by root are reported; actions with other owners are skipped.
  for (TContainedAction* action : actions_)
    if (action->Owner() == root) proc(action);
}

// ---------------------------------------------------------------- links

TBasicActionLink::~TBasicActionLink() {
  if (action_) action_->UnRegisterChanges(this);
}

// Setting the current action again fires no Change. Otherwise the link moves its registration and
// then fires OnChange with the new action, which may be null.
void TBasicActionLink::SetAction(TBasicAction* action) {
  if (action == action_) return;
  if (action_) action_->UnRegisterChanges(this);
  action_ = action;
  if (action_) action_->RegisterChanges(this);
  Change();
}

bool TBasicActionLink::Execute(TComponent* component) {
  if (!action_) return false;
  // The triggering component is exposed as ActionComponent only for the length of this call.
  // action_ is checked again afterwards because the action may be freed during Execute, and
  // ActionFreed then nulls it.
  action_->SetActionComponent(component);
  bool result = false;
  try {
    result = action_->Execute();
  } catch (...) {
    if (action_) action_->SetActionComponent(nullptr);
    throw;
  }
  if (action_) action_->SetActionComponent(nullptr);
  return result;
}

bool TBasicActionLink::Update() { return action_ && action_->Update(); }

void TBasicActionLink::Change() {
  if (OnChange) OnChange(action_);
}

// Null when the action is only a TBasicAction, so every property Is*Linked test below reports
// false.
TCustomAction* TActionLink::CustomAction() const { return dynamic_cast<TCustomAction*>(action_); }

bool TActionLink::IsCaptionLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsCheckedLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsEnabledLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsHelpContextLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsHintLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsImageIndexLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsShortCutLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsVisibleLinked() { return CustomAction() != nullptr; }
// Linking OnExecute needs only some action, of any kind.
bool TActionLink::IsOnExecuteLinked() { return action_ != nullptr; }

TControlActionLink::TControlActionLink(TObject* client)
    : TActionLink(client), client_(dynamic_cast<TControl*>(client)) {}

bool TControlActionLink::IsCaptionLinked() {
  // Linked only while the control's text still equals the action's caption, which is the old
  // caption during TCustomAction::SetCaption. For example, a button showing "Open" follows the
  // action's change from "Open" to "Load", but a button relabelled "Custom" keeps its own text.
  return TActionLink::IsCaptionLinked() && client_->GetText() == CustomAction()->Caption();
}

bool TControlActionLink::IsEnabledLinked() {
  return TActionLink::IsEnabledLinked() && client_->Enabled() == CustomAction()->Enabled();
}

bool TControlActionLink::IsHintLinked() {
  return TActionLink::IsHintLinked() && client_->Hint() == CustomAction()->Hint();
}

bool TControlActionLink::IsVisibleLinked() {
  return TActionLink::IsVisibleLinked() && client_->Visible() == CustomAction()->Visible();
}

bool TControlActionLink::IsOnExecuteLinked() {
  // Linked only while the control's OnClick still equals the action's OnExecute.
  return TActionLink::IsOnExecuteLinked() && client_->OnClick == action_->OnExecute;
}

void TControlActionLink::SetCaption(const std::string& value) {
  if (IsCaptionLinked()) client_->SetText(value);
}

void TControlActionLink::SetEnabled(bool value) {
  if (IsEnabledLinked()) client_->SetEnabled(value);
}

void TControlActionLink::SetHint(const std::string& value) {
  if (IsHintLinked()) client_->SetHint(value);
}

void TControlActionLink::SetVisible(bool value) {
  if (IsVisibleLinked()) client_->SetVisible(value);
}

void TControlActionLink::SetOnExecute(TNotifyEvent value) {
  if (IsOnExecuteLinked()) client_->OnClick = value;
}

}  // namespace classlib
