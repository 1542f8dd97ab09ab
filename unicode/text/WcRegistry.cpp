/*
 * Each public operation first checks ansi_. When it is set, the call is forwarded to the wrapped
 * class-library registry, with names in the default code page. Otherwise the wide registry API is
 * called against one current key, which keeps its path, the root key, the access mask and the
 * flush setting. OpenKeyPath replaces the current key, value reads and writes act on it, and
 * CloseCurrentKey or a root change releases it. Value failures raise ERegistryException through
 * Raise, while key lookups report false or a null handle.
 */
#include "WcRegistry.h"

#include "WcSystem.h"
#include "classlib/base/exceptions.h"

using classlib::ERegistryException;
using classlib::TRegDataInfo;
using classlib::TRegDataType;

namespace {

// Any other native type, a multi-string for instance, reads as rdUnknown.
TRegDataType KindOf(DWORD type) {
  switch (type) {
    case REG_SZ: return classlib::rdString;
    case REG_EXPAND_SZ: return classlib::rdExpandString;
    case REG_DWORD: return classlib::rdInteger;
    case REG_BINARY: return classlib::rdBinary;
    default: return classlib::rdUnknown;
  }
}

// A kind with no mapping is written as REG_NONE.
DWORD RegTypeOf(TRegDataType kind) {
  switch (kind) {
    case classlib::rdString: return REG_SZ;
    case classlib::rdExpandString: return REG_EXPAND_SZ;
    case classlib::rdInteger: return REG_DWORD;
    case classlib::rdBinary: return REG_BINARY;
    default: return REG_NONE;
  }
}

// An empty path counts as relative, so OpenKeyPath with an empty path reopens the current key
// itself, or the root when no key is open.
bool IsRelative(const std::wstring& path) { return path.empty() || path[0] != L'\\'; }
std::wstring WithoutLeadingSlash(const std::wstring& path) { return IsRelative(path) ? path : path.substr(1); }

// Every caller passes a format with one "%s", which is replaced by the name converted to the
// default code page.
[[noreturn]] void Raise(const char* format, const std::wstring& name) {
  std::string text = format;
  text.replace(text.find("%s"), 2, WideToString(name));
  throw ERegistryException(text);
}

}  // namespace

// On NT ansi_ stays null and the native fields keep their defaults.
TWcRegistry::TWcRegistry() {
  if (!UnicodePlatform()) ansi_ = std::make_unique<classlib::TRegistry>(KEY_ALL_ACCESS);
}

TWcRegistry::~TWcRegistry() { CloseCurrentKey(); }

// The native key is flushed before it is closed only when flushing is not deferred. The path is
// cleared with it, so CurrentKeyPath then reports no key.
void TWcRegistry::CloseCurrentKey() {
  if (ansi_) return ansi_->CloseKey();
  if (!currentKey_) return;
  if (!deferFlush_) RegFlushKey(currentKey_);
  RegCloseKey(currentKey_);
  currentKey_ = nullptr;
  currentPath_.clear();
}

// The old root is closed only when ownsRoot_ is set. Setting the same root again keeps the current
// key open.
void TWcRegistry::PutRootHandle(HKEY root) {
  if (ansi_) return ansi_->SetRootKey(root);
  if (root == rootKey_) return;
  if (ownsRoot_) {
    RegCloseKey(rootKey_);
    ownsRoot_ = false;
  }
  rootKey_ = root;
  CloseCurrentKey();
}

HKEY TWcRegistry::RootHandle() const { return ansi_ ? ansi_->RootKey() : rootKey_; }
HKEY TWcRegistry::CurrentKeyHandle() const { return ansi_ ? ansi_->CurrentKey() : currentKey_; }
std::wstring TWcRegistry::CurrentKeyPath() const {
  return ansi_ ? StringToWide(ansi_->CurrentPath()) : currentPath_;
}
bool TWcRegistry::DeferFlush() const { return ansi_ ? ansi_->LazyWrite() : deferFlush_; }
void TWcRegistry::PutDeferFlush(bool defer) {
  if (ansi_) ansi_->SetLazyWrite(defer);
  deferFlush_ = defer;
}

// With "Software\App" current, "Sub" opens from that key and becomes "Software\App\Sub", while
// "\Other" opens from the root and becomes "Other". The new handle is obtained before the old key
// is closed, so a failed open leaves the current key as it was.
bool TWcRegistry::OpenKeyPath(const std::wstring& path, bool create) {
  if (ansi_) {
    ansi_->SetAccess(access_);
    return ansi_->OpenKey(WideToString(path), create);
  }
  const bool relative = IsRelative(path);
  const std::wstring sub = WithoutLeadingSlash(path);
  HKEY base = relative && currentKey_ ? currentKey_ : rootKey_;
  HKEY opened = nullptr;
  LONG status;
  // Creation is asked for only with a non-empty sub-path; an empty one always takes the open
  // branch.
  if (create && !sub.empty()) {
    DWORD disposition = 0;
    status = RegCreateKeyExW(base, sub.c_str(), 0, nullptr, 0, access_, nullptr, &opened, &disposition);
  } else {
    status = RegOpenKeyExW(base, sub.c_str(), 0, access_, &opened);
  }
  if (status != ERROR_SUCCESS) return false;
  std::wstring newPath = sub;
  // The path is built here because CloseCurrentKey below clears currentPath_.
  if (relative && currentKey_) newPath = currentPath_ + L"\\" + sub;
  CloseCurrentKey();
  currentKey_ = opened;
  currentPath_ = newPath;
  return true;
}

