/*
 * Opens a source through the audio library to read its length and tags, then frees the stream
 * until a conversion or the player needs one. ConvertTo reopens the decode stream, works out the
 * target, turns away unusable targets and hands over to WriteMp3 or WriteWav, whose result sets
 * Status. Play and Stop keep at most one playing stream per row, apart from the decode stream. A
 * failed open keeps the library's code and detail in openError_ and openDetail_, which the logging
 * methods turn into words.
 */
#include "job/MyAudioFile.h"

#include <cmath>

#include "MyWideStrings.h"
#include "WcFiles.h"
#include "WcSystem.h"
#include "bass_api.h"
#include "classlib/base/sysutils.h"
#include "job/error_words.h"
#include "job/job_host.h"
#include "job/output_file.h"
#include "tags_api.h"

namespace {

constexpr DWORD kDecodeFlags = BASS_UNICODE | BASS_STREAM_DECODE;  // 0x80200000
constexpr DWORD kPlayFlags = BASS_UNICODE;                         // 0x80000000

std::wstring ReadTag(DWORD stream, const char* format) {
  const wchar_t* text = TAGS_ReadW(stream, format);
  // A tag the library returns no text for reads as empty.
  return text ? std::wstring(text) : std::wstring();
}

// The leading number of the tag: "7" and "7/12" (track 7 of 12) give 7;
// a tag without one ("", "A1") gives 1.
int32_t TrackNumber(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == L' ') ++i;
  int32_t value = 0;
  size_t digits = 0;
  // The cap of 9 digits keeps value below 1,000,000,000, so it fits in int32_t. Leading spaces are
  // skipped, and "0" gives 0 because one digit was read.
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9' && digits < 9; ++i, ++digits)
    value = value * 10 + (text[i] - L'0');
  return digits ? value : 1;
}

}  // namespace

std::string ConvertedWithSilence(uint64_t frames) {
  // One frame gives "Converted, 1 frame silent" and 23 frames give "Converted, 23 frames silent".
  return std::string(kStatusConverted) + ", " + std::to_string(frames) + (frames == 1 ? " frame" : " frames") +
         " silent";
}

bool IsConvertedStatus(const std::string& status) {
  // rfind(..., 0) == 0 is a prefix test. It matches "Converted" alone or "Converted, " plus more,
  // but not "Converting".
  return status == kStatusConverted || status.rfind(std::string(kStatusConverted) + ", ", 0) == 0;
}

TMyAudioFile::TMyAudioFile(const std::wstring& path) {
  SourcePath = path;
  FileName = WideNamePart(path);
  TargetPath = path;
  std::string ext = classlib::AnsiUpperCase(WideToString(WideExtPart(path)));
  // The extension is upper-cased and its first character dropped, so "song.m4a" gives "M4A", the
  // form OpenStream compares against. No extension gives an empty type.
  FileType = ext.empty() ? std::string() : ext.substr(1);
  Status = kStatusNotProcessed;
  // The stream must be open before Length and the tags are read from it. If it fails, the reads
  // below go to handle 0.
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
  // A row keeps only what the list shows and a conversion needs: the
  // stream and the file go until ConvertTo opens them afresh.
  ReleaseDecodeStream();
  SameAsSource = false;
  CancelRequested = false;
  // Message is reset here, so a failed open from the constructor shows in the log only.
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
  openError_ = 0;
  openDetail_.clear();
  auto failed = [this] {
    const int code = BASS_ErrorGetCode();
    // A later decoder's error replaces the kept one only while nothing, or just "not of this
    // format", is kept. For example, 44 from the AAC decoder survives a 41 from ALAC, but a first
    // 41 gives way to a later 44.
    if (openError_ == 0 || openError_ == BASS_ERROR_FILEFORM) {
      openError_ = code;
      openDetail_ = BASS_ErrorGetDetail();
    }
  };
  DWORD handle = 0;
  if (FileType == "AAC" || FileType == "MP4" || FileType == "M4A" || FileType == "M4B" || FileType == "3GP") {
    handle = FileType == "AAC" ? BASS_AAC_StreamCreateFile(FALSE, SourcePath.c_str(), 0, 0, flags)
                               : BASS_MP4_StreamCreateFile(FALSE, SourcePath.c_str(), 0, 0, flags);
    if (!handle) failed();
  }
  if (!handle) {
    // ALAC is tried for every type, including AAC and MP4 files whose own decoder failed.
    handle = BASS_ALAC_StreamCreateFile(FALSE, SourcePath.c_str(), 0, 0, flags);
    if (!handle) failed();
  }
  if (handle) {
    // Success clears the errors of earlier attempts, so OpenFailureWords then returns empty.
    openError_ = 0;
    openDetail_.clear();
  }
  return handle;
}

std::wstring TMyAudioFile::OpenFailureWords() const {
  return openError_ ? BassErrorWords(openError_, openDetail_) : std::wstring();
}

void TMyAudioFile::LogOpenFailure(const std::string& text) {
  const std::wstring error = BassErrorText(openError_, openDetail_) + L": " + SourcePath;
  JobHost().AddLogLine(StringToWide(text) + L" " + error);
  Message = text + "\r\n" + WideToString(error);
}

void TMyAudioFile::ReleaseDecodeStream() {
  if (DecodeStream) BASS_StreamFree(DecodeStream);
  DecodeStream = 0;
}

