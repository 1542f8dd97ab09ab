// Actions, action lists and the links that carry an action's properties to
// the controls and menu items using it.
#pragma once
#include <string>
#include <vector>

#include "controls.h"
#include "shortcuts.h"

namespace classlib {

class TBasicActionLink;
class TCustomActionList;
class TImageList;

// A class reference for action links: its name, its base and how to make one.
struct TActionLinkClass {
  // Class name as text, made from the stringized class name by the macro below.
  const char* Name;
  // Base class entry; null ends the chain at TBasicActionLink.
  const TActionLinkClass* Parent;
  // Factory that builds a new link of this class for a client; it is null in the root entry.
  TBasicActionLink* (*Make)(TObject* client);
  // Walks this entry and its Parent chain by address, so a class counts as inheriting from itself.
  // For example, TComboBoxExActionLink reaches TControlActionLink through TWinControlActionLink.
  bool InheritsFrom(const TActionLinkClass& other) const {
    for (const TActionLinkClass* c = this; c; c = c->Parent)
      if (c == &other) return true;
    return false;
  }
  // Builds through Make and narrows the result to a control link.
  TControlActionLink* Create(TControl* client) const;
};

// Gives a link class a static LinkClass entry, made on first call, holding the class name, Base's
// entry and a factory that creates Cls with new. It also adds a GetLinkClass override so a link
// reports its dynamic class. Base must provide LinkClass() itself.
#define CLASSLIB_ACTION_LINK_CLASS(Cls, Base)                                                         \
  static const TActionLinkClass& LinkClass() {                                                        \
    static const TActionLinkClass info{#Cls, &Base::LinkClass(),                                      \
                                       [](TObject* client) -> TBasicActionLink* { return new Cls(client); }}; \
    return info;                                                                                      \
  }                                                                                                   \
  const TActionLinkClass& GetLinkClass() const override { return LinkClass(); }

// Base of all actions: it holds the links registered for its changes and plain OnExecute and
// OnUpdate handlers. Execute and Update return whether anything handled the call.
class TBasicAction : public TComponent {
 public:
  explicit TBasicAction(TComponent* owner);
  ~TBasicAction() override;

  virtual bool Execute();
  virtual bool Update();
  // These target hooks do nothing here, and HandlesTarget answers false for every target.
  virtual bool HandlesTarget(TObject* target) { return false; }
  virtual void ExecuteTarget(TObject* target) {}
  virtual void UpdateTarget(TObject* target) {}
  // The component that started the current Execute through a link; it is null outside such a call.
  TComponent* ActionComponent() const { return actionComponent_; }
  void SetActionComponent(TComponent* c) { actionComponent_ = c; }

  void RegisterChanges(TBasicActionLink* link);
  void UnRegisterChanges(TBasicActionLink* link);
  int ClientCount() const { return static_cast<int>(clients_.size()); }
  // at() throws std::out_of_range for an index outside 0 to ClientCount()-1.
  TBasicActionLink* Clients(int i) const { return clients_.at(i); }

  TNotifyEvent OnExecute;
  TNotifyEvent OnUpdate;
  TNotifyEvent OnChange;

 protected:
  // Fires OnChange; the TCustomAction setters call it after each real change.
  virtual void Change();
  // Links registered for changes, each held at most once and not owned; each is told ActionFreed
  // when this action is destroyed.
  std::vector<TBasicActionLink*> clients_;
  TComponent* actionComponent_ = nullptr;

  DECLARE_CLASS(TBasicAction, TComponent)
 public:
  static void Publish(TPublisher<TBasicAction>& p);
};

// An action that can sit in one action list; Execute and Update ask that list and then the
// application before the action's own handlers.
class TContainedAction : public TBasicAction {
 public:
  explicit TContainedAction(TComponent* owner) : TBasicAction(owner) {}
  ~TContainedAction() override;
  bool Execute() override;
  bool Update() override;
  TCustomActionList* ActionList() const { return actionList_; }
  void SetActionList(TCustomActionList* list);
  const std::string& Category() const { return category_; }
  void SetCategory(const std::string& v) { category_ = v; }
  int Index() const;
  void SetParentComponent(TComponent* parent) override;
  TComponent* GetParentComponent() override;
  // Has a parent exactly while it sits in an action list, and GetParentComponent returns that
  // list.
  bool HasParent() override { return actionList_ != nullptr; }

