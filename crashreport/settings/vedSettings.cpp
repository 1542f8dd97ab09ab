// Settings objects, their getters and setters, plug-in and assistant keys.
#include "vedSettings.h"

#include <intrin.h>

#include "system/system_tools.h"
#include "text/string_routines.h"
#include "base/vedBase.h"

namespace crashreport {
namespace {

// Guards g_main, so SetMainSettings and MainSettings never copy the reference while it is being
// replaced.
std::mutex g_mainLock;
// Empty until SetMainSettings runs. While it is empty, IsMain answers true for every object, so
// each object falls back to the default rows.
NVRef<IMEModuleSettings> g_main;
// Written by SetSharedLibraryReporter without the lock. SettingsOfModule reads it to decide
// whether a module without usable settings may borrow the main ones.
bool g_sharedLibrary = false;

template <class I>
NVRef<I> QueryRef(IUnknown* object, REFIID iid) {
  void* out = nullptr;
  // Gives an empty reference when object is null or QueryInterface fails; otherwise the pointer
  // QueryInterface returned is handed to NVRef::Adopt.
  if (!object || FAILED(object->QueryInterface(iid, &out))) return {};
  return NVRef<I>::Adopt(static_cast<I*>(out));
}

// The zero-terminated text at address, read without faulting (at most 64 KiB).
std::string GuardedText(const char* address) {
  std::string text;
  char c = 0;
  while (text.size() < 65536 && crashkit::GuardedRead(address + text.size(), &c, 1) && c) text += c;
  return text;
}

// True only for a non-null object whose list attached and whose NoSettings key reads false.
bool UsableAndWanted(const NVRef<IMEModuleSettings>& s) { return s && s->SettingsUsable() && !s->NoSettings(); }

// A loaded module (not just any allocation) with a settings resource.
bool HasSettingsResource(const void* base) {
  char name[MAX_PATH];
  HMODULE module = static_cast<HMODULE>(const_cast<void*>(base));
  // GetModuleFileNameA succeeds only for the handle of a loaded module, so a committed region that
  // is not a module image is rejected before its resources are searched.
  return base && GetModuleFileNameA(module, name, MAX_PATH) && !SettingsResourceOf(module).empty();
}

}  // namespace

// The module handle belongs to a settings object whose list could be
// attached; one that is not usable answers as no module (the program's own
// module where a handle names a file or resources).
TIMESettings::TIMESettings(HMODULE module, bool attach) {
  // Without attach, valid_ stays false and module_ stays null, so ModuleHandle answers null and
  // every store fails.
  if (!attach) return;
  list_ = AttachModuleSettings(module);
  valid_ = list_ != nullptr;
  if (!valid_) return;
  // module_ is set only for a valid object, and it must be set before ReadVersionText adds the
  // entry's offset to this base.
  module_ = module;
  ReadVersionText();
}

TIMESettings::~TIMESettings() {
  // The field and attachment lists were created with this object as owner, so they are detached
  // from it before the shared list is released below.
  if (auto owner = QueryRef<IMEAttachmentsOwner>(attachments_.get(), IID_IMEAttachmentsOwner))
    owner->DetachSettings();
  if (auto ex = QueryRef<IMEFieldsEx>(fields_.get(), IID_IMEFieldsEx)) ex->DetachSettings();
  if (list_) DetachModuleSettings(list_);
}

void* TIMESettings::FindInterface(REFIID iid) {
  // Each IID maps to the base it names. With multiple inheritance, the IMEModuleSettings and
  // IMESettingsPropAccess pointers differ, so the static_cast picks the right address.
  if (iid == IID_IUnknown || iid == IID_IMESettings || iid == IID_IMEModuleSettings)
    return static_cast<IMEModuleSettings*>(this);
  return iid == IID_IMESettingsPropAccess ? static_cast<IMESettingsPropAccess*>(this) : nullptr;
}

void TIMESettings::ReadVersionText() {
  // Only the module's own resource is read, with no default row. The number is an offset from the
  // module base to a slot holding a pointer to the text, and 0 means there is no slot.
  const int32_t offset = LookupEntry("VersionVar", false).number;
  if (offset == 0) return;
  const char* text = nullptr;
  const char* slot = reinterpret_cast<const char*>(module_) + offset;
  // The pointer is read guardedly before the text it points to; a null pointer leaves version_
  // empty.
  if (crashkit::GuardedRead(slot, &text, sizeof text) && text) version_ = GuardedText(text);
}

TSettingValue TIMESettings::LookupEntry(const std::string& name, bool useDefaults) {
  TSettingValue value = ReadSettingEntry(list_, name);
  if (!value.found && useDefaults) value = DefaultSetting(name);
  return value;
}

bool TIMESettings::StoreEntry(const std::string& name, uint8_t kind, bool flag, int32_t number,
                              const std::string& text) {
  return valid_ && WriteSettingEntry(list_, name, kind, flag, number, text);
}

bool TIMESettings::IsMain() {
  // With no main object set, every object counts as main; otherwise only the object whose module
  // handle matches does.
  NVRef<IMEModuleSettings> main = MainSettings();
  return !main || main->ModuleHandle() == module_;
}

TSettingValue TIMESettings::Fetch(const std::string& name) {
  // The main object answers from its list, then from the defaults. Any other object answers from
  // its own list and, for a missing key, asks the main object, whose Fetch then falls back to the
  // defaults. For example, a module without AutoSend gets the main module's AutoSend, or the
  // default row if that lacks it too.
  const bool main = IsMain();
  TSettingValue value = LookupEntry(name, main);
  if (value.found || main) return value;
  // When the main object lacks IMESettingsPropAccess, the not-found value from this list is
  // returned.
  if (auto access = QueryRef<IMESettingsPropAccess>(MainSettings().get(), IID_IMESettingsPropAccess))
    return access->SettingsObject()->Fetch(name);
  return value;
}

void TIMESettings::FetchTextSetting(const std::string& name, std::string& text) {
  text = Fetch(name).text;
  // Every text setting passes through ExpandTextVariables, with this module and the three
  // placeholder names, before the caller sees it.
  ExpandTextVariables(module_, text, "%exceptClass%", "%bugReport%", "%exceptMsg%");
}

bool TIMESettings::StoreBoolSetting(const std::string& name, bool value) {
  return StoreEntry(name, skBoolean, value, 0, {});
}
bool TIMESettings::StoreIntSetting(const std::string& name, int32_t value) {
  return StoreEntry(name, skInteger, false, value, {});
}
bool TIMESettings::StoreTextSetting(const std::string& name, const std::string& value) {
  return StoreEntry(name, skText, false, 0, value);
}

void TIMESettings::ReloadSettings() {
  if (list_) ReloadModuleSettings(list_);
}

bool TIMESettings::MinDebugInfo() {
  std::string text;
  FetchTextSetting("MinDebugInfo", text);
  // Any non-empty text counts as on, "0" included.
  return !text.empty();
}

NVRef<IMEFields> TIMESettings::ExtraFields() {
  std::lock_guard<std::mutex> lock(listsLock_);
  // The list is built from AddFields on the first call and then kept; later changes to AddFields,
  // and ReloadSettings, do not rebuild it.
  if (!fields_) {
    std::string text;
    FetchTextSetting("AddFields", text);
    fields_ = CreateSettingsFieldList(this, text);
  }
  return fields_;
}

NVRef<IMEAttachments> TIMESettings::ExtraAttachments() {
  std::lock_guard<std::mutex> lock(listsLock_);
  // Built once from AddAttachs and kept, as in ExtraFields.
  if (!attachments_) {
    std::string text;
    FetchTextSetting("AddAttachs", text);
    attachments_ = CreateSettingsAttachmentList(this, text);
  }
  return attachments_;
}

bool TIMESettings::IsPluginEnabled(const std::string& name) {
  std::string plugins;
  FetchTextSetting("Plugins", plugins);
  // Plugins is a '|'-separated list. A plug-in counts as enabled only when a whole field equals
  // its name, ignoring case.
  return crashkit::HasFieldIgnoreCase(plugins, name, '|');
}

void TIMESettings::ChangePluginEnabled(const std::string& name, bool enabled) {
  // The early return keeps an enabled name from being appended twice and skips a needless write.
  if (IsPluginEnabled(name) == enabled) return;
  std::string plugins;
  FetchTextSetting("Plugins", plugins);
  if (enabled) {
    // For example, "A" becomes "A|B", and an empty list becomes just "B".
    plugins = plugins.empty() ? name : plugins + "|" + name;
  } else {
    // Wrapping in bars lets the first and last fields match "|name|" too. Removing B from "A|B|C"
    // gives "|A|B|C|", then "|A|C|", then "A|C"; removing the only name leaves "|", which becomes
    // empty.
    plugins = "|" + plugins + "|";
    crashkit::ReplaceIgnoreCase(plugins, "|" + name + "|", "|", false);
    plugins = plugins.size() >= 2 ? plugins.substr(1, plugins.size() - 2) : std::string();
  }
  // The result goes to this object's own list, even when the old value came from the main object
  // or the defaults.
  StoreTextSetting("Plugins", plugins);
}

bool TIMESettings::CreateAssistantByName(const std::string& name, NVRef<INVWizard>& assistant) {
  // Cleared first, so a false return always leaves the caller with no assistant.
  assistant.Reset();
  std::string fields;
  // Keys Assistant1, Assistant2 and so on are tried in order until one reads empty. The first key
  // whose field 1 equals name, ignoring case, is used; fields count from 1.
  for (int n = 1;; ++n) {
    FetchTextSetting("Assistant" + std::to_string(n), fields);
    if (fields.empty()) return false;
    if (crashkit::TextEqualsIgnoreCase(crashkit::GetField(fields, 1, '|'), name)) break;
  }
  // Field 2 is the title and fields 3 onward are form names. For example,
  // "Send|Report|MainForm|ScrShotForm" gives the title "Report" and the forms
  // "|MainForm|ScrShotForm".
  const std::string title = crashkit::GetField(fields, 2, '|');
  std::string forms;
  for (int i = 3; i <= crashkit::FieldCount(fields, '|'); ++i) forms += "|" + crashkit::GetField(fields, i, '|');
  if (crashkit::HasFieldIgnoreCase(forms, "ScrShotForm", '|') &&
      (!ScreenshotWanted() || FetchIntSetting("ScrShotDepth") == 0)) {
    // The trailing bar lets a final ScrShotForm match "|ScrShotForm|", so "|MainForm|ScrShotForm|"
    // becomes "|MainForm|".
    forms += "|";
    crashkit::ReplaceIgnoreCase(forms, "|ScrShotForm|", "|", false);
  }
  crashkit::NormalizeDelimitedList(forms, '|');
  std::vector<std::string> names;
  for (int i = 1; i <= crashkit::FieldCount(forms, '|'); ++i) names.push_back(crashkit::GetField(forms, i, '|'));
  crashkit::AssistantFromResources(module_, title, names, assistant, ExceptionReference());
  if (!assistant) return false;
  RestoreAssistantInputs(assistant.get());
  return true;
}

void TIMESettings::StoreAssistantInputs(INVWizard* assistant) {
  if (!assistant) return;
  NVRef<IMEFields> inputs;
  {
    std::lock_guard<std::mutex> lock(listsLock_);
    // inputs_ is made once and shared by every assistant of this object; the lock covers only
    // fetching or creating it, not the loop below.
    if (!inputs_) inputs_ = CreateFieldList(nullptr, nullptr, true);
    inputs = inputs_;
  }
  for (int f = 0; f < assistant->FormCount(); ++f) {
    NVRef<crashkit::INVForm> form = assistant->FormAt(f);
    // Only forms the user left with the continue result are recorded.
    if (!form || form->FormResult() != crashkit::nvrContinued) continue;
    for (int i = 0; i < form->ItemCount(); ++i) {
      NVRef<crashkit::INVItem> item = form->ItemAt(i);
      // Edits store their text and check boxes store "+" or "-". Other items are skipped, and an
      // item answering both interfaces is stored as an edit.
      if (auto edit = QueryRef<crashkit::INVEdit>(item.get(), crashkit::IID_INVEdit))
        inputs->PutContent(item->ItemName(), edit->EditText());
      else if (auto check = QueryRef<crashkit::INVCheckBox>(item.get(), crashkit::IID_INVCheckBox))
        inputs->PutContent(item->ItemName(), check->IsChecked() ? "+" : "-");
    }
  }
}

void TIMESettings::RestoreAssistantInputs(INVWizard* assistant) {
  NVRef<IMEFields> inputs;
  {
    std::lock_guard<std::mutex> lock(listsLock_);
    inputs = inputs_;
  }
  // There is nothing to restore until StoreAssistantInputs has run on this object.
  if (!assistant || !inputs) return;
  for (int f = 0; f < assistant->FormCount(); ++f) {
    NVRef<crashkit::INVForm> form = assistant->FormAt(f);
    if (!form) continue;
    int found = 0, missing = 0;
    for (int i = 0; i < form->ItemCount(); ++i) {
      NVRef<crashkit::INVItem> item = form->ItemAt(i);
      auto edit = QueryRef<crashkit::INVEdit>(item.get(), crashkit::IID_INVEdit);
      auto check = QueryRef<crashkit::INVCheckBox>(item.get(), crashkit::IID_INVCheckBox);
      if (!edit && !check) continue;
      if (inputs->FieldIndexByName(item->ItemName()) < 0) {
        ++missing;
        continue;
      }
      ++found;
      std::string content;
      inputs->ContentOf(item->ItemName(), content);
      // A check box is checked only by "+"; any other stored content clears it.
      if (edit) edit->ChangeEditText(content);
      else check->ChangeChecked(content == "+");
    }
    NVRef<crashkit::INVButton> next = form->ContinueButton();
    NVRef<crashkit::INVItem> nextItem = QueryRef<crashkit::INVItem>(next.get(), crashkit::IID_INVItem);
    // Focus moves to the enabled continue button only when every edit and check box of the form
    // had a saved value.
    if (found > 0 && missing == 0 && nextItem && nextItem->IsEnabled())
      form->ChangeActiveControlName(nextItem->ItemName());
  }
}

void SetMainSettings(const NVRef<IMEModuleSettings>& settings) {
  std::lock_guard<std::mutex> lock(g_mainLock);
  g_main = settings;
}

NVRef<IMEModuleSettings> MainSettings() {
  std::lock_guard<std::mutex> lock(g_mainLock);
  return g_main;
}

void SetSharedLibraryReporter(bool shared) { g_sharedLibrary = shared; }

NVRef<IMEModuleSettings> MakeModuleSettings(HMODULE module) {
  // Always a new object, which is not usable when the module has no settings resource.
  return NVRef<IMEModuleSettings>(new TIMESettings(module, true));
}

NVRef<IMEModuleSettings> FindMainSettings() {
  // The search tries the process's own module, then the named package if it is loaded, then every
  // allocation in the address space. Each later step runs only while nothing with wanted settings
  // has been found.
  NVRef<IMEModuleSettings> current;
  HMODULE own = GetModuleHandleA(nullptr);
  if (HasSettingsResource(own)) current = MakeModuleSettings(own);
  if (!current || current->NoSettings()) {
    HMODULE ide = GetModuleHandleA("vedUdivezIde_.bpl");
    if (HasSettingsResource(ide)) current = MakeModuleSettings(ide);
  }
  const char* address = nullptr;
  const void* previous = nullptr;
  MEMORY_BASIC_INFORMATION info;
  // Walks regions from address 0 until VirtualQuery fails. A region is checked only when it starts
  // its allocation and that allocation differs from the previous region's.
  while ((!current || current->NoSettings()) && VirtualQuery(address, &info, sizeof info) == sizeof info) {
    if (info.State == MEM_COMMIT && info.BaseAddress == info.AllocationBase && info.AllocationBase != previous &&
        HasSettingsResource(info.AllocationBase)) {
      NVRef<IMEModuleSettings> found = MakeModuleSettings(static_cast<HMODULE>(info.AllocationBase));
      // The first module found is kept even with NoSettings, but a later one without NoSettings
      // replaces it and ends the walk.
      if (!current || !found->NoSettings()) current = found;
    }
    previous = info.AllocationBase;
    address = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
  }
  // The result is not stored as the main settings here.
  return current;
}

NVRef<IMEModuleSettings> SettingsOfModule(HMODULE module) {
  NVRef<IMEModuleSettings> own = MakeModuleSettings(module);
  // The module's own object is returned when it is usable with NoSettings off, or when it is
  // unusable and no shared-library reporter is flagged. Only the other two cases search for the
  // main settings.
  if (own->SettingsUsable() ? !own->NoSettings() : !g_sharedLibrary) return own;
  NVRef<IMEModuleSettings> main = FindMainSettings();
  // The main object is taken only when it is usable and wanted; otherwise the module's own object
  // is returned, even if it is unusable.
  return UsableAndWanted(main) ? main : own;
}

NVRef<IMEModuleSettings> SettingsOfAddress(const void* address) {
  NVRef<IMEModuleSettings> result;
  HMODULE own = GetModuleHandleA(nullptr);
  MEMORY_BASIC_INFORMATION info;
  // The process's own module is skipped, so its settings are reached only through FindMainSettings
  // or the fallback below.
  if (VirtualQuery(address, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT && info.AllocationBase &&
      info.AllocationBase != own && HasSettingsResource(info.AllocationBase))
    result = MakeModuleSettings(static_cast<HMODULE>(info.AllocationBase));
  if (!result || (result->SettingsUsable() && result->NoSettings())) {
    NVRef<IMEModuleSettings> main = FindMainSettings();
    // With no module object, the main search result is taken as it is; with one, only a usable and
    // wanted main object replaces it.
    if (!result || UsableAndWanted(main)) result = main;
  }
  // A null result falls back to a fresh object for the process's own module, so this never returns
  // null.
  return result ? result : MakeModuleSettings(own);
}

// The return address lies in the caller's code, so the result belongs to the module holding the
// caller.
NVRef<IMEModuleSettings> SettingsOfCaller() { return SettingsOfAddress(__builtin_return_address(0)); }

NVRef<IMEModuleSettings> SettingsOfCallerLevel(int level) {
  // Walk the frame-pointer chain: [ebp] the caller's frame, [ebp+4] its return.
  const void* const* frame = static_cast<const void* const*>(__builtin_frame_address(0));
  const void* address = nullptr;
  // Level 0 reads this function's frame, whose return address is in the direct caller, and each
  // further level steps one frame outward. A chain that ends early uses the last address read.
  for (int n = 0; n <= level && frame; ++n) {
    const void* pair[2] = {};
    // An unreadable frame gives the answer for no address, which ends in the main or own-module
    // settings.
    if (!crashkit::GuardedRead(frame, pair, sizeof pair)) return SettingsOfAddress(nullptr);
    address = pair[1];
    frame = static_cast<const void* const*>(pair[0]);
  }
  return SettingsOfAddress(address);
}

}  // namespace crashreport
