/*
 * Helpers that reach published properties of classlib objects through run-time type information.
 * PublishedProp is the shared lookup, and the other helpers build on it: they read and write text
 * properties with charset conversion, query a control's font, ParentFont and action, and resolve
 * dotted property paths from an owner component. ReplaceListLines rewrites a string list in place
 * and restores the sorting, word wrap and ItemIndex that the rewrite would disturb. Every helper
 * that takes an object accepts null and returns an empty result for it.
 */
#include "localization/PropAccess.h"

#include "classlib/gui/actions.h"
#include "classlib/gui/controls.h"
#include "classlib/gui/graphics.h"
#include "classlib/gui/stdctrls.h"
#include "localization/CharsetText.h"
#include "localization/PropInfoList.h"

using namespace classlib;

PPropInfo PublishedProp(const TObject* object, const std::string& name, TTypeKinds kinds) {
  if (!object) return nullptr;
  // The property is accepted only when its kind's bit is set in the kinds mask.
  PPropInfo prop = TtrPropInfoList(object, tkProperties).Find(name);
  return prop && (KindBit(prop->Kind()) & kinds) ? prop : nullptr;
}

bool HasPropOfClass(const TObject* object, const std::string& name, TTypeKinds kinds, const char* className) {
  if (!object) return false;
  PPropInfo prop = PublishedProp(object, name, kinds);
  if (!prop) return false;
  // A null className accepts any class. Otherwise the type name is compared case-insensitively.
  return !className || SameText(prop->PropType->Name, className);
}

std::string ReadPropText(TObject* object, PPropInfo prop, uint8_t charset) {
  if (!object || !prop) return {};
  // Wide-string properties are converted to 8-bit text by the given charset, and the other string
  // kinds are read directly.
  if (prop->Kind() == tkWString) return WideToAnsiByCharset(GetWideStrProp(object, prop), charset);
  return GetStrProp(object, prop);
}

std::string ReadPropTextByName(TObject* object, const std::string& name, uint8_t charset) {
  return object ? ReadPropText(object, PublishedProp(object, name, tkStrings), charset) : std::string();
}

void WritePropText(TObject* object, PPropInfo prop, const std::string& text, uint8_t charset) {
  if (!object || !prop) return;
  if (prop->Kind() == tkWString) SetWideStrProp(object, prop, AnsiToWideByCharset(text, charset));
  else SetStrProp(object, prop, text);
}

void WritePropTextByName(TObject* object, const std::string& name, const std::string& text, uint8_t charset) {
  if (object) WritePropText(object, PublishedProp(object, name, tkStrings), text, charset);
}

TObject* FontOf(TObject* object) {
  // Null is returned when the object has no class-kind Font property or when its value is not a
  // TFont.
  if (!HasPropOfClass(object, "Font", KindBit(tkClass))) return nullptr;
  return As<TFont>(GetObjectProp(object, "Font"));
}

std::string FontNameOf(TObject* object) {
  auto* font = As<TFont>(FontOf(object));
  return font ? font->Name() : std::string();
}

int FontCharsetOf(TObject* object) {
  auto* font = As<TFont>(FontOf(object));
  return font ? font->Charset() : 0;
}

bool ParentFontOn(TObject* object) {
  PPropInfo prop = object ? PublishedProp(object, "ParentFont", KindBit(tkEnumeration)) : nullptr;
  // Any nonzero ordinal of the ParentFont enumeration counts as on.
  return prop && GetOrdProp(object, prop) != 0;
}

bool HasAssignedAction(TObject* object) {
  // Controls are answered through their action link. Other objects need a published, readable
  // Action property holding an object.
  if (auto* control = As<TControl>(object)) return control->ActionLink() && control->ActionLink()->Action();
  PPropInfo prop = object ? PublishedProp(object, "Action", KindBit(tkClass)) : nullptr;
  return prop && prop->HasGetter() && GetObjectProp(object, prop) != nullptr;
}

void ReplaceListLines(TStrings* target, TStrings* lines, TObject* owner) {
  auto* sorted = As<TStringList>(target);
  const bool wasSorted = sorted && sorted->Sorted();
  auto* memo = As<TCustomMemo>(owner);
  const bool wrapped = memo && memo->WordWrap();
  // ItemIndex is saved only when the property can be written back afterwards.
  PPropInfo itemIndexProp = owner ? PublishedProp(owner, "ItemIndex", KindBit(tkInteger)) : nullptr;
  if (itemIndexProp && !itemIndexProp->HasSetter()) itemIndexProp = nullptr;
  const int64_t itemIndex = itemIndexProp ? GetOrdProp(owner, itemIndexProp) : -1;
  // Runs on both the normal and the exception path, so EndUpdate always matches BeginUpdate and
  // the list's sorting and the memo's word wrap come back.
  auto restore = [&] {
    if (wasSorted) sorted->SetSorted(true);
    if (wrapped) memo->SetWordWrap(true);
    target->EndUpdate();
  };
  if (wasSorted) sorted->SetSorted(false);
  if (wrapped) memo->SetWordWrap(false);
  target->BeginUpdate();
  try {
    for (int i = 0; i < lines->Count(); ++i) {
      if (i < target->Count()) target->Put(i, lines->Strings(i));
      else target->Add(lines->Strings(i));
    }
    while (target->Count() > lines->Count()) target->Delete(target->Count() - 1);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  // ItemIndex is restored only after a successful rewrite.
  if (itemIndexProp) SetOrdProp(owner, itemIndexProp, itemIndex);
}

// Resolves "Component.Prop", "Component.Sub.Prop" and "Component.Coll[i].Prop"
// from the owner; false when a part does not exist.
bool ResolvePropPath(TComponent* owner, const std::string& path, TObject*& object, PPropInfo& prop) {
  if (!owner) return false;
  size_t dot = path.find('.');
  if (dot == std::string::npos) return false;
  const std::string first = path.substr(0, dot);
  // The first part may name the owner by class name or by name. Otherwise it is looked up as a
  // component the owner finds.
  object = SameText(first, owner->ClassName()) || SameText(first, owner->Name()) ? owner : owner->FindComponent(first);
  std::string rest = path.substr(dot + 1);
  while (object) {
    dot = rest.find('.');
    std::string part = rest.substr(0, dot);
    if (dot == std::string::npos) {
      // The last part must be a published property of any kind on the object reached so far.
      prop = PublishedProp(object, part, tkProperties);
      return prop != nullptr;
    }
    rest = rest.substr(dot + 1);
    int index = -1;
    const size_t bracket = part.find('[');
    if (bracket != std::string::npos) {
      // With "Items[2].Caption", the part "Items[2]" yields index 2 and is cut to "Items", and
      // item 2 of that collection becomes the next object.
      if (!TryStrToInt(part.substr(bracket + 1, part.find(']') - bracket - 1), index)) return false;
      part.resize(bracket);
    }
    PPropInfo sub = PublishedProp(object, part, KindBit(tkClass));
    if (!sub || !sub->HasGetter()) return false;
    object = GetObjectProp(object, sub);
    if (bracket != std::string::npos) {
      auto* collection = As<TCollection>(object);
      if (!collection || index < 0 || index >= collection->Count()) return false;
      object = collection->Items(index);
    }
  }
  // The loop ends here when a sub-property or component lookup yields null.
  return false;
}

