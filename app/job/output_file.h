// The outputs are written to a temporary file first; only a whole (or a
// cancelled, still valid) output takes the target's place.
#pragma once
#include <windows.h>

#include <string>

// Copies `from` to `to` (a new file); false with the system error code set
// (SetLastError) when it cannot. What PlaceOutput copies with.
using TFileCopier = bool (*)(const std::wstring& from, const std::wstring& to);
bool CopyFileWhole(const std::wstring& from, const std::wstring& to);

// Puts the finished temporary file in the target's place, so that the old
// target stays whole whenever that cannot be done. On the target's drive it
// is one replacing rename. From another drive the file is first copied
// beside the target under a temporary name (target + ".part") with `copy`,
// checked to be whole, and then put in place by that rename; a copy that
// fails is removed. Returns 0, or the system error code of the call that
// failed. The temporary file stays where it was on failure.
DWORD PlaceOutput(const std::wstring& temp, const std::wstring& target, TFileCopier copy = CopyFileWhole);
// Removes the temporary file when there is one.
void RemoveTemporary(const std::wstring& temp);
// Whether two paths name the same file: the same full path (without case),
// or, when both exist, the same file on the same volume however it is
// spelt (a short name, another folder name for it).
bool SameFile(const std::wstring& a, const std::wstring& b);
