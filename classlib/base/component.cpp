/*
 * Implements assignment by double dispatch, the owner tree of components and their free
 * notifications. Each component holds raw pointers to the components it owns and to those linked
 * with it for free notification; Insert and Remove keep components_ and the owned component's
 * owner_ in step, and FreeNotification links two components both ways so whichever is freed first
 * unlinks itself and tells the other through Notification. The destructor marks the subtree as
 * destroying, tells linked components, frees owned components newest first and then leaves its
 * owner. Non-visual components also stream their packed design position as Left and Top.
 */
#include "classlib/base/component.h"

#include <algorithm>

#include "classlib/base/filer.h"
#include "classlib/base/sysutils.h"

namespace classlib {

// ---------------------------------------------------------------------------
// TPersistent

void TPersistent::Assign(TPersistent* source) {
  // Any non-null source chooses how to copy through its own AssignTo, so a class can copy itself
  // into a class that knows nothing of it.
  if (!source) throw EConvertError("Cannot assign a nil to a " + ClassName());
  source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) {
  std::string from = ClassName();
  std::string to = dest ? dest->ClassName() : "nil";
  // Reached when no override knows the pair; a null target is named "nil".
  throw EConvertError("Cannot assign a " + from + " to a " + to);
}

std::string TPersistent::GetNamePath() {
  TPersistent* owner = GetOwner();
  std::string ownerPath = owner ? owner->GetNamePath() : std::string();
  // The class name is used only when no owner up the GetOwner chain gives a non-empty path.
  return ownerPath.empty() ? ClassName() : ownerPath;
}

// ---------------------------------------------------------------------------
// TComponent

namespace detail {
TComponent* ArgAsComponent(TObject* arg) { return CheckedAs<TComponent>(arg); }
}  // namespace detail

void TComponent::Publish(TPublisher<TComponent>& p) {
  // Name is published but never stored this way, and Tag is written only when it is not 0.
  p.Str("Name", &TComponent::Name, &TComponent::SetName, TypeInfoNamed(tkLString, "TComponentName")).Stored(false);
  p.Int("Tag", &TComponent::Tag, &TComponent::SetTag).Default(0);
}

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

// These steps run in a destructor, so virtual calls made on this object itself, such as
// Notification through RemoveComponent, resolve to TComponent's versions.
TComponent::~TComponent() {
  Destroying();
  // Everyone who asked is told, newest request first; each removes itself.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    // Removing this from the other's list before the call keeps the other's later destruction from
    // reaching this freed object.
    auto& back = other->freeNotifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  // When the owner's DestroyComponents frees this, Remove has already cleared owner_, so this step
  // is skipped.
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::BeforeDestruction() { Destroying(); }

void TComponent::Destroying() {
  // The flag stops repeat work when BeforeDestruction and the destructor both call this.
  if (state_ & csDestroying) return;
  state_ |= csDestroying;
  for (TComponent* c : components_) c->Destroying();
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= int(components_.size()))
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return components_[size_t(index)];
}

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  auto& list = owner_->components_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : int(it - list.begin());
}

void TComponent::SetComponentIndex(int index) {
  if (!owner_) return;
  auto& list = owner_->components_;
  int cur = ComponentIndex();
  if (cur < 0) return;
  // Unlike TCollectionItem::SetIndex, the target is clamped before the comparison: with 4
  // components index 7 becomes 3, and nothing moves if the component is already last.
  index = std::clamp(index, 0, int(list.size()) - 1);
  if (index == cur) return;
  list.erase(list.begin() + cur);
  list.insert(list.begin() + index, this);
}

// Only ASCII letters, digits and "_" count: "_a1" passes, "1a" and "" fail.
bool IsValidIdent(const std::string& name) {
  if (name.empty()) return false;
  auto alpha = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(name[0])) return false;
  for (unsigned char c : name)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

void TComponent::SetName(const std::string& name) {
  // The comparison is case-sensitive, so "button1" to "Button1" still goes through validation; an
  // empty name skips the identifier check.
  if (name == name_) return;
  if (!name.empty() && !IsValidIdent(name)) throw EComponentError("'" + name + "' is not a valid component name");
  // An owned component asks its owner, which checks its siblings' names; an ownerless one calls
  // its own ValidateRename with no component, which the base version accepts.
  if (owner_) owner_->ValidateRename(this, name_, name);
  else ValidateRename(nullptr, name_, name);
  ChangeName(name);
}

void TComponent::ValidateRename(TComponent* component, const std::string& curName, const std::string& newName) {
  // A rename that changes only letter case passes, so a component is not rejected for clashing
  // with its own name.
  if (component && !SameText(curName, newName) && component->owner_ == this && !newName.empty() &&
      FindComponent(newName))
    throw EComponentError("A component named " + newName + " already exists");
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  // Unnamed components are never found.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->name_, name)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (!component || component == this) return;
  if (component->owner_ == this) return;
  component->ValidateContainer(this);
  ValidateRename(component, "", component->name_);
  // The old owner gets its opRemove before this owner takes the component.
  if (component->owner_) component->owner_->RemoveComponent(component);
  Insert(component);
  if (state_ & csDesigning) component->SetDesigning(true);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (!component || component->owner_ != this) return;
  // Notification runs while the component is still listed, so the walk over components_ tells it
  // of its own removal too.
  Notification(component, opRemove);
  Remove(component);
}

