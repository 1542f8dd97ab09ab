// The targets a conversion run has written, kept so that telling whether a
// new target is one of them costs the same however many came before: each
// target is held by its full path without case and, when it could be
// opened once after writing, by its volume and file index (the same file
// under a short name or through another folder name).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

// A file's or folder's volume serial number and file index (following
// links): the same for every name of it.
struct TFileIdentity {
  uint32_t volume = 0;
  uint64_t index = 0;
  bool operator<(const TFileIdentity& other) const {
    return volume != other.volume ? volume < other.volume : index < other.index;
  }
};
// False when it cannot be opened.
bool FileIdentityOf(const std::wstring& path, TFileIdentity& identity);

class TWrittenTargets {
 public:
  // Takes down a target that `source` has just written.
  void Add(const std::wstring& target, const std::wstring& source);
  // The source that wrote `target` (or the same file) in this run; null
  // when none did. Opens `target` at most once, and only when it exists.
  const std::wstring* WriterOf(const std::wstring& target) const;
  size_t Count() const { return byPath_.size(); }

 private:
  static std::wstring PathKey(const std::wstring& path);

  std::unordered_map<std::wstring, std::wstring> byPath_;
  std::map<TFileIdentity, std::wstring> byIdentity_;
};
