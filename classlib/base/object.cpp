/*
 * Implements the class references that DECLARE_CLASS creates, the name registry that maps class
 * names to those references, and the reference counting of TInterfacedObject. Every TClassRef
 * query walks the Parent chain from the class up to TObject. The property and method queries first
 * run EnsurePublished, so a class's Publish callback fills its tables lazily and only once. The
 * registry is one process-wide map guarded by a mutex, keyed by upper-cased name, so GetClass and
 * FindClass ignore case.
 */
#include "classlib/base/object.h"

#include <map>

#include "classlib/base/exceptions.h"
#include "classlib/base/sysutils.h"
#include "classlib/base/typinfo.h"

namespace classlib {

const TClassRef& TObject::ClassInfo() {
  // TObject has no parent and no Publish callback, so every Parent chain stops here.
  static const TClassRef ref("TObject", nullptr, &detail::Construct<TObject>, nullptr);
  return ref;
}

bool TObject::GetInterface(const TGUID& iid, void** obj) {
  // The out pointer is cleared before failing, so callers that ignore the result see null rather
  // than a stale value.
  if (obj) *obj = nullptr;
  return false;
}

bool TClassRef::InheritsFrom(TClass other) const {
  for (TClass c = this; c; c = c->Parent)
    if (c == other) return true;
  return false;
}

TObject* TClassRef::Create(TObject* ownerOrCollection) const {
  TObject* obj = Factory ? Factory(ownerOrCollection) : nullptr;
  // A null Factory and a factory that returns null raise the same error; detail::Construct returns
  // null for abstract and unconstructible types.
  if (!obj) throw EInvalidCast(std::string("Cannot create an instance of abstract class ") + Name);
  return obj;
}

void TClassRef::EnsurePublished() const {
  // call_once makes concurrent first queries wait for a single Publish run. The const_cast is
  // needed because Publish fills the mutable tables through MutableProps and MutableMethods.
  std::call_once(once_, [this] {
    if (Publish) Publish(const_cast<TClassRef&>(*this));
  });
}

const std::vector<std::unique_ptr<TPropInfo>>& TClassRef::OwnProps() const {
  EnsurePublished();
  return props_;
}

const std::vector<TMethodEntry>& TClassRef::OwnMethods() const {
  EnsurePublished();
  return methods_;
}

std::vector<PPropInfo> TClassRef::AllProps() const {
  std::vector<TClass> chain;
  // The chain is collected child-first and then walked in reverse, so ancestor properties come
  // first in the result.
  for (TClass c = this; c; c = c->Parent) chain.push_back(c);
  std::vector<PPropInfo> all;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const auto& p : (*it)->OwnProps()) {
      // A descendant may republish an inherited name: the newer record replaces it in place.
      bool replaced = false;
      for (auto& q : all)
        if (SameText(q->Name, p->Name)) q = p.get(), replaced = true;
      if (!replaced) all.push_back(p.get());
    }
  }
  return all;
}

const TMethodThunk* TClassRef::MethodAddress(const std::string& name) const {
  // Descendants are searched before ancestors, so a name a child republishes resolves to the
  // child's entry.
  for (TClass c = this; c; c = c->Parent)
    for (const auto& m : c->OwnMethods())
      if (SameText(m.Name, name)) return m.Code;
  return nullptr;
}

std::string TClassRef::MethodName(const void* code) const {
  // A null code returns an empty name without a search, so an unassigned handler is never matched.
  if (!code) return {};
  for (TClass c = this; c; c = c->Parent)
    for (const auto& m : c->OwnMethods())
      if (m.Code == code) return m.Name;
  return {};
}

TClass TTypeInfo::ClassType() const { return ClassTypeFn ? &ClassTypeFn() : nullptr; }

// ---------------------------------------------------------------------------
// Class registry.

namespace {
struct Registry {
  std::mutex lock;
  std::map<std::string, TClass> byName;  // upper-cased name
};
Registry& TheRegistry() {
  static Registry r;
  return r;
}
}  // namespace

void RegisterClass(const TClassRef& cls) {
  auto& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  // emplace leaves an existing entry untouched, so a later class with the same name (in any case)
  // is silently ignored.
  r.byName.emplace(UpperCase(cls.Name), &cls);  // the first registration of a name wins
}

void RegisterClasses(std::initializer_list<const TClassRef*> classes) {
  for (auto* c : classes) RegisterClass(*c);
}

void UnRegisterClass(const TClassRef& cls) {
  auto& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.byName.find(UpperCase(cls.Name));
  // The pointer check stops a class that lost the name to an earlier registration from removing
  // the winner.
  if (it != r.byName.end() && it->second == &cls) r.byName.erase(it);
}

TClass GetClass(const std::string& name) {
  auto& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.byName.find(UpperCase(name));
  return it == r.byName.end() ? nullptr : it->second;
}

TClass FindClass(const std::string& name) {
  TClass c = GetClass(name);
  if (!c) throw EClassNotFound("Class " + name + " not found");
  return c;
}

// ---------------------------------------------------------------------------

int TInterfacedObject::Release() {
  // The object deletes itself as soon as the count reaches zero. The local copy is returned
  // because members are gone after delete.
  int left = --refCount_;
  if (left == 0) delete this;
  return left;
}

bool TInterfacedObject::GetInterface(const TGUID& iid, void** obj) {
  if (iid == IID_IInterface) {
    *obj = static_cast<IInterface*>(this);
    // The caller receives one reference and must Release it.
    AddRef();
    return true;
  }
  return TObject::GetInterface(iid, obj);
}

namespace detail {
void ThrowEventSignatureMismatch() { throw EInvalidCast("Invalid method typecast: handler signature does not match the event"); }
}  // namespace detail

}  // namespace classlib
