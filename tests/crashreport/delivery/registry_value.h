// A registry value set for a test and put back afterwards.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace deliverytest {

// Keeps the key open until destruction, then writes back the earlier value with its type, or
// deletes the value if none was read.
class RegistryValue {
 public:
  RegistryValue(HKEY root, const char* key, const char* name, const std::string& value) : name_(name) {
    // With a null key the destructor does nothing and no value is set.
    if (RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
      key_ = nullptr;
      ADD_FAILURE() << "cannot open " << key;
      return;
    }
    DWORD size = 0;
    // The first query only asks for the size; had_ is set only if the second read also succeeds.
    if (RegQueryValueExA(key_, name, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
      old_.resize(size);
      had_ = RegQueryValueExA(key_, name, nullptr, &type_, reinterpret_cast<BYTE*>(old_.data()), &size) == ERROR_SUCCESS;
    }
    // The size counts the terminating null.
    EXPECT_EQ(RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS)
        << name;
  }
  ~RegistryValue() {
    if (!key_) return;
    if (had_)
      RegSetValueExA(key_, name_.c_str(), 0, type_, reinterpret_cast<const BYTE*>(old_.data()), static_cast<DWORD>(old_.size()));
    else
      RegDeleteValueA(key_, name_.c_str());
    RegCloseKey(key_);
  }

 private:
  HKEY key_ = nullptr;
  std::string name_, old_;
  DWORD type_ = REG_SZ;
  bool had_ = false;
};

}  // namespace deliverytest
