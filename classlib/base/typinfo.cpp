/*
 * Builds the runtime type records and the property read/write layer that works on them. Built-in
 * records are function-local statics, while named, set, class and enumeration records made at run
 * time go into one mutex-guarded store that is never emptied, so every returned pointer stays
 * valid for the process lifetime. Property lookup walks a class and its parents by
 * case-insensitive name. The typed getters and setters call whichever accessor callbacks the
 * property record holds and throw EPropertyError when the one they need is empty. The by-name
 * overloads resolve through Require first, so an unknown name throws before any accessor runs.
 */
#include "classlib/base/typinfo.h"

#include <map>
#include <mutex>

#include "classlib/base/sysutils.h"

namespace classlib {

namespace {

// Ordinal record with an explicit value range, returned by value so each static copy is built once
// from it.
TTypeInfo MakeOrd(TTypeKind kind, const char* name, int64_t lo, int64_t hi) {
  TTypeInfo t;
  t.Kind = kind;
  t.Name = name;
  t.MinValue = lo;
  t.MaxValue = hi;
  return t;
}

// Records made at run time live here for the process lifetime.
struct TypeStore {
  std::mutex lock;
  // The key is the kind's number, a colon, then the name, so one name under two kinds yields two
  // separate records.
  std::map<std::string, std::unique_ptr<TTypeInfo>> named;  // kind + ":" + name
  // Enumeration records have no key, so each MakeEnumTypeInfo call appends a new record, even for
  // a name already seen.
  std::vector<std::unique_ptr<TTypeInfo>> others;
};
TypeStore& Store() {
  // A function-local static is built on first use, and that construction is thread-safe in C++11,
  // so the store exists before any caller locks it.
  static TypeStore s;
  return s;
}

[[noreturn]] void PropError(const std::string& text) { throw EPropertyError(text); }

// Also throws when obj is null, because GetPropInfo returns nullptr for a null object.
PPropInfo Require(TObject* obj, const std::string& name) {
  PPropInfo p = GetPropInfo(obj, name);
  if (!p) PropError("Property " + name + " does not exist");
  return p;
}


}  // namespace

const TTypeInfo* TypeInfoInteger() { static const TTypeInfo t = MakeOrd(tkInteger, "Integer", INT32_MIN, INT32_MAX); return &t; }
// UINT32_MAX fits in the int64_t range fields, so Cardinal keeps its full unsigned range.
const TTypeInfo* TypeInfoCardinal() { static const TTypeInfo t = MakeOrd(tkInteger, "Cardinal", 0, UINT32_MAX); return &t; }
const TTypeInfo* TypeInfoInt64() { static const TTypeInfo t = MakeOrd(tkInt64, "Int64", INT64_MIN, INT64_MAX); return &t; }
const TTypeInfo* TypeInfoChar() { static const TTypeInfo t = MakeOrd(tkChar, "Char", 0, 255); return &t; }
const TTypeInfo* TypeInfoWideChar() { static const TTypeInfo t = MakeOrd(tkWChar, "WideChar", 0, 65535); return &t; }
const TTypeInfo* TypeInfoBoolean() {
  // The lambda fills EnumNames before the static is published, so callers never see a Boolean
  // record without its names.
  static const TTypeInfo t = [] {
    TTypeInfo b = MakeOrd(tkEnumeration, "Boolean", 0, 1);
    b.EnumNames = {"False", "True"};
    return b;
  }();
  return &t;
}
static TTypeInfo MakeFloat(const char* name, TFloatType ft) {
  TTypeInfo t;
  t.Kind = tkFloat;
  t.Name = name;
  t.FloatType = ft;
  return t;
}
const TTypeInfo* TypeInfoDouble() { static const TTypeInfo t = MakeFloat("Double", ftDouble); return &t; }
const TTypeInfo* TypeInfoExtended() { static const TTypeInfo t = MakeFloat("Extended", ftExtended); return &t; }
const TTypeInfo* TypeInfoSingle() { static const TTypeInfo t = MakeFloat("Single", ftSingle); return &t; }
// Same float layout as Double; only the name tells them apart.
const TTypeInfo* TypeInfoDateTime() { static const TTypeInfo t = MakeFloat("TDateTime", ftDouble); return &t; }
// The string records live in the named store, so TypeInfoNamed(tkLString, "String") returns this
// same pointer.
const TTypeInfo* TypeInfoString() { return TypeInfoNamed(tkLString, "String"); }
const TTypeInfo* TypeInfoWideString() { return TypeInfoNamed(tkWString, "WideString"); }

const TTypeInfo* TypeInfoNamed(TTypeKind kind, const std::string& name) {
  auto& s = Store();
  std::lock_guard<std::mutex> g(s.lock);
  // operator[] inserts an empty pointer for a new key, so only the first request builds the record
  // and later ones return it unchanged.
  auto& slot = s.named[std::to_string(int(kind)) + ":" + name];
  if (!slot) {
    slot = std::make_unique<TTypeInfo>();
    slot->Kind = kind;
    slot->Name = name;
    // Only these four kinds get a range here; records of any other kind keep the record's default
    // range fields.
    if (kind == tkInteger) slot->MinValue = INT32_MIN, slot->MaxValue = INT32_MAX;
    if (kind == tkChar) slot->MaxValue = 255;
    if (kind == tkWChar) slot->MaxValue = 65535;
    if (kind == tkInt64) slot->MinValue = INT64_MIN, slot->MaxValue = INT64_MAX;
  }
  return slot.get();
}

const TTypeInfo* MakeEnumTypeInfo(const char* typeName, const char* names) {
  auto t = std::make_unique<TTypeInfo>();
  t->Kind = tkEnumeration;
  t->Name = typeName;
  std::string cur;
  // Splits on commas and trims each piece, so "alNone, alTop" gives names alNone and alTop. Empty
  // pieces such as the middle of "a,,b" are skipped, so values count only non-empty names.
  for (const char* c = names;; ++c) {
    if (*c == ',' || *c == 0) {
      std::string n = Trim(cur);
      if (!n.empty()) t->EnumNames.push_back(n);
      cur.clear();
      // The terminator is handled inside the separator branch so that the last name is flushed
      // before the loop ends.
      if (!*c) break;
    } else {
      cur += *c;
    }
  }
  // The highest value is the name count minus one; an empty list gives -1.
  t->MaxValue = int64_t(t->EnumNames.size()) - 1;
  auto& s = Store();
  std::lock_guard<std::mutex> g(s.lock);
  s.others.push_back(std::move(t));
  return s.others.back().get();
}

const TTypeInfo* SetTypeInfo(const std::string& setName, const TTypeInfo* elementType) {
  auto& s = Store();
  std::lock_guard<std::mutex> g(s.lock);
  // elementType is used only when the record is first created; a later call with the same name and
  // another element type returns the original record.
  auto& slot = s.named[std::to_string(int(tkSet)) + ":" + setName];
  if (!slot) {
    slot = std::make_unique<TTypeInfo>();
    slot->Kind = tkSet;
    slot->Name = setName;
    slot->CompType = elementType;
  }
  return slot.get();
}

const TTypeInfo* ClassTypeInfoFor(const char* name, const TClassRef& (*fn)()) {
  auto& s = Store();
  std::lock_guard<std::mutex> g(s.lock);
  auto& slot = s.named[std::to_string(int(tkClass)) + ":" + name];
  if (!slot) {
    slot = std::make_unique<TTypeInfo>();
    slot->Kind = tkClass;
    slot->Name = name;
    // As with sets, fn is stored only on first creation for a given class name.
    slot->ClassTypeFn = fn;
  }
  return slot.get();
}

// ---------------------------------------------------------------------------

PPropInfo GetPropInfo(TClass cls, const std::string& name) {
  // Checks a class's own properties before its parent's, so a derived property shadows an
  // ancestor's property of the same name.
  for (TClass c = cls; c; c = c->Parent)
    for (const auto& p : c->OwnProps())
      if (SameText(p->Name, name)) return p.get();
  return nullptr;
}

PPropInfo GetPropInfo(const TObject* obj, const std::string& name) {
  return obj ? GetPropInfo(&obj->ClassType(), name) : nullptr;
}

PPropInfo GetPropInfo(const TObject* obj, const std::string& name, TTypeKinds kinds) {
  PPropInfo p = GetPropInfo(obj, name);
  // A property whose kind bit is absent from kinds counts as not found.
  return p && (kinds & KindBit(p->Kind())) ? p : nullptr;
}

std::vector<PPropInfo> GetPropList(TClass cls, TTypeKinds kinds) {
  std::vector<PPropInfo> out;
  if (!cls) return out;
  for (PPropInfo p : cls->AllProps())
    if (kinds & KindBit(p->Kind())) out.push_back(p);
  return out;
}

std::vector<PPropInfo> GetPropList(const TObject* obj, TTypeKinds kinds) {
  return obj ? GetPropList(&obj->ClassType(), kinds) : std::vector<PPropInfo>{};
}

bool IsPublishedProp(const TObject* obj, const std::string& name) { return GetPropInfo(obj, name) != nullptr; }

bool PropIsType(const TObject* obj, const std::string& name, TTypeKind kind) {
  PPropInfo p = GetPropInfo(obj, name);
  return p && p->Kind() == kind;
}

TTypeKind PropType(const TObject* obj, const std::string& name) {
  PPropInfo p = GetPropInfo(obj, name);
  // Unlike PropIsType, a missing property throws here instead of returning a value.
  if (!p) PropError("Property " + name + " does not exist");
  return p->Kind();
}

// A null info counts as not stored.
bool IsStoredProp(TObject* obj, PPropInfo info) { return info && info->IsStored(obj); }

// ---- ordinal

int64_t GetOrdProp(TObject* obj, PPropInfo info) {
  if (info->GetOrd) return info->GetOrd(obj);
  // An object property read as an ordinal gives its pointer value as an integer.
  if (info->GetObj) return int64_t(reinterpret_cast<intptr_t>(info->GetObj(obj)));
  // PropError is [[noreturn]], so no return value is needed after it.
  PropError("Property " + info->Name + " is not readable as an ordinal");
}

void SetOrdProp(TObject* obj, PPropInfo info, int64_t value) {
  if (!info->SetOrd) PropError("Property " + info->Name + " is read-only or not ordinal");
  info->SetOrd(obj, value);
}

int64_t GetOrdProp(TObject* obj, const std::string& name) { return GetOrdProp(obj, Require(obj, name)); }
void SetOrdProp(TObject* obj, const std::string& name, int64_t value) { SetOrdProp(obj, Require(obj, name), value); }
// Int64 values use the same int64_t ordinal callbacks as every other ordinal kind.
int64_t GetInt64Prop(TObject* obj, PPropInfo info) { return GetOrdProp(obj, info); }
void SetInt64Prop(TObject* obj, PPropInfo info, int64_t value) { SetOrdProp(obj, info, value); }

// A value outside the enumeration's names gives an empty string.
std::string GetEnumProp(TObject* obj, PPropInfo info) { return GetEnumName(info->PropType, GetOrdProp(obj, info)); }

void SetEnumProp(TObject* obj, PPropInfo info, const std::string& value) {
  // For a non-enumeration type the text is parsed as an integer, so a negative number such as "-5"
  // is rejected just like an unknown name.
  int v = GetEnumValue(info->PropType, value);
  if (v < 0) PropError("Invalid enumeration value " + value + " for property " + info->Name);
  SetOrdProp(obj, info, v);
}

std::string GetEnumProp(TObject* obj, const std::string& name) { return GetEnumProp(obj, Require(obj, name)); }
void SetEnumProp(TObject* obj, const std::string& name, const std::string& value) {
  SetEnumProp(obj, Require(obj, name), value);
}

// ---- float

double GetFloatProp(TObject* obj, PPropInfo info) {
  if (!info->GetFloat) PropError("Property " + info->Name + " is not a float property");
  return info->GetFloat(obj);
}

void SetFloatProp(TObject* obj, PPropInfo info, double value) {
  if (!info->SetFloat) PropError("Property " + info->Name + " is read-only or not a float property");
  info->SetFloat(obj, value);
}

// ---- strings

std::string GetStrProp(TObject* obj, PPropInfo info) {
  // The 8-bit getter is tried first; a wide-only property is narrowed with WideToAnsi.
  if (info->GetStr) return info->GetStr(obj);
  if (info->GetWStr) return WideToAnsi(info->GetWStr(obj));
  PropError("Property " + info->Name + " is not a string property");
}

void SetStrProp(TObject* obj, PPropInfo info, const std::string& value) {
  if (info->SetStr) return info->SetStr(obj, value);
  if (info->SetWStr) return info->SetWStr(obj, AnsiToWide(value));
  PropError("Property " + info->Name + " is read-only or not a string property");
}

std::string GetStrProp(TObject* obj, const std::string& name) { return GetStrProp(obj, Require(obj, name)); }
void SetStrProp(TObject* obj, const std::string& name, const std::string& value) {
  SetStrProp(obj, Require(obj, name), value);
}

std::wstring GetWideStrProp(TObject* obj, PPropInfo info) {
  // The mirror of GetStrProp: wide first, then the 8-bit value widened.
  if (info->GetWStr) return info->GetWStr(obj);
  if (info->GetStr) return AnsiToWide(info->GetStr(obj));
  PropError("Property " + info->Name + " is not a string property");
}

void SetWideStrProp(TObject* obj, PPropInfo info, const std::wstring& value) {
  if (info->SetWStr) return info->SetWStr(obj, value);
  if (info->SetStr) return info->SetStr(obj, WideToAnsi(value));
  PropError("Property " + info->Name + " is read-only or not a string property");
}

std::wstring GetWideStrProp(TObject* obj, const std::string& name) { return GetWideStrProp(obj, Require(obj, name)); }
void SetWideStrProp(TObject* obj, const std::string& name, const std::wstring& value) {
  SetWideStrProp(obj, Require(obj, name), value);
}

// ---- sets

std::string GetSetProp(TObject* obj, PPropInfo info, bool brackets) {
  if (info->Kind() != tkSet) PropError("Property " + info->Name + " is not a set property");
  // The mask is cut to 32 bits, matching the 32 elements SetToString can name.
  return SetToString(info->PropType, uint32_t(GetOrdProp(obj, info)), brackets);
}

void SetSetProp(TObject* obj, PPropInfo info, const std::string& value) {
  if (info->Kind() != tkSet) PropError("Property " + info->Name + " is not a set property");
  // StringToSet throws before any write, so bad text leaves the property unchanged.
  SetOrdProp(obj, info, StringToSet(info->PropType, value));
}

std::string SetToString(const TTypeInfo* setType, uint32_t value, bool brackets) {
  std::string out;
  const TTypeInfo* elem = setType ? setType->CompType : nullptr;
  // Bit i becomes element i's name, or its decimal index when there is no element type or the name
  // is empty. For example, value 5 with elements {A,B,C} gives "[A,C]".
  for (int i = 0; i < 32; ++i) {
    if (!(value & (1u << i))) continue;
    if (!out.empty()) out += ',';
    std::string name = elem ? GetEnumName(elem, i) : std::string();
    out += name.empty() ? std::to_string(i) : name;
  }
  return brackets ? "[" + out + "]" : out;
}

uint32_t StringToSet(const TTypeInfo* setType, const std::string& text) {
  std::string t = Trim(text);
  // Each bracket is stripped on its own, so "A]" and "[A" both parse.
  if (!t.empty() && t.front() == '[') t.erase(0, 1);
  if (!t.empty() && t.back() == ']') t.pop_back();
  uint32_t result = 0;
  size_t start = 0;
  // "" and "[]" give 0, and a trailing comma as in "A," is accepted. An empty piece followed by a
  // comma, as in ",A" or "A,,B", throws.
  while (start <= t.size()) {
    size_t comma = t.find(',', start);
    std::string name = Trim(t.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!name.empty()) {
      // Without an element type every name fails, so only empty text succeeds.
      int v = setType && setType->CompType ? GetEnumValue(setType->CompType, name) : -1;
      // Values above 31 cannot fit in the 32-bit mask.
      if (v < 0 || v > 31) PropError("Invalid property element: " + name);
      result |= 1u << v;
    } else if (comma != std::string::npos) {
      PropError("Invalid property element: (empty)");
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return result;
}

// ---- objects and methods

TObject* GetObjectProp(TObject* obj, PPropInfo info, TClass minClass) {
  if (!info->GetObj) PropError("Property " + info->Name + " is not an object property");
  TObject* v = info->GetObj(obj);
  // A value of the wrong class gives nullptr instead of throwing.
  if (v && minClass && !v->InheritsFrom(minClass)) return nullptr;
  return v;
}

void SetObjectProp(TObject* obj, PPropInfo info, TObject* value) {
  if (!info->SetObj) PropError("Property " + info->Name + " is read-only or not an object property");
  // Throws EPropertyError when the property's kind is not tkClass.
  TClass cls = GetObjectPropClass(info);
  if (value && cls && !value->InheritsFrom(cls)) throw EInvalidCast("Invalid class typecast");
  info->SetObj(obj, value);
}

TObject* GetObjectProp(TObject* obj, const std::string& name, TClass minClass) {
  return GetObjectProp(obj, Require(obj, name), minClass);
}
void SetObjectProp(TObject* obj, const std::string& name, TObject* value) {
  SetObjectProp(obj, Require(obj, name), value);
}

TClass GetObjectPropClass(PPropInfo info) {
  if (!info || info->Kind() != tkClass) PropError("Invalid property type: not a class");
  return info->PropType->ClassType();
}

TClass GetObjectPropClass(const TObject* obj, const std::string& name) {
  // const_cast is needed only because Require takes a non-const object.
  return GetObjectPropClass(Require(const_cast<TObject*>(obj), name));
}

TMethod GetMethodProp(TObject* obj, PPropInfo info) {
  if (!info->GetMeth) PropError("Property " + info->Name + " is not a method property");
  return info->GetMeth(obj);
}

void SetMethodProp(TObject* obj, PPropInfo info, const TMethod& value) {
  if (!info->SetMeth) PropError("Property " + info->Name + " is read-only or not a method property");
  info->SetMeth(obj, value);
}

// ---- names

std::string GetEnumName(const TTypeInfo* type, int64_t value) {
  if (!type) return {};
  if (type->Kind == tkEnumeration) {
    // A negative or too-large value gives an empty string instead of indexing past the names.
    if (value < 0 || value >= int64_t(type->EnumNames.size())) return {};
    return type->EnumNames[size_t(value)];
  }
  // Integer kinds render the number itself; every other kind gives an empty string.
  if (type->Kind == tkInteger || type->Kind == tkInt64) return std::to_string(value);
  return {};
}

int GetEnumValue(const TTypeInfo* type, const std::string& name) {
  if (!type) return -1;
  if (type->Kind == tkEnumeration) {
    for (size_t i = 0; i < type->EnumNames.size(); ++i)
      if (SameText(type->EnumNames[i], name)) return int(i);
    return -1;
  }
  int32_t v;
  // Non-enumeration types parse the text as an int32, so "7" gives 7 and "x" gives -1.
  return TryStrToInt(name, v) ? v : -1;
}

// Indexed by a kind's numeric value in both directions, so the order must follow TTypeKind's
// numbering.
static const char* const kKindNames[] = {"tkUnknown", "tkInteger", "tkChar",    "tkEnumeration", "tkFloat",
                                         "tkString",  "tkSet",     "tkClass",   "tkMethod",      "tkWChar",
                                         "tkLString", "tkWString", "tkVariant", "tkArray",       "tkRecord",
                                         "tkInterface", "tkInt64", "tkDynArray"};

std::string TypeKindName(TTypeKind kind) {
  int k = int(kind);
  // A kind outside the table maps to "tkUnknown".
  return k >= 0 && k < int(std::size(kKindNames)) ? kKindNames[k] : "tkUnknown";
}

TTypeKind TypeKindFromName(const std::string& name) {
  // The match ignores case, so "TKLSTRING" finds the same kind as "tkLString".
  for (int k = 0; k < int(std::size(kKindNames)); ++k)
    if (SameText(kKindNames[k], name)) return TTypeKind(k);
  return tkUnknown;
}

}  // namespace classlib
