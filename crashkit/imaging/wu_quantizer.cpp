// Wu's colour quantiser (Xiaolin Wu, "Efficient Statistical Computations for
// Optimal Color Quantization", Graphics Gems II, 1991): boxes of a 32-level
// RGB histogram are cut where the summed variance drops most, and each box's
// mean colour becomes a palette entry.
#include <memory>

#include "bitmap.h"

namespace crashkit {
namespace {

// 32 levels per channel plus index 0. Index 0 is a plane of zeros, so Vol can subtract sums at an
// exclusive lower bound of 0.
constexpr int kSide = 33;
constexpr int kCells = kSide * kSide * kSide;
constexpr int kMaxColours = 256;

// Flat index into the 33 x 33 x 33 tables, with blue varying fastest.
inline int Cell(int r, int g, int b) { return (r * kSide + g) * kSide + b; }

// Per cell: the pixel count, the sums of red, green and blue, and the sum of r² + g² + b². Every
// table starts zeroed. Histogram fills the tables cell by cell, and CumulativeMoments then turns
// them into prefix sums, which Vol needs.
struct Moments {
  std::unique_ptr<int32_t[]> wt{new int32_t[kCells]()}, mr{new int32_t[kCells]()}, mg{new int32_t[kCells]()},
      mb{new int32_t[kCells]()};
  std::unique_ptr<double[]> m2{new double[kCells]()};
};

// vol counts histogram cells in the box, not pixels.
struct Box {
  int r0, r1, g0, g1, b0, b1;  // exclusive lower, inclusive upper bounds
  int vol;
};

enum Axis { kRed, kGreen, kBlue };

// The sum of a moment over the box, taken by inclusion–exclusion over the eight corners of the
// prefix tables.
template <class T>
T Vol(const Box& c, const T* m) {
  return m[Cell(c.r1, c.g1, c.b1)] - m[Cell(c.r1, c.g1, c.b0)] - m[Cell(c.r1, c.g0, c.b1)] +
         m[Cell(c.r1, c.g0, c.b0)] - m[Cell(c.r0, c.g1, c.b1)] + m[Cell(c.r0, c.g1, c.b0)] +
         m[Cell(c.r0, c.g0, c.b1)] - m[Cell(c.r0, c.g0, c.b0)];
}

// The part of Vol that does not depend on the box's upper bound on the axis.
int32_t Bottom(const Box& c, Axis dir, const int32_t* m) {
  // For red, for example, the sum over (r0, pos] with the box's green and blue ranges is Bottom +
  // Top(pos).
  switch (dir) {
    case kRed:
      return -m[Cell(c.r0, c.g1, c.b1)] + m[Cell(c.r0, c.g1, c.b0)] + m[Cell(c.r0, c.g0, c.b1)] -
             m[Cell(c.r0, c.g0, c.b0)];
    case kGreen:
      return -m[Cell(c.r1, c.g0, c.b1)] + m[Cell(c.r1, c.g0, c.b0)] + m[Cell(c.r0, c.g0, c.b1)] -
             m[Cell(c.r0, c.g0, c.b0)];
    default:
      return -m[Cell(c.r1, c.g1, c.b0)] + m[Cell(c.r1, c.g0, c.b0)] + m[Cell(c.r0, c.g1, c.b0)] -
             m[Cell(c.r0, c.g0, c.b0)];
  }
}

// The rest of Vol with the upper bound on the axis replaced by pos.
int32_t Top(const Box& c, Axis dir, int pos, const int32_t* m) {
  switch (dir) {
    case kRed:
      return m[Cell(pos, c.g1, c.b1)] - m[Cell(pos, c.g1, c.b0)] - m[Cell(pos, c.g0, c.b1)] +
             m[Cell(pos, c.g0, c.b0)];
    case kGreen:
      return m[Cell(c.r1, pos, c.b1)] - m[Cell(c.r1, pos, c.b0)] - m[Cell(c.r0, pos, c.b1)] +
             m[Cell(c.r0, pos, c.b0)];
    default:
      return m[Cell(c.r1, c.g1, pos)] - m[Cell(c.r1, c.g0, pos)] - m[Cell(c.r0, c.g1, pos)] +
             m[Cell(c.r0, c.g0, pos)];
  }
}

// The squared error of the box's pixels about their mean: the sum of squares minus |sum|² / count.
double Variance(const Box& c, const Moments& m) {
  const double dr = Vol(c, m.mr.get()), dg = Vol(c, m.mg.get()), db = Vol(c, m.mb.get());
  return Vol(c, m.m2.get()) - (dr * dr + dg * dg + db * db) / Vol(c, m.wt.get());
}

struct Sums {
  int32_t r, g, b, w;
};

// The best score of a cut on the axis between first and last - 1, and the
// position (-1 when no position leaves both halves non-empty).
double Maximize(const Box& c, Axis dir, int first, int last, int& cut, const Sums& whole, const Moments& m) {
  // base + Top(i) is the sum over the lower half, for example (r0, i] on red, with the other two
  // axes as in the box.
  const Sums base{Bottom(c, dir, m.mr.get()), Bottom(c, dir, m.mg.get()), Bottom(c, dir, m.mb.get()),
                  Bottom(c, dir, m.wt.get())};
  double best = 0.0;
  cut = -1;
  for (int i = first; i < last; ++i) {
    Sums half{base.r + Top(c, dir, i, m.mr.get()), base.g + Top(c, dir, i, m.mg.get()),
              base.b + Top(c, dir, i, m.mb.get()), base.w + Top(c, dir, i, m.wt.get())};
    if (half.w == 0) continue;
    // Making the total of |sum|²/count over the two halves as large as possible makes their total
    // squared error as small as possible, because the sum of squares is the same for every cut.
    double score = (static_cast<double>(half.r) * half.r + static_cast<double>(half.g) * half.g +
                    static_cast<double>(half.b) * half.b) /
                   half.w;
    // The upper half is the whole box minus the lower half.
    half = {whole.r - half.r, whole.g - half.g, whole.b - half.b, whole.w - half.w};
    if (half.w == 0) continue;
    score += (static_cast<double>(half.r) * half.r + static_cast<double>(half.g) * half.g +
              static_cast<double>(half.b) * half.b) /
             half.w;
    if (score > best) {
      best = score;
      cut = i;
    }
  }
  return best;
}

// Splits set1 on the axis with the best score. set1 keeps the lower part and set2 gets the upper
// part, and both get their vol recomputed. Returns false, leaving both boxes unchanged, when the
// red check finds no cut with pixels on both sides.
bool Cut(Box& set1, Box& set2, const Moments& m) {
  const Sums whole{Vol(set1, m.mr.get()), Vol(set1, m.mg.get()), Vol(set1, m.mb.get()), Vol(set1, m.wt.get())};
  int cutR, cutG, cutB;
  const double maxR = Maximize(set1, kRed, set1.r0 + 1, set1.r1, cutR, whole, m);
  const double maxG = Maximize(set1, kGreen, set1.g0 + 1, set1.g1, cutG, whole, m);
  const double maxB = Maximize(set1, kBlue, set1.b0 + 1, set1.b1, cutB, whole, m);
  Axis dir;
  // Ties go to red, then green. Red wins when every score is 0, so checking cutR alone catches the
  // case with no valid cut, since a positive green or blue score always comes with a position.
  if (maxR >= maxG && maxR >= maxB) {
    dir = kRed;
    if (cutR < 0) return false;
  } else if (maxG >= maxR && maxG >= maxB) {
    dir = kGreen;
  } else {
    dir = kBlue;
  }
  set2.r1 = set1.r1;
  set2.g1 = set1.g1;
  set2.b1 = set1.b1;
  switch (dir) {
    case kRed:
      // Example: a red range (0, 32] cut at 16 leaves set1 with (0, 16] and set2 with (16, 32].
      set2.r0 = set1.r1 = cutR;
      set2.g0 = set1.g0;
      set2.b0 = set1.b0;
      break;
    case kGreen:
      set2.g0 = set1.g1 = cutG;
      set2.r0 = set1.r0;
      set2.b0 = set1.b0;
      break;
    case kBlue:
      set2.b0 = set1.b1 = cutB;
      set2.r0 = set1.r0;
      set2.g0 = set1.g0;
      break;
  }
  set1.vol = (set1.r1 - set1.r0) * (set1.g1 - set1.g0) * (set1.b1 - set1.b0);
  set2.vol = (set2.r1 - set2.r0) * (set2.g1 - set2.g0) * (set2.b1 - set2.b0);
  return true;
}

// Each pixel, read as 0xRRGGBB with the top byte ignored, is counted in the cell given by its top
// five bits per channel, moved one step past the zero plane. For example, red 200 gives 200 >> 3 =
// 25, which is index 26.
void Histogram(const uint32_t* pixels, size_t count, Moments& m) {
  for (size_t i = 0; i < count; ++i) {
    const int b = pixels[i] & 0xFF, g = (pixels[i] >> 8) & 0xFF, r = (pixels[i] >> 16) & 0xFF;
    const int cell = Cell((r >> 3) + 1, (g >> 3) + 1, (b >> 3) + 1);
    ++m.wt[cell];
    m.mr[cell] += r;
    m.mg[cell] += g;
    m.mb[cell] += b;
    m.m2[cell] += static_cast<double>(r * r + g * g + b * b);
  }
}

// Turns the cell tables into sums over the box (0, r] x (0, g] x (0, b].
void CumulativeMoments(Moments& m) {
  // Sums along blue into line, adds each line into area for its blue index as green advances, then
  // adds the cell of the previous red plane. Each cell ends up holding the sum over (0, r] x (0,
  // g] x (0, b], and the planes at index 0 stay zero.
  for (int r = 1; r < kSide; ++r) {
    int32_t area[kSide] = {}, areaR[kSide] = {}, areaG[kSide] = {}, areaB[kSide] = {};
    double area2[kSide] = {};
    for (int g = 1; g < kSide; ++g) {
      int32_t line = 0, lineR = 0, lineG = 0, lineB = 0;
      double line2 = 0;
      for (int b = 1; b < kSide; ++b) {
        const int i = Cell(r, g, b), prev = Cell(r - 1, g, b);
        line += m.wt[i];
        lineR += m.mr[i];
        lineG += m.mg[i];
        lineB += m.mb[i];
        line2 += m.m2[i];
        area[b] += line;
        areaR[b] += lineR;
        areaG[b] += lineG;
        areaB[b] += lineB;
        area2[b] += line2;
        m.wt[i] = m.wt[prev] + area[b];
        m.mr[i] = m.mr[prev] + areaR[b];
        m.mg[i] = m.mg[prev] + areaG[b];
        m.mb[i] = m.mb[prev] + areaB[b];
        m.m2[i] = m.m2[prev] + area2[b];
      }
    }
  }
}

}  // namespace

// Returns a 256-entry palette of 0xRRGGBB colours, and writes the number of boxes made to *count
// when count is given. Each round splits the box with the largest variance, until 256 boxes exist
// or none has variance left.
std::vector<uint32_t> QuantizeWu(const uint32_t* pixels, size_t pixelCount, int* count) {
  Moments m;
  Histogram(pixels, pixelCount, m);
  CumulativeMoments(m);

  std::vector<Box> boxes(kMaxColours);
  std::vector<double> variance(kMaxColours, 0.0);
  // The first box covers the whole cube, (0, 32] on each axis.
  boxes[0] = {0, kSide - 1, 0, kSide - 1, 0, kSide - 1, 0};
  int found = kMaxColours;
  int next = 0;
  for (int i = 1; i < kMaxColours; ++i) {
    if (Cut(boxes[next], boxes[i], m)) {
      // A one-cell box cannot be split, so it gets variance 0 and is never picked again.
      variance[next] = boxes[next].vol > 1 ? Variance(boxes[next], m) : 0.0;
      variance[i] = boxes[i].vol > 1 ? Variance(boxes[i], m) : 0.0;
    } else {
      // A box that could not be split gets variance 0 so it is not picked again, and slot i is
      // reused in the next round.
      variance[next] = 0.0;
      --i;  // the new box is dropped
    }
    next = 0;
    double largest = variance[0];
    for (int k = 1; k <= i; ++k) {
      if (variance[k] > largest) {
        largest = variance[k];
        next = k;
      }
    }
    // Example with no pixels: the first cut fails and i drops to 0. The largest variance is then
    // 0, so found is 1, the palette is all zeros and *count is 1.
    if (largest <= 0.0) {
      found = i + 1;
      break;
    }
  }

  std::vector<uint32_t> palette(kMaxColours, 0);
  std::vector<bool> filled(kMaxColours, false);
  for (int k = 0; k < found; ++k) {
    const int32_t weight = Vol(boxes[k], m.wt.get());
    // Boxes with no pixels get no entry here; the filling below takes care of them.
    if (!weight) continue;
    // The entry is the box's mean colour, with each division truncating.
    const uint32_t r = Vol(boxes[k], m.mr.get()) / weight, g = Vol(boxes[k], m.mg.get()) / weight,
                   b = Vol(boxes[k], m.mb.get()) / weight;
    palette[k] = (r << 16) | (g << 8) | b;
    filled[k] = true;
  }
  // Unfilled entries repeat the first filled one: the nearest-entry search
  // takes the first of equal entries, so they are never chosen.
  uint32_t first = 0;
  for (int k = 0; k < kMaxColours; ++k)
    if (filled[k]) {
      first = palette[k];
      break;
    }
  for (int k = 0; k < kMaxColours; ++k)
    if (!filled[k]) palette[k] = first;
  if (count) *count = found;
  return palette;
}

}  // namespace crashkit
