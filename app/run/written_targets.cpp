/*
 * Records the targets a run has written in two maps, one keyed by the upper-cased full path and
 * one by file identity when FileIdentityOf succeeds; WriterOf tries the path first and opens the
 * file only when no path matches.
 */
#include "run/written_targets.h"

#include <windows.h>

std::wstring TWrittenTargets::PathKey(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
  // When the MAX_PATH buffer is too small, the call returns the size it needs, terminator
  // included, and the second call fills a buffer of that size.
  if (n >= full.size()) {
    full.resize(n);
    n = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
  }
  full.resize(n > 0 && n < full.size() ? n : 0);
  if (full.empty()) full = path;
  // The same upper-casing the file system uses to compare names.
  if (!full.empty()) CharUpperBuffW(full.data(), DWORD(full.size()));
  return full;
}

void TWrittenTargets::Add(const std::wstring& target, const std::wstring& source) {
  byPath_.emplace(PathKey(target), source);
  TFileIdentity identity;
  if (FileIdentityOf(target, identity)) byIdentity_.emplace(identity, source);
}

const std::wstring* TWrittenTargets::WriterOf(const std::wstring& target) const {
  // Add always leaves an entry in byPath_, so an empty map means nothing was written yet and no
  // path is resolved.
  if (byPath_.empty()) return nullptr;
  if (const auto found = byPath_.find(PathKey(target)); found != byPath_.end()) return &found->second;
  TFileIdentity identity;
  if (byIdentity_.empty() || !FileIdentityOf(target, identity)) return nullptr;
  const auto found = byIdentity_.find(identity);
  return found != byIdentity_.end() ? &found->second : nullptr;
}
