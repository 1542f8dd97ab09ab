// Published properties: declaring them and reading/writing them by name.
//
// A class lists its published properties, in declaration order, in a static
// Publish function; the class reference calls it the first time the
// properties are asked for:
//
//   class TGauge : public TComponent {
//     DECLARE_CLASS(TGauge, TComponent)
//    public:
//     explicit TGauge(TComponent* owner) : TComponent(owner) {}
//     int Position() const;  void SetPosition(int v);
//     TGaugeKind Kind = gkBar;            // enum with ENUM_TYPE_INFO below
//     std::wstring Caption;
//     TNotifyEvent OnChange;
//     void Step(TObject* sender);         // a published method
//     static void Publish(TPublisher<TGauge>& p) {
//       p.Int("Position", &TGauge::Position, &TGauge::SetPosition).Default(0);
//       p.Enum("Kind", &TGauge::Kind).Default(gkBar);
//       p.WStr("Caption", &TGauge::Caption);
//       p.Event("OnChange", &TGauge::OnChange);
//       p.Method<&TGauge::Step>("Step");
//     }
//   };
//
// A getter is a const member function or a data member; a setter a member
// function taking the value, a data member, or nullptr (read-only).
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "classlib/base/exceptions.h"
#include "classlib/base/object.h"

namespace classlib {

// ---------------------------------------------------------------------------
// Type information records of common types.

const TTypeInfo* TypeInfoInteger();   // "Integer"
const TTypeInfo* TypeInfoCardinal();  // "Cardinal"
const TTypeInfo* TypeInfoInt64();     // "Int64"
const TTypeInfo* TypeInfoBoolean();   // "Boolean": False, True
const TTypeInfo* TypeInfoChar();      // "Char"
const TTypeInfo* TypeInfoWideChar();  // "WideChar"
const TTypeInfo* TypeInfoDouble();    // "Double"
const TTypeInfo* TypeInfoExtended();  // "Extended"
const TTypeInfo* TypeInfoSingle();    // "Single"
const TTypeInfo* TypeInfoDateTime();  // "TDateTime"
const TTypeInfo* TypeInfoString();    // "String", long string
const TTypeInfo* TypeInfoWideString();  // "WideString"

// Named variants, kept for the process lifetime (one record per name):
// e.g. TypeInfoNamed(tkLString, "TCaption"), TypeInfoNamed(tkInteger, "TColor").
const TTypeInfo* TypeInfoNamed(TTypeKind kind, const std::string& name);
// An enumeration from its names in value order; the text is the names
// separated by commas (as written in the source, blanks allowed).
const TTypeInfo* MakeEnumTypeInfo(const char* typeName, const char* commaSeparatedNames);
// A set type of an enumeration (bit i = element with value i).
const TTypeInfo* SetTypeInfo(const std::string& setName, const TTypeInfo* elementType);

// TypeInfoOf<T>() for enumerations declared with ENUM_TYPE_INFO or
// PUBLISHED_ENUM (found by argument-dependent lookup of TypeInfoOfEnum).
template <class E>
const TTypeInfo* TypeInfoOf() { return TypeInfoOfEnum(static_cast<E*>(nullptr)); }

}  // namespace classlib

