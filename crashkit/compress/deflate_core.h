// The deflate and inflate loops over a source and a destination handed out
// window by window. The sides are memory (deflate_memory.cpp) or files
// (transfer_windows.h); both give
//   Source:      bool Next(const uint8_t*& data, uint32_t& size); uint64_t Remaining() const;
//   Destination: bool Next(uint8_t*& data, uint32_t& size); void Finish(uint32_t used);
//                uint64_t BeforeCurrent() const;
// Internal to the compression code.
#pragma once
#include <zlib.h>

#include <cstdint>

namespace crashkit::detail {

// zlib's level 2: greedy matching, good length 4, max insert 5, nice 16,
// chain 8. Memory level 8 gives the 2^15-entry hash and the 16 KiB literal
// buffer; -15 asks for a raw stream with a 32 KiB window.
constexpr int kLevel = 2;
constexpr int kWindowBits = -15;
constexpr int kMemLevel = 8;

struct DeflateStream {
  z_stream z{};
  bool ready = false;
  DeflateStream() { ready = deflateInit2(&z, kLevel, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~DeflateStream() {
    if (ready) deflateEnd(&z);
  }
};

struct InflateStream {
  z_stream z{};
  bool ready = false;
  InflateStream() { ready = inflateInit2(&z, kWindowBits) == Z_OK; }
  ~InflateStream() {
    if (ready) inflateEnd(&z);
  }
};

template <class Source, class Destination>
uint64_t DeflateTransfer(Source& source, Destination& dest) {
  DeflateStream stream;
  if (!stream.ready) return 0;
  z_stream& z = stream.z;
  bool sourceDone = false;
  uint8_t* out = nullptr;
  uint32_t outSize = 0;
  if (!dest.Next(out, outSize)) return 0;
  z.next_out = out;
  z.avail_out = outSize;

  for (;;) {
    if (z.avail_in == 0 && !sourceDone) {
      const uint8_t* in = nullptr;
      uint32_t inSize = 0;
      if (source.Next(in, inSize)) {
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = inSize;
      } else if (source.Remaining() != 0) {
        return 0;  // the source could not be read to its end
      } else {
        sourceDone = true;
      }
    }
    if (z.avail_out == 0) {
      if (!dest.Next(out, outSize)) return 0;  // no room left: the output does not fit
      z.next_out = out;
      z.avail_out = outSize;
    }
    const int ret = deflate(&z, sourceDone ? Z_FINISH : Z_NO_FLUSH);
    if (ret == Z_STREAM_END) break;
    if (ret != Z_OK && ret != Z_BUF_ERROR) return 0;
  }
  // At least one byte must be left over: a destination filled to the brim
  // cannot be told from one that overflowed.
  if (z.avail_out == 0) return 0;
  const uint32_t used = outSize - z.avail_out;
  const uint64_t produced = dest.BeforeCurrent() + used;
  dest.Finish(used);
  return produced;
}

template <class Source, class Destination>
uint64_t InflateTransfer(Source& source, Destination& dest, uint64_t destLength) {
  InflateStream stream;
  if (!stream.ready) return 0;
  z_stream& z = stream.z;
  uint8_t* out = nullptr;
  uint32_t outSize = 0;
  uint8_t spill = 0;        // one byte of room beyond the destination, to see
  bool spilling = false;    // whether the stream wants to produce more
  // The next destination window, or the spill byte once the destination is full.
  auto nextOutput = [&] {
    if (dest.Next(out, outSize)) {
      z.next_out = out;
      z.avail_out = outSize;
    } else {
      spilling = true;
      z.next_out = &spill;
      z.avail_out = 1;
    }
  };
  nextOutput();

  int ret = Z_OK;
  for (;;) {
    if (z.avail_in == 0 && source.Remaining() != 0) {
      const uint8_t* in = nullptr;
      uint32_t inSize = 0;
      if (!source.Next(in, inSize)) return 0;
      z.next_in = const_cast<Bytef*>(in);
      z.avail_in = inSize;
    }
    if (z.avail_out == 0) {
      if (spilling) return 0;  // more output than the destination length
      nextOutput();
    }
    ret = inflate(&z, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) break;
    if (ret == Z_BUF_ERROR) {
      // No progress: with input and room both present this cannot happen, so
      // the input has run out before the stream's end.
      if (z.avail_in == 0 && source.Remaining() == 0) return 0;
      continue;
    }
    if (ret != Z_OK) return 0;
  }
  if (spilling && z.avail_out == 0) return 0;
  if (z.avail_in != 0 || source.Remaining() != 0) return 0;  // data after the stream's end
  const uint32_t used = spilling ? 0 : outSize - z.avail_out;
  if (dest.BeforeCurrent() + used != destLength) return 0;
  dest.Finish(used);
  return destLength;
}

}  // namespace crashkit::detail
