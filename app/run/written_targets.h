// The targets a conversion run has written, kept so that telling whether a
// new target is one of them costs the same however many came before: each
// target is held by its full path without case and, when it could be
// opened once after writing, by its volume and file index (the same file
// under a short name or through another folder name).
#pragma once
#include <map>
#include <string>
#include <unordered_map>

#include "job/output_file.h"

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
