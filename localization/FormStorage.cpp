/*
 * Stores the owner form's window state under SubKey of the chosen registry root, plus its
 * placement for a normal window. Both are restored after the form is loaded and saved from the
 * destructor. Restore keeps the current bounds and state and puts them back if a registry read
 * raises. The class is registered so form streams can create it by name.
 */
#include "localization/FormStorage.h"

#include <cstdio>

#include "classlib/base/exceptions.h"
#include "classlib/gui/registry.h"

using namespace classlib;

namespace {
// Form streams name the component's class.
const bool kRegistered = (classlib::RegisterClasses({&TtrFormStorage::ClassInfo()}), true);

const char* StateName(TWindowState state) {
  switch (state) {
    case wsMinimized: return "Minimized";
    case wsMaximized: return "Maximized";
    default: return "Normal";
  }
}
}  // namespace

HKEY RootKeyOf(TMyHKeyType type) {
  switch (type) {
    case trHKEY_CLASSES_ROOT: return HKEY_CLASSES_ROOT;
    case trHKEY_LOCAL_MACHINE: return HKEY_LOCAL_MACHINE;
    case trHKEY_USERS: return HKEY_USERS;
    case trHKEY_CURRENT_CONFIG: return HKEY_CURRENT_CONFIG;
    case trHKEY_DYN_DATA: return HKEY_DYN_DATA;
    // Any unlisted value, including trHKEY_CURRENT_USER, selects HKEY_CURRENT_USER.
    default: return HKEY_CURRENT_USER;
  }
}

TtrFormStorage::TtrFormStorage(TComponent* owner) : TComponent(owner) {
  // The cast also rejects a null owner, which raises the same error.
  form_ = dynamic_cast<TCustomForm*>(owner);
  if (!form_) throw EInvalidCast("Invalid class typecast");
}

TtrFormStorage::~TtrFormStorage() {
  try {
    Save();
  } catch (const std::exception& e) {
    // Nothing may leave a destructor; the placement is simply not kept.
    std::fprintf(stderr, "TtrFormStorage: placement not saved: %s\n", e.what());
  }
}

void TtrFormStorage::SetRegRootKey(TMyHKeyType value) {
  // root_ changes only together with the type, keeping the two in step.
  if (value == rootType_) return;
  rootType_ = value;
  root_ = RootKeyOf(value);
}

void TtrFormStorage::Loaded() {
  TComponent::Loaded();
  Restore();
}

// Without SubKey the values would land in the root key itself.
bool TtrFormStorage::Enabled() const { return active_ && !(ComponentState() & csDesigning) && !subKey_.empty(); }

void TtrFormStorage::Restore() {
  if (!Enabled()) return;
  const int left = form_->Left(), top = form_->Top(), height = form_->Height(), width = form_->Width();
  const TWindowState state = form_->WindowState();
  try {
    TRegistry reg;
    reg.SetRootKey(root_);
    if (!reg.OpenKey(subKey_, true)) return;
    // A key without State has never been saved, so the form keeps its streamed placement.
    if (reg.ReadString("State").empty()) return;
    form_->SetTop(reg.ReadInteger("Top"));
    form_->SetLeft(reg.ReadInteger("Left"));
    form_->SetHeight(reg.ReadInteger("Height"));
    form_->SetWidth(reg.ReadInteger("Width"));
    const std::string stored = reg.ReadString("State");
    // States are told apart by their third letter: "Minimized" has 'n', "Normal" 'r', "Maximized"
    // 'x'. Any other text leaves the window state as it is.
    const char third = stored.size() > 2 ? stored[2] : '\0';
    if (third == 'n') form_->SetWindowState(wsMinimized);
    if (third == 'r') form_->SetWindowState(wsNormal);
    if (third == 'x') form_->SetWindowState(wsMaximized);
  } catch (const Exception&) {
    // Puts back the placement and state taken before the reads, undoing a partial restore.
    form_->SetBounds(left, top, width, height);
    form_->SetWindowState(state);
  }
}

void TtrFormStorage::Save() {
  if (!Enabled()) return;
  TRegistry reg;
  reg.SetRootKey(root_);
  if (!reg.OpenKey(subKey_, true)) throw ERegistryException("Failed to open key " + subKey_);
  const TWindowState state = form_->WindowState();
  reg.WriteString("State", StateName(state));
  // A minimized or maximized window's placement is not written, so the last normal placement stays
  // in the registry.
  if (state != wsNormal) return;
  reg.WriteInteger("Top", form_->Top());
  reg.WriteInteger("Left", form_->Left());
  reg.WriteInteger("Height", form_->Height());
  reg.WriteInteger("Width", form_->Width());
}

void TtrFormStorage::Publish(TPublisher<TtrFormStorage>& p) {
  p.Bool("Active", &TtrFormStorage::Active, &TtrFormStorage::SetActive).Default(1);
  p.Enum("RegRootKey", &TtrFormStorage::RegRootKey, &TtrFormStorage::SetRegRootKey).Default(trHKEY_CURRENT_USER);
  p.Str("SubKey", &TtrFormStorage::SubKey, &TtrFormStorage::SetSubKey);
}
