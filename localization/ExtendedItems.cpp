/*
 * Implements the extended-translation items and their collection. Each item keeps a stored
 * identifier, which reads rewrite to follow the related component's current name, and it streams
 * its language texts as the binary "ValuesEx" property. The owning form is found through the
 * collection's owner, the translation component, and that component's owner.
 */
#include "localization/ExtendedItems.h"

#include "classlib/base/filer.h"
#include "classlib/base/sysutils.h"
#include "localization/LangContext.h"

using namespace classlib;

// ---------------------------------------------------------------------------
// TtrExtendedItem

void TtrExtendedItem::Publish(TPublisher<TtrExtendedItem>& p) {
  p.Bool("IsRoot", &TtrExtendedItem::IsRoot);
  p.Str("Identifier", &TtrExtendedItem::Identifier, &TtrExtendedItem::SetIdentifier);
  p.Enum("PropertyType", &TtrExtendedItem::PropertyType);
  // Not written as a published text; DefineProperties streams it as ValuesEx instead.
  p.Str("Values", &TtrExtendedItem::Values).Stored(false);
}

TComponent* TtrExtendedItem::OwningForm() const {
  TCollection* collection = Collection();
  // A collection without an owner, or whose owner is not a component, yields nullptr.
  auto* translator = collection ? As<TComponent>(collection->Owner()) : nullptr;
  return translator ? translator->Owner() : nullptr;
}

std::string TtrExtendedItem::Identifier() const {
  if (!RelatedComponent) return identifier_;
  const size_t dot = identifier_.find('.');
  // Keeps everything from the first "." on: with "Button1.Caption" and the component renamed OK,
  // the result is "OK.Caption". An identifier without "." yields the bare name.
  const std::string path = dot == std::string::npos ? std::string() : identifier_.substr(dot);
  const std::string head = RelatedComponent == OwningForm() ? RelatedComponent->ClassName() : RelatedComponent->Name();
  return head + path;
}

bool TtrExtendedItem::IsRoot() const {
  TComponent* form = OwningForm();
  if (!form) return false;
  const std::string prefix = form->ClassName() + ".";
  const std::string identifier = Identifier();
  // Compares only a prefix of the prefix's length, ignoring case, so "TForm1.Caption" is root for
  // a form of class TForm1 but "TForm1" alone is not.
  return identifier.size() >= prefix.size() && AnsiSameText(identifier.substr(0, prefix.size()), prefix);
}

void TtrExtendedItem::Assign(TPersistent* source) {
  if (auto* src = As<TtrExtendedItem>(source)) {
    // Copies the raw stored identifier, not the renamed one, and leaves RelatedComponent
    // unchanged.
    identifier_ = src->identifier_;
    Values = src->Values;
    PropertyType = src->PropertyType;
  }
}

std::string TtrExtendedItem::GetDisplayName() {
  return identifier_.empty() ? TCollectionItem::GetDisplayName() : identifier_;
}

bool TtrExtendedItem::ValuesExStored(TFiler* filer) const {
  if (Values.empty()) return false;
  auto* ancestor = As<TtrExtendedItem>(filer->Ancestor);
  if (!ancestor) return true;
  TCollection* collection = Collection();
  const ItrLangContext* context = collection ? LangContextOf(collection->Owner()) : nullptr;
  // When the owner uses inherited data, an item that has an ancestor is never written, so the
  // ancestor's texts apply.
  const bool useInherited = context && context->InheritedDataUsed();
  return !useInherited && Values != ancestor->Values;
}

void TtrExtendedItem::DefineProperties(TFiler* filer) {
  TCollectionItem::DefineProperties(filer);
  filer->DefineBinaryProperty(
      "ValuesEx",
      [this](TStream* stream) {
        // Reads everything left in the stream; an empty remainder clears Values.
        std::string data(size_t(stream->Size() - stream->Position()), '\0');
        if (!data.empty()) stream->ReadBuffer(data.data(), int32_t(data.size()));
        Values = std::move(data);
      },
      [this](TStream* stream) { stream->WriteBuffer(Values.data(), int32_t(Values.size())); },
      ValuesExStored(filer));
}

// ---------------------------------------------------------------------------
// TtrExtendedItems

TtrExtendedItems::TtrExtendedItems(TComponent* owner) : TCollection(TtrExtendedItem::ClassInfo()), owner_(owner) {}

TtrExtendedItem* TtrExtendedItems::Add() { return static_cast<TtrExtendedItem*>(TCollection::Add()); }

TtrExtendedItem* TtrExtendedItems::Items(int index) const {
  return static_cast<TtrExtendedItem*>(TCollection::Items(index));
}

TtrExtendedItem* TtrExtendedItems::FindByIdentifier(const std::string& text) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Identifier(), text)) return Items(i);
  return nullptr;
}
