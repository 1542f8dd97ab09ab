// The root object, class references and the class registry.
//
// Every class of the library derives from TObject and names itself with
// DECLARE_CLASS(Self, Base) in its body. That gives it a class reference
// (Self::ClassInfo(), a TClassRef) holding the class name, the parent class,
// a factory for construction by class reference, and the published
// properties and methods (see typinfo.h for how those are declared).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace classlib {

class TObject;
class TComponent;
class TCollection;
struct TClassRef;
struct TPropInfo;
struct TTypeInfo;
using TClass = const TClassRef*;

// ---------------------------------------------------------------------------
// Type information records of published properties.

enum TTypeKind {
  tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod,
  tkWChar, tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64, tkDynArray
};
using TTypeKinds = uint32_t;  // bit (1 << kind) per kind
constexpr TTypeKinds KindBit(TTypeKind k) { return TTypeKinds(1) << k; }
constexpr TTypeKinds tkAny = 0x3FFFF;
constexpr TTypeKinds tkProperties = tkAny & ~(KindBit(tkUnknown) | KindBit(tkMethod));
constexpr TTypeKinds tkStrings = KindBit(tkString) | KindBit(tkLString) | KindBit(tkWString);

enum TFloatType { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

// One type: its kind, its name and the data its kind needs.
struct TTypeInfo {
  TTypeKind Kind = tkUnknown;
  std::string Name;
  // tkInteger, tkChar, tkWChar, tkEnumeration, tkInt64: value range.
  int64_t MinValue = 0;
  int64_t MaxValue = 0;
  // tkEnumeration: element names in value order (MinValue..MaxValue).
  std::vector<std::string> EnumNames;
  // tkSet: the element (enumeration) type; the set is a bit mask of 32 bits.
  const TTypeInfo* CompType = nullptr;
  // tkFloat.
  TFloatType FloatType = ftDouble;
  // tkClass: the class of the property's objects (resolved lazily).
  const TClassRef& (*ClassTypeFn)() = nullptr;
  TClass ClassType() const;
};

// No declared default of an ordinal property.
constexpr int32_t NoDefault = int32_t(0x80000000u);

// A method pointer: entry record and object. Code points at a TMethodThunk
// (see below); Data at the TObject the method is called on.
struct TMethod {
  void* Code = nullptr;
  void* Data = nullptr;
  bool operator==(const TMethod&) const = default;
  explicit operator bool() const { return Code != nullptr; }
};

// One published property of a class.
struct TPropInfo {
  std::string Name;
  const TTypeInfo* PropType = nullptr;
  int32_t Default = NoDefault;
  TClass Owner = nullptr;  // class that declared it
  std::function<bool(TObject*)> Stored;  // empty: always stored
  // Accessors by value family; the ones matching PropType->Kind are set.
  std::function<int64_t(TObject*)> GetOrd;
  std::function<void(TObject*, int64_t)> SetOrd;
  std::function<double(TObject*)> GetFloat;
  std::function<void(TObject*, double)> SetFloat;
  std::function<std::string(TObject*)> GetStr;
  std::function<void(TObject*, const std::string&)> SetStr;
  std::function<std::wstring(TObject*)> GetWStr;
  std::function<void(TObject*, const std::wstring&)> SetWStr;
  std::function<TObject*(TObject*)> GetObj;
  std::function<void(TObject*, TObject*)> SetObj;
  std::function<TMethod(TObject*)> GetMeth;
  std::function<void(TObject*, const TMethod&)> SetMeth;

