#include "ps_stereo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

#include "../sse_complex.h"
#include "ps_tables.h"

namespace aac::ps {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kPeakDecay = 0.76592833836465f;
constexpr float kSmooth = 0.25f;
constexpr float kTransientImpact = 1.5f;
constexpr double kPhaseFraction = 0.39;

struct Layout {
  const DecorrelationLayout* dec;
  const HybridBand* hybrid;
  int hybridBands;  // k below this are hybrid bands
  int splitQmf;     // QMF bands below this are split
  int splitFirst[kSplitBands + 1];  // split QMF band b sums hybrid bands [splitFirst[b], splitFirst[b + 1])
  // Runs of neighbouring bands in one parameter band: bands
  // [runStart[r], runStart[r + 1]) are in parameter band runPar[r].
  int runs;
  int runStart[kMaxBands + 1], runPar[kMaxBands];
  const int* parOf; // parameter band of every k
  const double* center;
  // Bands whose phase parameters apply with inverted sign.
  bool negative[kMaxBands];
  // Filter taps of every hybrid band (outputs summed where two merge).
  cfloat taps[32][13];
  __m128 tapRe[32][13], tapIm[32][13];  // the same in all four lanes
  cfloat phi[kMaxBands];      // common phase factor of the all-pass bands
  cfloat q[kMaxBands][3];     // fractional delay of each link
  float ag[kMaxBands][3];     // each link's decay a(m) g_decay(k)
  cfloat agq[kMaxBands][3];   // and that times the link's fractional delay
  // The same for the all-pass bands, parts apart, band innermost (zero
  // past the last band), in one table so that one register reaches all:
  // rows phi (real, imaginary), then per link q (real, imaginary), a g and
  // a g q (real, imaginary).
  float allpass[2 + 3 * 5][kAllpassRoom];
};

template <typename T>
void Clear(T& array) {
  std::fill_n(reinterpret_cast<cfloat*>(&array), sizeof(array) / sizeof(cfloat), cfloat{});
}

cfloat Unit(double phase) { return cfloat(float(std::cos(phase)), float(std::sin(phase))); }

void BuildLayout(Layout& l, bool is34) {
  l.dec = is34 ? &kLayout34 : &kLayout20;
  l.hybrid = is34 ? kHybrid34 : kHybrid20;
  l.hybridBands = is34 ? 32 : 10;
  l.splitQmf = is34 ? 5 : 3;
  l.parOf = is34 ? kBandToPar34 : kBandToPar20;
  l.center = is34 ? kCenter34 : kCenter20;
  for (int k = 0; k < kMaxBands; ++k) l.negative[k] = k < l.hybridBands && l.center[k] < 0;
  l.runs = 0;
  for (int k = 0; k < l.dec->bands; ++k)
    if (k == 0 || l.parOf[k] != l.parOf[k - 1]) {
      l.runStart[l.runs] = k;
      l.runPar[l.runs++] = l.parOf[k];
    }
  l.runStart[l.runs] = l.dec->bands;
  // The hybrid bands of each split QMF band follow one another.
  for (int b = 0, k = 0; b <= l.splitQmf; ++b) {
    l.splitFirst[b] = k;
    while (k < l.hybridBands && l.hybrid[k].qmf == b) ++k;
  }
  for (int k = 0; k < l.hybridBands; ++k) {
    const HybridBand& b = l.hybrid[k];
    const double* g = b.qmf == 0 ? (is34 ? kProtoG12x34 : kProtoG8x20)
                      : b.qmf == 1 ? (is34 ? kProtoG8x34 : kProtoG2x20)
                                   : (is34 ? kProtoG4x34 : kProtoG2x20);
    for (int n = 0; n < 13; ++n) {
      std::complex<double> t = 0;
      for (int q : {b.q0, b.q1}) {
        if (q < 0) continue;
        if (b.bands == 2)
          t += g[n] * std::cos(kPi * q * (n - 6));
        else
          t += g[n] * std::exp(std::complex<double>(0, 2 * kPi / b.bands * (q + 0.5) * (n - 6)));
      }
      l.taps[k][n] = cfloat(t);
      l.tapRe[k][n] = _mm_set1_ps(l.taps[k][n].real());
      l.tapIm[k][n] = _mm_set1_ps(l.taps[k][n].imag());
    }
  }
  const int qmfOffset = l.hybridBands - l.splitQmf;
  for (int k = 0; k < l.dec->bands; ++k) {
    const double fc = k < l.hybridBands ? l.center[k] : k - qmfOffset + 0.5;
    l.phi[k] = Unit(-kPi * kPhaseFraction * fc);
    const float decay = float(std::clamp(1 - l.dec->decaySlope * (k - l.dec->decayCutoff), 0.0, 1.0));
    for (int m = 0; m < 3; ++m) {
      l.q[k][m] = Unit(-kPi * kLinkFraction[m] * fc);
      l.ag[k][m] = float(kLinkDecay[m]) * decay;
      l.agq[k][m] = l.ag[k][m] * l.q[k][m];
    }
  }
  for (int k = 0; k < kAllpassRoom; ++k) {
    const bool used = k < l.dec->allpassBands;
    l.allpass[0][k] = used ? l.phi[k].real() : 0.0f;
    l.allpass[1][k] = used ? l.phi[k].imag() : 0.0f;
    for (int m = 0; m < 3; ++m) {
      float* row = l.allpass[2 + 5 * m] + k;
      row[0] = used ? l.q[k][m].real() : 0.0f;
      row[kAllpassRoom] = used ? l.q[k][m].imag() : 0.0f;
      row[2 * kAllpassRoom] = used ? l.ag[k][m] : 0.0f;
      row[3 * kAllpassRoom] = used ? l.agq[k][m].real() : 0.0f;
      row[4 * kAllpassRoom] = used ? l.agq[k][m].imag() : 0.0f;
    }
  }
}

// The all-pass chain of bands [0, count) for one slot, from the mono
// signal two slots back (old: real parts, imaginary parts kBandRoom on),
// into d (the same): four bands at once, each the same sums as
// y = q x_old - a g v + a g q y_old per link. Each link's past input and
// output of this slot are at link[m] (rows: input real, imaginary, output
// real, imaginary). Few pointers, so that they stay in registers.
void AllpassSlot(const Layout& l, int count, const float* old, float* const* link, float* d) {
  constexpr int kRow = kAllpassRoom;
  float* const l0 = link[0];
  float* const l1 = link[1];
  float* const l2 = link[2];
  for (int k = 0; k < count; k += 4) {
    const float* t = l.allpass[0] + k;
    Complex4 v = Mul(LoadU4(old + k, old + kBandRoom + k), LoadU4(t, t + kRow));
    t += 2 * kRow;
    for (float* x : {l0 + k, l1 + k, l2 + k}) {
      const Complex4 q = LoadU4(t, t + kRow);
      const __m128 ag = _mm_loadu_ps(t + 2 * kRow);
      const Complex4 g = LoadU4(t + 3 * kRow, t + 4 * kRow);
      t += 5 * kRow;
      const Complex4 a = Mul(q, LoadU4(x, x + kRow));
      const Complex4 c = Mul(g, LoadU4(x + 2 * kRow, x + 3 * kRow));
      const Complex4 n{_mm_add_ps(_mm_sub_ps(a.re, _mm_mul_ps(ag, v.re)), c.re),
                       _mm_add_ps(_mm_sub_ps(a.im, _mm_mul_ps(ag, v.im)), c.im)};
      StoreU4(x, x + kRow, v);
      StoreU4(x + 2 * kRow, x + 3 * kRow, n);
      v = n;
    }
    StoreU4(d + k, d + kBandRoom + k, v);
  }
}

const Layout& GetLayout(bool is34) {
  struct Both {
    Layout l20, l34;
    Both() {
      BuildLayout(l20, false);
      BuildLayout(l34, true);
    }
  };
  static const Both both;
  return is34 ? both.l34 : both.l20;
}

// The real mixing matrix (h11, h12, h21, h22) of every IID and ICC index,
// for both IID grids and both mixing procedures: h[fine][mixingB][IID
// index + centre][ICC index].
struct MixingTable {
  float h[2][2][31][8][4];
  MixingTable() {
    for (int fine = 0; fine < 2; ++fine)
      for (int mixingB = 0; mixingB < 2; ++mixingB) {
        const double* iidTable = fine ? kIidFine : kIidDefault;
        const int centre = fine ? 15 : 7;
        for (int i = 0; i <= 2 * centre; ++i)
          for (int icc = 0; icc < 8; ++icc) Fill(iidTable[i], i == centre, icc, mixingB, h[fine][mixingB][i][icc]);
      }
  }
  // c: the intensity ratio, `even`: IID index 0.
  static void Fill(double c, bool even, int icc, bool mixingB, float* out) {
    const double rho = kIccRho[icc];
    double h11, h12, h21, h22;
    if (!mixingB) {
      const double c1 = std::sqrt(2.0 / (1 + c * c));
      const double c2 = c * c1;
      const double alpha = 0.5 * kIccAcos[icc];
      const double beta = alpha * (c1 - c2) / std::sqrt(2.0);
      h11 = c2 * std::cos(beta + alpha);
      h12 = c1 * std::cos(beta - alpha);
      h21 = c2 * std::sin(beta + alpha);
      h22 = c1 * std::sin(beta - alpha);
    } else {
      const double r = std::max(rho, 0.05);
      double alpha;
      if (even) {
        alpha = kPi / 4;
      } else {
        alpha = 0.5 * std::atan(2 * c * r / (c * c - 1));
        if (alpha < 0) alpha += kPi / 2;
      }
      const double s = c + 1 / c;
      const double mu = 1 + (4 * r * r - 4) / (s * s);
      const double gamma = std::atan(std::sqrt((1 - std::sqrt(mu)) / (1 + std::sqrt(mu))));
      h11 = std::sqrt(2.0) * std::cos(alpha) * std::cos(gamma);
      h12 = std::sqrt(2.0) * std::sin(alpha) * std::cos(gamma);
      h21 = -std::sqrt(2.0) * std::sin(alpha) * std::sin(gamma);
      h22 = std::sqrt(2.0) * std::cos(alpha) * std::sin(gamma);
    }
    out[0] = float(h11);
    out[1] = float(h12);
    out[2] = float(h21);
    out[3] = float(h22);
  }
};

const MixingTable& GetMixingTable() {
  static const MixingTable table;
  return table;
}

// Maps indices sent at `from` bands to the layout's `to` bands with the
// weighted maps, in integer arithmetic on the indices.
void MapIndices(const int8_t* src, int from, int to, int count, int8_t* out) {
  const MapTerm (*map)[4] = nullptr;
  if (from == to) {
    std::copy(src, src + count, out);
    return;
  }
  if (from == 10 && to == 20) map = kMap10To20;
  if (from == 10 && to == 34) map = kMap10To34;
  if (from == 20 && to == 34) map = kMap20To34;
  if (from == 34 && to == 20) map = kMap34To20;
  for (int b = 0; b < count; ++b) {
    int num = 0, den = 1;
    for (const MapTerm& t : map[b]) den = std::max(den, t.den);
    for (const MapTerm& t : map[b])
      if (t.num) num += src[t.band] * t.num * (den / t.den);
    out[b] = int8_t(num / den);
  }
}

}  // namespace

