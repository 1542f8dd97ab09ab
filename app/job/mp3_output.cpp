// MP3 output: the decode stream feeds the LAME encoder (lame.exe beside the
// program), which writes a temporary file that then replaces the target.
#include <cwchar>
#include <vector>

#include "WcFiles.h"
#include "WcSystem.h"
#include "job/block_pull.h"
#include "job/error_words.h"
#include "job/encoder_crash_guard.h"
#include "job/output_file.h"
#include "mp3_frames.h"
#include "util/utilities.h"

namespace {

bool IsDigits(const std::wstring& text, size_t at, size_t count) {
  if (at + count > text.size()) return false;
  for (size_t i = at; i < at + count; ++i)
    if (text[i] < L'0' || text[i] > L'9') return false;
  return true;
}

int Number(const std::wstring& text, size_t at, size_t count) { return std::stoi(text.substr(at, count)); }

// Days of a month of the Gregorian calendar (0 for a month that is none).
int DaysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// A date tag as the ID3v2.3 frames hold it: the year alone (four digits)
// and, where the date gives them and they name a day of the calendar, day
// and month ("DDMM"). "2018-05-17T07:00:00Z" gives 2018 and 1705,
// "2019-02-30" 2019 alone; a text that does not start with a year is kept
// whole.
struct TEncoderDate {
  std::wstring year;
  std::wstring dayMonth;
};

TEncoderDate EncoderDate(const std::wstring& tag) {
  std::wstring text = tag;
  while (!text.empty() && text.front() == L' ') text.erase(0, 1);
  if (!IsDigits(text, 0, 4) || IsDigits(text, 4, 1)) return {tag, {}};
  TEncoderDate date{text.substr(0, 4), {}};
  const bool fullDate = text.size() >= 10 && text[4] == L'-' && IsDigits(text, 5, 2) && text[7] == L'-' &&
                        IsDigits(text, 8, 2) && (text.size() == 10 || !IsDigits(text, 10, 1));
  if (fullDate) {
    const int month = Number(text, 5, 2), day = Number(text, 8, 2);
    if (day >= 1 && day <= DaysInMonth(Number(text, 0, 4), month)) date.dayMonth = text.substr(8, 2) + text.substr(5, 2);
  }
  return date;
}

}  // namespace

std::wstring Mp3ChannelsRefusal(DWORD channels) {
  if (channels >= 1 && channels <= kMostMixedDownChannels) return {};
  return L"the source has " + std::to_wstring(channels) + L" channels; an MP3 holds one or two, and sources of up to " +
         std::to_wstring(kMostMixedDownChannels) + L" are mixed down to stereo, no more";
}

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
  const TEncoderDate date = EncoderDate(StripQuotes(Year));
  c += L" --ty " + tag(L"year", date.year);
  c += L" --tc " + QuoteArgument(StringToWide(kMp3Comment));
  c += L" --tn " + QuoteArgument(std::to_wstring(Track));
  if (!date.dayMonth.empty()) c += L" --tv " + QuoteArgument(L"TDAT=" + date.dayMonth);
  c += L" " + QuoteArgument(tempPath);
  return c;
}

namespace {

// "5.1" for six channels: how a surround layout is called.
std::wstring ChannelLayoutName(DWORD channels) {
  switch (channels) {
    case 3: return L"3.0";
    case 4: return L"4.0";
    case 5: return L"5.0";
    case 6: return L"5.1";
    case 7: return L"6.1";
    case 8: return L"7.1";
    default: return std::to_wstring(channels);
  }
}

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

// How long the encoder may take to finish its file once its input has
// ended, and how long after a Cancel during the pull (it is then finishing
// the part encoded so far).
constexpr DWORD kEncoderFinishLimitMs = 120000;
constexpr DWORD kCancelGraceMs = 3000;
// How often the wait for the encoder looks at it between window messages
// (it also wakes the moment the encoder's process ends).
constexpr DWORD kEncoderPollMs = 20;
// After a Cancel, an encoder that takes none of the input still waiting for
// it this long is not finishing anything: it is ended at once.
constexpr DWORD kEncoderStalledMs = 500;

}  // namespace