 protected:
  // Set and cleared only by TCustomActionList::AddAction and RemoveAction, which the friend
  // declaration allows.
  TCustomActionList* actionList_ = nullptr;
  std::string category_;
  friend class TCustomActionList;
  DECLARE_CLASS(TContainedAction, TBasicAction)
 public:
  static void Publish(TPublisher<TContainedAction>& p);
};

// Action with the visual properties that links copy to their clients. Each setter does nothing on
// an unchanged value; otherwise it pushes the value to the links, stores it and calls Change.
class TCustomAction : public TContainedAction {
 public:
  explicit TCustomAction(TComponent* owner);

  bool Execute() override;
  bool Update() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool Checked() const { return checked_; }
  void SetChecked(bool v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut v);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int v);
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int v);
  int GroupIndex() const { return groupIndex_; }
  // These three setters only store the value, without telling links or calling Change.
  void SetGroupIndex(int v) { groupIndex_ = v; }
  bool AutoCheck() const { return autoCheck_; }
  void SetAutoCheck(bool v) { autoCheck_ = v; }
  bool DisableIfNoHandler() const { return disableIfNoHandler_; }
  void SetDisableIfNoHandler(bool v) { disableIfNoHandler_ = v; }
  void AssignTo(TPersistent* dest) override;

 protected:
  std::string caption_;
  std::string hint_;
  bool enabled_ = true;
  bool checked_ = false;
  bool visible_ = true;
  TShortCut shortCut_ = 0;
  int imageIndex_ = -1;
  int helpContext_ = 0;
  // Zero or less means no radio group; SetChecked unchecks peers only when this is positive.
  int groupIndex_ = 0;
  bool autoCheck_ = false;
  bool disableIfNoHandler_ = false;
  DECLARE_CLASS(TCustomAction, TContainedAction)
 public:
  static void Publish(TPublisher<TCustomAction>& p);
};

class TAction : public TCustomAction {
 public:
  // Unlike TCustomAction, a TAction that has no OnExecute is disabled by Update when nothing else
  // handles the update.
  explicit TAction(TComponent* owner) : TCustomAction(owner) { disableIfNoHandler_ = true; }
  DECLARE_CLASS(TAction, TCustomAction)
};

// The application's hint broadcast: executed with the current hint.
class THintAction : public TCustomAction {
 public:
  explicit THintAction(TComponent* owner) : TCustomAction(owner) {}
  DECLARE_CLASS(THintAction, TCustomAction)
};

using TActionEvent = TMethodEvent<void(TBasicAction* action, bool& handled)>;

// Keeps contained actions in insertion order without owning them, and its OnExecute and OnUpdate
// handlers get the first say for each of them.
class TCustomActionList : public TComponent {
 public:
  explicit TCustomActionList(TComponent* owner) : TComponent(owner) {}
  ~TCustomActionList() override;

  int ActionCount() const { return static_cast<int>(actions_.size()); }
  // at() throws for an index outside 0 to ActionCount()-1.
  TContainedAction* Actions(int i) const { return actions_.at(i); }
  void AddAction(TContainedAction* action);
  void RemoveAction(TContainedAction* action);
  int IndexOfAction(const TContainedAction* action) const;

  // Both return the handled flag the handler set, or false when no handler is assigned.
  virtual bool ExecuteAction(TBasicAction* action);
  virtual bool UpdateAction(TBasicAction* action);
  // Runs the enabled action whose shortcut the key message is.
  virtual bool IsShortCut(const MSG& msg);

  TImageList* Images() const { return images_; }
  // Only the pointer is stored; Notification clears it when that component is removed.
  void SetImages(TImageList* images) { images_ = images; }

  // The handler receives the action and a handled flag that starts as false.
  TActionEvent OnExecute;
  TActionEvent OnUpdate;
  TNotifyEvent OnChange;

  void GetChildren(const TGetChildProc& proc, TComponent* root) override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  // The order that Index reports and that IsShortCut searches.
  std::vector<TContainedAction*> actions_;
  TImageList* images_ = nullptr;
  DECLARE_CLASS(TCustomActionList, TComponent)
 public:
  static void Publish(TPublisher<TCustomActionList>& p);
};

class TActionList : public TCustomActionList {
 public:
  explicit TActionList(TComponent* owner) : TCustomActionList(owner) {}
  DECLARE_CLASS(TActionList, TCustomActionList)
};

// The action manager of the main form: an action list with a visual style.
class TActionManager : public TCustomActionList {
 public:
  explicit TActionManager(TComponent* owner) : TCustomActionList(owner) {}
  const std::string& Style() const { return style_; }
  void SetStyle(const std::string& v) { style_ = v; }