PsStereo::PsStereo() { Reset(); }

void PsStereo::Reset() {
  Clear(history_);
  ResetDecorrelator();
  ResetMixing();
  lastComplex_ = false;
  std::memset(ipdHist_, 0, sizeof(ipdHist_));
  std::memset(opdHist_, 0, sizeof(opdHist_));
}

void PsStereo::ResetDecorrelator() {
  std::memset(mono_, 0, 2 * sizeof(mono_[0]));  // the last frame's last two slots
  std::memset(link_, 0, sizeof(link_));
  for (int& p : linkPos_) p = 0;
  for (auto* part : {&longRe_, &longIm_}) std::memset(part, 0, sizeof(*part));
  longPos_ = 0;
  for (auto* part : {&peakDecay_, &smoothPower_, &smoothPeakDiff_}) std::memset(part, 0, sizeof(*part));
}

// Left and right start from the mono signal unchanged: h11 = h12 = 1.
void PsStereo::ResetMixing() {
  std::memset(&last_, 0, sizeof(last_));
  std::fill_n(last_.re[0], kBandRoom, 1.0f);
  std::fill_n(last_.re[1], kBandRoom, 1.0f);
}

// Mixing matrices of envelope `env` for every band k of the layout.
void PsStereo::Matrices(const PsHeader& h, const PsFrame& f, int env, MixBands& perBand) {
  const Layout& l = GetLayout(use34_);
  const int parBands = l.dec->parBands;
  const int phaseBands = parBands == 34 ? 17 : 11;
  int8_t iid[kMaxParBands] = {}, icc[kMaxParBands] = {};
  int8_t ipd[kMaxPhaseBands] = {}, opd[kMaxPhaseBands] = {};
  if (h.enableIid) MapIndices(f.iid[env], h.iidBands(), parBands, parBands, iid);
  if (h.enableIcc) MapIndices(f.icc[env], h.iccBands(), parBands, parBands, icc);
  if (f.ipdopd) {
    const int from = h.phaseBands();
    const int fromPar = from == 17 ? 34 : from == 11 ? 20 : 10;
    MapIndices(f.ipd[env], fromPar, parBands, phaseBands, ipd);
    MapIndices(f.opd[env], fromPar, parBands, phaseBands, opd);
    if (from == 5) ipd[phaseBands - 1] = opd[phaseBands - 1] = 0;
  }
  const int iidCentre = h.fineIid() ? 15 : 7;
  const MixingTable& mixing = GetMixingTable();

  Mix byPar[kMaxParBands];
  cfloat phaseL[kMaxPhaseBands], phaseR[kMaxPhaseBands];
  for (int b = 0; b < parBands; ++b) {
    // Values held over a change of grid may lie outside the current one.
    const float* m = mixing.h[h.fineIid()][h.mixingB()][std::clamp(int(iid[b]), -iidCentre, iidCentre) + iidCentre]
                             [icc[b]];
    byPar[b] = {m[0], m[1], m[2], m[3]};
  }
  if (f.ipdopd) {
    // Phases smoothed over this and the two previous envelopes.
    for (int b = 0; b < phaseBands; ++b) {
      const std::complex<double> ipdSum = std::polar(1.0, ipd[b] * kPi / 4) +
                                          0.5 * std::polar(1.0, ipdHist_[0][b] * kPi / 4) +
                                          0.25 * std::polar(1.0, ipdHist_[1][b] * kPi / 4);
      const std::complex<double> opdSum = std::polar(1.0, opd[b] * kPi / 4) +
                                          0.5 * std::polar(1.0, opdHist_[0][b] * kPi / 4) +
                                          0.25 * std::polar(1.0, opdHist_[1][b] * kPi / 4);
      const double thetaL = std::arg(opdSum);
      const double thetaR = thetaL - std::arg(ipdSum);
      phaseL[b] = Unit(thetaL);
      phaseR[b] = Unit(thetaR);
      ipdHist_[1][b] = ipdHist_[0][b];
      ipdHist_[0][b] = ipd[b];
      opdHist_[1][b] = opdHist_[0][b];
      opdHist_[0][b] = opd[b];
    }
  }
  for (int k = 0; k < l.dec->bands; ++k) {
    const int b = l.parOf[k];
    Mix m = byPar[b];
    if (f.ipdopd && b < phaseBands) {
      cfloat pl = phaseL[b], pr = phaseR[b];
      if (l.negative[k]) {
        pl = std::conj(pl);
        pr = std::conj(pr);
      }
      m.h11 *= pl;
      m.h21 *= pl;
      m.h12 *= pr;
      m.h22 *= pr;
    }
    const cfloat c[4] = {m.h11, m.h12, m.h21, m.h22};
    for (int i = 0; i < 4; ++i) {
      perBand.re[i][k] = c[i].real();
      perBand.im[i][k] = c[i].imag();
    }
  }
  for (int i = 0; i < 4; ++i) {
    std::fill(perBand.re[i] + l.dec->bands, perBand.re[i] + kBandRoom, 0.0f);
    std::fill(perBand.im[i] + l.dec->bands, perBand.im[i] + kBandRoom, 0.0f);
  }
}

