/*
 * Wraps the Win32 registry API behind a TRegistry that keeps one open current key under a root
 * key, by default HKEY_CURRENT_USER. Key paths resolve against either the root or the current key.
 * OpenKey replaces the current key, and value reads and writes then act on that key until CloseKey
 * or a root change closes it. Typed Read/Write methods check the stored type through GetDataInfo
 * before moving bytes with GetData and PutData, which raise ERegistryException on failure.
 */
#include "registry.h"

namespace classlib {

namespace {
// Registry types other than the four mapped here, such as multi-string or 64-bit values, come back
// as rdUnknown.
TRegDataType DataTypeOf(DWORD type) {
  switch (type) {
    case REG_SZ: return rdString;
    case REG_EXPAND_SZ: return rdExpandString;
    case REG_DWORD: return rdInteger;
    case REG_BINARY: return rdBinary;
    default: return rdUnknown;
  }
}

DWORD RegTypeOf(TRegDataType type) {
  switch (type) {
    case rdString: return REG_SZ;
    case rdExpandString: return REG_EXPAND_SZ;
    case rdInteger: return REG_DWORD;
    case rdBinary: return REG_BINARY;
    default: return REG_NONE;
  }
}

// An empty key counts as relative, so it resolves against the current key when one is open.
bool IsRelative(const std::string& key) { return key.empty() || key[0] != '\\'; }

std::string StripLeadingSlash(const std::string& key) { return IsRelative(key) ? key : key.substr(1); }

[[noreturn]] void ReadError(const std::string& name) {
  throw ERegistryException("Invalid data type for '" + name + "'");
}
}  // namespace

TRegistry::TRegistry(REGSAM access) : access_(access) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY key) {
  // Setting the same root keeps the open key; a new root closes it, because the current key was
  // resolved against the old root.
  if (rootKey_ == key) return;
  CloseKey();
  rootKey_ = key;
}

// Falls back to the root when no current key is open, even for a relative path.
HKEY TRegistry::GetBaseKey(bool relative) const { return (relative && currentKey_) ? currentKey_ : rootKey_; }

void TRegistry::ChangeKey(HKEY key, const std::string& path) {
  CloseKey();
  currentKey_ = key;
  currentPath_ = path;
}

void TRegistry::CloseKey() {
  if (currentKey_) {
    // With lazy writes off, changes are flushed to disk before the handle closes.
    if (!lazyWrite_) RegFlushKey(currentKey_);
    RegCloseKey(currentKey_);
  }
  currentKey_ = nullptr;
  currentPath_.clear();
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  bool relative = IsRelative(key);
  std::string sub = StripLeadingSlash(key);
  HKEY result = nullptr;
  LONG status;
  if (canCreate && !sub.empty()) {
    DWORD disposition = 0;
    status = RegCreateKeyExA(GetBaseKey(relative), sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access_, nullptr,
                             &result, &disposition);
  } else {
    // An empty key with canCreate set also takes this branch and opens a fresh handle to the base
    // key.
    status = RegOpenKeyExA(GetBaseKey(relative), sub.c_str(), 0, access_, &result);
  }
  if (status != ERROR_SUCCESS) return false;
  std::string path = sub;
  // A relative open extends the current path, for example "Software" then "App" gives
  // "Software\App"; an absolute one replaces it.
  if (relative && !currentPath_.empty()) path = currentPath_ + "\\" + sub;
  // The new key is opened relative to the old current key before ChangeKey closes it, so this
  // order is required.
  ChangeKey(result, path);
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  REGSAM saved = access_;
  // On success access_ stays KEY_READ, so later OpenKey calls also use read access until SetAccess
  // changes it.
  access_ = KEY_READ;
  bool ok = OpenKey(key, false);
  if (!ok) access_ = saved;
  return ok;
}

