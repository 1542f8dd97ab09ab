#include "job/output_file.h"

#include "WcFiles.h"
#include "WcSystem.h"
#include "job/MyAudioFile.h"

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
