/*
 * Opens a file for random-access reading as a ByteSource that owns its handle and closes it when
 * destroyed. Small reads are served from a 64 KiB window, refilled from the requested offset
 * whenever a read falls outside it; reads over half the window go straight to the file and leave
 * the window as it was.
 */
#include "file_source.h"

#include <windows.h>

#include <algorithm>

namespace audiolib {
namespace {

// Reads through a small window so that the demuxer's many tiny reads and the
// decoder's sequential packet reads do not each become a system call.
class FileSource : public ByteSource {
 public:
  FileSource(HANDLE file, uint64_t size) : file_(file), size_(size) {}
  ~FileSource() override { CloseHandle(file_); }
  uint64_t size() const override { return size_; }

  bool read(uint64_t offset, void* buf, size_t n) override {
    if (offset > size_ || n > size_ - offset) return false;
    auto* out = static_cast<uint8_t*>(buf);
    // Large reads skip the window, so its cached bytes stay in place.
    if (n > kWindow / 2) return readDirect(offset, out, n);
    if (offset < windowStart_ || offset + n > windowStart_ + windowLen_) {
      // The refill stops at the file end, so near the end the window holds fewer than kWindow
      // bytes.
      size_t len = size_t(std::min<uint64_t>(kWindow, size_ - offset));
      window_.resize(kWindow);
      if (!readDirect(offset, window_.data(), len)) {
        // A failed refill empties the window, so no later read is served from half-read bytes.
        windowLen_ = 0;
        return false;
      }
      windowStart_ = offset;
      windowLen_ = len;
    }
    std::memcpy(out, window_.data() + (offset - windowStart_), n);
    return true;
  }

 private:
  static constexpr size_t kWindow = 64 * 1024;

  bool readDirect(uint64_t offset, uint8_t* out, size_t n) {
    LARGE_INTEGER pos;
    pos.QuadPart = LONGLONG(offset);
    if (!SetFilePointerEx(file_, pos, nullptr, FILE_BEGIN)) return false;
    while (n > 0) {
      // ReadFile takes a DWORD count, so large reads go in pieces of at most 1 GiB; zero bytes
      // read means the file ended early and fails the read.
      DWORD want = DWORD(std::min<size_t>(n, 1u << 30)), got = 0;
      if (!ReadFile(file_, out, want, &got, nullptr) || got == 0) return false;
      out += got;
      n -= got;
    }
    return true;
  }

  HANDLE file_;
  uint64_t size_;
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
  size_t windowLen_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::wstring& path) {
  // Others may write, rename or delete the file while it is open; the size is taken once here, so
  // later growth is not seen.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) {
    CloseHandle(h);
    return nullptr;
  }
  return std::make_unique<FileSource>(h, uint64_t(size.QuadPart));
}

}  // namespace audiolib