void PsStereo::Process(const PsHeader& h, const PsFrame& f, const cfloat (*in)[kQmfBands],
                       const cfloat (*ahead)[kSplitBands], cfloat (*left)[kQmfBands],
                       cfloat (*right)[kQmfBands]) {
  const bool is34 = h.use34();
  if (is34 != use34_) {
    use34_ = is34;
    ResetDecorrelator();
    ResetMixing();
  }
  const Layout& l = GetLayout(use34_);
  const int bands = l.dec->bands;
  const int room = (bands + 3) & ~3;  // bands in fours; past `bands` all is zero
  const int qmfOffset = l.hybridBands - l.splitQmf;
  const int parRoom = (l.dec->parBands + 3) & ~3;

  // Mixing matrices at every envelope end, and where each envelope starts.
  MixBands target[kMaxEnvelopes];
  if (!f.ipdopd) {
    std::memset(ipdHist_, 0, sizeof(ipdHist_));
    std::memset(opdHist_, 0, sizeof(opdHist_));
  }
  for (int e = 0; e < f.numEnv; ++e) Matrices(h, f, e, target[e]);
  // Phases make the matrices complex, in this frame or still in the last.
  const bool phases = f.ipdopd || lastComplex_;
  lastComplex_ = f.ipdopd;

  // Input of the split bands with their history, oldest first, parts
  // apart: split[b][i] is slot i - 6 of the band.
  float splitRe[kSplitBands][12 + kSlots], splitIm[kSplitBands][12 + kSlots];
  for (int b = 0; b < kSplitBands; ++b) {
    for (int i = 0; i < 12; ++i) {
      splitRe[b][i] = history_[b][i].real();
      splitIm[b][i] = history_[b][i].imag();
    }
    for (int n = 0; n < kSlots; ++n) {
      splitRe[b][12 + n] = ahead[n][b].real();
      splitIm[b][12 + n] = ahead[n][b].imag();
    }
    for (int i = 0; i < 12; ++i) history_[b][i] = cfloat(splitRe[b][kSlots + i], splitIm[b][kSlots + i]);
  }

  // Hybrid analysis of every slot up front, four slots at a time:
  // hybrid[n][k] = sum x[n + 12 - i] t[i] over the 13 taps, each sum in tap
  // order.
  alignas(16) float hybridRe[kSlots][32], hybridIm[kSlots][32];
  static_assert(kSlots % 4 == 0, "slots come in fours");
  for (int k = 0; k < l.hybridBands; ++k) {
    const float* xr = splitRe[l.hybrid[k].qmf];
    const float* xi = splitIm[l.hybrid[k].qmf];
    const __m128* tapRe = l.tapRe[k];
    const __m128* tapIm = l.tapIm[k];
    for (int n = 0; n < kSlots; n += 4) {
      __m128 accRe = _mm_setzero_ps(), accIm = _mm_setzero_ps();
      for (int i = 0; i < 13; ++i) {
        const Complex4 y = Mul(LoadU4(xr + n + 12 - i, xi + n + 12 - i), Complex4{tapRe[i], tapIm[i]});
        accRe = _mm_add_ps(accRe, y.re);
        accIm = _mm_add_ps(accIm, y.im);
      }
      alignas(16) float sumRe[4], sumIm[4];
      _mm_store_ps(sumRe, accRe);
      _mm_store_ps(sumIm, accIm);
      for (int j = 0; j < 4; ++j) {
        hybridRe[n + j][k] = sumRe[j];
        hybridIm[n + j][k] = sumIm[j];
      }
    }
  }

  // The matrices interpolated in this envelope: h = from + (to - from) w,
  // with from the matrices reached at the last border.
  // The matrices interpolated in this envelope: h = from + (to - from) w,
  // from the matrices reached at the last border.
  const MixBands* from = &last_;
  MixBands step;
  const auto startEnvelope = [&](const MixBands& to) {
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < room; k += 4) {
        _mm_storeu_ps(step.re[i] + k, _mm_sub_ps(_mm_loadu_ps(to.re[i] + k), _mm_loadu_ps(from->re[i] + k)));
        _mm_storeu_ps(step.im[i] + k, _mm_sub_ps(_mm_loadu_ps(to.im[i] + k), _mm_loadu_ps(from->im[i] + k)));
      }
  };
  // Mono signal per slot n and band k, parts apart: hybrid outputs, then
  // the delayed QMF bands, zeros past the last; and its power per
  // parameter band, four slots at a time (one in each lane).
  for (int n0 = 0; n0 < kSlots; n0 += 4) {
    alignas(16) float norm[4][kBandRoom];
    for (int j = 0; j < 4; ++j) {
      const int n = n0 + j;
      float* sRe = mono_[2 + n][0];
      float* sIm = mono_[2 + n][1];
      std::copy_n(hybridRe[n], l.hybridBands, sRe);
      std::copy_n(hybridIm[n], l.hybridBands, sIm);
      const float* parts = reinterpret_cast<const float*>(in[n]);  // re, im, re, im...
      int k = l.hybridBands;
      for (; k + 4 <= bands; k += 4) {
        const __m128 lo = _mm_loadu_ps(parts + 2 * (k - qmfOffset));
        const __m128 hi = _mm_loadu_ps(parts + 2 * (k - qmfOffset) + 4);
        _mm_storeu_ps(sRe + k, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(sIm + k, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
      }
      for (; k < bands; ++k) {
        sRe[k] = in[n][k - qmfOffset].real();
        sIm[k] = in[n][k - qmfOffset].imag();
      }
      for (; k < kBandRoom; ++k) sRe[k] = sIm[k] = 0;
      for (k = 0; k < room; k += 4) {
        const __m128 r = _mm_loadu_ps(sRe + k), i = _mm_loadu_ps(sIm + k);
        _mm_store_ps(norm[j] + k, _mm_add_ps(_mm_mul_ps(r, r), _mm_mul_ps(i, i)));
      }
    }
    // Band k of the four slots in one vector.
    __m128 normOf[kBandRoom];
    for (int k = 0; k < room; k += 4)
      Transpose4(_mm_load_ps(norm[0] + k), _mm_load_ps(norm[1] + k), _mm_load_ps(norm[2] + k),
                 _mm_load_ps(norm[3] + k), normOf + k);
    // Neighbouring bands mostly share a parameter band: each run of them
    // is summed in a register, in band order.
    __m128 power[kParRoom];
    for (__m128& p : power) p = _mm_setzero_ps();
    for (int r = 0; r < l.runs; ++r) {
      __m128 sum = power[l.runPar[r]];
      for (int k = l.runStart[r]; k < l.runStart[r + 1]; ++k) sum = _mm_add_ps(sum, normOf[k]);
      power[l.runPar[r]] = sum;
    }
    for (int i = 0; i < parRoom; i += 4)
      StoreTransposed(power + i, gain_[n0] + i, gain_[n0 + 1] + i, gain_[n0 + 2] + i, gain_[n0 + 3] + i);
  }

  // Transient reduction: each slot's power per parameter band becomes its
  // gain.
  const __m128 decay = _mm_set1_ps(kPeakDecay), smooth = _mm_set1_ps(kSmooth);
  const __m128 impact = _mm_set1_ps(kTransientImpact), one = _mm_set1_ps(1.0f);
  for (int i = 0; i < parRoom; i += 4) {
    __m128 peak = _mm_loadu_ps(peakDecay_ + i);
    __m128 sp = _mm_loadu_ps(smoothPower_ + i), sd = _mm_loadu_ps(smoothPeakDiff_ + i);
    for (int n = 0; n < kSlots; ++n) {
      float* at = gain_[n] + i;
      const __m128 p = _mm_loadu_ps(at);
      peak = _mm_max_ps(p, _mm_mul_ps(peak, decay));
      sp = _mm_add_ps(sp, _mm_mul_ps(smooth, _mm_sub_ps(p, sp)));
      sd = _mm_add_ps(sd, _mm_mul_ps(smooth, _mm_sub_ps(_mm_sub_ps(peak, p), sd)));
      // sp / (1.5 sd) where 1.5 sd > sp, else 1 (dividing by 1 there).
      const __m128 limit = _mm_mul_ps(impact, sd);
      const __m128 reduce = _mm_cmpgt_ps(limit, sp);
      if (_mm_movemask_ps(reduce) == 0) {
        _mm_storeu_ps(at, one);
        continue;
      }
      const __m128 divisor = _mm_or_ps(_mm_and_ps(reduce, limit), _mm_andnot_ps(reduce, one));
      _mm_storeu_ps(at, _mm_or_ps(_mm_and_ps(reduce, _mm_div_ps(sp, divisor)), _mm_andnot_ps(reduce, one)));
    }
    _mm_storeu_ps(peakDecay_ + i, peak);
    _mm_storeu_ps(smoothPower_ + i, sp);
    _mm_storeu_ps(smoothPeakDiff_ + i, sd);
  }
  // Each band's gain, four slots at a time (one in each lane).
  for (int n0 = 0; n0 < kSlots; n0 += 4) {
    __m128 gainOf[kParRoom];
    for (int i = 0; i < parRoom; i += 4)
      Transpose4(_mm_loadu_ps(gain_[n0] + i), _mm_loadu_ps(gain_[n0 + 1] + i), _mm_loadu_ps(gain_[n0 + 2] + i),
                 _mm_loadu_ps(gain_[n0 + 3] + i), gainOf + i);
    __m128 byBand[kBandRoom];
    for (int k = 0; k < bands; ++k) byBand[k] = gainOf[l.parOf[k]];
    for (int k = bands; k < room; ++k) byBand[k] = _mm_setzero_ps();
    for (int k = 0; k < room; k += 4)
      StoreTransposed(byBand + k, bandGain_[n0] + k, bandGain_[n0 + 1] + k, bandGain_[n0 + 2] + k,
                      bandGain_[n0 + 3] + k);
  }

  int env = 0;
  int envStart = -1;  // border the interpolation starts from
  startEnvelope(target[0]);
  for (int n = 0; n < kSlots; ++n) {
    while (env < f.numEnv - 1 && n > f.borders[env]) {
      envStart = f.borders[env];
      ++env;
      from = &target[env - 1];
      startEnvelope(target[env]);
    }
    const float* sRe = mono_[2 + n][0];
    const float* sIm = mono_[2 + n][1];
    int k;

    // Decorrelated signal: the all-pass bands first (the room past the
    // last one holds zeros in and out), then the delayed ones.
    const int allpass = l.dec->allpassBands;
    const int shortBand = l.dec->shortDelayBand;
    alignas(16) float d[2][kBandRoom];
    float* dRe = d[0];
    float* dIm = d[1];
    // The signal one and two slots back (this frame's, or the last
    // frame's).
    const float* prevRe = mono_[1 + n][0];
    const float* prevIm = mono_[1 + n][1];
    float* const link[3] = {link_[0][linkPos_[0]][0], link_[1][linkPos_[1]][0], link_[2][linkPos_[2]][0]};
    AllpassSlot(l, allpass, mono_[n][0], link, d[0]);
    float* lr = longRe_[longPos_];
    float* li = longIm_[longPos_];
    for (k = allpass; k < shortBand; ++k) {
      dRe[k] = lr[k];
      dIm[k] = li[k];
      lr[k] = sRe[k];
      li[k] = sIm[k];
    }
    for (; k < room; k += 4) {
      _mm_storeu_ps(dRe + k, _mm_loadu_ps(prevRe + k));
      _mm_storeu_ps(dIm + k, _mm_loadu_ps(prevIm + k));
    }
    for (int m = 0; m < 3; ++m)
      if (++linkPos_[m] == kLinkDelay[m]) linkPos_[m] = 0;
    if (++longPos_ == l.dec->longDelay) longPos_ = 0;

    // Mixing, interpolated from the previous border to this envelope's:
    // left = h11 s + h21 d, right = h12 s + h22 d, with d scaled by its
    // band's gain here.
    const float* bandGain = bandGain_[n];
    const __m128 w = _mm_set1_ps(float(n - envStart) / float(f.borders[env] - envStart));
    // Four QMF bands k - qmfOffset at a time go straight to the outputs,
    // from the first four past the hybrid bands to the last whole four;
    // the bands around them wait in out (left real, imaginary, right real,
    // imaginary).
    alignas(16) float out[4][kBandRoom];
    float* lp = reinterpret_cast<float*>(left[n]) - 2 * qmfOffset;
    float* rp = reinterpret_cast<float*>(right[n]) - 2 * qmfOffset;
    const int directFrom = (l.hybridBands + 3) & ~3, directTo = bands & ~3;
    const auto put = [&](int band, __m128 lr, __m128 li, __m128 rr, __m128 ri) {
      if (band >= directFrom && band < directTo) {
        _mm_storeu_ps(lp + 2 * band, _mm_unpacklo_ps(lr, li));
        _mm_storeu_ps(lp + 2 * band + 4, _mm_unpackhi_ps(lr, li));
        _mm_storeu_ps(rp + 2 * band, _mm_unpacklo_ps(rr, ri));
        _mm_storeu_ps(rp + 2 * band + 4, _mm_unpackhi_ps(rr, ri));
      } else {
        _mm_store_ps(out[0] + band, lr);
        _mm_store_ps(out[1] + band, li);
        _mm_store_ps(out[2] + band, rr);
        _mm_store_ps(out[3] + band, ri);
      }
    };
    const auto at = [&](const float (*part)[kBandRoom], const float (*delta)[kBandRoom], int i, int band) {
      return _mm_add_ps(_mm_loadu_ps(part[i] + band), _mm_mul_ps(_mm_loadu_ps(delta[i] + band), w));
    };
    for (k = 0; k < room; k += 4) {
      const __m128 sr = _mm_loadu_ps(sRe + k), si = _mm_loadu_ps(sIm + k);
      const __m128 g = _mm_loadu_ps(bandGain + k);
      const __m128 dr = _mm_mul_ps(_mm_load_ps(dRe + k), g), di = _mm_mul_ps(_mm_load_ps(dIm + k), g);
      const __m128 h11 = at(from->re, step.re, 0, k), h12 = at(from->re, step.re, 1, k);
      const __m128 h21 = at(from->re, step.re, 2, k), h22 = at(from->re, step.re, 3, k);
      if (phases) {
        // Complex matrices: h + i g.
        const __m128 g11 = at(from->im, step.im, 0, k), g12 = at(from->im, step.im, 1, k);
        const __m128 g21 = at(from->im, step.im, 2, k), g22 = at(from->im, step.im, 3, k);
        const Complex4 s{sr, si}, d{dr, di};
        const Complex4 leftOut = Add(Mul(Complex4{h11, g11}, s), Mul(Complex4{h21, g21}, d));
        const Complex4 rightOut = Add(Mul(Complex4{h12, g12}, s), Mul(Complex4{h22, g22}, d));
        put(k, leftOut.re, leftOut.im, rightOut.re, rightOut.im);
      } else {
        // Real matrices: the same sums without the imaginary parts.
        put(k, _mm_add_ps(_mm_mul_ps(h11, sr), _mm_mul_ps(h21, dr)), _mm_add_ps(_mm_mul_ps(h11, si), _mm_mul_ps(h21, di)),
            _mm_add_ps(_mm_mul_ps(h12, sr), _mm_mul_ps(h22, dr)), _mm_add_ps(_mm_mul_ps(h12, si), _mm_mul_ps(h22, di)));
      }
    }

    // Back to QMF bands: the split bands sum their hybrid bands.
    for (int b = 0; b < l.splitQmf; ++b) {
      float lr = 0, li = 0, rr = 0, ri = 0;
      for (k = l.splitFirst[b]; k < l.splitFirst[b + 1]; ++k) {
        lr += out[0][k];
        li += out[1][k];
        rr += out[2][k];
        ri += out[3][k];
      }
      left[n][b] = cfloat(lr, li);
      right[n][b] = cfloat(rr, ri);
    }
    // The other QMF bands that waited in out.
    const auto waited = [&](int first, int end) {
      for (int band = first; band < end; ++band) {
        left[n][band - qmfOffset] = cfloat(out[0][band], out[1][band]);
        right[n][band - qmfOffset] = cfloat(out[2][band], out[3][band]);
      }
    };
    waited(l.hybridBands, std::min(directFrom, bands));
    waited(std::max(directFrom, directTo), bands);
  }
  last_ = target[f.numEnv - 1];
  std::copy_n(mono_[kSlots][0], 2 * 2 * kBandRoom, mono_[0][0]);
}

}  // namespace aac::ps
