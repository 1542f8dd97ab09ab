// What other parts of the program (the tag reader) may learn about a stream
// handle of the audio library.
#pragma once
#include <windows.h>

#include <string>

namespace audiolib {

struct StreamFileInfo {
  std::wstring path;  // the file the stream was opened from
  bool adts = false;  // an ADTS stream (tags in ID3), else MP4
};

// False for a handle that is not an open stream.
bool GetStreamFileInfo(DWORD handle, StreamFileInfo& out);

}  // namespace audiolib