  TTypeKind Kind() const { return PropType ? PropType->Kind : tkUnknown; }
  bool HasGetter() const { return GetOrd || GetFloat || GetStr || GetWStr || GetObj || GetMeth; }
  bool HasSetter() const { return SetOrd || SetFloat || SetStr || SetWStr || SetObj || SetMeth; }
  bool IsStored(TObject* instance) const { return !Stored || Stored(instance); }
};
using PPropInfo = const TPropInfo*;

// Entry record of a callable method. A TMethod's Code points at one; the
// signature guards conversion of a TMethod into a typed event.
struct TMethodThunk {
  const std::type_info* Signature;
  void (*Invoke)();  // really R (*)(void* data, Args...)
};

// A published method: name and entry record.
struct TMethodEntry {
  std::string Name;
  const TMethodThunk* Code;
};

// ---------------------------------------------------------------------------
// Class references.

struct TClassRef {
  TClassRef(const char* name, TClass parent, TObject* (*factory)(TObject*), void (*publish)(TClassRef&))
      : Name(name), Parent(parent), Factory(factory), Publish(publish) {}
  TClassRef(const TClassRef&) = delete;
  TClassRef& operator=(const TClassRef&) = delete;

  const char* Name = "";
  TClass Parent = nullptr;
  // Makes an instance: components get the owner, collection items the
  // collection, other classes nothing. Null for abstract classes.
  TObject* (*Factory)(TObject* arg) = nullptr;
  // Fills the class's own published properties and methods.
  void (*Publish)(TClassRef& cls) = nullptr;

  std::string ClassName() const { return Name; }
  bool InheritsFrom(TClass other) const;
  bool InheritsFrom(const TClassRef& other) const { return InheritsFrom(&other); }
  // Construction by class reference. Throws EInvalidCast for abstract classes.
  TObject* Create(TObject* ownerOrCollection = nullptr) const;

  // Published properties: own ones and all of them (ancestors first).
  const std::vector<std::unique_ptr<TPropInfo>>& OwnProps() const;
  std::vector<PPropInfo> AllProps() const;
  const std::vector<TMethodEntry>& OwnMethods() const;
  // Published method lookup along the parent chain.
  const TMethodThunk* MethodAddress(const std::string& name) const;
  std::string MethodName(const void* code) const;

  // Filled by the publishing helpers (typinfo.h).
  std::vector<std::unique_ptr<TPropInfo>>& MutableProps() { return props_; }
  std::vector<TMethodEntry>& MutableMethods() { return methods_; }

 private:
  void EnsurePublished() const;
  mutable std::once_flag once_;
  mutable std::vector<std::unique_ptr<TPropInfo>> props_;
  mutable std::vector<TMethodEntry> methods_;
};

// Interface identifiers.
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0, D3 = 0;
  uint8_t D4[8] = {};
  bool operator==(const TGUID&) const = default;
};

// ---------------------------------------------------------------------------
// The root object.

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  static const TClassRef& ClassInfo();
  virtual const TClassRef& ClassType() const { return ClassInfo(); }
  std::string ClassName() const { return ClassType().Name; }
  TClass ClassParent() const { return ClassType().Parent; }
  bool InheritsFrom(TClass cls) const { return ClassType().InheritsFrom(cls); }
  bool InheritsFrom(const TClassRef& cls) const { return ClassType().InheritsFrom(&cls); }
  // Exact class test.
  bool IsClass(const TClassRef& cls) const { return &ClassType() == &cls; }
  // "is a" test by static type.
  template <class T>
  bool Is() const { return InheritsFrom(T::ClassInfo()); }

  const TMethodThunk* MethodAddress(const std::string& name) const { return ClassType().MethodAddress(name); }
  std::string MethodName(const void* code) const { return ClassType().MethodName(code); }

  // Interface lookup by identifier; false when not supported.
  virtual bool GetInterface(const TGUID& iid, void** obj);

  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}
};

// Checked downcast: nullptr when obj is not a T.
template <class T>
T* As(TObject* obj) { return obj && obj->Is<T>() ? static_cast<T*>(obj) : nullptr; }
// Downcast that throws EInvalidCast when obj is not a T (nullptr passes).
template <class T>
T* CheckedAs(TObject* obj);

// Interface lookup: true and *out set when obj answers for iid. Components
// are not reference counted; TInterfacedObject results hold one reference.
template <class I>
bool Supports(TObject* obj, const TGUID& iid, I** out = nullptr) {
  void* p = nullptr;
  if (!obj || !obj->GetInterface(iid, &p) || !p) return false;
  if (out) *out = static_cast<I*>(p);
  return true;
}