namespace {

// The encoder's process, for waiting on; null when it cannot be opened
// (the wait then only looks every kEncoderPollMs).
class TEncoderProcess {
 public:
  explicit TEncoderProcess(DWORD processId)
      : handle_(processId ? OpenProcess(SYNCHRONIZE, FALSE, processId) : nullptr) {}
  ~TEncoderProcess() {
    if (handle_) CloseHandle(handle_);
  }
  TEncoderProcess(const TEncoderProcess&) = delete;
  TEncoderProcess& operator=(const TEncoderProcess&) = delete;
  // Waits for the process to end, a window message or the time.
  void Wait(DWORD milliseconds) const {
    MsgWaitForMultipleObjects(handle_ ? 1 : 0, handle_ ? &handle_ : nullptr, FALSE, milliseconds, QS_ALLINPUT);
  }

 private:
  HANDLE handle_;
};

}  // namespace

TMyAudioFile::TEncoderWait TMyAudioFile::WaitForEncoder(bool afterCancel) {
  CancelRequested = false;  // a Cancel from now on ends the encoder at once
  const TEncoderProcess encoder(BASS_Encode_GetProcessId(DecodeStream));
  const DWORD start = GetTickCount();
  QWORD lastQueued = QWORD(-1);
  DWORD lastTaken = start;
  for (;;) {
    const DWORD active = BASS_Encode_IsActive(DecodeStream);
    // The stream freed under the job: the program is closing.
    if (BASS_ErrorGetCode() == BASS_ERROR_HANDLE) return TEncoderWait::Gone;
    if (active != BASS_ACTIVE_PLAYING) return TEncoderWait::Ended;
    const DWORD now = GetTickCount();
    const QWORD queued = BASS_Encode_GetCount(DecodeStream, BASS_ENCODE_COUNT_QUEUE);
    if (queued != lastQueued) {
      lastQueued = queued;
      lastTaken = now;
    }
    const bool stalled = queued != 0 && queued != QWORD(-1) && now - lastTaken >= kEncoderStalledMs;
    const DWORD waited = now - start;
    if (CancelRequested || (afterCancel && (waited >= kCancelGraceMs || stalled))) return TEncoderWait::Cancelled;
    if (waited >= kEncoderFinishLimitMs) return TEncoderWait::TimedOut;
    encoder.Wait(kEncoderPollMs);
    JobHost().ProcessMessages();
  }
}

TMyAudioFile::TOutputResult TMyAudioFile::CheckMp3Output(const std::wstring& temp, uint64_t pcmBytes,
                                                         uint32_t bytesPerSecond) {
  mp3frames::TMp3Extent extent;
  std::wstring why;
  if (!mp3frames::MeasureMp3File(temp, extent, why, [] { JobHost().ProcessMessages(); })) {
    LogLine(L"The encoder's output is no MP3: " + why + L"; " + TargetPath + L" is left as it was");
    return TOutputResult::Failed;
  }
  const double wanted = bytesPerSecond ? double(pcmBytes) / bytesPerSecond : 0;
  // LAME starts and ends with padding: a whole output plays longer than its
  // source. A frame of slack allows for a resampled one.
  const double slack = extent.samplesPerFrame && extent.sampleRate ? double(extent.samplesPerFrame) / extent.sampleRate : 0;
  if (extent.Seconds() + slack < wanted) {
    LogLine(L"The encoder's output plays " + SecondsText(extent.Seconds()) + L" of the " + SecondsText(wanted) +
            L" given to it (" + std::to_wstring(extent.frames) + L" MP3 frames); " + TargetPath +
            L" is left as it was");
    return TOutputResult::Failed;
  }
  return TOutputResult::Complete;
}

