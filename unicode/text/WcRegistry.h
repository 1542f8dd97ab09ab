// Registry access with wide key paths, value names and texts. On the
// Unicode platform the wide registry functions are called directly; on
// other platforms every operation goes to a wrapped class-library registry
// with names and texts in the system code page.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "classlib/base/object.h"
#include "classlib/gui/registry.h"

class TWcRegistry : public classlib::TObject {
  DECLARE_CLASS(TWcRegistry, classlib::TObject)
 public:
  // Root HKEY_CURRENT_USER, all access, deferred flush.
  TWcRegistry();
  ~TWcRegistry() override;
  TWcRegistry(const TWcRegistry&) = delete;
  TWcRegistry& operator=(const TWcRegistry&) = delete;

  // A path starting with "\" starts at the root; any other path starts at
  // the current key when one is open. True when the key was opened (or
  // created, when `create` allows it) and became the current key.
  bool OpenKeyPath(const std::wstring& path, bool create);
  void CloseCurrentKey();
  // The key opened with the current access mask, 0 when it cannot be
  // opened; the caller closes it. The current key stays.
  HKEY OpenKeyHandle(const std::wstring& path);
  // Probes with read access; the current key and access mask stay.
  bool KeyPathExists(const std::wstring& path);

  // Kind and size in bytes of a value; false when it cannot be queried.
  bool QueryValueInfo(const std::wstring& name, classlib::TRegDataInfo& info);
  // Size in bytes, -1 when the value cannot be queried.
  int ValueDataSize(const std::wstring& name);

  // Value reads and writes raise classlib::ERegistryException.
  void StoreWideText(const std::wstring& name, const std::wstring& text);
  // A missing value reads as empty text; the text ends at its first NUL.
  std::wstring FetchWideText(const std::wstring& name);
  void StoreDword(const std::wstring& name, int32_t value);
  int32_t FetchDword(const std::wstring& name);
  void StoreFlag(const std::wstring& name, bool value);
  bool FetchFlag(const std::wstring& name);
  void PutValueData(const std::wstring& name, const void* buffer, classlib::TRegDataType kind, int size);
  // Returns the byte count read and sets `kind`.
  int QueryValueData(const std::wstring& name, void* buffer, classlib::TRegDataType& kind, int size);

  HKEY RootHandle() const;
  // Closes the current key when the root changes.
  void PutRootHandle(HKEY root);
  HKEY CurrentKeyHandle() const;
  std::wstring CurrentKeyPath() const;
  bool DeferFlush() const;
  void PutDeferFlush(bool defer);
  REGSAM Access() const { return access_; }
  void PutAccess(REGSAM access) { access_ = access; }

 private:
  std::unique_ptr<classlib::TRegistry> ansi_;  // only off the Unicode platform
  HKEY currentKey_ = nullptr;
  HKEY rootKey_ = HKEY_CURRENT_USER;
  bool deferFlush_ = true;
  std::wstring currentPath_;
  bool ownsRoot_ = false;
  REGSAM access_ = KEY_ALL_ACCESS;
};
