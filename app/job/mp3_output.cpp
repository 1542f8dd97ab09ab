// MP3 output: the decode stream feeds the LAME encoder (lame.exe beside the
// program), which writes a temporary file that then replaces the target.
#include <vector>

#include "WcFiles.h"
#include "WcSystem.h"
#include "job/block_pull.h"
#include "job/output_file.h"
#include "util/utilities.h"

std::wstring TMyAudioFile::EncoderCommandLine(const std::wstring& exeShortDir, const std::wstring& tempPath) {
  auto tag = [this](const wchar_t* name, const std::wstring& text) {
    std::wstring value = StripQuotes(text);
    if (value.size() > kMaxEncoderTagChars) {
      size_t keep = kMaxEncoderTagChars;
      if (IS_HIGH_SURROGATE(value[keep - 1])) --keep;  // no half of a pair
      value.resize(keep);
      JobHost().AddLogLine(L"The " + std::wstring(name) + L" tag is cut to its first " + std::to_wstring(keep) +
                           L" characters for the encoder");
    }
    return QuoteArgument(value);
  };
  std::wstring c = QuoteArgument(exeShortDir + L"lame.exe");
  c += L" - ";
  c += L" --cbr -b ";
  c += std::to_wstring(Bitrate);
  c += L" --add-id3v2 --id3v2-utf16 --tt " + tag(L"title", Title);
  c += L" --ta " + tag(L"artist", Artist);
  c += L" --tl " + tag(L"album", Album);
  c += L" --ty " + tag(L"year", Year);
  c += L" --tc " + QuoteArgument(StringToWide(kMp3Comment));
  c += L" --tn " + QuoteArgument(std::to_wstring(Track));
  c += L" " + QuoteArgument(tempPath);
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

TMyAudioFile::TOutputResult TMyAudioFile::WriteMp3() {
  CancelRequested = false;
  if (!DecodeStream) return TOutputResult::Failed;  // already logged
  const std::wstring temp = GetTempDir() + L"temp" + NewGuidString() + L".mp3";
  const std::wstring command = EncoderCommandLine(EncoderFolder(), temp);
  LogWithBassCode(L"CommandsString=" + command);
  if (!BASS_Encode_Start(DecodeStream, command.c_str(), BASS_UNICODE, nullptr, nullptr)) {
    BASS_ChannelStop(DecodeStream);
    LogWithBassCode("429 Couldn't start encoding mp3 file");
    ReleaseDecodeStream();
    RemoveTemporary(temp);
    return TOutputResult::Failed;
  }
  // The decoded bytes only pass through: the encoder gets them on its way.
  struct TDiscard {
    std::vector<char> block = std::vector<char>(kPullBlockBytes);
    char* Space() { return block.data(); }
    void Took(DWORD) {}
  } discard;
  TOutputResult result = PullBlocks(discard);
  // Waits for the encoder to finish its file and says whether it did.
  if (!BASS_Encode_Stop(DecodeStream) && result != TOutputResult::Failed) {
    const wchar_t* why = BASS_ErrorGetCode() == BASS_ERROR_ENCODER_INPUT
                             ? L" (it stopped reading its input before the end)"
                             : L" (it ended with a failure exit code or did not end)";
    LogWithBassCode(L"The encoder failed" + std::wstring(why) + L"; " + TargetPath + L" is left as it was");
    result = TOutputResult::Failed;
  }
  ReleaseDecodeStream();
  result = PutInPlace(result, temp);
  Progress = 100;
  return result;
}
