// The pull loop both output steps share (included by their sources only).
#pragma once
#include <cwchar>

#include "bass_api.h"
#include "job/MyAudioFile.h"
#include "job/error_words.h"
#include "job/job_host.h"

inline constexpr DWORD kPullBlockBytes = 10000;

// `sink.Space()` gives room for one block, `sink.Took(bytes)` is told how
// much of it the decoder filled.
template <class Sink>
TMyAudioFile::TOutputResult TMyAudioFile::PullBlocks(Sink&& sink) {
  // A block that came back full says the stream may go on, so the next
  // request is made without asking first; its end then shows as
  // BASS_ERROR_ENDED. The position is read for Progress at most once per
  // clock tick: a query per block costs more than the block's copy.
  // A Cancel, or the window closing (its streams are then freed under the
  // job), ends the pull as cancelled: what came so far is all there is.
  bool lastBlockFull = false;
  DWORD lastProgressTick = GetTickCount() - 1000;
  pulledBytes_ = 0;
  BASS_CHANNELINFO format{};
  pcmBytesPerSecond_ = BASS_ChannelGetInfo(DecodeStream, &format) ? format.freq * format.chans * 2 : 0;
  auto streamGone = [] { return BASS_ErrorGetCode() == BASS_ERROR_HANDLE; };
  for (;;) {
    if (!lastBlockFull && BASS_ChannelIsActive(DecodeStream) == BASS_ACTIVE_STOPPED) {
      if (!streamGone()) break;
      if (CancelRequested) return TOutputResult::Cancelled;
      LogWithBassCode("Error decoding stream!");
      return TOutputResult::Failed;
    }
    const DWORD got = BASS_ChannelGetData(DecodeStream, sink.Space(), kPullBlockBytes);
    if (got == DWORD(-1)) {
      if (BASS_ErrorGetCode() == BASS_ERROR_ENDED) break;
      if (streamGone() && CancelRequested) return TOutputResult::Cancelled;
      // A decoder that fails mid-file would fail on every later block too.
      LogWithBassCode("Error decoding stream!");
      return TOutputResult::Failed;
    }
    sink.Took(got);
    pulledBytes_ += got;
    lastBlockFull = got == kPullBlockBytes;
    const DWORD now = GetTickCount();
    if (now != lastProgressTick) {
      lastProgressTick = now;
      UpdateProgress();
    }
    JobHost().ProcessMessages();
    if (CancelRequested) {
      if (BASS_ChannelIsActive(DecodeStream) == BASS_ACTIVE_STOPPED && !streamGone()) break;
      UpdateProgress();
      return TOutputResult::Cancelled;
    }
  }
  UpdateProgress();
  // A source that ends before its stated length (a file cut short) gives
  // no complete output.
  const QWORD reached = BASS_ChannelGetPosition(DecodeStream, BASS_POS_BYTE);
  if (decodeLength_ > 0 && reached != QWORD(-1) && int64_t(reached) < decodeLength_) {
    BASS_CHANNELINFO info{};
    std::wstring at = std::to_wstring(reached) + L" of its " + std::to_wstring(decodeLength_) + L" bytes of audio";
    if (BASS_ChannelGetInfo(DecodeStream, &info) && info.freq && info.chans) {
      wchar_t seconds[32];
      swprintf(seconds, 32, L"%.2f s (", double(reached) / (double(info.freq) * info.chans * 2));
      at = seconds + at + L")";
    }
    LogLine(L"The source ends early, after " + at + L"; " + TargetPath + L" is left as it was");
    return TOutputResult::Failed;
  }
  // Frames the decoder could not read play as silence: the log says how
  // many and from when; a source of nothing else gives no output.
  BASS_DAMAGEINFO damage{};
  if (BASS_ChannelGetDamage(DecodeStream, &damage) && damage.bad) {
    const std::wstring frames = std::to_wstring(damage.bad) + L" of its " + std::to_wstring(damage.bad + damage.good) +
                                L" audio frames could not be decoded";
    if (!damage.good) {
      LogLine(L"No audio of " + SourcePath + L" could be decoded (" + frames + L"); " + TargetPath +
              L" is left as it was");
      return TOutputResult::Failed;
    }
    silentFrames_ = damage.bad;
    const double from = pcmBytesPerSecond_ ? double(damage.firstBad) / pcmBytesPerSecond_ : 0;
    JobHost().AddLogLine(SourcePath + L": " + frames + L", the first at " + SecondsText(from) + L"; they are silent in " +
                         TargetPath);
  }
  return TOutputResult::Complete;
}
