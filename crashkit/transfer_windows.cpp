/*
 * Turns one side of a compression transfer into a run of windows. Memory is handed out directly in
 * slices of up to 1 GiB. A file with a mapping gets one mapped view per window, and a file without
 * a mapping reads into, or writes from, one reused 1 MiB buffer. Each Next call first releases the
 * view from the previous call. Destination windows stay open until the following Next or Finish,
 * which flushes their used bytes into the CRC and, when buffered, to the file.
 */
#include "transfer_windows.h"

#include <algorithm>

#include "devAvuri.h"
#include "vuzUda.h"

namespace crashkit::detail {
namespace {

// Zlib takes at most 32-bit counts; memory sides are handed out in slices.
constexpr uint64_t kMemorySlice = 1u << 30;

uint64_t Granularity() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwAllocationGranularity;
}

// Maps [offset, offset + size) of a mapping; views must start on the
// allocation granularity, so the view may begin a little earlier.
uint8_t* MapWindow(HANDLE mapping, DWORD access, uint64_t offset, uint32_t size, void*& view) {
  // Example: with a granularity of 65536 and an offset of 70000, aligned is 65536 and lead is
  // 4464. The view spans lead + size bytes, and the returned pointer skips the lead.
  const uint64_t aligned = offset - offset % Granularity();
  const uint64_t lead = offset - aligned;
  view = MapViewOfFile(mapping, access, static_cast<DWORD>(aligned >> 32), static_cast<DWORD>(aligned),
                       static_cast<SIZE_T>(lead + size));
  return view ? static_cast<uint8_t*>(view) + lead : nullptr;
}

uint8_t* CommitWindowBuffer() {
  return static_cast<uint8_t*>(VirtualAlloc(nullptr, kTransferWindow, MEM_COMMIT, PAGE_READWRITE));
}

}  // namespace

// The mapping is kept only beside a usable file handle. Without a usable file, the memory pointer
// is the side.
SourceWindows::SourceWindows(HANDLE file, HANDLE mapping, const void* memory, uint64_t start,
                             uint64_t length, uint32_t* crc)
    : file_(IsFileHandle(file) ? file : nullptr),
      mapping_(file_ && IsFileHandle(mapping) ? mapping : nullptr),
      memory_(static_cast<const uint8_t*>(memory)),
      start_(start),
      length_(length),
      crc_(crc) {}

SourceWindows::~SourceWindows() {
  ReleaseView();
  if (buffer_) VirtualFree(buffer_, 0, MEM_RELEASE);
}

void SourceWindows::ReleaseView() {
  if (view_) UnmapViewOfFile(view_);
  view_ = nullptr;
}

bool SourceWindows::Next(const uint8_t*& data, uint32_t& size) {
  // Unmapping first makes the pointer from the previous Next invalid as soon as this call starts.
  ReleaseView();
  if (position_ >= length_) return false;
  const uint64_t offset = start_ + position_;
  if (!file_) {
    if (!memory_) return false;
    // Remaining() can exceed 32 bits; capping it at the slice keeps the cast to uint32_t exact.
    size = static_cast<uint32_t>(std::min(Remaining(), kMemorySlice));
    data = memory_ + offset;
  } else {
    size = static_cast<uint32_t>(std::min<uint64_t>(Remaining(), kTransferWindow));
    if (mapping_) {
      data = MapWindow(mapping_, FILE_MAP_READ, offset, size, view_);
      if (!data) return false;
    } else {
      // The buffer is committed on the first buffered read, reused for every later window and
      // freed in the destructor.
      if (!buffer_ && !(buffer_ = CommitWindowBuffer())) return false;
      LARGE_INTEGER at;
      at.QuadPart = static_cast<LONGLONG>(offset);
      DWORD got = 0;
      // A failed or short read returns false without advancing position_, so Remaining() stays
      // non-zero and tells this failure apart from the end of the source.
      if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) || !ReadFile(file_, buffer_, size, &got, nullptr) ||
          got != size)
        return false;
      data = buffer_;
    }
  }
  if (crc_) *crc_ = Crc32Add(*crc_, data, size);
  position_ += size;
  return true;
}

DestinationWindows::DestinationWindows(HANDLE file, HANDLE mapping, void* memory, uint64_t start,
                                       uint64_t length, uint32_t* crc)
    : file_(IsFileHandle(file) ? file : nullptr),
      mapping_(file_ && IsFileHandle(mapping) ? mapping : nullptr),
      memory_(static_cast<uint8_t*>(memory)),
      start_(start),
      length_(length),
      crc_(crc) {}

DestinationWindows::~DestinationWindows() {
  ReleaseView();
  if (buffer_) VirtualFree(buffer_, 0, MEM_RELEASE);
}

void DestinationWindows::ReleaseView() {
  if (view_) UnmapViewOfFile(view_);
  view_ = nullptr;
}

void DestinationWindows::Flush(uint32_t used) {
  if (crc_ && used) *crc_ = Crc32Add(*crc_, current_, used);
  // Mapped views and memory already hold the output; only the buffered case writes the bytes at
  // the window's file offset.
  if (file_ && !mapping_ && used) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(start_ + windowStart_);
    DWORD written = 0;
    if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) ||
        !WriteFile(file_, current_, used, &written, nullptr) || written != used)
      throw NewVedUdivezion("Stream write error.");
  }
  ReleaseView();
}

bool DestinationWindows::Next(uint8_t*& data, uint32_t& size) {
  if (open_) {
    // Asking for another window counts the open one as completely filled: all of windowSize_ is
    // flushed and skipped.
    Flush(static_cast<uint32_t>(windowSize_));
    windowStart_ += windowSize_;
    open_ = false;
  }
  if (windowStart_ >= length_) return false;
  const uint64_t offset = start_ + windowStart_;
  if (!file_) {
    if (!memory_) return false;
    windowSize_ = std::min(length_ - windowStart_, kMemorySlice);
    data = memory_ + offset;
  } else {
    windowSize_ = std::min<uint64_t>(length_ - windowStart_, kTransferWindow);
    if (mapping_) {
      data = MapWindow(mapping_, FILE_MAP_WRITE, offset, static_cast<uint32_t>(windowSize_), view_);
      if (!data) return false;
    } else {
      if (!buffer_ && !(buffer_ = CommitWindowBuffer())) return false;
      data = buffer_;
    }
  }
  size = static_cast<uint32_t>(windowSize_);
  current_ = data;
  open_ = true;
  return true;
}

void DestinationWindows::Finish(uint32_t usedInLastWindow) {
  if (!open_) return;
  Flush(usedInLastWindow);
  // This advances only by the used bytes, so BeforeCurrent() then gives the total output length.
  windowStart_ += usedInLastWindow;
  open_ = false;
}

}  // namespace crashkit::detail
