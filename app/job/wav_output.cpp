// WAV output: 16-bit PCM from the decode stream behind a RIFF/WAVE header,
// written beside the target and put in its place once it is whole.
#include <cmath>
#include <memory>
#include <vector>

#include "WcFileStream.h"
#include "WcSystem.h"
#include "job/block_pull.h"
#include "job/encoder_crash_guard.h"
#include "job/error_words.h"
#include "job/output_file.h"
#include "job/wav_size_note.h"
#include "wav_header.h"

namespace {
constexpr size_t kWriteChunkBytes = 1 << 20;
}

TMyAudioFile::TOutputResult TMyAudioFile::WriteWav() {
  CancelRequested = false;
  if (!DecodeStream) return TOutputResult::Failed;  // already logged
  BASS_CHANNELINFO info{};
  float rate = 0;
  if (!BASS_ChannelGetInfo(DecodeStream, &info) || !BASS_ChannelGetAttribute(DecodeStream, BASS_ATTRIB_FREQ, &rate)) {
    LogWithBassCode("Error reading stream information!");
    ReleaseDecodeStream();
    return TOutputResult::Failed;
  }
  const uint16_t bits = (info.flags & 1) ? 8 : 16;
  TWavHeader header = MakeWavHeader(uint16_t(info.chans), uint32_t(std::lround(rate)), bits);

  // The same folder as the target, so that putting it in place is a rename.
  // A new file of our own: a file of that name the user has stays untouched.
  std::wstring temp;
  HANDLE handle = CreateOwnPartFile(TargetPath, temp);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    LogLine(L"Cannot create file \"" + temp + L"\"" + SystemErrorSuffix(error) + L"; " + TargetPath +
            L" is not written");
    ReleaseDecodeStream();
    Progress = 100;
    return TOutputResult::Failed;
  }
  TOutputResult result = TOutputResult::Failed;
  std::wstring oversizeNote;
  try {
    auto file = std::make_unique<TOwnedFileStream>(handle);
    // Should the crash reporter end the program meanwhile, the part goes.
    TEncoderCrashGuard crashGuard(temp, 0, file->Handle());
    file->WriteBuffer(header.data(), int32_t(header.size()));
    // Blocks are decoded straight into a larger buffer that is written in
    // one piece: one write per block would cost more than decoding it.
    struct TChunkedWriter {
      TOwnedFileStream& file;
      std::vector<char> buffer = std::vector<char>(kWriteChunkBytes + kPullBlockBytes);
      size_t used = 0;
      char* Space() { return buffer.data() + used; }
      void Took(DWORD bytes) {
        used += bytes;
        if (used >= kWriteChunkBytes) Flush();
      }
      void Flush() {
        if (used) file.WriteBuffer(buffer.data(), int32_t(used));
        used = 0;
      }
    } writer{*file};
    result = PullBlocks(writer);
    writer.Flush();
    const uint64_t fileSize = uint64_t(file->Size());
    PatchWavSizes(header, fileSize);
    file->Seek(0, classlib::soBeginning);
    file->WriteBuffer(header.data(), int32_t(header.size()));
    oversizeNote = OversizeWavNote(TargetPath, fileSize, uint32_t(std::lround(rate)) * info.chans * (bits / 8));
  } catch (const classlib::Exception& e) {
    const DWORD error = GetLastError();
    LogLine(StringToWide(e.Message) + L" writing " + temp + (error ? SystemErrorSuffix(error) : L"") + L"; " +
            TargetPath + L" is left as it was");
    result = TOutputResult::Failed;
  }
  // The window closed under the run (its streams went with it): nobody is
  // left to be told what a cut file holds, so none takes the target's name.
  BASS_CHANNELINFO still{};
  const bool closing = result == TOutputResult::Cancelled && !BASS_ChannelGetInfo(DecodeStream, &still) &&
                       BASS_ErrorGetCode() == BASS_ERROR_HANDLE;
  ReleaseDecodeStream();
  if (closing) {
    RemoveTemporary(temp);
    LogLine(L"The conversion ends with the program: the first " + SecondsText(PulledSeconds()) + L" of " +
            SourcePath + L" written so far are removed; " + TargetPath + L" is not written");
    Progress = 100;
    return result;
  }
  result = PutInPlace(result, temp, false);
  if (result != TOutputResult::Failed && !oversizeNote.empty()) JobHost().AddLogLine(oversizeNote);
  Progress = 100;
  return result;
}
