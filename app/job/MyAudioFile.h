// One row of the file list: a source file with its length and tags, its
// conversion settings and the status and progress the main window shows.
// Its streams are open only while they are used: the decode stream during
// a conversion, the playing stream while the player plays it.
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

// "Converted, 23 frames silent": a complete output in which frames the
// decoder could not read play as silence.
std::string ConvertedWithSilence(uint64_t frames);
// Whether a status says the row converted (with or without silent frames).
bool IsConvertedStatus(const std::string& status);

// The comment every MP3 of ours carries in its ID3v2 tag.
inline constexpr char kMp3Comment[] = "Converted by Tonwick";

// Sources of 3 to this many channels reach the MP3 encoder mixed down to
// stereo (the audio library's BASS_ENCODE_STEREO).
inline constexpr DWORD kMostMixedDownChannels = 8;
// Why no MP3 is made of a source of `channels` channels (none, or more than
// are mixed down); empty when one is.
std::wstring Mp3ChannelsRefusal(DWORD channels);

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
  DWORD DecodeStream = 0;  // 0 outside ConvertTo
  std::string FileType;
  std::string Status;
  std::string Message;
  int32_t Progress = 0;
  bool CancelRequested = false;
  int64_t Length = 0;
  bool SameAsSource = false;
  int32_t Bitrate = 128;
  // Tag texts in UTF-16: they reach the encoder on its wide command line.
  std::wstring Title, Artist, Album, Genre, Year, Comment;
  int32_t Track = 1;

  // Converts to "MP3" or "WAV"; any other format writes nothing. Status
  // ends "Converted" for a complete output, "Cancelled" for one cut short
  // by Cancel, "Failed" when nothing usable was written (a format of no
  // use, a target that would be the source, a source that ends before its
  // stated length, an encoder or a file that fails): an existing target
  // then stays as it was and the log says why.
  void ConvertTo(const std::string& format);
  // The path ConvertTo(format) writes, from the settings as they stand.
  std::wstring TargetPathFor(const std::string& format) const;
  // Ends a conversion that is not to be made: "Failed", the reason logged.
  void FailWithoutConverting(const std::wstring& reason);
  void Play();
  void Stop();
  // The running conversion ends after its current block.
  void Cancel() { CancelRequested = true; }
  int64_t GetPlayPosition();
  void SetPlayPosition(int64_t bytes);

  void OpenDecodeStream();
  // Why the last stream could not be opened, in words ("the file holds no
  // audio"); empty when it was.
  std::wstring OpenFailureWords() const;
  // Logs text + " (Error code: N, what N means)", then ": " + file when one
  // is named, and keeps it in Message.
  void LogWithBassCode(const std::string& text, const std::wstring& file = {});
  void LogWithBassCode(const std::wstring& text, const std::wstring& file = {});

  // The MP3 encoder's command line for this job, writing to tempPath: every
  // argument quoted by the rules Windows programs split their command line
  // by, so that tag text only ever arrives as the value of its option. Tags
  // longer than kMaxEncoderTagChars are cut (and the cut logged) so that the
  // line stays within the platform's limit.
  std::wstring EncoderCommandLine(const std::wstring& exeShortDir, const std::wstring& tempPath);
  static constexpr size_t kMaxEncoderTagChars = 1024;

 private:
  enum class TOutputResult { Complete, Cancelled, Failed };
  TOutputResult WriteWav();
  TOutputResult WriteMp3();
  // How the wait for the encoder to finish its file ended: it ended, a
  // Cancel came (or the one of the pull had its grace), the wait was too
  // long, or the stream went away (the program is closing).
  enum class TEncoderWait { Ended, Cancelled, TimedOut, Gone };
  TEncoderWait WaitForEncoder(bool afterCancel);
  // Whether the encoder's file is an MP3 that plays the pcmBytes given to it.
  TOutputResult CheckMp3Output(const std::wstring& temp, uint64_t pcmBytes, uint32_t bytesPerSecond);
  // Pulls the decode stream to its end (or to a cancel) in blocks into
  // `sink`, updating Progress and pumping messages after each.
  template <class Sink>
  TOutputResult PullBlocks(Sink&& sink);
  // Tries the decoders in turn; on failure keeps the most telling of their
  // reasons (what a file holds over "not of this format").
  DWORD OpenStream(DWORD flags);
  // Logs text + " (Error code: N, why the stream could not be opened): " + the source.
  void LogOpenFailure(const std::string& text);
  int openError_ = 0;
  std::wstring openDetail_;
  void ReleaseDecodeStream();
  void UpdateProgress();
  // Logs the line and keeps it in Message.
  void LogLine(const std::wstring& line);
  // The output's fate once it has been written to `temp`: it replaces the
  // target on success (or cancel); otherwise the temporary file goes.
  // A cancelled output is kept only where no file of the target's name
  // was there before the job; the log says what it holds.
  TOutputResult PutInPlace(TOutputResult result, const std::wstring& temp, bool fromEncoder);
  // Seconds of audio the pull has passed on so far.
  double PulledSeconds() const;
  int64_t decodeLength_ = 0;  // of the open decode stream, in bytes
  bool targetExisted_ = false;  // a file of the target's name was there when the job began
  uint64_t pulledBytes_ = 0;    // PCM bytes the pull has passed on
  uint32_t pcmBytesPerSecond_ = 0;
  uint64_t silentFrames_ = 0;   // frames of the source that play as silence in the output
};