// Works on both sides: the base comes from the accessor methods, and off the Unicode platform the
// A function gets the path in the default code page. Either way the mask is access_, not the
// wrapped registry's own setting.
HKEY TWcRegistry::OpenKeyHandle(const std::wstring& path) {
  const bool relative = IsRelative(path);
  HKEY base = relative && CurrentKeyHandle() ? CurrentKeyHandle() : RootHandle();
  HKEY opened = nullptr;
  LONG status = ansi_ ? RegOpenKeyExA(base, WideToString(WithoutLeadingSlash(path)).c_str(), 0, access_, &opened)
                      : RegOpenKeyExW(base, WithoutLeadingSlash(path).c_str(), 0, access_, &opened);
  return status == ERROR_SUCCESS ? opened : nullptr;
}

bool TWcRegistry::KeyPathExists(const std::wstring& path) {
  if (ansi_) return ansi_->KeyExists(WideToString(path));
  const REGSAM saved = access_;
  // Only for the probe, so that a key that is readable but not writable still counts as existing.
  access_ = KEY_READ;
  HKEY found = OpenKeyHandle(path);
  access_ = saved;
  if (found) RegCloseKey(found);
  return found != nullptr;
}

bool TWcRegistry::QueryValueInfo(const std::wstring& name, TRegDataInfo& info) {
  if (ansi_) return ansi_->GetDataInfo(WideToString(name), info);
  // info is cleared first, so a failed query leaves a zero kind and size. A null data pointer asks
  // only for the type and byte size.
  info = TRegDataInfo{};
  DWORD type = 0, size = 0;
  if (!currentKey_ || RegQueryValueExW(currentKey_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return false;
  info.RegData = KindOf(type);
  info.DataSize = static_cast<int>(size);
  return true;
}

int TWcRegistry::ValueDataSize(const std::wstring& name) {
  TRegDataInfo info;
  return QueryValueInfo(name, info) ? info.DataSize : -1;
}

void TWcRegistry::PutValueData(const std::wstring& name, const void* buffer, TRegDataType kind, int size) {
  if (ansi_) return ansi_->PutData(WideToString(name), buffer, size, kind);
  // Having no open key raises the same exception as a failed write.
  if (!currentKey_ || RegSetValueExW(currentKey_, name.c_str(), 0, RegTypeOf(kind), static_cast<const BYTE*>(buffer),
                                     static_cast<DWORD>(size)) != ERROR_SUCCESS)
    Raise("Failed to set data for '%s'", name);
}

int TWcRegistry::QueryValueData(const std::wstring& name, void* buffer, TRegDataType& kind, int size) {
  if (ansi_) return ansi_->GetData(WideToString(name), buffer, size, kind);
  // length carries the buffer size in and the byte count read out.
  DWORD type = 0, length = static_cast<DWORD>(size);
  if (!currentKey_ ||
      RegQueryValueExW(currentKey_, name.c_str(), nullptr, &type, static_cast<BYTE*>(buffer), &length) != ERROR_SUCCESS)
    Raise("Failed to get data for '%s'", name);
  kind = KindOf(type);
  return static_cast<int>(length);
}

void TWcRegistry::StoreWideText(const std::wstring& name, const std::wstring& text) {
  if (ansi_) return ansi_->WriteString(WideToString(name), WideToString(text));
  // The byte count includes the terminating NUL: "ab" is written as 6 bytes.
  PutValueData(name, text.c_str(), classlib::rdString, static_cast<int>(2 * text.size() + 2));
}

std::wstring TWcRegistry::FetchWideText(const std::wstring& name) {
  if (ansi_) return StringToWide(ansi_->ReadString(WideToString(name)));
  // Example: a stored "ab" reports 6 bytes. The buffer holds 4 characters (8 bytes) and 6 bytes
  // are read. The text is cut to 3 characters, then at the NUL to "ab". A reported size of 1 is
  // raised to 2, so that one whole character is asked for.
  int size = ValueDataSize(name);
  if (size <= 0) return {};
  if (size == 1) size = 2;
  // One spare character takes the odd byte of an odd size.
  std::wstring text(size / 2 + 1, L'\0');
  TRegDataType kind;
  QueryValueData(name, text.data(), kind, size);
  // The kind is checked after the read, so a value that is not text is read in full and then
  // rejected.
  if (kind != classlib::rdString && kind != classlib::rdExpandString) Raise("Invalid data type for '%s'", name);
  text.resize(size / 2);
  if (size_t nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
  return text;
}

void TWcRegistry::StoreDword(const std::wstring& name, int32_t value) {
  if (ansi_) return ansi_->WriteInteger(WideToString(name), value);
  PutValueData(name, &value, classlib::rdInteger, sizeof value);
}

void TWcRegistry::StoreFlag(const std::wstring& name, bool value) {
  if (ansi_) return ansi_->WriteBool(WideToString(name), value);
  StoreDword(name, value ? 1 : 0);
}

bool TWcRegistry::FetchFlag(const std::wstring& name) {
  if (ansi_) return ansi_->ReadBool(WideToString(name));
  return FetchDword(name) != 0;
}

int32_t TWcRegistry::FetchDword(const std::wstring& name) {
  if (ansi_) return ansi_->ReadInteger(WideToString(name));
  // A value of another kind is named as such, whatever its size.
  TRegDataInfo info;
  // A missing value skips this check and fails in the read below with "Failed to get data".
  if (QueryValueInfo(name, info) && info.RegData != classlib::rdInteger) Raise("Invalid data type for '%s'", name);
  int32_t value = 0;
  TRegDataType kind;
  QueryValueData(name, &value, kind, sizeof value);
  // Checked again against the data actually read.
  if (kind != classlib::rdInteger) Raise("Invalid data type for '%s'", name);
  return value;
}
