// MP3 output: the decode stream feeds the LAME encoder (lame.exe beside the
// program), which writes a temporary file that then replaces the target.
#include <vector>

#include "WcFiles.h"
#include "WcSystem.h"
#include "job/block_pull.h"
#include "util/utilities.h"

std::wstring TMyAudioFile::EncoderCommandLine(const std::wstring& exeShortDir, const std::wstring& tempPath) const {
  auto quoted = [](const std::string& text) { return L"\"" + StringToWide(StripQuotes(text)) + L"\""; };
  std::wstring c = exeShortDir;
  c += L"lame.exe - ";
  c += L" --cbr -b ";
  c += std::to_wstring(Bitrate);
  c += L" --add-id3v2 --tt " + quoted(Title);
  c += L" --ta " + quoted(Artist);
  c += L" --tl " + quoted(Album);
  c += L" --ty " + quoted(Year);
  c += L" --tc " + quoted(kMp3Comment);
  c += L" --tn \"" + std::to_wstring(Track) + L"\"";
  c += L" \"" + tempPath + L"\"";
  return c;
}

namespace {

std::wstring& EncoderFolderSetting() {
  static std::wstring folder;
  return folder;
}

}  // namespace

std::wstring EncoderFolder() {
  const std::wstring& folder = EncoderFolderSetting();
  return folder.empty() ? GetExeShortDir() : folder;
}

void SetEncoderFolder(const std::wstring& folder) { EncoderFolderSetting() = folder; }

namespace {

// Puts the finished temporary file in the target's place in one step, so
// the old target stays whole when that cannot be done.
bool ReplaceWithTemporary(const std::wstring& temp, const std::wstring& target) {
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED;
  if (UnicodePlatform() && MoveFileExW(temp.c_str(), target.c_str(), kFlags)) return true;
  return MoveFileExA(WideToString(temp).c_str(), WideToString(target).c_str(), kFlags) != FALSE;
}

}  // namespace

TMyAudioFile::TOutputResult TMyAudioFile::WriteMp3() {
  CancelRequested = false;
  if (!DecodeStream) return TOutputResult::Failed;  // already logged
  const std::wstring temp = GetTempDir() + L"temp" + NewGuidString() + L".mp3";
  const std::wstring command = EncoderCommandLine(EncoderFolder(), temp);
  LogWithBassCode("CommandsString=" + WideToString(command));
  if (!BASS_Encode_Start(DecodeStream, command.c_str(), BASS_UNICODE, nullptr, nullptr)) {
    BASS_ChannelStop(DecodeStream);
    LogWithBassCode("429 Couldn't start encoding mp3 file");
    ReleaseDecodeStream();
    return TOutputResult::Failed;
  }
  // The decoded bytes only pass through: the encoder gets them on its way.
  struct TDiscard {
    std::vector<char> block = std::vector<char>(kPullBlockBytes);
    char* Space() { return block.data(); }
    void Took(DWORD) {}
  } discard;
  TOutputResult result = PullBlocks(discard);
  BASS_Encode_Stop(DecodeStream);  // waits for the encoder to finish its file
  ReleaseDecodeStream();

  if (result != TOutputResult::Failed) {
    const DWORD attributes = WideFileAttributes(temp);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      const std::string line = "The encoder wrote no file; " + WideToString(TargetPath) + " is left as it was";
      JobHost().AddLogLine(StringToWide(line));
      Message = line;
      result = TOutputResult::Failed;
    } else if (!ReplaceWithTemporary(temp, TargetPath)) {
      const std::string line = "Error replacing " + WideToString(TargetPath) + " with " + WideToString(temp) +
                               " (Error code: " + std::to_string(GetLastError()) + ")";
      JobHost().AddLogLine(StringToWide(line));
      Message = line;
      result = TOutputResult::Failed;
    }
  }
  Progress = 100;
  return result;
}
