#include "job/MyAudioFile.h"

#include <cmath>

#include "MyWideStrings.h"
#include "WcSystem.h"
#include "bass_api.h"
#include "classlib/base/sysutils.h"
#include "job/job_host.h"
#include "tags_api.h"

namespace {

constexpr DWORD kDecodeFlags = BASS_UNICODE | BASS_STREAM_DECODE;  // 0x80200000
constexpr DWORD kPlayFlags = BASS_UNICODE;                         // 0x80000000

std::string ReadTag(DWORD stream, const char* format) {
  const char* text = TAGS_Read(stream, format);
  return text ? std::string(text) : std::string();
}

// A plain decimal integer ("7"); anything else ("", "3/12") gives 1.
int32_t TrackNumber(const std::string& text) {
  int32_t value = 0;
  return classlib::TryStrToInt(text, value) ? value : 1;
}

}  // namespace

TMyAudioFile::TMyAudioFile(const std::wstring& path) {
  SourcePath = path;
  FileName = WideNamePart(path);
  TargetPath = path;
  std::string ext = classlib::AnsiUpperCase(WideToString(WideExtPart(path)));
  FileType = ext.empty() ? std::string() : ext.substr(1);
  Status = kStatusNotProcessed;
  OpenDecodeStream();
  Length = static_cast<int64_t>(BASS_ChannelGetLength(DecodeStream, BASS_POS_BYTE));
  Bitrate = 128;
  Title = ReadTag(DecodeStream, "%TITL");
  Artist = ReadTag(DecodeStream, "%ARTI");
  Album = ReadTag(DecodeStream, "%ALBM");
  Year = ReadTag(DecodeStream, "%YEAR");
  Comment = ReadTag(DecodeStream, "%CMNT");
  Genre = ReadTag(DecodeStream, "%GNRE");
  Track = TrackNumber(ReadTag(DecodeStream, "%TRCK"));
  SameAsSource = false;
  CancelRequested = false;
  Message = "OK";
}

TMyAudioFile::~TMyAudioFile() {
  if (PlayStream) {
    BASS_ChannelStop(PlayStream);
    BASS_StreamFree(PlayStream);
  }
  ReleaseDecodeStream();
}

DWORD TMyAudioFile::OpenStream(DWORD flags) {
  DWORD handle = 0;
  if (FileType == "AAC")
    handle = BASS_AAC_StreamCreateFile(FALSE, SourcePath.c_str(), 0, 0, flags);
  else if (FileType == "MP4" || FileType == "M4A" || FileType == "M4B" || FileType == "3GP")
    handle = BASS_MP4_StreamCreateFile(FALSE, SourcePath.c_str(), 0, 0, flags);
  if (!handle) handle = BASS_ALAC_StreamCreateFile(FALSE, SourcePath.c_str(), 0, 0, flags);
  return handle;
}

void TMyAudioFile::ReleaseDecodeStream() {
  if (DecodeStream) BASS_StreamFree(DecodeStream);
  DecodeStream = 0;
}

void TMyAudioFile::OpenDecodeStream() {
  Message = "OK";
  ReleaseDecodeStream();
  DecodeStream = OpenStream(kDecodeFlags);
  decodeLength_ = DecodeStream ? static_cast<int64_t>(BASS_ChannelGetLength(DecodeStream, BASS_POS_BYTE)) : 0;
  if (!DecodeStream) LogWithBassCode("Error creating decoded stream!");
}

void TMyAudioFile::LogWithBassCode(const std::string& text) {
  const std::string code = std::to_string(BASS_ErrorGetCode());
  JobHost().AddLogLine(StringToWide(text + " (Error code: " + code + ")"));
  Message = text + "\r\n(Error code: " + code + ")";
}

void TMyAudioFile::Play() {
  Message = "OK";
  Stop();
  PlayStream = OpenStream(kPlayFlags);
  if (!PlayStream) {
    LogWithBassCode("Error creating stream!");
    return;
  }
  if (!BASS_ChannelPlay(PlayStream, FALSE)) LogWithBassCode("Error playing stream!");
}

void TMyAudioFile::Stop() {
  Message = "OK";
  if (!PlayStream) return;
  BASS_ChannelStop(PlayStream);
  BASS_StreamFree(PlayStream);
  PlayStream = 0;
}

int64_t TMyAudioFile::GetPlayPosition() {
  return static_cast<int64_t>(BASS_ChannelGetPosition(PlayStream, BASS_POS_BYTE));
}

void TMyAudioFile::SetPlayPosition(int64_t bytes) {
  BASS_ChannelSetPosition(PlayStream, static_cast<QWORD>(bytes), BASS_POS_BYTE);
}

void TMyAudioFile::UpdateProgress() {
  const double position = static_cast<double>(BASS_ChannelGetPosition(DecodeStream, BASS_POS_BYTE));
  if (decodeLength_ <= 0) return;
  long percent = std::lround(position / static_cast<double>(decodeLength_) * 100.0);
  Progress = static_cast<int32_t>(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

void TMyAudioFile::ConvertTo(const std::string& format) {
  Status = kStatusConverting;
  CancelRequested = false;
  Progress = 0;
  OpenDecodeStream();
  if (SameAsSource) OutputFolder = WideFolderPart(SourcePath);
  if (OutputFolder.empty() || OutputFolder.back() != L'\\') OutputFolder += L'\\';
  std::wstring base = FileName;
  const std::wstring ext = WideExtPart(FileName);
  base.resize(base.size() - ext.size());
  TargetPath = OutputFolder + base + L"." + StringToWide(classlib::LowerCase(format));

  TOutputResult result = TOutputResult::Failed;
  try {
    if (format == "MP3")
      result = WriteMp3();
    else if (format == "WAV")
      result = WriteWav();
  } catch (...) {
    ReleaseDecodeStream();
    SameAsSource = false;
    Status = kStatusFailed;
    throw;
  }
  SameAsSource = false;
  Status = result == TOutputResult::Complete ? kStatusConverted
           : result == TOutputResult::Cancelled ? kStatusCancelled
                                                 : kStatusFailed;
}
