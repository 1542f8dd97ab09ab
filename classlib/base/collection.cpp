/*
 * Keeps a collection's items in an ordered vector of raw pointers that the collection owns and
 * frees. An item joins or leaves only through InsertItem and RemoveItem, which the item's
 * constructor, destructor and SetCollection reach; these keep items_, the item's collection_ back
 * pointer and its ID in step, then call Notify and Changed. Changed reaches the virtual Update
 * only while updateCount_ is zero, so BeginUpdate and EndUpdate must pair, and the outermost
 * EndUpdate sends one Update for all items.
 */
#include "classlib/base/collection.h"

#include <algorithm>

#include "classlib/base/sysutils.h"
#include "classlib/base/typinfo.h"
#include "classlib/base/updating.h"

namespace classlib {

namespace detail {
TCollection* ArgAsCollection(TObject* arg) { return CheckedAs<TCollection>(arg); }
}  // namespace detail

// ---------------------------------------------------------------------------
// TCollectionItem

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

// Leaving the collection here keeps items_ from holding a pointer to a freed item when an item is
// deleted directly.
TCollectionItem::~TCollectionItem() {
  if (collection_) collection_->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection_ == collection) return;
  // Only RemoveItem and InsertItem change collection_, so the item is never listed in two
  // collections at once.
  if (collection_) collection_->RemoveItem(this);
  if (collection) collection->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (!collection_) return -1;
  auto& items = collection_->items_;
  auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : int(it - items.begin());
}

// The target is clamped only after it is compared with the current position: on 3 items with the
// item at 2, SetIndex(9) clamps to 2 but still erases, reinserts and reports that all items
// changed.
void TCollectionItem::SetIndex(int index) {
  int cur = Index();
  if (cur < 0 || index == cur) return;
  auto& items = collection_->items_;
  index = std::clamp(index, 0, int(items.size()) - 1);
  items.erase(items.begin() + cur);
  items.insert(items.begin() + index, this);
  Changed(true);
}

void TCollectionItem::Changed(bool allItems) {
  if (collection_ && collection_->updateCount_ == 0) collection_->Update(allItems ? nullptr : this);
}

TPersistent* TCollectionItem::GetOwner() { return collection_; }

std::string TCollectionItem::GetNamePath() {
  if (!collection_) return ClassName();
  // A collection path "Form1.Columns" and index 2 give "Form1.Columns[2]".
  return collection_->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

// ---------------------------------------------------------------------------
// TCollection

TCollection::TCollection(TClass itemClass) : itemClass_(itemClass) {}

// Each delete runs the item's destructor, whose RemoveItem takes it out of items_, so the loop
// ends; Notify then resolves to TCollection's own version because the derived part is already
// destroyed.
TCollection::~TCollection() {
  updateCount_ = 1;  // no change notices while tearing down
  while (!items_.empty()) delete items_.back();
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= int(items_.size()))
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[size_t(index)];
}

// itemClass_ must create a TCollectionItem descendant, since the result is cast without a check.
TCollectionItem* TCollection::Add() {
  TObject* obj = itemClass_->Create(this);
  auto* item = static_cast<TCollectionItem*>(obj);
  Changed();
  return item;
}

// Insert(10) on 3 items adds at the end and SetIndex clamps 10 to 3, so the item stays last.
TCollectionItem* TCollection::Insert(int index) {
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

// A bad index throws before anything is notified; a valid item gets cnDeleting here and then
// cnExtracting from RemoveItem in its destructor.
void TCollection::Delete(int index) {
  TCollectionItem* item = Items(index);
  Notify(item, cnDeleting);
  delete item;
}

void TCollection::Clear() {
  if (items_.empty()) return;
  WhileUpdating(*this, [&] {
    while (!items_.empty()) delete items_.back();
  });
}

// nextId_ only grows, so IDs are not reused within one collection; nullptr when no item has the
// ID.
TCollectionItem* TCollection::FindItemID(int id) const {
  for (auto* item : items_)
    if (item->id_ == id) return item;
  return nullptr;
}

void TCollection::BeginUpdate() { ++updateCount_; }

// An extra EndUpdate at zero does nothing.
void TCollection::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  // An item moved in from another collection gets a new ID here.
  item->id_ = nextId_++;
  Notify(item, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  // Notify runs before the erase, so the item is still listed while handlers see it.
  Notify(item, cnExtracting);
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  item->collection_ = nullptr;
  Changed();
}

void TCollection::Assign(TPersistent* source) {
  if (auto* src = As<TCollection>(source)) {
    // Without this check, Clear would free the source's items before they are copied.
    if (src == this) return;
    WhileUpdating(*this, [&] {
      Clear();
      for (auto* item : src->items_) Add()->Assign(item);
    });
    return;
  }
  // A source that is not a collection goes to the default, which asks the source to AssignTo this.
  TPersistent::Assign(source);
}

std::string TCollection::PropName() {
  TPersistent* owner = GetOwner();
  if (!owner) return {};
  // Matches the class-kind published property whose getter returns this very collection.
  for (PPropInfo p : GetPropList(owner, KindBit(tkClass)))
    if (p->GetObj && p->GetObj(owner) == this) return p->Name;
  return {};
}

std::string TCollection::GetNamePath() {
  TPersistent* owner = GetOwner();
  if (!owner) return ClassName();
  std::string path = owner->GetNamePath();
  std::string prop = PropName();
  // Owner path "Form1" and property "Columns" give "Form1.Columns"; if either is empty the class
  // name is used.
  if (path.empty() || prop.empty()) return ClassName();
  return path + "." + prop;
}

}  // namespace classlib
