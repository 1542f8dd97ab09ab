// Registry access with 8-bit names: a current key under a root key, values
// read and written by type.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "gui_base.h"

namespace classlib {

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegDataInfo {
  TRegDataType RegData = rdUnknown;
  int DataSize = 0;
};

class TRegistry : public TObject {
 public:
  explicit TRegistry(REGSAM access = KEY_ALL_ACCESS);
  ~TRegistry() override;

  HKEY RootKey() const { return rootKey_; }
  void SetRootKey(HKEY key);
  HKEY CurrentKey() const { return currentKey_; }
  const std::string& CurrentPath() const { return currentPath_; }
  bool LazyWrite() const { return lazyWrite_; }
  void SetLazyWrite(bool v) { lazyWrite_ = v; }
  REGSAM Access() const { return access_; }
  void SetAccess(REGSAM v) { access_ = v; }

  // A key starting with "\" is relative to the root, else to the current key.
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  bool CreateKey(const std::string& key);
  bool DeleteKey(const std::string& key);
  void CloseKey();
  bool KeyExists(const std::string& key);
  bool ValueExists(const std::string& name);
  bool DeleteValue(const std::string& name);
  void GetValueNames(TStrings* names);
  void GetKeyNames(TStrings* names);

  bool GetDataInfo(const std::string& name, TRegDataInfo& info);
  TRegDataType GetDataType(const std::string& name);
  int GetDataSize(const std::string& name);
  // Reads the raw value; the size read, or raises ERegistryException.
  int GetData(const std::string& name, void* buffer, int size, TRegDataType& type);
  void PutData(const std::string& name, const void* buffer, int size, TRegDataType type);

  std::string ReadString(const std::string& name);
  void WriteString(const std::string& name, const std::string& value);
  void WriteExpandString(const std::string& name, const std::string& value);
  int ReadInteger(const std::string& name);
  void WriteInteger(const std::string& name, int value);
  bool ReadBool(const std::string& name) { return ReadInteger(name) != 0; }
  void WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }
  int ReadBinaryData(const std::string& name, void* buffer, int size);
  void WriteBinaryData(const std::string& name, const void* buffer, int size);

  // The key a path starts from, a new current key, a key opened for reading.
  HKEY GetBaseKey(bool relative) const;
  void ChangeKey(HKEY key, const std::string& path);
  HKEY GetKey(const std::string& key);

 protected:

  HKEY rootKey_ = HKEY_CURRENT_USER;
  HKEY currentKey_ = nullptr;
  std::string currentPath_;
  bool closeRootKey_ = false;
  bool lazyWrite_ = true;
  REGSAM access_;
  DECLARE_CLASS(TRegistry, TObject)
};

}  // namespace classlib