void TMyAudioFile::OpenDecodeStream() {
  Message = "OK";
  ReleaseDecodeStream();
  DecodeStream = OpenStream(kDecodeFlags);
  // A failed open leaves decodeLength_ at 0. UpdateProgress then changes nothing, and PullBlocks
  // skips its early-end check.
  decodeLength_ = DecodeStream ? static_cast<int64_t>(BASS_ChannelGetLength(DecodeStream, BASS_POS_BYTE)) : 0;
  if (!DecodeStream) LogOpenFailure("Error creating decoded stream!");
}

void TMyAudioFile::LogWithBassCode(const std::string& text, const std::wstring& file) {
  LogWithBassCode(StringToWide(text), file);
}

void TMyAudioFile::LogWithBassCode(const std::wstring& text, const std::wstring& file) {
  // The library's error code is read at call time, so this must come straight after the failing
  // call.
  const std::wstring error = BassErrorText(BASS_ErrorGetCode());
  const std::wstring about = file.empty() ? std::wstring() : L": " + file;
  JobHost().AddLogLine(text + L" " + error + about);
  Message = WideToString(text + L"\r\n" + error + about);
}

double TMyAudioFile::PulledSeconds() const {
  // For example, 441,000 bytes at 44,100 Hz stereo (176,400 bytes per second) give 2.5 seconds.
  // The result is 0 while the rate is unknown.
  return pcmBytesPerSecond_ ? double(pulledBytes_) / pcmBytesPerSecond_ : 0;
}

void TMyAudioFile::LogLine(const std::wstring& line) {
  JobHost().AddLogLine(line);
  Message = WideToString(line);
}

void TMyAudioFile::Play() {
  Message = "OK";
  // Any earlier playing stream is freed first, so a row never holds two.
  Stop();
  PlayStream = OpenStream(kPlayFlags);
  if (!PlayStream) {
    LogOpenFailure("Error creating stream!");
    return;
  }
  // If playing fails, the stream stays open until Stop or the destructor frees it.
  if (!BASS_ChannelPlay(PlayStream, FALSE)) LogWithBassCode("Error playing stream!", SourcePath);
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
  // For example, position 2,500,000 of 10,000,000 bytes gives 25. A negative position from a
  // failed query is clamped to 0.
  long percent = std::lround(position / static_cast<double>(decodeLength_) * 100.0);
  Progress = static_cast<int32_t>(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

std::wstring TMyAudioFile::TargetPathFor(const std::string& format) const {
  std::wstring folder = SameAsSource ? WideFolderPart(SourcePath) : OutputFolder;
  // A folder without a trailing backslash, including an empty one, gets one.
  if (folder.empty() || folder.back() != L'\\') folder += L'\\';
  std::wstring base = FileName;
  // The extension is cut from the name, and the format's lower-cased form is added. For example,
  // "D:\Music\song.m4a" with SameAsSource and "MP3" gives "D:\Music\song.mp3".
  base.resize(base.size() - WideExtPart(FileName).size());
  return folder + base + L"." + StringToWide(classlib::LowerCase(format));
}

void TMyAudioFile::FailWithoutConverting(const std::wstring& reason) {
  LogLine(reason);
  SameAsSource = false;
  Progress = 0;
  Status = kStatusFailed;
}

void TMyAudioFile::ConvertTo(const std::string& format) {
  Status = kStatusConverting;
  CancelRequested = false;
  Progress = 0;
  OpenDecodeStream();
  TargetPath = TargetPathFor(format);
  // This is taken before anything is written. PutInPlace uses it to decide whether a cancelled
  // output may be kept.
  targetExisted_ = WideFileAttributes(TargetPath) != INVALID_FILE_ATTRIBUTES;
  pulledBytes_ = 0;
  silentFrames_ = 0;
  // This copies the source's folder into OutputFolder, so the writing steps see the folder
  // TargetPathFor used.
  if (SameAsSource) OutputFolder = WideFolderPart(SourcePath);
  if (OutputFolder.empty() || OutputFolder.back() != L'\\') OutputFolder += L'\\';

  TOutputResult result = TOutputResult::Failed;
  if (format != "MP3" && format != "WAV") {
    LogLine(L"No output format \"" + StringToWide(format) + L"\"; nothing is written");
    // The decode stream opened above is freed in each branch that writes nothing, keeping
    // DecodeStream 0 outside a conversion.
    ReleaseDecodeStream();
  } else if (IsDeviceName(TargetPath)) {
    LogLine(L"The target " + TargetPath + L" has a name Windows keeps for a device (" +
            WideNamePart(TargetPath).substr(0, WideNamePart(TargetPath).find(L'.')) +
            L"); no file can be written under it");
    ReleaseDecodeStream();
  } else if (SameFile(TargetPath, SourcePath)) {
    LogLine(L"The target " + TargetPath + L" is the source file itself; it is not written over");
    ReleaseDecodeStream();
  } else if (format == "MP3") {
    result = WriteMp3();
  } else {
    result = WriteWav();
  }
  // SameAsSource holds for one job only, so each job has to set it again.
  SameAsSource = false;
  Status = result == TOutputResult::Complete
               ? (silentFrames_ ? ConvertedWithSilence(silentFrames_) : std::string(kStatusConverted))
           : result == TOutputResult::Cancelled ? kStatusCancelled
                                                 : kStatusFailed;
}
