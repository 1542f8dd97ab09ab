// One row of the file list: a source file with its tags, its decoding and
// playing streams, its conversion settings and the status and progress the
// main window shows.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "classlib/base/object.h"

// Status texts of a job.
inline constexpr char kStatusNotProcessed[] = "Not Processed";
inline constexpr char kStatusConverting[] = "Converting";
inline constexpr char kStatusConverted[] = "Converted";
inline constexpr char kStatusFailed[] = "Failed";
inline constexpr char kStatusCancelled[] = "Cancelled";

// The comment every MP3 of ours carries in its ID3v2 tag.
inline constexpr char kMp3Comment[] = "Converted by Tonwick";

// Folder (with its trailing backslash) that holds lame.exe: the program's
// own folder in its short form unless another one has been set (an empty
// text restores the default).
std::wstring EncoderFolder();
void SetEncoderFolder(const std::wstring& folder);

class TMyAudioFile : public classlib::TObject {
  DECLARE_CLASS(TMyAudioFile, classlib::TObject)
 public:
  explicit TMyAudioFile(const std::wstring& path);
  ~TMyAudioFile() override;
  TMyAudioFile(const TMyAudioFile&) = delete;
  TMyAudioFile& operator=(const TMyAudioFile&) = delete;

  std::wstring SourcePath;
  std::wstring TargetPath;
  std::wstring OutputFolder;
  std::wstring FileName;
  DWORD PlayStream = 0;
  DWORD DecodeStream = 0;
  std::string FileType;
  std::string Status;
  std::string Message;
  int32_t Progress = 0;
  bool CancelRequested = false;
  int64_t Length = 0;
  bool SameAsSource = false;
  int32_t Bitrate = 128;
  std::string Title, Artist, Album, Genre, Year, Comment;
  int32_t Track = 1;

  // Converts to "MP3" or "WAV"; any other format writes nothing. Status
  // ends "Converted" for a complete output, "Cancelled" for one cut short
  // by Cancel, "Failed" when nothing usable was written. Raises the file
  // stream's error when the WAV file cannot be created.
  void ConvertTo(const std::string& format);
  void Play();
  void Stop();
  // The running conversion ends after its current block.
  void Cancel() { CancelRequested = true; }
  int64_t GetPlayPosition();
  void SetPlayPosition(int64_t bytes);

  void OpenDecodeStream();
  // Logs text + " (Error code: N)" and keeps it in Message.
  void LogWithBassCode(const std::string& text);

  // The MP3 encoder's command line for this job, writing to tempPath.
  std::wstring EncoderCommandLine(const std::wstring& exeShortDir, const std::wstring& tempPath) const;

 private:
  enum class TOutputResult { Complete, Cancelled, Failed };
  TOutputResult WriteWav();
  TOutputResult WriteMp3();
  // Pulls the decode stream to its end (or to a cancel) in blocks into
  // `sink`, updating Progress and pumping messages after each.
  template <class Sink>
  TOutputResult PullBlocks(Sink&& sink);
  DWORD OpenStream(DWORD flags);
  void ReleaseDecodeStream();
  void UpdateProgress();
  int64_t decodeLength_ = 0;  // of the open decode stream, in bytes
};
