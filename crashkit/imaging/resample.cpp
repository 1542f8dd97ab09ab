// Resampled copies of bitmaps with the Mitchell-Netravali filter (B = C = 1/3),
// separable, with 16.16 fixed-point weights.
#include <cmath>
#include <vector>

#include "bitmap.h"

namespace crashkit {
namespace {

// The kernel for B = C = 1/3, taken at |x| and zero from 2 on. At whole-number points it gives 8/9
// at 0, 1/18 at ±1 and 0 at ±2, so the taps of a pixel that is not shifted sum to exactly 1.
float Mitchell(float x) {
  x = std::fabs(x);
  if (x < 1.0f) return (7.0f / 6.0f) * x * x * x - 2.0f * x * x + 8.0f / 9.0f;
  if (x < 2.0f) return -(7.0f / 18.0f) * x * x * x + 2.0f * x * x - (10.0f / 3.0f) * x + 16.0f / 9.0f;
  return 0.0f;
}

// One filter tap: a source index and its weight in 16.16 fixed point, where 65536 stands for 1.0.
struct Contribution {
  int index;
  int32_t weight;
};
using Contributors = std::vector<std::vector<Contribution>>;

// Indices outside the source are mirrored at its edges; a source of one or
// two pixels needs the clamp as well.
int SourceIndex(int64_t j, int n) {
  if (j < 0) j = -j;
  if (j >= n) j = 2 * static_cast<int64_t>(n) - 1 - j;
  return static_cast<int>(j < 0 ? 0 : (j >= n ? n - 1 : j));
}

// Builds the taps over the n source positions for each of the m output positions. When shrinking,
// distances are measured in output units (j * m/n), which stretches the kernel over n/m source
// pixels; the weights are scaled by s = m/n so they still sum to about 1. Otherwise the kernel
// keeps its width around source position i * n/m.
Contributors MakeContributors(int n, int m) {
  Contributors list(m);
  const int64_t n64 = n, m64 = m;
  if (m < n) {
    const float s = static_cast<float>(m) / static_cast<float>(n);
    for (int i = 0; i < m; ++i) {
      const int64_t first = (n64 * (i - 2) - m64 + 1) / m64, last = (n64 * (i + 2) + m64 - 1) / m64;
      for (int64_t j = first; j <= last; ++j) {
        const float d = std::fabs(static_cast<float>(i) - static_cast<float>(j) * s);
        // Example: shrinking 4 to 2 gives s = 0.5. For i = 1, j = 2 lies at d = 0 and weighs 8/9 *
        // 0.5 * 65536 ≈ 29127, while j = 0 and j = 4 lie at d = 1 and weigh about 1820 each.
        if (d < 2.0f)
          list[i].push_back({SourceIndex(j, n), static_cast<int32_t>(std::lrintf(Mitchell(d) * s * 65536.0f))});
      }
    }
  } else {
    const float s = static_cast<float>(n) / static_cast<float>(m);
    for (int i = 0; i < m; ++i) {
      const float centre = static_cast<float>(i) * s;
      // Spans about three source pixels either side of the centre; the d < 2 test keeps only the
      // taps the kernel reaches.
      const int64_t first = (n64 * i - 3 * m64 + 1) / m64, last = (n64 * i + 3 * m64 - 1) / m64;
      for (int64_t j = first; j <= last; ++j) {
        const float d = std::fabs(centre - static_cast<float>(j));
        // Example: enlarging 2 to 4 gives output 2 the centre 1.0. It takes index 0 with 3641,
        // index 1 with 58254, and j = 2 mirrored to index 1 with 3641, which sum to 65536.
        if (d < 2.0f)
          list[i].push_back({SourceIndex(j, n), static_cast<int32_t>(std::lrintf(Mitchell(d) * 65536.0f))});
      }
    }
  }
  return list;
}

// Takes a 16.16 sum back to a byte. Negative sums, which the kernel's negative lobes can produce,
// become 0, the fraction is dropped rather than rounded, and anything above 255 is capped.
uint32_t ToByte(int64_t sum) {
  if (sum < 0) return 0;
  sum >>= 16;
  return static_cast<uint32_t>(sum > 255 ? 255 : sum);
}

}  // namespace

// Works one output column at a time. Each source row is filtered across into column as blue, green
// and red bytes, and that column is then filtered down into the output. Pixels are read as
// 0xRRGGBB, the top byte is ignored and written back as 0, and rows are packed with no padding.
void ResamplePixels(const uint32_t* source, int width, int height, uint32_t* dest, int destWidth,
                    int destHeight) {
  const Contributors across = MakeContributors(width, destWidth), down = MakeContributors(height, destHeight);
  std::vector<uint32_t> column(static_cast<size_t>(height) * 3);  // bytes of the horizontal pass
  for (int x = 0; x < destWidth; ++x) {
    for (int y = 0; y < height; ++y) {
      int64_t b = 0, g = 0, r = 0;
      const uint32_t* row = source + static_cast<size_t>(y) * width;
      for (const Contribution& c : across[x]) {
        const uint32_t p = row[c.index];
        b += static_cast<int64_t>(c.weight) * (p & 0xFF);
        g += static_cast<int64_t>(c.weight) * ((p >> 8) & 0xFF);
        r += static_cast<int64_t>(c.weight) * ((p >> 16) & 0xFF);
      }
      // Clamping after the first pass means the second pass only ever sees values from 0 to 255.
      column[y * 3] = ToByte(b);
      column[y * 3 + 1] = ToByte(g);
      column[y * 3 + 2] = ToByte(r);
    }
    for (int y = 0; y < destHeight; ++y) {
      int64_t b = 0, g = 0, r = 0;
      for (const Contribution& c : down[y]) {
        b += static_cast<int64_t>(c.weight) * column[c.index * 3];
        g += static_cast<int64_t>(c.weight) * column[c.index * 3 + 1];
        r += static_cast<int64_t>(c.weight) * column[c.index * 3 + 2];
      }
      // The output is filled down each column, stepping by destWidth.
      dest[static_cast<size_t>(y) * destWidth + x] = ToByte(b) | ToByte(g) << 8 | ToByte(r) << 16;
    }
  }
}

// Cuts one side of the box down to the source's proportions when the box is too wide for them. It
// returns false when any input side is not positive, or when a fitted side rounds to 0.
bool FitInBox(int width, int height, int& maxWidth, int& maxHeight) {
  if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0) return false;
  const int64_t w = width, h = height, boxW = maxWidth, boxH = maxHeight;
  // Example: 400x200 into 100x100 gives fitWidth 200 and fitHeight 50. Because 131072 is less than
  // 262144, the height becomes 50, giving 100x50. 1000x1 into 10x10 gives a height of 0 and
  // returns false.
  const int64_t fitWidth = boxH * w / h, fitHeight = boxW * h / w;
  if (boxH < fitHeight || boxW < fitWidth) {
    if (h * 65536 / boxH < w * 65536 / boxW)
      maxHeight = static_cast<int>(fitHeight);
    else
      maxWidth = static_cast<int>(fitWidth);
  }
  return maxWidth > 0 && maxHeight > 0;
}

// Returns an empty reference when the fitted size is empty or the copy cannot be made. GdiFlush
// completes pending GDI drawing before the pixel memory is read directly.
NVRef<INVBitmap> TINVBitmap::ResampledCopy(int maxWidth, int maxHeight) {
  if (!FitInBox(header_.biWidth, header_.biHeight, maxWidth, maxHeight)) return {};
  NVRef<TINVBitmap> copy = TINVBitmap::Create(maxWidth, maxHeight);
  if (!copy) return {};
  GdiFlush();
  ResamplePixels(pixels_, header_.biWidth, header_.biHeight, copy->Pixels(), maxWidth, maxHeight);
  return copy;
}

}  // namespace crashkit
