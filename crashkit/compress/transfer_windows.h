// The source and destination sides of a compression transfer: a memory
// buffer, or a file worked through in windows of at most 1 MiB (mapped views
// or one reused buffer). Internal to the compression code.
#pragma once
#include <windows.h>

#include <cstdint>

namespace crashkit::detail {

constexpr uint32_t kTransferWindow = 1u << 20;

inline bool IsFileHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// What both sides share: where the data lies (memory, or a file with or
// without a mapping) and the view or buffer that holds the current window.
// Byte is const uint8_t for a source and uint8_t for a destination.
template <class Byte>
class TransferWindows {
 public:
  TransferWindows(const TransferWindows&) = delete;
  TransferWindows& operator=(const TransferWindows&) = delete;

 protected:
  TransferWindows(HANDLE file, HANDLE mapping, Byte* memory, uint64_t start, uint64_t length, uint32_t* crc);
  ~TransferWindows();
  // The window that starts `done` bytes into the data: a slice of memory, a
  // mapped view, or the reused buffer (which the caller fills from the file or
  // writes out to it). size is set to its length; nullptr when the window
  // cannot be had.
  Byte* Window(uint64_t done, uint32_t& size);
  void ReleaseView();

  HANDLE file_, mapping_;
  Byte* memory_;
  uint64_t start_, length_;
  uint32_t* crc_;
  uint8_t* buffer_ = nullptr;
  void* view_ = nullptr;
};

// Hands out the source bytes window by window. Next() fails when the source
// is used up or a window cannot be obtained (short read, failed view); the
// two cases are told apart by Remaining().
class SourceWindows : public TransferWindows<const uint8_t> {
 public:
  SourceWindows(HANDLE file, HANDLE mapping, const void* memory, uint64_t start, uint64_t length,
                uint32_t* crc);

  bool Next(const uint8_t*& data, uint32_t& size);
  uint64_t Remaining() const { return length_ - position_; }

 private:
  uint64_t position_ = 0;
};

// Hands out room for output window by window and writes filled windows out.
// Next() returns the following window after the current one was filled;
// Finish() writes out the part of the last window that was used. A write that
// fails or is short raises VedUdivezion("Stream write error.").
class DestinationWindows : public TransferWindows<uint8_t> {
 public:
  DestinationWindows(HANDLE file, HANDLE mapping, void* memory, uint64_t start, uint64_t length,
                     uint32_t* crc);

  bool Next(uint8_t*& data, uint32_t& size);
  void Finish(uint32_t usedInLastWindow);
  // Bytes handed out in windows before the current one.
  uint64_t BeforeCurrent() const { return windowStart_; }

 private:
  void Flush(uint32_t used);

  uint64_t windowStart_ = 0, windowSize_ = 0;
  bool open_ = false;
  uint8_t* current_ = nullptr;
};

}  // namespace crashkit::detail
