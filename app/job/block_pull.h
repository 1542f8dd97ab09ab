// The pull loop both output steps share (included by their sources only).
#pragma once
#include <vector>

#include "bass_api.h"
#include "job/MyAudioFile.h"
#include "job/job_host.h"

inline constexpr DWORD kPullBlockBytes = 10000;

template <class Sink>
TMyAudioFile::TOutputResult TMyAudioFile::PullBlocks(Sink&& sink) {
  std::vector<char> block(kPullBlockBytes);
  for (;;) {
    if (BASS_ChannelIsActive(DecodeStream) == BASS_ACTIVE_STOPPED) return TOutputResult::Complete;
    const DWORD got = BASS_ChannelGetData(DecodeStream, block.data(), kPullBlockBytes);
    if (got == DWORD(-1)) {
      if (BASS_ErrorGetCode() == BASS_ERROR_ENDED) return TOutputResult::Complete;
      // A decoder that fails mid-file would fail on every later block too.
      LogWithBassCode("Error decoding stream!");
      return TOutputResult::Failed;
    }
    sink(block.data(), got);
    UpdateProgress();
    JobHost().ProcessMessages();
    if (CancelRequested)
      return BASS_ChannelIsActive(DecodeStream) == BASS_ACTIVE_STOPPED ? TOutputResult::Complete
                                                                       : TOutputResult::Cancelled;
  }
}
