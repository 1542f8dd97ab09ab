// Palette PNGs of bitmaps: 256 colours from the quantiser, or 16 grey levels
// when the caller's size class asks for the smaller file.
#include <climits>
#include <cstdlib>
#include <memory>

#include "bitmap.h"
#include "compress/compression.h"

namespace crashkit {

// Encodes pixels in TINVBitmap's layout as a palette PNG. EncodePng picks the path by size class.
// ColourPng quantises to 256 entries with QuantizeWu and maps pixels through ColourScanlines; the
// grey path overwrites the caller's pixels with grey values, then GreyPng packs two 4-bit levels
// per byte. Both end in PngFile, which deflates the scanlines into a zlib stream with an Adler-32
// trailer inside CRC-closed chunks.
const uint8_t kGreyLevels[16] = {0, 28, 52, 73, 92, 109, 125, 140, 155, 170, 185, 199, 213, 227, 241, 255};

uint32_t Adler32(const void* data, size_t length) {
  constexpr uint32_t kBase = 65521;
  constexpr size_t kRun = 3854;  // sums stay below 2^32 within a run
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t a = 1, b = 0;
  while (length) {
    const size_t n = length < kRun ? length : kRun;
    for (size_t i = 0; i < n; ++i) {
      a += p[i];
      b += a;
    }
    a %= kBase;
    b %= kBase;
    p += n;
    length -= n;
  }
  // b goes in the high 16 bits and a in the low; an empty buffer gives 1.
  return b * 65536 + a;
}

namespace {

constexpr uint32_t kSizeLimits[] = {51200, 102400, 204800, 307200};  // classes 2..5

void PutBE32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
}

void AddChunk(std::string& png, const char type[4], const std::string& data) {
  PutBE32(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.append(type, 4);
  png += data;
  // The CRC covers the chunk type and data but not the length; it starts from all ones and is
  // inverted at the end.
  PutBE32(png, ~Crc32Add(0xFFFFFFFF, png.data() + start, png.size() - start));
}

// Signature, IHDR, PLTE, IDAT, IEND; empty when deflating fails.
std::string PngFile(int width, int height, int depth, const std::string& palette, const std::string& scanlines) {
  // Caps the input so the capacity of 110% plus 12 bytes still fits int32_t.
  if (scanlines.size() > static_cast<size_t>(INT_MAX) / 11) return {};
  const int32_t capacity = static_cast<int32_t>(scanlines.size() * 11 / 10 + 12);
  std::unique_ptr<char[]> packed(new char[capacity]);
  const int32_t packedSize =
      DeflateBuffer(scanlines.data(), packed.get(), static_cast<int32_t>(scanlines.size()), capacity);
  if (packedSize <= 0) return {};

  std::string png("\x89PNG\r\n\x1A\n", 8);
  std::string ihdr;
  PutBE32(ihdr, static_cast<uint32_t>(width));
  PutBE32(ihdr, static_cast<uint32_t>(height));
  ihdr += static_cast<char>(depth);
  ihdr += '\x03';              // palette colour
  ihdr.append(3, '\0');        // deflate, no filter method, no interlace
  AddChunk(png, "IHDR", ihdr);
  AddChunk(png, "PLTE", palette);
  // A zlib header for deflate with a 32 KiB window and no preset dictionary; the Adler-32 of the
  // uncompressed scanlines closes the stream.
  std::string idat("\x78\x01", 2);
  idat.append(packed.get(), packedSize);
  PutBE32(idat, Adler32(scanlines.data(), scanlines.size()));
  AddChunk(png, "IDAT", idat);
  AddChunk(png, "IEND", {});
  return png;
}

// Palette index of every pixel through a cache of 15-bit colour cells.
std::string ColourScanlines(const uint32_t* pixels, int width, int height, const std::vector<uint32_t>& palette) {
  // Colours are grouped by the top 5 bits of each channel, so each of the 32768 cells is matched
  // against the palette once. Later pixels in a cell reuse the index found for the first.
  std::unique_ptr<int16_t[]> cache(new int16_t[32768]);
  std::fill(cache.get(), cache.get() + 32768, int16_t{-1});
  std::string lines;
  lines.reserve(static_cast<size_t>(width + 1) * height);
  // Rows go out top first, each led by filter byte 0 (none).
  for (int row = height - 1; row >= 0; --row) {  // the top row lies last in memory
    lines += '\0';
    const uint32_t* p = pixels + static_cast<size_t>(row) * width;
    for (int x = 0; x < width; ++x) {
      const int b = p[x] & 0xFF, g = (p[x] >> 8) & 0xFF, r = (p[x] >> 16) & 0xFF;
      // For b=255, g=0, r=8 the cell is 31*1024 + 0 + 1 = 31745.
      const int cell = (b >> 3) * 1024 + (g >> 3) * 32 + (r >> 3);
      if (cache[cell] < 0) {
        int best = 0, bestDistance = INT_MAX;
        // The nearest entry is the one with the smallest sum of absolute channel differences; ties
        // keep the lower index.
        for (int k = 0; k < 256; ++k) {
          const uint32_t e = palette[k];
          const int d = std::abs(r - static_cast<int>((e >> 16) & 0xFF)) +
                        std::abs(g - static_cast<int>((e >> 8) & 0xFF)) + std::abs(b - static_cast<int>(e & 0xFF));
          if (d < bestDistance) best = k, bestDistance = d;
        }
        cache[cell] = static_cast<int16_t>(best);
      }
      lines += static_cast<char>(cache[cell]);
    }
  }
  return lines;
}

std::string ColourPng(const uint32_t* pixels, int width, int height) {
  const std::vector<uint32_t> palette = QuantizeWu(pixels, static_cast<size_t>(width) * height);
  std::string plte;
  for (uint32_t e : palette) {
    plte += static_cast<char>(e >> 16);
    plte += static_cast<char>(e >> 8);
    plte += static_cast<char>(e);
  }
  return PngFile(width, height, 8, plte, ColourScanlines(pixels, width, height, palette));
}

// Each pixel's colour bytes become its grey value; the fourth byte stays.
void GreyInPlace(uint32_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t pixel = pixels[i];
    const uint32_t b = pixel & 0xFF, g = (pixel >> 8) & 0xFF, r = (pixel >> 16) & 0xFF;
    // The weights 77, 151 and 28 sum to 256, so white stays 255.
    const uint32_t grey = (77 * r + 151 * g + 28 * b) >> 8;
    pixels[i] = (pixel & 0xFF000000u) | grey * 0x010101u;
  }
}

// The 16-grey PNG of pixels already grey.
std::string GreyPng(const uint32_t* pixels, int width, int height) {
  int16_t cache[256];
  std::fill(cache, cache + 256, int16_t{-1});
  auto levelOf = [&](uint32_t pixel) {
    const int grey = pixel & 0xFF;
    if (cache[grey] < 0) {
      int best = 0;
      for (int k = 1; k < 16; ++k)
        if (std::abs(grey - kGreyLevels[k]) < std::abs(grey - kGreyLevels[best])) best = k;
      cache[grey] = static_cast<int16_t>(best);
    }
    return cache[grey];
  };
  // Two pixels go in each byte, the left one in the high nibble, and an odd width pads the last
  // low nibble with 0; width 5 gives 3 bytes per row.
  const size_t rowBytes = (static_cast<size_t>(width) + 1) / 2;
  std::string lines;
  lines.reserve((rowBytes + 1) * height);
  for (int row = height - 1; row >= 0; --row) {
    lines += '\0';
    const uint32_t* p = pixels + static_cast<size_t>(row) * width;
    for (int x = 0; x < width; x += 2) {
      const int high = levelOf(p[x]), low = x + 1 < width ? levelOf(p[x + 1]) : 0;
      lines += static_cast<char>(high << 4 | low);
    }
  }
  std::string plte;
  for (uint8_t level : kGreyLevels) plte.append(3, static_cast<char>(level));
  return PngFile(width, height, 4, plte, lines);
}

}  // namespace

std::string EncodePng(uint32_t* pixels, int width, int height, int sizeClass) {
  if (!pixels || width <= 0 || height <= 0) return {};
  // An unknown class falls back to colour only.
  if (sizeClass < pngColour || sizeClass > png300K) sizeClass = pngColour;
  std::string png;
  if (sizeClass != pngGrey) png = ColourPng(pixels, width, height);
  // For png100K, a 150000-byte colour PNG exceeds 102400, so a grey version is made.
  const bool tooLarge = sizeClass >= png50K && png.size() > kSizeLimits[sizeClass - png50K];
  if (sizeClass == pngGrey || tooLarge) {
    GreyInPlace(pixels, static_cast<size_t>(width) * height);
    std::string grey = GreyPng(pixels, width, height);
    // Grey replaces colour only when it is smaller or colour failed, but the pixels stay grey
    // either way.
    if (!grey.empty() && (png.empty() || grey.size() < png.size())) png = std::move(grey);
  }
  return png;
}

}  // namespace crashkit
