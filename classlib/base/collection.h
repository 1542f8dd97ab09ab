// Collections: an owned list of items of one item class, streamed as a
// property of its owner.
#pragma once
#include <string>
#include <vector>

#include "classlib/base/component.h"

namespace classlib {

class TCollection;

class TCollectionItem : public TPersistent {
  DECLARE_CLASS(TCollectionItem, TPersistent)
 public:
  explicit TCollectionItem(TCollection* collection);
  ~TCollectionItem() override;

  TCollection* Collection() const { return collection_; }
  // Moves the item into another collection (nullptr: into none).
  virtual void SetCollection(TCollection* collection);
  int Index() const;
  // Moves the item to a new position.
  virtual void SetIndex(int index);
  int ID() const { return id_; }
  // Text shown in editors; defaults to the class name.
  virtual std::string GetDisplayName() { return ClassName(); }
  virtual void SetDisplayName(const std::string& value) { Changed(false); }
  std::string DisplayName() { return GetDisplayName(); }
  std::string GetNamePath() override;

 protected:
  // Tells the collection the item changed (allItems: every item changed).
  void Changed(bool allItems);
  TPersistent* GetOwner() override;

 private:
  TCollection* collection_ = nullptr;
  int id_ = 0;
  friend class TCollection;
};

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollection : public TPersistent {
  DECLARE_CLASS(TCollection, TPersistent)
 public:
  explicit TCollection(TClass itemClass);
  explicit TCollection(const TClassRef& itemClass) : TCollection(&itemClass) {}
  ~TCollection() override;

  TClass ItemClass() const { return itemClass_; }
  int Count() const { return int(items_.size()); }
  TCollectionItem* Items(int index) const;  // EListError when out of range
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  TCollectionItem* FindItemID(int id) const;
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  void Assign(TPersistent* source) override;
  std::string GetNamePath() override;
  // Owner of the collection (set by TOwnedCollection; nil otherwise).
  TPersistent* Owner() { return GetOwner(); }
  // Name of the owning property, found through the owner's published properties.
  std::string PropName();

 protected:
  // Called after changes (item nullptr = all items) when not updating.
  virtual void Update(TCollectionItem* item) {}
  virtual void Notify(TCollectionItem* item, TCollectionNotification action) {}
  void Changed();
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);
  friend class TCollectionItem;

 private:
  TClass itemClass_;
  std::vector<TCollectionItem*> items_;
  int updateCount_ = 0;
  int nextId_ = 0;
};

// A collection that knows its owner (for name paths and designers).
class TOwnedCollection : public TCollection {
  DECLARE_CLASS(TOwnedCollection, TCollection)
 public:
  TOwnedCollection(TPersistent* owner, TClass itemClass) : TCollection(itemClass), owner_(owner) {}
  TOwnedCollection(TPersistent* owner, const TClassRef& itemClass) : TOwnedCollection(owner, &itemClass) {}

 protected:
  TPersistent* GetOwner() override { return owner_; }

 private:
  TPersistent* owner_;
};

}  // namespace classlib
