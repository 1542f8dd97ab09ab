// Raw deflate and inflate through zlib, between memory and file windows.
#include "deflate_core.h"
#include "base/shared_types.h"
#include "transfer_windows.h"
#include "compression.h"

namespace crashkit {
namespace {

using detail::DeflateTransfer;
using detail::DestinationWindows;
using detail::InflateTransfer;
using detail::SourceWindows;

}  // namespace

uint64_t DeflateData(HANDLE sourceFile, HANDLE destFile, HANDLE sourceMapping, HANDLE destMapping,
                     uint32_t destStart, const void* source, void* dest, uint64_t sourceLength,
                     uint64_t destLength, uint32_t* crc) {
  try {
    // The source windows feed this CRC as they are read, so it covers the uncompressed bytes; it
    // is complemented once at the end.
    uint32_t running = 0xFFFFFFFFu;
    SourceWindows in(sourceFile, sourceMapping, source, 0, sourceLength, crc ? &running : nullptr);
    DestinationWindows out(destFile, destMapping, dest, destStart, destLength, nullptr);
    const uint64_t produced = DeflateTransfer(in, out);
    // The CRC is written whenever the transfer returns, even with a 0 result, so callers must
    // check the length first.
    if (crc) *crc = ~running;
    return produced;
  } catch (...) {
    return 0;
  }
}

uint64_t InflateData(HANDLE sourceFile, HANDLE destFile, HANDLE sourceMapping, HANDLE destMapping,
                     uint32_t sourceStart, const void* source, void* dest, uint64_t sourceLength,
                     uint64_t destLength, uint32_t* crc) {
  try {
    uint32_t running = 0xFFFFFFFFu;
    SourceWindows in(sourceFile, sourceMapping, source, sourceStart, sourceLength, nullptr);
    // Here the destination carries the CRC, so it covers the inflated bytes as each window is
    // flushed.
    DestinationWindows out(destFile, destMapping, dest, 0, destLength, crc ? &running : nullptr);
    const uint64_t produced = InflateTransfer(in, out, destLength);
    if (crc) *crc = ~running;
    return produced;
  } catch (...) {
    return 0;
  }
}

}  // namespace crashkit
