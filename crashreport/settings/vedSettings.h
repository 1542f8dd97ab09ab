// The crash reporter's settings objects: TIMESettings behind IMESettings and
// IMEModuleSettings, read from the module's shared list (vedSettingsStore.h)
// with DefaultSettings answering for the main settings.
#pragma once
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "assistant/assistant.h"
#include "report/vedFields.h"
#include "vedSettingsSlots.h"
#include "vedSettingsStore.h"

namespace crashreport {

using crashkit::INVWizard;

// {27DBC590-890F-463E-8D05-32E33584119F}
constexpr GUID IID_IMESettings = {0x27DBC590, 0x890F, 0x463E, {0x8D, 0x05, 0x32, 0xE3, 0x35, 0x84, 0x11, 0x9F}};
// {E2196B25-D73A-4F69-B79B-D65539763B31}
constexpr GUID IID_IMEModuleSettings = {0xE2196B25, 0xD73A, 0x4F69, {0xB7, 0x9B, 0xD6, 0x55, 0x39, 0x76, 0x3B, 0x31}};
// {8C612485-CD17-4C66-8C62-D6D94D54EA50}
constexpr GUID IID_IMESettingsPropAccess = {0x8C612485, 0xCD17, 0x4C66, {0x8C, 0x62, 0xD6, 0xD9, 0x4D, 0x54, 0xEA, 0x50}};

// Declared ahead because IMESettingsPropAccess::SettingsObject returns a TIMESettings pointer.
class TIMESettings;

// In the interface pass, OTHER(M) pastes ME_DECLARE_ onto M, so OTHER(ExtraFields) becomes this
// pure virtual. Each hand-written slot needs a macro here named after it.
#define ME_DECLARE_ExtraFields virtual NVRef<IMEFields> ExtraFields() = 0;
#define ME_DECLARE_ExtraAttachments virtual NVRef<IMEAttachments> ExtraAttachments() = 0;
#define ME_DECLARE_IsPluginEnabled virtual bool IsPluginEnabled(const std::string& name) = 0;
#define ME_DECLARE_ChangePluginEnabled virtual void ChangePluginEnabled(const std::string& name, bool enabled) = 0;
#define ME_DECLARE_VersionText virtual std::string VersionText() = 0;
#define ME_DECLARE_CreateAssistantByName \
  virtual bool CreateAssistantByName(const std::string& name, NVRef<INVWizard>& assistant) = 0;
#define ME_DECLARE_MinDebugInfo virtual bool MinDebugInfo() = 0;

// In the interface pass, GET_I(AutoRestart) becomes virtual int32_t AutoRestart() = 0, and
// SET_I(AutoRestart) becomes virtual bool SetAutoRestart(int32_t value) = 0.
#define GET_B(K) virtual bool K() = 0;
#define SET_B(K) virtual bool Set##K(bool value) = 0;
#define GET_I(K) virtual int32_t K() = 0;
#define SET_I(K) virtual bool Set##K(int32_t value) = 0;
#define GET_T(K) virtual std::string K() = 0;
#define SET_T(K) virtual bool Set##K(const std::string& value) = 0;
#define OTHER(M) ME_DECLARE_##M

// The virtuals follow ModuleHandle in slot-list order, so moving a key in ME_SETTINGS_SLOTS moves
// its methods within the interface.
class IMESettings : public IUnknown {
 public:
  virtual HMODULE ModuleHandle() = 0;
  ME_SETTINGS_SLOTS
};

class IMEModuleSettings : public IMESettings {
 public:
  // False when the module's list could not be attached.
  virtual bool SettingsUsable() = 0;
  ME_MODULE_SLOTS
  virtual void ReloadSettings() = 0;
};

#include "vedSettingsSlotsEnd.h"

// Gives access by key name; TIMESettings::Fetch reaches the main object through it.
class IMESettingsPropAccess : public IUnknown {
 public:
  virtual bool FetchBoolSetting(const std::string& name) = 0;
  virtual int32_t FetchIntSetting(const std::string& name) = 0;
  virtual void FetchTextSetting(const std::string& name, std::string& text) = 0;
  virtual uint32_t FetchDwordSetting(const std::string& name) = 0;
  virtual void StoreAssistantInputs(INVWizard* assistant) = 0;
  virtual void RestoreAssistantInputs(INVWizard* assistant) = 0;
  virtual TIMESettings* SettingsObject() = 0;
};

class TIMESettings : public IMEModuleSettings, public IMESettingsPropAccess,
                     public IMEListOwner, public crashkit::NVRefCounted {
 public:
  // With attach false, the object never becomes valid.
  TIMESettings(HMODULE module, bool attach);
  ~TIMESettings() override;

  NV_IUNKNOWN_METHODS
  void* FindInterface(REFIID iid);

  // The list's value of the key (a copy), else with useDefaults the default
  // row. Exception objects answer from their own list first.
  virtual TSettingValue LookupEntry(const std::string& name, bool useDefaults);
  // The value stored (an entry of that kind made when missing); false when
  // the object is not valid or the key has another kind.
  virtual bool StoreEntry(const std::string& name, uint8_t kind, bool flag, int32_t number,
                          const std::string& text);
  // An exception object reports itself and whether screenshots are on.
  virtual NVRef<IUnknown> ExceptionReference() { return {}; }
  // Answering true keeps ScrShotForm in an assistant unless ScrShotDepth is 0.
  virtual bool ScreenshotWanted() { return true; }

  bool StoreBoolSetting(const std::string& name, bool value);
  bool StoreIntSetting(const std::string& name, int32_t value);
  bool StoreTextSetting(const std::string& name, const std::string& value);
  // The same 32 bits are stored, so 0xFFFFFFFF is kept as -1 and FetchDwordSetting converts it
  // back.
  bool StoreDwordSetting(const std::string& name, uint32_t value) {
    return StoreIntSetting(name, static_cast<int32_t>(value));
  }

  // IMESettingsPropAccess
  bool FetchBoolSetting(const std::string& name) override { return Fetch(name).flag; }
  int32_t FetchIntSetting(const std::string& name) override { return Fetch(name).number; }
  void FetchTextSetting(const std::string& name, std::string& text) override;
  uint32_t FetchDwordSetting(const std::string& name) override { return FetchIntSetting(name); }
  void StoreAssistantInputs(INVWizard* assistant) override;
  void RestoreAssistantInputs(INVWizard* assistant) override;
  // Lets one object reach another's private Fetch through the interface.
  TIMESettings* SettingsObject() override { return this; }

  // IMEListOwner
  void StoreListText(const char* key, const std::string& text) override { StoreTextSetting(key, text); }

  HMODULE ModuleHandle() override { return module_; }
  bool SettingsUsable() override { return valid_; }
  void ReloadSettings() override;
  bool MinDebugInfo() override;
  NVRef<IMEFields> ExtraFields() override;
  NVRef<IMEAttachments> ExtraAttachments() override;
  bool IsPluginEnabled(const std::string& name) override;
  void ChangePluginEnabled(const std::string& name, bool enabled) override;
  std::string VersionText() override { return version_; }
  bool CreateAssistantByName(const std::string& name, NVRef<INVWizard>& assistant) override;

// In the class pass, #K turns each key into its own string, so AutoSave() reads key "AutoSave" and
// SetAutoSave writes it. vedSettingsSlotsEnd.h has undefined the interface-pass macros before this
// point.
#define GET_B(K) bool K() override { return FetchBoolSetting(#K); }
#define SET_B(K) bool Set##K(bool value) override { return StoreBoolSetting(#K, value); }
#define GET_I(K) int32_t K() override { return FetchIntSetting(#K); }
#define SET_I(K) bool Set##K(int32_t value) override { return StoreIntSetting(#K, value); }
#define GET_T(K) std::string K() override { std::string t; FetchTextSetting(#K, t); return t; }
#define SET_T(K) bool Set##K(const std::string& value) override { return StoreTextSetting(#K, value); }
// The hand-written slots are declared above, so OTHER expands to nothing here.
#define OTHER(M)
  ME_SETTINGS_SLOTS
  ME_MODULE_SLOTS
#include "vedSettingsSlotsEnd.h"

 protected:
  // True only when list_ is non-null.
  bool valid_ = false;
  // Null unless valid.
  HMODULE module_ = nullptr;
  // Shared with the other objects of the same module, and released in the destructor.
  TModuleSettingsList* list_ = nullptr;

 private:
  bool IsMain();
  // The value from this object, else the defaults (main) or the main object.
  TSettingValue Fetch(const std::string& name);
  void ReadVersionText();

  std::string version_;
  // Guards the three lazily created lists below.
  std::mutex listsLock_;
  NVRef<IMEAttachments> attachments_;
  NVRef<IMEFields> fields_;
  // Holds inputs from finished assistant forms, which later assistants of this object reuse.
  NVRef<IMEFields> inputs_;
};

// The main settings (those of the main module), set once at start-up.
void SetMainSettings(const NVRef<IMEModuleSettings>& settings);
NVRef<IMEModuleSettings> MainSettings();
// Flag of a process whose reporter is a shared library.
void SetSharedLibraryReporter(bool shared);

// Always a new object, attached to the module's list.
NVRef<IMEModuleSettings> MakeModuleSettings(HMODULE module);
NVRef<IMEModuleSettings> SettingsOfModule(HMODULE module);
// Searches for a module with wanted settings, but does not set the main settings.
NVRef<IMEModuleSettings> FindMainSettings();
NVRef<IMEModuleSettings> SettingsOfAddress(const void* address);
NVRef<IMEModuleSettings> SettingsOfCaller();
// Level 0 is the direct caller, level 1 its caller, and so on.
NVRef<IMEModuleSettings> SettingsOfCallerLevel(int level);

}  // namespace crashreport
