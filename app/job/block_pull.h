// The pull loop both output steps share (included by their sources only).
#pragma once

#include "bass_api.h"
#include "job/MyAudioFile.h"
#include "job/job_host.h"

inline constexpr DWORD kPullBlockBytes = 10000;

// `sink.Space()` gives room for one block, `sink.Took(bytes)` is told how
// much of it the decoder filled.
template <class Sink>
TMyAudioFile::TOutputResult TMyAudioFile::PullBlocks(Sink&& sink) {
  for (;;) {
    if (BASS_ChannelIsActive(DecodeStream) == BASS_ACTIVE_STOPPED) return TOutputResult::Complete;
    const DWORD got = BASS_ChannelGetData(DecodeStream, sink.Space(), kPullBlockBytes);
    if (got == DWORD(-1)) {
      if (BASS_ErrorGetCode() == BASS_ERROR_ENDED) return TOutputResult::Complete;
      // A decoder that fails mid-file would fail on every later block too.
      LogWithBassCode("Error decoding stream!");
      return TOutputResult::Failed;
    }
    sink.Took(got);
    UpdateProgress();
    JobHost().ProcessMessages();
    if (CancelRequested)
      return BASS_ChannelIsActive(DecodeStream) == BASS_ACTIVE_STOPPED ? TOutputResult::Complete
                                                                       : TOutputResult::Cancelled;
  }
}