void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::Remove(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
  component->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
  // Newest first; each leaves the list before it is freed, so it is freed once.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    // Components flagged csFreeNotification leave through RemoveComponent, so Notification
    // opRemove runs; the rest are unlinked silently.
    if (c->state_ & csFreeNotification) RemoveComponent(c);
    else Remove(c);
    delete c;
  }
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // The removed component's free-notification links are dropped both ways before the notice is
  // passed down.
  if (operation == opRemove && component) RemoveFreeNotification(component);
  // Tell the owned components; the list may shrink while we walk it.
  for (size_t i = components_.size(); i-- > 0;) {
    // A handler may remove components, leaving i past the end; such slots are skipped instead of
    // read.
    if (i >= components_.size()) continue;
    components_[i]->Notification(component, operation);
  }
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  // Siblings under the same owner are not linked, since the owner's Notification reaches them;
  // other pairs are linked both ways, and the nested call stops at once because the other finds
  // this already listed. The flag is set on this in every case.
  if (!owner_ || component->owner_ != owner_) {
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
      freeNotifies_.push_back(component);
      component->FreeNotification(this);
    }
  }
  state_ |= csFreeNotification;
}

void TComponent::RemoveNotification(TComponent* component) {
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), component), freeNotifies_.end());
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  RemoveNotification(component);
  // Drops the link on both sides; a null component is ignored.
  component->RemoveNotification(this);
}

bool TComponent::GetInterface(const TGUID& iid, void** obj) { return TPersistent::GetInterface(iid, obj); }

void TComponent::SetDesigning(bool value, bool setChildren) {
  if (value) state_ |= csDesigning;
  else state_ &= ~csDesigning;
  if (setChildren)
    for (TComponent* c : components_) c->SetDesigning(value, true);
}

void TComponent::SetAncestor(bool value) {
  if (value) state_ |= csAncestor;
  else state_ &= ~csAncestor;
  for (TComponent* c : components_) c->SetAncestor(value);
}

void TComponent::SetInline(bool value) {
  if (value) state_ |= csInline;
  else state_ &= ~csInline;
}

void TComponent::SetSubComponent(bool value) {
  if (value) style_ |= csSubComponent;
  else style_ &= ~csSubComponent;
}

void TComponent::SetLoadingState(bool loading) {
  // Both bits go on and off together; Loaded clears only csLoading, leaving csReading until
  // SetLoadingState(false).
  if (loading) state_ |= csLoading | csReading;
  else state_ &= ~(csLoading | csReading);
}

void TComponent::Loaded() { state_ &= ~csLoading; }

// Non-visual components keep their designer position as "Left" and "Top".
void TComponent::DefineProperties(TFiler* filer) {
  auto* ancestor = As<TComponent>(filer->Ancestor);
  int32_t ancestorInfo = ancestor ? ancestor->designInfo_ : 0;
  // designInfo_ packs left in the low 16 bits and top in the high 16, each signed: 0x00280010
  // gives left 16 and top 40.
  int16_t left = int16_t(designInfo_ & 0xFFFF), top = int16_t(uint32_t(designInfo_) >> 16);
  int16_t aLeft = int16_t(ancestorInfo & 0xFFFF), aTop = int16_t(uint32_t(ancestorInfo) >> 16);
  // Each half is written only when it differs from the ancestor's, or from 0 when there is no
  // ancestor.
  filer->DefineProperty("Left", [this](TReader* r) { ReadLeft(r); }, [this](TWriter* w) { WriteLeft(w); },
                        ancestor ? left != aLeft : left != 0);
  filer->DefineProperty("Top", [this](TReader* r) { ReadTop(r); }, [this](TWriter* w) { WriteTop(w); },
                        ancestor ? top != aTop : top != 0);
}

void TComponent::ReadLeft(TReader* reader) {
  // Only the low 16 bits of the read value are kept: 70000 stores 4464 as left, and top is
  // untouched.
  designInfo_ = int32_t((uint32_t(designInfo_) & 0xFFFF0000u) | (uint32_t(reader->ReadInteger()) & 0xFFFFu));
}
void TComponent::ReadTop(TReader* reader) {
  // The shift drops the value's high bits, and left is untouched.
  designInfo_ = int32_t((uint32_t(designInfo_) & 0xFFFFu) | (uint32_t(reader->ReadInteger()) << 16));
}
// The int16_t cast sign-extends, so a stored 0xFFFF is written as -1.
void TComponent::WriteLeft(TWriter* writer) { writer->WriteInteger(int16_t(designInfo_ & 0xFFFF)); }
void TComponent::WriteTop(TWriter* writer) { writer->WriteInteger(int16_t(uint32_t(designInfo_) >> 16)); }

}  // namespace classlib