bool TRegistry::CreateKey(const std::string& key) {
  HKEY result = nullptr;
  DWORD disposition = 0;
  // Always requests KEY_ALL_ACCESS whatever access_ holds, and closes the handle at once, leaving
  // the current key unchanged.
  LONG status = RegCreateKeyExA(GetBaseKey(IsRelative(key)), StripLeadingSlash(key).c_str(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &result, &disposition);
  // Returns true or throws, never false.
  if (status != ERROR_SUCCESS) throw ERegistryException("Failed to create key " + key);
  RegCloseKey(result);
  return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
  return RegDeleteKeyA(GetBaseKey(IsRelative(key)), StripLeadingSlash(key).c_str()) == ERROR_SUCCESS;
}

// The caller owns the returned handle and must close it; null means the key could not be opened
// for reading.
HKEY TRegistry::GetKey(const std::string& key) {
  HKEY result = nullptr;
  if (RegOpenKeyExA(GetBaseKey(IsRelative(key)), StripLeadingSlash(key).c_str(), 0, KEY_READ, &result) != ERROR_SUCCESS)
    return nullptr;
  return result;
}

bool TRegistry::KeyExists(const std::string& key) {
  HKEY found = GetKey(key);
  if (!found) return false;
  RegCloseKey(found);
  return true;
}

bool TRegistry::ValueExists(const std::string& name) {
  TRegDataInfo info;
  return GetDataInfo(name, info);
}

bool TRegistry::DeleteValue(const std::string& name) {
  return RegDeleteValueA(currentKey_, name.c_str()) == ERROR_SUCCESS;
}

void TRegistry::GetValueNames(TStrings* names) {
  names->Clear();
  if (!currentKey_) return;
  // length is reset on every pass because RegEnumValueA overwrites it with the name length, and
  // the loop ends at the first failure, normally when no items remain.
  char name[16384];
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name;
    if (RegEnumValueA(currentKey_, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names->Add(std::string(name, length));
  }
}

void TRegistry::GetKeyNames(TStrings* names) {
  names->Clear();
  if (!currentKey_) return;
  char name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name;
    if (RegEnumKeyExA(currentKey_, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names->Add(std::string(name, length));
  }
}

bool TRegistry::GetDataInfo(const std::string& name, TRegDataInfo& info) {
  // Reset first so a failed query leaves rdUnknown and size 0.
  info = TRegDataInfo{};
  DWORD type = 0, size = 0;
  // A null data pointer asks only for the type and byte size.
  if (!currentKey_ || RegQueryValueExA(currentKey_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return false;
  info.RegData = DataTypeOf(type);
  info.DataSize = static_cast<int>(size);
  return true;
}

TRegDataType TRegistry::GetDataType(const std::string& name) {
  TRegDataInfo info;
  return GetDataInfo(name, info) ? info.RegData : rdUnknown;
}

int TRegistry::GetDataSize(const std::string& name) {
  TRegDataInfo info;
  return GetDataInfo(name, info) ? info.DataSize : -1;
}

int TRegistry::GetData(const std::string& name, void* buffer, int size, TRegDataType& type) {
  DWORD regType = 0, length = static_cast<DWORD>(size);
  if (!currentKey_ || RegQueryValueExA(currentKey_, name.c_str(), nullptr, &regType, static_cast<BYTE*>(buffer),
                                       &length) != ERROR_SUCCESS)
    throw ERegistryException("Failed to get data for '" + name + "'");
  type = DataTypeOf(regType);
  return static_cast<int>(length);
}

void TRegistry::PutData(const std::string& name, const void* buffer, int size, TRegDataType type) {
  if (!currentKey_ || RegSetValueExA(currentKey_, name.c_str(), 0, RegTypeOf(type), static_cast<const BYTE*>(buffer),
                                     static_cast<DWORD>(size)) != ERROR_SUCCESS)
    throw ERegistryException("Failed to set data for '" + name + "'");
}

std::string TRegistry::ReadString(const std::string& name) {
  TRegDataInfo info;
  // A missing value yields an empty string without throwing, unlike ReadInteger and
  // ReadBinaryData.
  if (!GetDataInfo(name, info)) return {};
  if (info.RegData != rdString && info.RegData != rdExpandString) ReadError(name);
  // For "abc" stored with its terminator, DataSize is 4, GetData returns 4, and the find below
  // trims the text to 3 characters.
  std::string text(info.DataSize + 1, '\0');
  TRegDataType type;
  int length = GetData(name, text.data(), info.DataSize, type);
  text.resize(length);
  // The stored terminator (and anything after it) is not part of the text.
  if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  // Size counts the terminator that c_str supplies, so "abc" is written as 4 bytes.
  PutData(name, value.c_str(), static_cast<int>(value.size() + 1), rdString);
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
  PutData(name, value.c_str(), static_cast<int>(value.size() + 1), rdExpandString);
}

int TRegistry::ReadInteger(const std::string& name) {
  int32_t value = 0;
  TRegDataInfo info;
  if (!GetDataInfo(name, info)) throw ERegistryException("Failed to get data for '" + name + "'");
  // Only a REG_DWORD of exactly 4 bytes is accepted.
  if (info.RegData != rdInteger || info.DataSize != 4) ReadError(name);
  TRegDataType type;
  GetData(name, &value, sizeof value, type);
  return value;
}

void TRegistry::WriteInteger(const std::string& name, int value) {
  int32_t v = value;
  PutData(name, &v, sizeof v, rdInteger);
}

int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int size) {
  TRegDataInfo info;
  if (!GetDataInfo(name, info)) throw ERegistryException("Failed to get data for '" + name + "'");
  // rdUnknown is also allowed, so unmapped registry types can be read as raw bytes.
  if (info.RegData != rdBinary && info.RegData != rdUnknown) ReadError(name);
  // Checked beforehand so a too-small buffer raises an exception before any read.
  if (info.DataSize > size) throw ERegistryException("Failed to get data for '" + name + "'");
  TRegDataType type;
  return GetData(name, buffer, size, type);
}

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, int size) {
  PutData(name, buffer, size, rdBinary);
}

}  // namespace classlib