 private:
  std::string style_;
  DECLARE_CLASS(TActionManager, TCustomActionList)
 public:
  static void Publish(TPublisher<TActionManager>& p);
};

// ---------------------------------------------------------------- links

class TBasicActionLink : public TObject {
 public:
  // The client is not kept at this level; TControlActionLink stores it.
  explicit TBasicActionLink(TObject* client) {}
  ~TBasicActionLink() override;

  // Root of the link class chain, with no parent and no factory.
  static const TActionLinkClass& LinkClass() {
    static const TActionLinkClass info{"TBasicActionLink", nullptr, nullptr};
    return info;
  }
  // Overridden through CLASSLIB_ACTION_LINK_CLASS, so a base pointer reports the most derived
  // class.
  virtual const TActionLinkClass& GetLinkClass() const { return LinkClass(); }

  TBasicAction* Action() const { return action_; }
  virtual void SetAction(TBasicAction* action);
  // The action has gone: forget it without telling it.
  void ActionFreed() { action_ = nullptr; }
  // component becomes the action's ActionComponent while the action runs.
  virtual bool Execute(TComponent* component = nullptr);
  virtual bool Update();
  virtual void Change();

  TNotifyEvent OnChange;

 protected:
  // The action this link is registered with, or null; the link does not own it.
  TBasicAction* action_ = nullptr;
};

// Receives TCustomAction property changes. Every setter does nothing here, and each Is*Linked test
// checks only the kind of the action.
class TActionLink : public TBasicActionLink {
 public:
  explicit TActionLink(TObject* client) : TBasicActionLink(client) {}
  CLASSLIB_ACTION_LINK_CLASS(TActionLink, TBasicActionLink)

  virtual bool IsCaptionLinked();
  virtual bool IsCheckedLinked();
  virtual bool IsEnabledLinked();
  virtual bool IsHelpContextLinked();
  virtual bool IsHintLinked();
  virtual bool IsImageIndexLinked();
  virtual bool IsShortCutLinked();
  virtual bool IsVisibleLinked();
  virtual bool IsOnExecuteLinked();
  virtual void SetCaption(const std::string& value) {}
  virtual void SetChecked(bool value) {}
  virtual void SetEnabled(bool value) {}
  virtual void SetHelpContext(int value) {}
  virtual void SetHint(const std::string& value) {}
  virtual void SetImageIndex(int value) {}
  virtual void SetShortCut(TShortCut value) {}
  virtual void SetVisible(bool value) {}
  virtual void SetOnExecute(TNotifyEvent value) {}

 protected:
  // The action as a TCustomAction, or null when it is of another kind.
  TCustomAction* CustomAction() const;
};

// Link to a control: a property is forwarded only while the control's value still matches the
// action's, so values set directly on the control are kept.
class TControlActionLink : public TActionLink {
 public:
  explicit TControlActionLink(TObject* client);
  CLASSLIB_ACTION_LINK_CLASS(TControlActionLink, TActionLink)
  TControl* Client() const { return client_; }

  bool IsCaptionLinked() override;
  bool IsEnabledLinked() override;
  bool IsHintLinked() override;
  bool IsVisibleLinked() override;
  bool IsOnExecuteLinked() override;
  void SetCaption(const std::string& value) override;
  void SetEnabled(bool value) override;
  void SetHint(const std::string& value) override;
  void SetVisible(bool value) override;
  void SetOnExecute(TNotifyEvent value) override;

 protected:
  // The client cast to TControl; null when the client is not a control.
  TControl* client_;
};

// Adds no behaviour; its LinkClass entry places it between control links and the combo box link.
class TWinControlActionLink : public TControlActionLink {
 public:
  explicit TWinControlActionLink(TObject* client) : TControlActionLink(client) {}
  CLASSLIB_ACTION_LINK_CLASS(TWinControlActionLink, TControlActionLink)
};

// Links of control kinds this library does not carry, kept so that wide
// links can derive from every kind.
class TSpeedButtonActionLink : public TControlActionLink {
 public:
  // Adds no behaviour beyond its own LinkClass entry under TControlActionLink.
  explicit TSpeedButtonActionLink(TObject* client) : TControlActionLink(client) {}
  CLASSLIB_ACTION_LINK_CLASS(TSpeedButtonActionLink, TControlActionLink)
};

class TComboBoxExActionLink : public TWinControlActionLink {
 public:
  explicit TComboBoxExActionLink(TObject* client) : TWinControlActionLink(client) {}
  CLASSLIB_ACTION_LINK_CLASS(TComboBoxExActionLink, TWinControlActionLink)
};

}  // namespace classlib
