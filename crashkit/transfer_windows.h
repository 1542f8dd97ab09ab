// The source and destination sides of a compression transfer: a memory
// buffer, or a file worked through in windows of at most 1 MiB (mapped views
// or one reused buffer). Internal to the compression code.
#pragma once
#include <windows.h>

#include <cstdint>

namespace crashkit::detail {

constexpr uint32_t kTransferWindow = 1u << 20;

inline bool IsFileHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// Hands out the source bytes window by window. Next() fails when the source
// is used up or a window cannot be obtained (short read, failed view); the
// two cases are told apart by Remaining().
class SourceWindows {
 public:
  SourceWindows(HANDLE file, HANDLE mapping, const void* memory, uint64_t start, uint64_t length,
                uint32_t* crc);
  ~SourceWindows();
  SourceWindows(const SourceWindows&) = delete;
  SourceWindows& operator=(const SourceWindows&) = delete;

  bool Next(const uint8_t*& data, uint32_t& size);
  uint64_t Remaining() const { return length_ - position_; }

 private:
  void ReleaseView();

  HANDLE file_, mapping_;
  const uint8_t* memory_;
  uint64_t start_, length_, position_ = 0;
  uint32_t* crc_;
  uint8_t* buffer_ = nullptr;
  void* view_ = nullptr;
};

// Hands out room for output window by window and writes filled windows out.
// Next() returns the following window after the current one was filled;
// Finish() writes out the part of the last window that was used. A write that
// fails or is short raises VedUdivezion("Stream write error.").
class DestinationWindows {
 public:
  DestinationWindows(HANDLE file, HANDLE mapping, void* memory, uint64_t start, uint64_t length,
                     uint32_t* crc);
  ~DestinationWindows();
  DestinationWindows(const DestinationWindows&) = delete;
  DestinationWindows& operator=(const DestinationWindows&) = delete;

  bool Next(uint8_t*& data, uint32_t& size);
  void Finish(uint32_t usedInLastWindow);
  // Bytes handed out in windows before the current one.
  uint64_t BeforeCurrent() const { return windowStart_; }

 private:
  void Flush(uint32_t used);
  void ReleaseView();

  HANDLE file_, mapping_;
  uint8_t* memory_;
  uint64_t start_, length_;
  uint64_t windowStart_ = 0, windowSize_ = 0;
  bool open_ = false;
  uint8_t* current_ = nullptr;
  uint32_t* crc_;
  uint8_t* buffer_ = nullptr;
  void* view_ = nullptr;
};

}  // namespace crashkit::detail
