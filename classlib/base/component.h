// TPersistent and TComponent: assignment, stream declarations and the owner
// rules.
//
// Ownership: a component created with an owner is inserted into the owner's
// Components list (Notification opInsert goes to the owner) and freed by the
// owner's destructor, the most recently inserted first, each exactly once.
// Free a component with `delete`: it tells every component that asked for
// free notification (Notification opRemove), leaves its owner and frees its
// own components. Construct with `new T(owner)`; the owner (or whoever holds
// an ownerless component) frees it.
#pragma once
#include <string>
#include <vector>

#include "classlib/base/exceptions.h"
#include "classlib/base/object.h"
#include "classlib/base/typinfo.h"

namespace classlib {

class TFiler;
class TReader;
class TWriter;
class TComponent;

class TPersistent : public TObject {
  DECLARE_CLASS(TPersistent, TObject)
 public:
  // Copies source into this; the default asks source->AssignTo(this), whose
  // default raises EConvertError "Cannot assign a <src> to a <dest>".
  virtual void Assign(TPersistent* source);
  // Path used in error texts and by designers ("Form1.Button1.Font").
  virtual std::string GetNamePath();

 protected:
  virtual void AssignTo(TPersistent* dest);
  // Declares extra stream properties (DefineProperty/DefineBinaryProperty).
  virtual void DefineProperties(TFiler* filer) {}
  virtual TPersistent* GetOwner() { return nullptr; }

  friend class TFiler;
  friend class TReader;
  friend class TWriter;
};

// Component state bits.
using TComponentState = unsigned;
constexpr TComponentState csLoading = 1u << 0;
constexpr TComponentState csReading = 1u << 1;
constexpr TComponentState csWriting = 1u << 2;
constexpr TComponentState csDestroying = 1u << 3;
constexpr TComponentState csDesigning = 1u << 4;
constexpr TComponentState csAncestor = 1u << 5;
constexpr TComponentState csUpdating = 1u << 6;
constexpr TComponentState csFixups = 1u << 7;
constexpr TComponentState csFreeNotification = 1u << 8;
constexpr TComponentState csInline = 1u << 9;
constexpr TComponentState csDesignInstance = 1u << 10;

// Component style bits.
constexpr unsigned csInheritable = 1u << 0;
constexpr unsigned csCheckPropAvail = 1u << 1;
constexpr unsigned csSubComponent = 1u << 2;

enum TOperation { opInsert, opRemove };

// Called by GetChildren for each child to stream.
using TGetChildProc = std::function<void(TComponent* child)>;

class TComponent : public TPersistent {
  DECLARE_CLASS(TComponent, TPersistent)
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  void BeforeDestruction() override;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return int(components_.size()); }
  TComponent* Components(int index) const;  // EListError when out of range
  const std::vector<TComponent*>& ComponentList() const { return components_; }
  int ComponentIndex() const;
  void SetComponentIndex(int index);
  TComponentState ComponentState() const { return state_; }
  unsigned ComponentStyle() const { return style_; }

  const std::string& Name() const { return name_; }
  // Validates the name (identifier, unique in the owner) and renames.
  virtual void SetName(const std::string& name);
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  // Owned component by name (case-insensitive), nullptr when none.
  TComponent* FindComponent(const std::string& name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Frees every owned component.
  void DestroyComponents();
  // Sets csDestroying on this and its components.
  void Destroying();

  // Asks to be told (Notification opRemove) when component is freed.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // Interface lookup; components answer for interfaces they implement.
  bool GetInterface(const TGUID& iid, void** obj) override;

  // Parent relations used by the form streams (controls override).
  virtual bool HasParent() { return false; }
  virtual TComponent* GetParentComponent() { return nullptr; }
  virtual void SetParentComponent(TComponent* parent) {}
  // The children written into this component's stream entry, in order.
  virtual void GetChildren(const TGetChildProc& proc, TComponent* root) {}
  virtual void SetChildOrder(TComponent* child, int order) {}
  virtual TComponent* GetChildOwner() { return nullptr; }
  virtual TComponent* GetChildParent() { return this; }

  // Stream entry points (filer.cpp).
  virtual void ReadState(TReader* reader);
  virtual void WriteState(TWriter* writer);

  std::string GetNamePath() override { return name_; }

  // State changes used by readers and designers.
  void SetDesigning(bool value, bool setChildren = true);
  void SetAncestor(bool value);
  void SetInline(bool value);
  void SetSubComponent(bool value);
  void SetLoadingState(bool loading);  // csLoading on/off, used by TReader

  // Called after the whole stream has been read (csLoading cleared first).
  virtual void Loaded();

 protected:
  virtual void Notification(TComponent* component, TOperation operation);
  virtual void ValidateRename(TComponent* component, const std::string& curName, const std::string& newName);
  virtual void ValidateInsert(TComponent* component) {}
  virtual void ValidateContainer(TComponent* component) {}
  void ChangeName(const std::string& name) { name_ = name; }
  virtual void Updating() { state_ |= csUpdating; }
  virtual void Updated() { state_ &= ~csUpdating; }
  void DefineProperties(TFiler* filer) override;
  TComponentState state_ = 0;
  unsigned style_ = csInheritable;

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void RemoveNotification(TComponent* component);
  void ReadLeft(TReader* reader);
  void ReadTop(TReader* reader);
  void WriteLeft(TWriter* writer);
  void WriteTop(TWriter* writer);

  TComponent* owner_ = nullptr;
  std::string name_;
  int tag_ = 0;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  int32_t designInfo_ = 0;  // left and top of a non-visual component at design time

  friend class TReader;
  friend class TWriter;

 public:
  static void Publish(TPublisher<TComponent>& p);
};

// True when name is a valid identifier: letter or "_" then letters, digits, "_".
bool IsValidIdent(const std::string& name);

}  // namespace classlib