// Type information for an existing enumeration whose values run 0..n-1:
//   enum TAlign { alNone, alTop };  ENUM_TYPE_INFO(TAlign, alNone, alTop)
// Use at namespace scope, in the enumeration's namespace.
#define ENUM_TYPE_INFO(Type, ...)                                                  \
  inline const ::classlib::TTypeInfo* TypeInfoOfEnum(Type*) {                      \
    static const ::classlib::TTypeInfo* info = ::classlib::MakeEnumTypeInfo(#Type, #__VA_ARGS__); \
    return info;                                                                   \
  }
// Declares the enumeration and its type information at once.
#define PUBLISHED_ENUM(Type, ...) \
  enum Type { __VA_ARGS__ };      \
  ENUM_TYPE_INFO(Type, __VA_ARGS__)

namespace classlib {

// ---------------------------------------------------------------------------
// Declaring published properties.

namespace detail {

template <class T, class G>
auto CallGet(G g, TObject* obj) {
  T* self = static_cast<T*>(obj);
  if constexpr (std::is_member_object_pointer_v<G>) return self->*g;
  else return (self->*g)();
}
template <class T, class S, class V>
void CallSet(S s, TObject* obj, V&& v) {
  T* self = static_cast<T*>(obj);
  if constexpr (std::is_member_object_pointer_v<S>) {
    using F = std::remove_reference_t<decltype(self->*s)>;
    self->*s = static_cast<F>(v);
  } else {
    (self->*s)(std::forward<V>(v));
  }
}
template <class S>
constexpr bool IsNull() { return std::is_null_pointer_v<S>; }
// A data member given without a setter is written directly.
template <class G, class S>
constexpr auto PickSetter(G g, S s) {
  if constexpr (IsNull<S>() && std::is_member_object_pointer_v<G>) return g;
  else return s;
}

}  // namespace detail

// Returned by the declaration calls to add the default and stored tests.
template <class T>
class TPropBuilder {
 public:
  explicit TPropBuilder(TPropInfo& info) : info_(info) {}
  TPropBuilder& Default(int64_t value) { info_.Default = int32_t(value); return *this; }
  TPropBuilder& NoDefault() { info_.Default = ::classlib::NoDefault; return *this; }
  TPropBuilder& Stored(bool stored) {
    info_.Stored = [stored](TObject*) { return stored; };
    return *this;
  }
  TPropBuilder& Stored(bool (T::*test)() const) {
    info_.Stored = [test](TObject* o) { return (static_cast<T*>(o)->*test)(); };
    return *this;
  }
  TPropInfo& Info() { return info_; }

 private:
  TPropInfo& info_;
};

template <class T>
class TPublisherHook {
 public:
  explicit TPublisherHook(TClassRef& cls) : cls_(cls) {}

  // Ordinal property of any ordinal type record (integer, char, enumeration,
  // set, wide char, int64): the value travels as int64.
  template <class G, class S = std::nullptr_t>
  TPropBuilder<T> Ord(const char* name, const TTypeInfo* type, G get, S setArg = nullptr) {
    auto set = detail::PickSetter(get, setArg);
    using S2 = decltype(set);
    TPropInfo& p = Add(name, type);
    p.GetOrd = [get](TObject* o) { return static_cast<int64_t>(detail::CallGet<T>(get, o)); };
    if constexpr (!detail::IsNull<S2>())
      p.SetOrd = [set](TObject* o, int64_t v) { SetOrdValue(set, o, v); };
    return TPropBuilder<T>(p);
  }
  template <class G, class S = std::nullptr_t>
  TPropBuilder<T> Int(const char* name, G get, S set = nullptr) { return Ord(name, TypeInfoInteger(), get, set); }
  template <class G, class S = std::nullptr_t>
  TPropBuilder<T> Int64(const char* name, G get, S set = nullptr) { return Ord(name, TypeInfoInt64(), get, set); }
  template <class G, class S = std::nullptr_t>
  TPropBuilder<T> Bool(const char* name, G get, S set = nullptr) { return Ord(name, TypeInfoBoolean(), get, set); }
  template <class G, class S = std::nullptr_t>
  TPropBuilder<T> Char(const char* name, G get, S set = nullptr) { return Ord(name, TypeInfoChar(), get, set); }
  template <class G, class S = std::nullptr_t>
  TPropBuilder<T> WChar(const char* name, G get, S set = nullptr) { return Ord(name, TypeInfoWideChar(), get, set); }
  // Enumeration: the type comes from the getter's value type.
  template <class G, class S = std::nullptr_t>
  TPropBuilder<T> Enum(const char* name, G get, S set = nullptr) {
    using E = std::decay_t<decltype(detail::CallGet<T>(get, nullptr))>;
    return Ord(name, TypeInfoOf<E>(), get, set);
  }
  // Set of an enumeration, kept as a bit mask.
  template <class G, class S = std::nullptr_t>
  TPropBuilder<T> Set(const char* name, const TTypeInfo* setType, G get, S set = nullptr) {
    return Ord(name, setType, get, set);
  }

  template <class G, class S = std::nullptr_t>
  TPropBuilder<T> Float(const char* name, G get, S setArg = nullptr, const TTypeInfo* type = TypeInfoDouble()) {
    auto set = detail::PickSetter(get, setArg);
    using S2 = decltype(set);
    TPropInfo& p = Add(name, type);
    p.GetFloat = [get](TObject* o) { return static_cast<double>(detail::CallGet<T>(get, o)); };
    if constexpr (!detail::IsNull<S2>()) p.SetFloat = [set](TObject* o, double v) { detail::CallSet<T>(set, o, v); };
    return TPropBuilder<T>(p);
  }
  // 8-bit string (long string kind unless the type record says otherwise).
  template <class G, class S = std::nullptr_t>
  TPropBuilder<T> Str(const char* name, G get, S setArg = nullptr, const TTypeInfo* type = TypeInfoString()) {
    auto set = detail::PickSetter(get, setArg);
    using S2 = decltype(set);
    TPropInfo& p = Add(name, type);
    p.GetStr = [get](TObject* o) { return std::string(detail::CallGet<T>(get, o)); };
    if constexpr (!detail::IsNull<S2>())
      p.SetStr = [set](TObject* o, const std::string& v) { detail::CallSet<T>(set, o, v); };
    return TPropBuilder<T>(p);
  }
  template <class G, class S = std::nullptr_t>
  TPropBuilder<T> WStr(const char* name, G get, S setArg = nullptr, const TTypeInfo* type = TypeInfoWideString()) {
    auto set = detail::PickSetter(get, setArg);
    using S2 = decltype(set);
    TPropInfo& p = Add(name, type);
    p.GetWStr = [get](TObject* o) { return std::wstring(detail::CallGet<T>(get, o)); };
    if constexpr (!detail::IsNull<S2>())
      p.SetWStr = [set](TObject* o, const std::wstring& v) { detail::CallSet<T>(set, o, v); };
    return TPropBuilder<T>(p);
  }
  // Object property: the class type comes from the getter's pointer type.
  template <class G, class S = std::nullptr_t>
  TPropBuilder<T> Object(const char* name, G get, S setArg = nullptr) {
    auto set = detail::PickSetter(get, setArg);
    using S2 = decltype(set);
    using P = std::decay_t<decltype(detail::CallGet<T>(get, nullptr))>;
    using C = std::remove_pointer_t<P>;
    TPropInfo& p = Add(name, ClassTypeInfo(C::ClassInfo().Name, &C::ClassInfo));
    p.GetObj = [get](TObject* o) -> TObject* { return detail::CallGet<T>(get, o); };
    if constexpr (!detail::IsNull<S2>())
      p.SetObj = [set](TObject* o, TObject* v) {
        C* value = CheckedAs<C>(v);
        detail::CallSet<T>(set, o, value);
      };
    return TPropBuilder<T>(p);
  }
  // Event property held in a TMethodEvent data member (or getter/setter
  // pair of TMethodEvent values).
  template <class G, class S = std::nullptr_t>
  TPropBuilder<T> Event(const char* name, G get, S set = nullptr, const char* typeName = nullptr) {
    using Ev = std::decay_t<decltype(detail::CallGet<T>(get, nullptr))>;
    const char* tn = typeName ? typeName : (std::is_same_v<Ev, TNotifyEvent> ? "TNotifyEvent" : "TMethod");
    TPropInfo& p = Add(name, TypeInfoNamed(tkMethod, tn));
    p.GetMeth = [get](TObject* o) { return detail::CallGet<T>(get, o).Method(); };
    if constexpr (std::is_member_object_pointer_v<G> && detail::IsNull<S>()) {
      p.SetMeth = [get](TObject* o, const TMethod& m) { static_cast<T*>(o)->*get = Ev(m); };
    } else if constexpr (!detail::IsNull<S>()) {
      p.SetMeth = [set](TObject* o, const TMethod& m) { detail::CallSet<T>(set, o, Ev(m)); };
    }
    return TPropBuilder<T>(p);
  }
  // A published method, found by name when a form stream binds handlers.
  template <auto M>
  void Method(const char* name) {
    cls_.MutableMethods().push_back(TMethodEntry{name, MethodCode<M>()});
  }

 private:
  template <class S>
  static void SetOrdValue(S set, TObject* o, int64_t v) {
    T* self = static_cast<T*>(o);
    if constexpr (std::is_member_object_pointer_v<S>) {
      using F = std::remove_reference_t<decltype(self->*set)>;
      self->*set = static_cast<F>(v);
    } else {
      SetOrdViaFn(self, set, v);
    }
  }
  template <class R, class A, class B>
  static void SetOrdViaFn(T* self, R (B::*fn)(A), int64_t v) {
    (self->*fn)(static_cast<std::decay_t<A>>(v));
  }
  static const TTypeInfo* ClassTypeInfo(const char* name, const TClassRef& (*fn)());
  TPropInfo& Add(const char* name, const TTypeInfo* type) {
    auto info = std::make_unique<TPropInfo>();
    info->Name = name;
    info->PropType = type;
    info->Owner = &cls_;
    TPropInfo& ref = *info;
    cls_.MutableProps().push_back(std::move(info));
    return ref;
  }
  TClassRef& cls_;
};

const TTypeInfo* ClassTypeInfoFor(const char* name, const TClassRef& (*fn)());
template <class T>
const TTypeInfo* TPublisherHook<T>::ClassTypeInfo(const char* name, const TClassRef& (*fn)()) {
  return ClassTypeInfoFor(name, fn);
}

namespace detail {
template <class T>
void RunPublish(TClassRef& cls) {
  TPublisherHook<T> p(cls);
  T::Publish(p);
}
}  // namespace detail

// ---------------------------------------------------------------------------
// Reading and writing published properties.

// nullptr when the class has no published property of that name (case-insensitive).
PPropInfo GetPropInfo(TClass cls, const std::string& name);
PPropInfo GetPropInfo(const TObject* obj, const std::string& name);
// Same, restricted to a set of kinds.
PPropInfo GetPropInfo(const TObject* obj, const std::string& name, TTypeKinds kinds);
// All published properties of the kinds, in declaration order (ancestors first).
std::vector<PPropInfo> GetPropList(TClass cls, TTypeKinds kinds = tkAny);
std::vector<PPropInfo> GetPropList(const TObject* obj, TTypeKinds kinds = tkAny);
inline std::vector<PPropInfo> GetPropInfos(TClass cls) { return GetPropList(cls, tkAny); }
bool IsPublishedProp(const TObject* obj, const std::string& name);
bool PropIsType(const TObject* obj, const std::string& name, TTypeKind kind);
TTypeKind PropType(const TObject* obj, const std::string& name);
bool IsStoredProp(TObject* obj, PPropInfo info);

// The accessors throw EPropertyError when the property is missing, of
// another value family, or read-only/write-only.
int64_t GetOrdProp(TObject* obj, PPropInfo info);
void SetOrdProp(TObject* obj, PPropInfo info, int64_t value);
int64_t GetOrdProp(TObject* obj, const std::string& name);
void SetOrdProp(TObject* obj, const std::string& name, int64_t value);
int64_t GetInt64Prop(TObject* obj, PPropInfo info);
void SetInt64Prop(TObject* obj, PPropInfo info, int64_t value);
std::string GetEnumProp(TObject* obj, PPropInfo info);
void SetEnumProp(TObject* obj, PPropInfo info, const std::string& value);
std::string GetEnumProp(TObject* obj, const std::string& name);
void SetEnumProp(TObject* obj, const std::string& name, const std::string& value);
double GetFloatProp(TObject* obj, PPropInfo info);
void SetFloatProp(TObject* obj, PPropInfo info, double value);
std::string GetStrProp(TObject* obj, PPropInfo info);  // wide strings narrowed (ANSI code page)
void SetStrProp(TObject* obj, PPropInfo info, const std::string& value);
std::string GetStrProp(TObject* obj, const std::string& name);
void SetStrProp(TObject* obj, const std::string& name, const std::string& value);
std::wstring GetWideStrProp(TObject* obj, PPropInfo info);  // 8-bit strings widened
void SetWideStrProp(TObject* obj, PPropInfo info, const std::wstring& value);
std::wstring GetWideStrProp(TObject* obj, const std::string& name);
void SetWideStrProp(TObject* obj, const std::string& name, const std::wstring& value);
// Set as text: "[elem1,elem2]" with brackets, or without when brackets=false.
std::string GetSetProp(TObject* obj, PPropInfo info, bool brackets = true);
void SetSetProp(TObject* obj, PPropInfo info, const std::string& value);
TObject* GetObjectProp(TObject* obj, PPropInfo info, TClass minClass = nullptr);
void SetObjectProp(TObject* obj, PPropInfo info, TObject* value);
TObject* GetObjectProp(TObject* obj, const std::string& name, TClass minClass = nullptr);
void SetObjectProp(TObject* obj, const std::string& name, TObject* value);
TClass GetObjectPropClass(PPropInfo info);
TClass GetObjectPropClass(const TObject* obj, const std::string& name);
TMethod GetMethodProp(TObject* obj, PPropInfo info);
void SetMethodProp(TObject* obj, PPropInfo info, const TMethod& value);

// Enumeration and set texts.
std::string GetEnumName(const TTypeInfo* type, int64_t value);  // "" out of range
int GetEnumValue(const TTypeInfo* type, const std::string& name);  // -1 when unknown (case-insensitive)
std::string SetToString(const TTypeInfo* setType, uint32_t value, bool brackets = true);
uint32_t StringToSet(const TTypeInfo* setType, const std::string& text);  // EPropertyError on unknown names
// Name of a type kind ("tkLString") and back (tkUnknown when unknown).
std::string TypeKindName(TTypeKind kind);
TTypeKind TypeKindFromName(const std::string& name);

// TTypeKind itself as a published enumeration (a property holding a kind).
ENUM_TYPE_INFO(TTypeKind, tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod,
               tkWChar, tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64, tkDynArray)

template <class T>
T* CheckedAs(TObject* obj) {
  if (obj && !obj->Is<T>()) throw EInvalidCast("Invalid class typecast");
  return static_cast<T*>(obj);
}

}  // namespace classlib
