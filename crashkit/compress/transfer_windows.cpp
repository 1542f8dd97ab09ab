/*
 * Implements the memory and file sides of a compression transfer. TransferWindows::Window picks
 * where the next window lies: a slice of caller memory, a view of the file mapping, or one
 * committed buffer reused for every window of an unmapped file. SourceWindows::Next releases the
 * previous view, reads the file into the buffer when there is no mapping, and folds each window
 * into the CRC. DestinationWindows::Next flushes the previous window as full, and Finish flushes
 * only the used part of the last one. On file sides, a window stays valid only until the next Next
 * or Finish call.
 */
#include "transfer_windows.h"

#include <algorithm>
#include <type_traits>

#include "base/shared_types.h"
#include "compression.h"

namespace crashkit::detail {
namespace {

// Zlib takes at most 32-bit counts; memory sides are handed out in slices.
constexpr uint64_t kMemorySlice = 1u << 30;

// Queried for every mapped window; view offsets must be multiples of this value.
uint64_t Granularity() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwAllocationGranularity;
}

// Maps [offset, offset + size) of a mapping; views must start on the
// allocation granularity, so the view may begin a little earlier.
uint8_t* MapWindow(HANDLE mapping, DWORD access, uint64_t offset, uint32_t size, void*& view) {
  // With a granularity of 65536 and an offset of 70000, the view starts at 65536 and is 4464 bytes
  // longer than size, and the returned pointer skips those 4464 bytes.
  const uint64_t aligned = offset - offset % Granularity();
  const uint64_t lead = offset - aligned;
  view = MapViewOfFile(mapping, access, static_cast<DWORD>(aligned >> 32), static_cast<DWORD>(aligned),
                       static_cast<SIZE_T>(lead + size));
  return view ? static_cast<uint8_t*>(view) + lead : nullptr;
}

uint8_t* CommitWindowBuffer() {
  // One window's worth of memory, committed when first needed and released in the destructor.
  return static_cast<uint8_t*>(VirtualAlloc(nullptr, kTransferWindow, MEM_COMMIT, PAGE_READWRITE));
}

}  // namespace

template <class Byte>
TransferWindows<Byte>::TransferWindows(HANDLE file, HANDLE mapping, Byte* memory, uint64_t start,
                                       uint64_t length, uint32_t* crc)
    : file_(IsFileHandle(file) ? file : nullptr),
      mapping_(file_ && IsFileHandle(mapping) ? mapping : nullptr),
      memory_(memory),
      start_(start),
      length_(length),
      crc_(crc) {}

template <class Byte>
TransferWindows<Byte>::~TransferWindows() {
  ReleaseView();
  if (buffer_) VirtualFree(buffer_, 0, MEM_RELEASE);
}

template <class Byte>
void TransferWindows<Byte>::ReleaseView() {
  if (view_) UnmapViewOfFile(view_);
  view_ = nullptr;
}

template <class Byte>
Byte* TransferWindows<Byte>::Window(uint64_t done, uint32_t& size) {
  const uint64_t offset = start_ + done;
  if (!file_) {
    if (!memory_) return nullptr;
    // Memory slices can reach 1 GiB, while file windows stay at 1 MiB.
    size = static_cast<uint32_t>(std::min(length_ - done, kMemorySlice));
    return memory_ + offset;
  }
  size = static_cast<uint32_t>(std::min<uint64_t>(length_ - done, kTransferWindow));
  if (mapping_) {
    constexpr DWORD access = std::is_const_v<Byte> ? FILE_MAP_READ : FILE_MAP_WRITE;
    return MapWindow(mapping_, access, offset, size, view_);
  }
  // The first unmapped window commits the buffer and later windows reuse it; a failed commit gives
  // nullptr, so the caller's Next fails.
  if (!buffer_ && !(buffer_ = CommitWindowBuffer())) return nullptr;
  return buffer_;
}

// Explicit instantiations, since the member definitions exist only in this file.
template class TransferWindows<const uint8_t>;
template class TransferWindows<uint8_t>;

SourceWindows::SourceWindows(HANDLE file, HANDLE mapping, const void* memory, uint64_t start,
                             uint64_t length, uint32_t* crc)
    : TransferWindows(file, mapping, static_cast<const uint8_t*>(memory), start, length, crc) {}

bool SourceWindows::Next(const uint8_t*& data, uint32_t& size) {
  // Unmaps the window from the previous call, so that pointer must no longer be used.
  ReleaseView();
  if (position_ >= length_) return false;
  data = Window(position_, size);
  if (!data) return false;
  // Without a mapping, the buffer is filled from start_ + position_; a failed or short read
  // returns false with Remaining still nonzero.
  if (file_ && !mapping_) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(start_ + position_);
    DWORD got = 0;
    if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) || !ReadFile(file_, buffer_, size, &got, nullptr) ||
        got != size)
      return false;
  }
  // The CRC covers each window once, in order, as it is handed out.
  if (crc_) *crc_ = Crc32Add(*crc_, data, size);
  position_ += size;
  return true;
}

DestinationWindows::DestinationWindows(HANDLE file, HANDLE mapping, void* memory, uint64_t start,
                                       uint64_t length, uint32_t* crc)
    : TransferWindows(file, mapping, static_cast<uint8_t*>(memory), start, length, crc) {}

void DestinationWindows::Flush(uint32_t used) {
  // Only the bytes actually produced enter the CRC, in output order.
  if (crc_ && used) *crc_ = Crc32Add(*crc_, current_, used);
  // Mapped views and memory need no write; the buffer's used bytes go to start_ + windowStart_ in
  // the file.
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
    // The previous window counts as completely filled, which is how the deflate and inflate loops
    // use it.
    Flush(static_cast<uint32_t>(windowSize_));
    windowStart_ += windowSize_;
    open_ = false;
  }
  // With no room beyond length_, the loops read false as output that does not fit.
  if (windowStart_ >= length_) return false;
  data = Window(windowStart_, size);
  if (!data) return false;
  windowSize_ = size;
  current_ = data;
  open_ = true;
  return true;
}

void DestinationWindows::Finish(uint32_t usedInLastWindow) {
  // A repeated call, or one with no window handed out, does nothing.
  if (!open_) return;
  Flush(usedInLastWindow);
  windowStart_ += usedInLastWindow;
  open_ = false;
}

}  // namespace crashkit::detail
