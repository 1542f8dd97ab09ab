// Extended translations: one item per property path that the kind lists do
// not cover, streamed with the form. The item's language texts travel in the
// binary property "ValuesEx", not as the published Values.
#pragma once
#include <string>

#include "classlib/base/collection.h"

class TtrExtendedItem : public classlib::TCollectionItem {
  DECLARE_CLASS(TtrExtendedItem, classlib::TCollectionItem)
 public:
  explicit TtrExtendedItem(classlib::TCollection* collection) : TCollectionItem(collection) {}

  // A dotted property path: component name (the form's class name for the
  // form itself), ".", property names; "name[i]" selects item i of a
  // collection property. With a related component the path follows its
  // renaming: its current name (the form's class name when it is the form
  // that owns the translation component) replaces the part before the
  // first ".".
  std::string Identifier() const;
  void SetIdentifier(const std::string& value) { identifier_ = value; }
  const std::string& StoredIdentifier() const { return identifier_; }
  // True when the identifier starts with the owning form's class name and ".".
  bool IsRoot() const;

  classlib::TTypeKind PropertyType = classlib::tkUnknown;
  // The language columns joined by the translation component's delimiter.
  std::string Values;
  // Set by the translation engine after loading; not owned.
  classlib::TComponent* RelatedComponent = nullptr;

  // From another extended item: the stored identifier, Values and
  // PropertyType. Any other source changes nothing.
  void Assign(classlib::TPersistent* source) override;
  std::string GetDisplayName() override;

  static void Publish(classlib::TPublisher<TtrExtendedItem>& p);

 protected:
  // "ValuesEx": written when Values is not empty and there is no ancestor
  // item, or the owner does not use inherited data and the ancestor's
  // Values differ.
  void DefineProperties(classlib::TFiler* filer) override;

 private:
  // The form that owns the translation component, nullptr when none.
  classlib::TComponent* OwningForm() const;
  bool ValuesExStored(classlib::TFiler* filer) const;

  std::string identifier_;
};

// Owned by the translation component for its whole life: its
// ExtendedTranslations writer copies the given collection with Assign and
// never keeps the given object, which its owner frees.
class TtrExtendedItems : public classlib::TCollection {
  DECLARE_CLASS(TtrExtendedItems, classlib::TCollection)
 public:
  // owner: the translation component (the collection's owner).
  explicit TtrExtendedItems(classlib::TComponent* owner);

  TtrExtendedItem* Add();
  TtrExtendedItem* Items(int index) const;
  // The first item whose identifier (as read, following renamings) equals
  // text ignoring case; nullptr when none.
  TtrExtendedItem* FindByIdentifier(const std::string& text) const;

 protected:
  classlib::TPersistent* GetOwner() override { return owner_; }

 private:
  classlib::TComponent* owner_;
};
