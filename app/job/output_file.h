// The outputs are written to a temporary file first; only a whole (or a
// cancelled, still valid) output takes the target's place.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "classlib/base/streams.h"

// Creates a new file of the program's own beside `beside`: "<beside>.part",
// or "<beside>.<n>.part" where that name is taken. It is created only where
// no file of its name is (never opening one that is there), for reading and
// writing, not shared. The open handle, its name in `name`; on failure
// INVALID_HANDLE_VALUE with the system error code set.
HANDLE CreateOwnPartFile(const std::wstring& beside, std::wstring& name);

// A file stream on a handle it owns and closes.
class TOwnedFileStream : public classlib::THandleStream {
 public:
  explicit TOwnedFileStream(HANDLE handle) : classlib::THandleStream(handle) {}
  ~TOwnedFileStream() override { CloseHandle(handle_); }
  TOwnedFileStream(const TOwnedFileStream&) = delete;
  TOwnedFileStream& operator=(const TOwnedFileStream&) = delete;
};

// Copies `from` over `to` (a file of the program's own, just created);
// false with the system error code set (SetLastError) when it cannot. What
// PlaceOutput copies with.
using TFileCopier = bool (*)(const std::wstring& from, const std::wstring& to);
bool CopyFileWhole(const std::wstring& from, const std::wstring& to);

// Puts the finished temporary file in the target's place, so that the old
// target stays whole whenever that cannot be done. On the target's drive it
// is one replacing rename. From another drive the file is first copied
// beside the target under a name of its own (CreateOwnPartFile) with `copy`,
// checked to be whole, and then put in place by that rename; a copy that
// fails is removed. Returns 0, or the system error code of the call that
// failed. The temporary file stays where it was on failure.
DWORD PlaceOutput(const std::wstring& temp, const std::wstring& target, TFileCopier copy = CopyFileWhole);
// The drive of `folder` ("R:\\") when it has (almost) no room left; empty
// otherwise.
std::wstring FullDriveOf(const std::wstring& folder);
// Whether another program holds the file open so that it cannot be
// replaced (Windows then says only "access is denied").
bool InUseByAnotherProgram(const std::wstring& path);
// Removes the temporary file when there is one.
void RemoveTemporary(const std::wstring& temp);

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

// Whether two paths name the same file: the same full path (without case),
// or, when both exist, the same file on the same volume however it is
// spelt (a short name, another folder name for it).
bool SameFile(const std::wstring& a, const std::wstring& b);
