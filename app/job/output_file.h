// The outputs are written to a temporary file first; only a whole (or a
// cancelled, still valid) output takes the target's place.
#pragma once
#include <string>

// Puts the finished temporary file in the target's place in one step, so
// that the old target stays whole when that cannot be done.
bool ReplaceWithTemporary(const std::wstring& temp, const std::wstring& target);
// Removes the temporary file when there is one.
void RemoveTemporary(const std::wstring& temp);
// Whether two paths name the same file: the same full path (without case),
// or, when both exist, the same file on the same volume however it is
// spelt (a short name, another folder name for it).
bool SameFile(const std::wstring& a, const std::wstring& b);
