// The crash reporter's settings lists: one list of named values per module,
// read from the module's "TVEDUDIVEZ" resource and shared by every module of
// the process through a named memory block.
//
// Lists, entries, names and texts live in LocalAlloc memory so that any
// module's copy of this code can free what another allocated. Every read or
// change of a list's entries goes through the block's critical section, and
// texts are copied out under it.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "vedStoredPassword.h"

namespace crashreport {

enum : uint8_t { skText = 0, skInteger = 1, skBoolean = 2 };

#pragma pack(push, 1)
struct TSettingEntry {
  char* name;
  uint8_t kind;
  uint8_t flag;
  int32_t number;
  char* text;  // nullptr for an empty text
};
#pragma pack(pop)

struct TModuleSettingsList {
  LONG refCount;
  HMODULE module;
  int32_t capacity;
  int32_t count;
  TSettingEntry* entries;
  TModuleSettingsList* next;
};

struct TSettingsShare {
  LONG refCount;
  HANDLE mapping;
  CRITICAL_SECTION lock;
  TModuleSettingsList* first;
  uint32_t reserved;
};

// A value copied out of a list (or out of the default table).
struct TSettingValue {
  bool found = false;
  uint8_t kind = skText;
  bool flag = false;
  int32_t number = 0;
  std::string text;
};

// The shared block: attach before use, detach when done. Attach fails (with
// the "internal error (opening settings buffer)" box) when the block can be
// neither created nor opened.
bool AttachSettingsShare();
void DetachSettingsShare();
// Names of the process's mutex and block ("...$<pid in hex>").
std::string SettingsMutexName();
std::string SettingsMappingName();

// The module's list, made and read on first use; nullptr when the module has
// no resource or the block cannot be attached. Each attach is matched by one
// detach.
TModuleSettingsList* AttachModuleSettings(HMODULE module);
void DetachModuleSettings(TModuleSettingsList* list);
// Frees the list's entries and reads the resource again.
void ReloadModuleSettings(TModuleSettingsList* list);

// The module's resource bytes, empty when it has none.
std::string SettingsResourceOf(HMODULE module);
// Reads a resource image into the (empty) list; never reads past size. A
// wrong head leaves the list empty; an unknown value type or data that ends
// too early shows the internal-error box and keeps the entries read before.
void ReadSettingsStream(const void* data, size_t size, TModuleSettingsList& list);
// Frees a list's entries (names, texts and the array).
void FreeSettingsEntries(TModuleSettingsList& list);

// Entry access to a module's list, under the block's lock (nothing without
// the block).
int FindSettingEntry(const TModuleSettingsList& list, const char* name);
TSettingValue ReadSettingEntry(const TModuleSettingsList* list, const std::string& name);
// Creates the entry (of the given kind, zero value) when missing; stores the
// value and answers true only when the entry has that kind.
bool WriteSettingEntry(TModuleSettingsList* list, const std::string& name, uint8_t kind, bool flag,
                       int32_t number, const std::string& text);
// The same for a list of one owner that is not in the block (an exception's
// own values): the owner guards it, the block is not needed.
TSettingValue ReadOwnEntry(const TModuleSettingsList& list, const std::string& name);
bool WriteOwnEntry(TModuleSettingsList& list, const std::string& name, uint8_t kind, bool flag, int32_t number,
                   const std::string& text);

// The built-in defaults of the main settings.
struct TDefaultSetting {
  const char* name;
  uint8_t kind;
  uint8_t flag;
  int32_t number;
  const char* text;
};
extern const TDefaultSetting DefaultSettings[121];
TSettingValue DefaultSetting(const std::string& name);

// The internal-error box of the crash reporter (caption "vedUdivez").
void ShowInternalError(const std::string& text);

}  // namespace crashreport
