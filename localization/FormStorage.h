// Keeps its owner form's window state and placement in the registry: they
// are restored once the form has been read from its stream and saved when
// the storage is destroyed with the form.
#pragma once
#include <windows.h>

#include <string>

#include "classlib/base/component.h"
#include "classlib/base/typinfo.h"
#include "classlib/gui/forms.h"

PUBLISHED_ENUM(TMyHKeyType, trHKEY_CURRENT_USER, trHKEY_CLASSES_ROOT, trHKEY_LOCAL_MACHINE, trHKEY_USERS,
               trHKEY_CURRENT_CONFIG, trHKEY_DYN_DATA)

// The registry root a TMyHKeyType selects.
HKEY RootKeyOf(TMyHKeyType type);

class TtrFormStorage : public classlib::TComponent {
  DECLARE_CLASS(TtrFormStorage, classlib::TComponent)
 public:
  // The owner must be a form (EInvalidCast otherwise).
  explicit TtrFormStorage(classlib::TComponent* owner);
  // Saves; a registry that refuses is not this destructor's caller's concern.
  ~TtrFormStorage() override;

  bool Active() const { return active_; }
  void SetActive(bool value) { active_ = value; }
  TMyHKeyType RegRootKey() const { return rootType_; }
  void SetRegRootKey(TMyHKeyType value);
  const std::string& SubKey() const { return subKey_; }
  void SetSubKey(const std::string& value) {
    if (value != subKey_) subKey_ = value;
  }
  HKEY RootHandle() const { return root_; }

  void Loaded() override;
  // Puts back the stored state and placement; a failed read leaves the form
  // as it was. Both do nothing when inactive, designing or without SubKey.
  void Restore();
  void Save();

  static void Publish(classlib::TPublisher<TtrFormStorage>& p);

 private:
  bool Enabled() const;

  bool active_ = true;
  TMyHKeyType rootType_ = trHKEY_CURRENT_USER;
  std::string subKey_;
  HKEY root_ = HKEY_CURRENT_USER;
  classlib::TCustomForm* form_ = nullptr;
};