// Frees an object held in a raw pointer and clears the pointer.
template <class T>
void FreeAndNil(T*& obj) {
  T* tmp = obj;
  obj = nullptr;
  delete tmp;
}

// ---------------------------------------------------------------------------
// Class registry.

void RegisterClass(const TClassRef& cls);
void RegisterClasses(std::initializer_list<const TClassRef*> classes);
void UnRegisterClass(const TClassRef& cls);
TClass GetClass(const std::string& name);  // nullptr when not registered
TClass FindClass(const std::string& name);  // throws EClassNotFound

// ---------------------------------------------------------------------------
// Typed events: method pointers (TMethod) with a call signature.

namespace detail {
template <auto M>
struct MethodThunkOf;
template <class C, class R, class... A, R (C::*M)(A...)>
struct MethodThunkOf<M> {
  static R Call(void* data, A... a) { return (static_cast<C*>(static_cast<TObject*>(data))->*M)(std::forward<A>(a)...); }
  static inline const TMethodThunk record{&typeid(R(A...)), reinterpret_cast<void (*)()>(&Call)};
};
[[noreturn]] void ThrowEventSignatureMismatch();
}  // namespace detail

// The entry record of a member function, unique per function.
template <auto M>
const TMethodThunk* MethodCode() { return &detail::MethodThunkOf<M>::record; }

template <class Sig>
class TMethodEvent;

// An event property's value: a method of an object (a TMethod, which the
// form streams can name) or any callable set from code. Empty when unset.
template <class R, class... A>
class TMethodEvent<R(A...)> {
 public:
  using Signature = R(A...);
  TMethodEvent() = default;
  TMethodEvent(std::nullptr_t) {}
  // From a method pointer; throws EInvalidCast when the signatures differ.
  explicit TMethodEvent(const TMethod& m) {
    if (m.Code && static_cast<const TMethodThunk*>(m.Code)->Signature != &typeid(Signature)) detail::ThrowEventSignatureMismatch();
    method_ = m;
  }
  // From a callable (lambda). Such handlers have no TMethod.
  template <class F>
    requires(std::is_invocable_r_v<R, F&, A...> && !std::is_same_v<std::decay_t<F>, TMethodEvent> &&
             !std::is_same_v<std::decay_t<F>, TMethod>)
  TMethodEvent(F&& f) : fn_(std::make_shared<std::function<R(A...)>>(std::forward<F>(f))) {}

  // A published-style handler: MethodOf<&TMyForm::ButtonClick>(form).
  template <auto M, class C>
  static TMethodEvent Of(C* obj) {
    TMethodEvent e;
    e.method_.Code = const_cast<TMethodThunk*>(MethodCode<M>());
    e.method_.Data = static_cast<TObject*>(obj);
    return e;
  }

  explicit operator bool() const { return method_.Code || fn_; }
  bool Assigned() const { return bool(*this); }
  const TMethod& Method() const { return method_; }
  bool operator==(const TMethodEvent& o) const { return method_ == o.method_ && fn_ == o.fn_; }
  bool operator==(std::nullptr_t) const { return !*this; }

  R operator()(A... a) const {
    if (fn_) return (*fn_)(std::forward<A>(a)...);
    if (method_.Code) {
      auto call = reinterpret_cast<R (*)(void*, A...)>(static_cast<const TMethodThunk*>(method_.Code)->Invoke);
      return call(method_.Data, std::forward<A>(a)...);
    }
    if constexpr (!std::is_void_v<R>) return R{};
  }

 private:
  TMethod method_;
  std::shared_ptr<std::function<R(A...)>> fn_;
};

// MethodOf<&TMainForm::ButtonClick>(this): an event bound to a method.
template <auto M, class C>
auto MethodOf(C* obj) {
  TMethod m{const_cast<TMethodThunk*>(MethodCode<M>()), static_cast<TObject*>(obj)};
  return m;
}

