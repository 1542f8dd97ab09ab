#include "job/output_file.h"

#include "WcFiles.h"
#include "WcSystem.h"
#include "WcWindows.h"
#include "job/MyAudioFile.h"
#include "job/error_words.h"

bool FileIdentityOf(const std::wstring& path, TFileIdentity& identity) {
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(file, &info) != FALSE;
  CloseHandle(file);
  if (!ok) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

bool SameFile(const std::wstring& a, const std::wstring& b) {
  auto full = [](const std::wstring& path) {
    wchar_t buffer[MAX_PATH * 4];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 4, buffer, nullptr);
    return n > 0 && n < MAX_PATH * 4 ? std::wstring(buffer, n) : path;
  };
  if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, full(a).c_str(), -1, full(b).c_str(), -1) == CSTR_EQUAL)
    return true;
  TFileIdentity ia, ib;
  return FileIdentityOf(a, ia) && FileIdentityOf(b, ib) && ia.volume == ib.volume && ia.index == ib.index;
}

namespace {

bool MoveReplacing(const std::wstring& from, const std::wstring& to) {
  if (UnicodePlatform()) return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  return MoveFileExA(WideToString(from).c_str(), WideToString(to).c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

uint64_t FileBytes(const std::wstring& path, bool& found) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  found = UnicodePlatform() ? GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != FALSE
                            : GetFileAttributesExA(WideToString(path).c_str(), GetFileExInfoStandard, &data) != FALSE;
  return uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// The root of the volume a path lies on ("C:\\", a mount folder, a share);
// empty when it cannot be told.
std::wstring VolumeOf(const std::wstring& path) {
  wchar_t root[MAX_PATH * 2] = {};
  if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH * 2)) return {};
  return root;
}

// True unless the two are known to lie on different volumes: a rename is
// tried first then, and one that cannot cross drives says so.
bool MayBeOneVolume(const std::wstring& a, const std::wstring& b) {
  const std::wstring va = VolumeOf(a), vb = VolumeOf(b);
  return va.empty() || vb.empty() ||
         CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, va.c_str(), -1, vb.c_str(), -1) == CSTR_EQUAL;
}

}  // namespace

std::wstring FullDriveOf(const std::wstring& folder) {
  // Less than this is too little for any output.
  constexpr uint64_t kFullBelowBytes = 1 << 20;
  ULARGE_INTEGER free{};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr) || free.QuadPart >= kFullBelowBytes) return {};
  const std::wstring drive = VolumeOf(folder);
  return drive.empty() ? folder : drive;
}

bool InUseByAnotherProgram(const std::wstring& path) {
  // Asking for the right to delete it meets every program that holds it
  // open without letting it be replaced.
  HANDLE h = WinCreateFile(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

HANDLE CreateOwnPartFile(const std::wstring& beside, std::wstring& name) {
  // Enough names for every run that could have left one behind.
  constexpr int kNames = 1000;
  for (int n = 0; n < kNames; ++n) {
    name = beside + (n ? L"." + std::to_wstring(n) : std::wstring()) + L".part";
    HANDLE h = WinCreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

bool CopyFileWhole(const std::wstring& from, const std::wstring& to) {
  if (UnicodePlatform()) return CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
  return CopyFileA(WideToString(from).c_str(), WideToString(to).c_str(), FALSE) != FALSE;
}

DWORD PlaceOutput(const std::wstring& temp, const std::wstring& target, TFileCopier copy) {
  DWORD error = 0;
  if (MayBeOneVolume(temp, target)) {
    if (MoveReplacing(temp, target)) return 0;
    error = GetLastError();
    if (error != ERROR_NOT_SAME_DEVICE) return error;
  }
  // From another drive: the whole file is brought to the target's drive
  // first, so that the target is only ever replaced by a complete file.
  std::wstring staged;
  HANDLE reserved = CreateOwnPartFile(target, staged);
  if (reserved == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(reserved);
  bool copied = copy(temp, staged);
  error = copied ? 0 : GetLastError();
  if (copied) {
    bool tempFound = false, stagedFound = false;
    const uint64_t want = FileBytes(temp, tempFound), got = FileBytes(staged, stagedFound);
    // A copy that came out short ran out of room on the way.
    if (!tempFound || !stagedFound || want != got) error = ERROR_DISK_FULL;
  }
  if (!error && !MoveReplacing(staged, target)) error = GetLastError();
  if (error) {
    RemoveTemporary(staged);
    return error;
  }
  RemoveTemporary(temp);
  return 0;
}

void RemoveTemporary(const std::wstring& temp) {
  if (WideFileAttributes(temp) != INVALID_FILE_ATTRIBUTES) WideFileDelete(temp);
}

TMyAudioFile::TOutputResult TMyAudioFile::PutInPlace(TOutputResult result, const std::wstring& temp,
                                                     bool fromEncoder) {
  if (result == TOutputResult::Failed) {
    RemoveTemporary(temp);
    return result;
  }
  const DWORD attributes = WideFileAttributes(temp);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    LogLine((fromEncoder ? L"The encoder wrote no file; " : L"The file written so far, " + temp + L", is gone; ") +
            TargetPath + L" is left as it was");
    return TOutputResult::Failed;
  }
  const std::wstring part = L"the first " + SecondsText(PulledSeconds()) + L" of " + SourcePath;
  // A cut-short output never takes the place of a file the user had.
  if (result == TOutputResult::Cancelled && targetExisted_) {
    RemoveTemporary(temp);
    LogLine(L"Cancelled: " + TargetPath + L" is left as it was; the part converted so far (" + part +
            L") is not kept");
    return result;
  }
  if (DWORD error = PlaceOutput(temp, TargetPath)) {
    if (error == ERROR_ACCESS_DENIED && InUseByAnotherProgram(TargetPath)) error = ERROR_SHARING_VIOLATION;
    LogLine(L"Error replacing " + TargetPath + L" with " + temp + SystemErrorSuffix(error) + L"; " + TargetPath +
            L" is left as it was");
    RemoveTemporary(temp);
    return TOutputResult::Failed;
  }
  if (result == TOutputResult::Cancelled) LogLine(L"Cancelled: " + TargetPath + L" holds " + part + L" only");
  return result;
}
