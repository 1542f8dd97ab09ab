// A drive letter of the test's own for Tonwick.exe under Wine.
#pragma once
#include <windows.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "test_support.h"

namespace standin {

// A drive of our own, seen by Wine as a drive letter: a folder of the
// host, or with a size a tmpfs of that many kilobytes mounted by the test
// (one that can be filled up).
class TestDrive {
 public:
  explicit TestDrive(int kilobytes = 0) {
    wchar_t prefix[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH)) {
      why_ = "WINEPREFIX is not set";
      return;
    }
    const DWORD used = GetLogicalDrives();
    for (wchar_t letter = L'R'; letter <= L'Y' && !letter_; ++letter)
      if (!(used & (1u << (letter - L'A')))) letter_ = letter;
    if (!letter_) {
      why_ = "no free drive letter";
      return;
    }
    folder_ = testsupport::RunHost({"/bin/mktemp", "-d", "/tmp/tonwick-drive.XXXXXX"}).output;
    while (!folder_.empty() && folder_.back() == '\n') folder_.pop_back();
    if (folder_.empty()) {
      why_ = "mktemp failed";
      return;
    }
    if (kilobytes) {
      const std::string size = "size=" + std::to_string(kilobytes) + "k";
      if (testsupport::RunHost({"/bin/mount", "-t", "tmpfs", "-o", size, "tonwick-test", folder_}).exitCode != 0) {
        why_ = "mounting a tmpfs was refused";
        return;
      }
      mounted_ = true;
    }
    link_ = testsupport::Utf8(prefix) + "/dosdevices/" + char(std::tolower(char(letter_))) + ":";
    if (testsupport::RunHost({"/bin/ln", "-s", folder_, link_}).exitCode != 0) {
      why_ = "the drive letter could not be made";
      link_.clear();
      return;
    }
    root_ = std::wstring(1, letter_) + L":\\";
  }
  ~TestDrive() {
    if (!link_.empty()) testsupport::RunHost({"/bin/rm", "-f", link_});
    if (mounted_) testsupport::RunHost({"/bin/umount", folder_});
    if (!folder_.empty()) testsupport::RunHost({"/bin/rm", "-rf", folder_});
  }
  TestDrive(const TestDrive&) = delete;
  TestDrive& operator=(const TestDrive&) = delete;

  bool ready() const { return !root_.empty(); }
  const std::string& why() const { return why_; }
  std::wstring file(const std::wstring& name) const { return root_ + name; }
  // Fills the drive up to `left` free bytes.
  bool FillUpTo(uint64_t left) const {
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExW(root_.c_str(), &free, nullptr, nullptr) || free.QuadPart <= left) return false;
    return testsupport::WriteFileBytes(file(L"filler.bin"), std::string(size_t(free.QuadPart - left), 'f'));
  }

 private:
  wchar_t letter_ = 0;
  std::string folder_, link_, why_;
  bool mounted_ = false;
  std::wstring root_;
};

}  // namespace standin