TMyAudioFile::TOutputResult TMyAudioFile::WriteMp3() {
  CancelRequested = false;
  if (!DecodeStream) return TOutputResult::Failed;  // already logged
  const std::wstring temp = GetTempDir() + L"temp" + NewGuidString() + L".mp3";
  const std::wstring command = EncoderCommandLine(EncoderFolder(), temp);
  LogWithBassCode(L"CommandsString=" + command);
  // MP3 holds at most two channels: a surround source reaches the encoder
  // mixed down to stereo.
  BASS_CHANNELINFO source{};
  const bool known = BASS_ChannelGetInfo(DecodeStream, &source);
  if (known && !Mp3ChannelsRefusal(source.chans).empty()) {
    LogLine(SourcePath + L": " + Mp3ChannelsRefusal(source.chans) + L"; " + TargetPath + L" is left as it was");
    ReleaseDecodeStream();
    return TOutputResult::Failed;
  }
  const bool mixDown = known && source.chans > 2;
  if (!BASS_Encode_Start(DecodeStream, command.c_str(), BASS_UNICODE | (mixDown ? BASS_ENCODE_STEREO : 0), nullptr,
                         nullptr)) {
    const int code = BASS_ErrorGetCode();
    const DWORD systemError = GetLastError();
    BASS_ChannelStop(DecodeStream);
    const std::wstring encoder = EncoderFolder() + L"lame.exe";
    const std::wstring why = WideFileAttributes(encoder) == INVALID_FILE_ATTRIBUTES
                                 ? L"the encoder " + encoder + L" was not found"
                                 : L"the encoder " + encoder + L" could not be started" + SystemErrorSuffix(systemError);
    LogLine(L"429 Couldn't start encoding mp3 file " + BassErrorText(code) + L": " + why + L"; " + TargetPath +
            L" is left as it was");
    ReleaseDecodeStream();
    RemoveTemporary(temp);
    return TOutputResult::Failed;
  }
  if (mixDown)
    JobHost().AddLogLine(SourcePath + L": " + ChannelLayoutName(source.chans) + L" channels mixed down to stereo for MP3");
  // Should the crash reporter end the program meanwhile, the encoder and
  // its file go with it.
  TEncoderCrashGuard crashGuard(temp, BASS_Encode_GetProcessId(DecodeStream));
  // The decoded bytes only pass through: the encoder gets them on its way.
  struct TDiscard {
    std::vector<char> block = std::vector<char>(kPullBlockBytes);
    char* Space() { return block.data(); }
    void Took(DWORD) {}
  } discard;
  TOutputResult result = PullBlocks(discard);

  // The encoder finishes its file while the window stays live.
  BASS_Encode_EndInput(DecodeStream);
  const TEncoderWait wait = WaitForEncoder(result == TOutputResult::Cancelled);
  if (wait != TEncoderWait::Ended) {
    ReleaseDecodeStream();  // ends the encoder
    RemoveTemporary(temp);
    const std::wstring what =
        wait == TEncoderWait::TimedOut
            ? L"The encoder did not finish within " + std::to_wstring(kEncoderFinishLimitMs / 1000) +
                  L" s of the end of its input and was ended"
        : wait == TEncoderWait::Gone ? std::wstring(L"The conversion ends with the program: the encoder was ended")
                                     : std::wstring(L"Cancelled while the encoder was finishing: it was ended");
    LogLine(what + L"; " + TargetPath + L" is left as it was");
    Progress = 100;
    return wait == TEncoderWait::Cancelled ? TOutputResult::Cancelled : TOutputResult::Failed;
  }
  // Says whether the encoder read everything and ended with success.
  if (!BASS_Encode_Stop(DecodeStream) && result != TOutputResult::Failed) {
    const wchar_t* why = BASS_ErrorGetCode() == BASS_ERROR_ENCODER_INPUT
                             ? L" (it stopped reading its input before the end)"
                             : L" (it ended with a failure exit code or did not end)";
    // The encoder writes into the temporary folder: a full drive there is
    // the likeliest reason.
    const std::wstring full = FullDriveOf(GetTempDir());
    const std::wstring where =
        full.empty() ? L"" : L"; the temporary folder " + GetTempDir() + L" lies on " + full + L", which is full";
    LogWithBassCode(L"The encoder failed" + std::wstring(why) + where + L"; " + TargetPath + L" is left as it was");
    result = TOutputResult::Failed;
  }
  ReleaseDecodeStream();
  if (result != TOutputResult::Failed && WideFileAttributes(temp) != INVALID_FILE_ATTRIBUTES) {
    const TOutputResult checked = CheckMp3Output(temp, pulledBytes_, pcmBytesPerSecond_);
    if (checked == TOutputResult::Failed) result = checked;
  }
  result = PutInPlace(result, temp, true);
  Progress = 100;
  return result;
}