using TNotifyEvent = TMethodEvent<void(TObject* sender)>;

// ---------------------------------------------------------------------------
// Class declaration.

template <class T>
class TPublisherHook;

namespace detail {
TComponent* ArgAsComponent(TObject* arg);
TCollection* ArgAsCollection(TObject* arg);

template <class T>
TObject* Construct(TObject* arg) {
  if constexpr (std::is_abstract_v<T>) {
    return nullptr;
  } else if constexpr (std::is_constructible_v<T, TComponent*>) {
    T* obj = new T(ArgAsComponent(arg));
    obj->AfterConstruction();
    return obj;
  } else if constexpr (std::is_constructible_v<T, TCollection*>) {
    T* obj = new T(ArgAsCollection(arg));
    obj->AfterConstruction();
    return obj;
  } else if constexpr (std::is_default_constructible_v<T>) {
    T* obj = new T();
    obj->AfterConstruction();
    return obj;
  } else {
    return nullptr;
  }
}

template <class T>
void RunPublish(TClassRef& cls);

template <class T>
concept HasOwnPublish = requires(TPublisherHook<T>& p) { T::Publish(p); };
}  // namespace detail

// The publishing interface handed to Self::Publish (defined in typinfo.h).
template <class T>
using TPublisher = TPublisherHook<T>;

namespace detail {
template <class Self>
constexpr auto PublishFnOf() {
  if constexpr (HasOwnPublish<Self>) return &RunPublish<Self>;
  else return static_cast<void (*)(TClassRef&)>(nullptr);
}
}  // namespace detail

}  // namespace classlib

// In the body of every class: DECLARE_CLASS(TMyClass, TBaseClass).
// A class publishes properties by declaring
//   static void Publish(classlib::TPublisher<TMyClass>& p);
// (see typinfo.h).
#define DECLARE_CLASS(Self, Base)                                                               \
 public:                                                                                        \
  using inherited = Base;                                                                       \
  static const ::classlib::TClassRef& ClassInfo() {                                             \
    static const ::classlib::TClassRef ref(#Self, &Base::ClassInfo(), &::classlib::detail::Construct<Self>, \
                                           ::classlib::detail::PublishFnOf<Self>());                  \
    return ref;                                                                                 \
  }                                                                                             \
  const ::classlib::TClassRef& ClassType() const override { return ClassInfo(); }               \
                                                                                                \
 private:

namespace classlib {

// ---------------------------------------------------------------------------
// Reference-counted interfaces.

class IInterface {
 public:
  virtual bool QueryInterface(const TGUID& iid, void** obj) = 0;
  virtual int AddRef() = 0;
  virtual int Release() = 0;

 protected:
  ~IInterface() = default;
};
constexpr TGUID IID_IInterface{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// An object freed when its last reference is released.
class TInterfacedObject : public TObject, public IInterface {
  DECLARE_CLASS(TInterfacedObject, TObject)
 public:
  bool QueryInterface(const TGUID& iid, void** obj) override { return GetInterface(iid, obj); }
  int AddRef() override { return ++refCount_; }
  int Release() override;
  int RefCount() const { return refCount_; }
  bool GetInterface(const TGUID& iid, void** obj) override;

 private:
  int refCount_ = 0;
};

// Smart reference for IInterface-derived types.
template <class I>
class TInterfaceRef {
 public:
  TInterfaceRef() = default;
  TInterfaceRef(I* p) : p_(p) { if (p_) p_->AddRef(); }
  TInterfaceRef(const TInterfaceRef& o) : TInterfaceRef(o.p_) {}
  TInterfaceRef(TInterfaceRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  TInterfaceRef& operator=(TInterfaceRef o) { std::swap(p_, o.p_); return *this; }
  ~TInterfaceRef() { if (p_) p_->Release(); }
  I* operator->() const { return p_; }
  I* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  I* p_ = nullptr;
};

}  // namespace classlib
