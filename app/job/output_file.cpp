#include "job/output_file.h"

#include "WcFiles.h"
#include "WcSystem.h"
#include "job/MyAudioFile.h"

bool SameFile(const std::wstring& a, const std::wstring& b) {
  auto full = [](const std::wstring& path) {
    wchar_t buffer[MAX_PATH * 4];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 4, buffer, nullptr);
    return n > 0 && n < MAX_PATH * 4 ? std::wstring(buffer, n) : path;
  };
  if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, full(a).c_str(), -1, full(b).c_str(), -1) == CSTR_EQUAL)
    return true;
  auto identity = [](const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &info) != FALSE;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  return identity(a, ia) && identity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool ReplaceWithTemporary(const std::wstring& temp, const std::wstring& target) {
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED;
  if (UnicodePlatform()) return MoveFileExW(temp.c_str(), target.c_str(), kFlags) != FALSE;
  return MoveFileExA(WideToString(temp).c_str(), WideToString(target).c_str(), kFlags) != FALSE;
}

void RemoveTemporary(const std::wstring& temp) {
  if (WideFileAttributes(temp) != INVALID_FILE_ATTRIBUTES) WideFileDelete(temp);
}

TMyAudioFile::TOutputResult TMyAudioFile::PutInPlace(TOutputResult result, const std::wstring& temp) {
  if (result == TOutputResult::Failed) {
    RemoveTemporary(temp);
    return result;
  }
  const DWORD attributes = WideFileAttributes(temp);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    LogLine(L"The encoder wrote no file; " + TargetPath + L" is left as it was");
    return TOutputResult::Failed;
  }
  if (!ReplaceWithTemporary(temp, TargetPath)) {
    const DWORD error = GetLastError();
    LogLine(L"Error replacing " + TargetPath + L" with " + temp + L" (Error code: " + std::to_wstring(error) + L")");
    RemoveTemporary(temp);
    return TOutputResult::Failed;
  }
  return result;
}
