// A registry key under HKEY_CURRENT_USER that a test owns: deleted with
// everything below it when the test starts and again when it ends.
#pragma once
#include <windows.h>

#include <cstring>
#include <string>

namespace testsupport {

// The constructor and destructor both delete the key, so each test starts without leftovers and
// leaves none behind. Every accessor opens and closes its own handle, so no handle is held between
// calls. Copying is deleted so that only one object deletes a given key.
class ScratchKey {
 public:
  explicit ScratchKey(std::wstring path) : path_(std::move(path)) { Delete(); }
  ~ScratchKey() { Delete(); }
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;
  const std::wstring& path() const { return path_; }  // without a leading "\"
  void Delete() const {
    // Return codes are ignored, so a key that does not exist is not an error.
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
  }
  bool Exists() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  // Raw value: its registry type and bytes; type REG_NONE and no bytes when missing.
  struct Value {
    DWORD type = REG_NONE;
    std::string bytes;
  };
  // Reads in two queries: the first gets the type and size, the buffer is sized to match, and the
  // second fills it. A missing key returns the default Value.
  Value Read(const std::wstring& name) const {
    Value v;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
      v.bytes.resize(size);
      RegQueryValueExW(key, name.c_str(), nullptr, &v.type, reinterpret_cast<BYTE*>(v.bytes.data()), &size);
      // The second query sets size to the bytes actually stored, so the buffer is trimmed to that.
      v.bytes.resize(size);
    }
    RegCloseKey(key);
    return v;
  }
  void Write(const std::wstring& name, DWORD type, const void* data, DWORD size) const {
    HKEY key = nullptr;
    // RegCreateKeyExW makes the key when it is absent, so writing works right after Delete. A
    // failure to open or set is silently dropped.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return;
    RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }
  void WriteDword(const std::wstring& name, DWORD value) const { Write(name, REG_DWORD, &value, sizeof value); }
  void WriteText(const std::wstring& name, const std::wstring& text) const {
    // The size is in bytes and includes the terminating null: two per wchar_t plus two, so L"ab"
    // is stored as 6 bytes.
    Write(name, REG_SZ, text.c_str(), static_cast<DWORD>(2 * text.size() + 2));
  }
  DWORD Dword(const std::wstring& name) const {
    Value v = Read(name);
    DWORD n = 0;
    // A missing value, a non-DWORD type and a wrong length all give 0, which a stored 0 cannot be
    // told apart from.
    if (v.type == REG_DWORD && v.bytes.size() == 4) memcpy(&n, v.bytes.data(), 4);
    return n;
  }

 private:
  std::wstring path_;
};

}  // namespace testsupport
