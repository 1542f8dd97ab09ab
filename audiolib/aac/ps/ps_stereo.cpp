#include "ps_stereo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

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
  const int* parOf; // parameter band of every k
  const double* center;
  // Bands whose phase parameters apply with inverted sign.
  bool negative[kMaxBands];
  // Filter taps of every hybrid band (outputs summed where two merge).
  cfloat taps[32][13];
  cfloat phi[kMaxBands];      // common phase factor of the all-pass bands
  cfloat q[kMaxBands][3];     // fractional delay of each link
  float ag[kMaxBands][3];     // each link's decay a(m) g_decay(k)
  cfloat agq[kMaxBands][3];   // and that times the link's fractional delay
  // The same for the all-pass bands, parts apart, band innermost (zero
  // past the last band).
  float phiRe[kAllpassRoom], phiIm[kAllpassRoom];
  float qRe[3][kAllpassRoom], qIm[3][kAllpassRoom];
  float agAll[3][kAllpassRoom];
  float agqRe[3][kAllpassRoom], agqIm[3][kAllpassRoom];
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
    l.phiRe[k] = used ? l.phi[k].real() : 0.0f;
    l.phiIm[k] = used ? l.phi[k].imag() : 0.0f;
    for (int m = 0; m < 3; ++m) {
      l.qRe[m][k] = used ? l.q[k][m].real() : 0.0f;
      l.qIm[m][k] = used ? l.q[k][m].imag() : 0.0f;
      l.agAll[m][k] = used ? l.ag[k][m] : 0.0f;
      l.agqRe[m][k] = used ? l.agq[k][m].real() : 0.0f;
      l.agqIm[m][k] = used ? l.agq[k][m].imag() : 0.0f;
    }
  }
}

// The all-pass chain of bands [0, count) for one slot: four bands at once,
// each the same sums as y = q x_old - a g v + a g q y_old per link.
void AllpassSlot(const Layout& l, int count, const float* sRe, const float* sIm, float (*preRe)[kAllpassRoom],
                 float (*preIm)[kAllpassRoom], float (*inRe)[5][kAllpassRoom], float (*inIm)[5][kAllpassRoom],
                 float (*outRe)[5][kAllpassRoom], float (*outIm)[5][kAllpassRoom], const int* linkPos, float* dRe,
                 float* dIm) {
  for (int k = 0; k < count; k += 4) {
    const __m128 p1r = _mm_loadu_ps(preRe[1] + k), p1i = _mm_loadu_ps(preIm[1] + k);
    const __m128 fr = _mm_loadu_ps(l.phiRe + k), fi = _mm_loadu_ps(l.phiIm + k);
    __m128 vr = _mm_sub_ps(_mm_mul_ps(p1r, fr), _mm_mul_ps(p1i, fi));
    __m128 vi = _mm_add_ps(_mm_mul_ps(p1r, fi), _mm_mul_ps(p1i, fr));
    _mm_storeu_ps(preRe[1] + k, _mm_loadu_ps(preRe[0] + k));
    _mm_storeu_ps(preIm[1] + k, _mm_loadu_ps(preIm[0] + k));
    _mm_storeu_ps(preRe[0] + k, _mm_loadu_ps(sRe + k));
    _mm_storeu_ps(preIm[0] + k, _mm_loadu_ps(sIm + k));
    for (int m = 0; m < 3; ++m) {
      const int p = linkPos[m];
      float* xr = inRe[m][p] + k;
      float* xi = inIm[m][p] + k;
      float* yr = outRe[m][p] + k;
      float* yi = outIm[m][p] + k;
      const __m128 qr = _mm_loadu_ps(l.qRe[m] + k), qi = _mm_loadu_ps(l.qIm[m] + k);
      const __m128 ag = _mm_loadu_ps(l.agAll[m] + k);
      const __m128 gr = _mm_loadu_ps(l.agqRe[m] + k), gi = _mm_loadu_ps(l.agqIm[m] + k);
      const __m128 ir = _mm_loadu_ps(xr), ii = _mm_loadu_ps(xi);
      const __m128 orr = _mm_loadu_ps(yr), oi = _mm_loadu_ps(yi);
      const __m128 ar = _mm_sub_ps(_mm_mul_ps(qr, ir), _mm_mul_ps(qi, ii));
      const __m128 ai = _mm_add_ps(_mm_mul_ps(qr, ii), _mm_mul_ps(qi, ir));
      const __m128 cr = _mm_sub_ps(_mm_mul_ps(gr, orr), _mm_mul_ps(gi, oi));
      const __m128 ci = _mm_add_ps(_mm_mul_ps(gr, oi), _mm_mul_ps(gi, orr));
      const __m128 nr = _mm_add_ps(_mm_sub_ps(ar, _mm_mul_ps(ag, vr)), cr);
      const __m128 ni = _mm_add_ps(_mm_sub_ps(ai, _mm_mul_ps(ag, vi)), ci);
      _mm_storeu_ps(xr, vr);
      _mm_storeu_ps(xi, vi);
      _mm_storeu_ps(yr, nr);
      _mm_storeu_ps(yi, ni);
      vr = nr;
      vi = ni;
    }
    _mm_storeu_ps(dRe + k, vr);
    _mm_storeu_ps(dIm + k, vi);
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
  for (Mix& m : last_) m = {1, 1, 0, 0};
  lastComplex_ = false;
  std::memset(ipdHist_, 0, sizeof(ipdHist_));
  std::memset(opdHist_, 0, sizeof(opdHist_));
}

void PsStereo::ResetDecorrelator() {
  for (auto* part : {&preRe_, &preIm_}) std::memset(part, 0, sizeof(*part));
  for (auto* part : {&linkInRe_, &linkInIm_, &linkOutRe_, &linkOutIm_}) std::memset(part, 0, sizeof(*part));
  for (int& p : linkPos_) p = 0;
  Clear(longDelay_);
  longPos_ = 0;
  Clear(shortDelay_);
  for (int i = 0; i < kMaxParBands; ++i) peakDecay_[i] = smoothPower_[i] = smoothPeakDiff_[i] = 0;
}

// Mixing matrices of envelope `env` for every band k of the layout.
void PsStereo::Matrices(const PsHeader& h, const PsFrame& f, int env, Mix* perBand) {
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
  const double* iidTable = h.fineIid() ? kIidFine : kIidDefault;
  const int iidCentre = h.fineIid() ? 15 : 7;

  Mix byPar[kMaxParBands];
  cfloat phaseL[kMaxPhaseBands], phaseR[kMaxPhaseBands];
  for (int b = 0; b < parBands; ++b) {
    // Values held over a change of grid may lie outside the current one.
    const double c = iidTable[std::clamp(int(iid[b]), -iidCentre, iidCentre) + iidCentre];
    const double rho = kIccRho[icc[b]];
    double h11, h12, h21, h22;
    if (!h.mixingB()) {
      const double c1 = std::sqrt(2.0 / (1 + c * c));
      const double c2 = c * c1;
      const double alpha = 0.5 * kIccAcos[icc[b]];
      const double beta = alpha * (c1 - c2) / std::sqrt(2.0);
      h11 = c2 * std::cos(beta + alpha);
      h12 = c1 * std::cos(beta - alpha);
      h21 = c2 * std::sin(beta + alpha);
      h22 = c1 * std::sin(beta - alpha);
    } else {
      const double r = std::max(rho, 0.05);
      double alpha;
      if (iid[b] == 0) {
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
    byPar[b] = {float(h11), float(h12), float(h21), float(h22)};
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
    perBand[k] = m;
  }
}

void PsStereo::Process(const PsHeader& h, const PsFrame& f, const cfloat (*in)[kQmfBands],
                       const cfloat (*ahead)[kSplitBands], cfloat (*left)[kQmfBands],
                       cfloat (*right)[kQmfBands]) {
  const bool is34 = h.use34();
  if (is34 != use34_) {
    use34_ = is34;
    ResetDecorrelator();
    for (Mix& m : last_) m = {1, 1, 0, 0};
  }
  const Layout& l = GetLayout(use34_);
  const int bands = l.dec->bands;
  const int qmfOffset = l.hybridBands - l.splitQmf;

  // Mixing matrices at every envelope end, and where each envelope starts.
  Mix target[kMaxEnvelopes][kMaxBands];
  if (!f.ipdopd) {
    std::memset(ipdHist_, 0, sizeof(ipdHist_));
    std::memset(opdHist_, 0, sizeof(opdHist_));
  }
  for (int e = 0; e < f.numEnv; ++e) Matrices(h, f, e, target[e]);
  // Phases make the matrices complex, in this frame or still in the last.
  const bool phases = f.ipdopd || lastComplex_;
  lastComplex_ = f.ipdopd;

  // Input of the split bands with their history, oldest first: split[b][i]
  // is slot i - 6 of the band.
  cfloat split[kSplitBands][12 + kSlots];
  for (int b = 0; b < kSplitBands; ++b) {
    std::copy(history_[b], history_[b] + 12, split[b]);
    for (int n = 0; n < kSlots; ++n) split[b][12 + n] = ahead[n][b];
    std::copy(split[b] + kSlots, split[b] + kSlots + 12, history_[b]);
  }

  // Hybrid analysis of every slot up front, four slots at a time, parts
  // apart: hybrid[n][k] = sum x[n + 12 - i] t[i] over the 13 taps, each sum
  // in tap order.
  float splitRe[kSplitBands][12 + kSlots], splitIm[kSplitBands][12 + kSlots];
  for (int b = 0; b < kSplitBands; ++b)
    for (int i = 0; i < 12 + kSlots; ++i) {
      splitRe[b][i] = split[b][i].real();
      splitIm[b][i] = split[b][i].imag();
    }
  cfloat hybrid[kSlots][32];
  static_assert(kSlots % 4 == 0, "slots come in fours");
  for (int k = 0; k < l.hybridBands; ++k) {
    const float* xr = splitRe[l.hybrid[k].qmf];
    const float* xi = splitIm[l.hybrid[k].qmf];
    const cfloat* t = l.taps[k];
    for (int n = 0; n < kSlots; n += 4) {
      __m128 accRe = _mm_setzero_ps(), accIm = _mm_setzero_ps();
      for (int i = 0; i < 13; ++i) {
        const __m128 r = _mm_loadu_ps(xr + n + 12 - i), im = _mm_loadu_ps(xi + n + 12 - i);
        const __m128 tr = _mm_set1_ps(t[i].real()), ti = _mm_set1_ps(t[i].imag());
        accRe = _mm_add_ps(accRe, _mm_sub_ps(_mm_mul_ps(r, tr), _mm_mul_ps(im, ti)));
        accIm = _mm_add_ps(accIm, _mm_add_ps(_mm_mul_ps(r, ti), _mm_mul_ps(im, tr)));
      }
      alignas(16) float sumRe[4], sumIm[4];
      _mm_store_ps(sumRe, accRe);
      _mm_store_ps(sumIm, accIm);
      for (int j = 0; j < 4; ++j) hybrid[n + j][k] = cfloat(sumRe[j], sumIm[j]);
    }
  }

  int env = 0;
  int envStart = -1;  // border the interpolation starts from
  for (int n = 0; n < kSlots; ++n) {
    while (env < f.numEnv - 1 && n > f.borders[env]) {
      envStart = f.borders[env];
      ++env;
      for (int k = 0; k < bands; ++k) last_[k] = target[env - 1][k];
    }
    // Mono signal per band k: hybrid outputs, then the delayed QMF bands.
    cfloat s[kMaxBands];
    for (int k = 0; k < l.hybridBands; ++k) s[k] = hybrid[n][k];
    for (int k = l.hybridBands; k < bands; ++k) s[k] = in[n][k - qmfOffset];

    // Transient reduction per parameter band.
    // Neighbouring bands mostly share a parameter band: each run of them
    // is summed in a register.
    float power[kMaxParBands] = {};
    for (int k = 0; k < bands;) {
      const int par = l.parOf[k];
      float sum = power[par];
      for (; k < bands && l.parOf[k] == par; ++k) sum += std::norm(s[k]);
      power[par] = sum;
    }
    float gain[kMaxParBands];
    for (int i = 0; i < l.dec->parBands; ++i) {
      peakDecay_[i] = std::max(peakDecay_[i] * kPeakDecay, power[i]);
      smoothPower_[i] += kSmooth * (power[i] - smoothPower_[i]);
      smoothPeakDiff_[i] += kSmooth * (peakDecay_[i] - power[i] - smoothPeakDiff_[i]);
      gain[i] = kTransientImpact * smoothPeakDiff_[i] > smoothPower_[i]
                    ? smoothPower_[i] / (kTransientImpact * smoothPeakDiff_[i])
                    : 1.0f;
    }

    // Decorrelated signal: the all-pass bands first (the room past the
    // last one holds zeros in and out), then the delayed ones.
    const int allpass = l.dec->allpassBands;
    float sRe[kAllpassRoom] = {}, sIm[kAllpassRoom] = {}, apRe[kAllpassRoom], apIm[kAllpassRoom];
    for (int k = 0; k < allpass; ++k) {
      sRe[k] = s[k].real();
      sIm[k] = s[k].imag();
    }
    AllpassSlot(l, allpass, sRe, sIm, preRe_, preIm_, linkInRe_, linkInIm_, linkOutRe_, linkOutIm_, linkPos_, apRe,
                apIm);
    cfloat d[kMaxBands];
    for (int k = 0; k < bands; ++k) {
      cfloat v;
      if (k < allpass) {
        v = cfloat(apRe[k], apIm[k]);
      } else if (k < l.dec->shortDelayBand) {
        v = longDelay_[k][longPos_];
        longDelay_[k][longPos_] = s[k];
      } else {
        v = shortDelay_[k];
        shortDelay_[k] = s[k];
      }
      d[k] = v * gain[l.parOf[k]];
    }
    for (int m = 0; m < 3; ++m) linkPos_[m] = (linkPos_[m] + 1) % kLinkDelay[m];
    longPos_ = (longPos_ + 1) % l.dec->longDelay;

    // Mixing, interpolated from the previous border to this envelope's.
    const float w = float(n - envStart) / float(f.borders[env] - envStart);
    cfloat outL[kMaxBands], outR[kMaxBands];
    if (phases) {
      for (int k = 0; k < bands; ++k) {
        const Mix& a = last_[k];
        const Mix& b = target[env][k];
        const cfloat h11 = a.h11 + (b.h11 - a.h11) * w, h12 = a.h12 + (b.h12 - a.h12) * w;
        const cfloat h21 = a.h21 + (b.h21 - a.h21) * w, h22 = a.h22 + (b.h22 - a.h22) * w;
        // h s + h' d, the complex products written out.
        const float sr = s[k].real(), si = s[k].imag(), dr = d[k].real(), di = d[k].imag();
        outL[k] = cfloat((h11.real() * sr - h11.imag() * si) + (h21.real() * dr - h21.imag() * di),
                         (h11.real() * si + h11.imag() * sr) + (h21.real() * di + h21.imag() * dr));
        outR[k] = cfloat((h12.real() * sr - h12.imag() * si) + (h22.real() * dr - h22.imag() * di),
                         (h12.real() * si + h12.imag() * sr) + (h22.real() * di + h22.imag() * dr));
      }
    } else {
      // Real matrices: the same sums without the imaginary parts.
      for (int k = 0; k < bands; ++k) {
        const Mix& a = last_[k];
        const Mix& b = target[env][k];
        const float h11 = a.h11.real() + (b.h11.real() - a.h11.real()) * w;
        const float h12 = a.h12.real() + (b.h12.real() - a.h12.real()) * w;
        const float h21 = a.h21.real() + (b.h21.real() - a.h21.real()) * w;
        const float h22 = a.h22.real() + (b.h22.real() - a.h22.real()) * w;
        outL[k] = cfloat(h11 * s[k].real() + h21 * d[k].real(), h11 * s[k].imag() + h21 * d[k].imag());
        outR[k] = cfloat(h12 * s[k].real() + h22 * d[k].real(), h12 * s[k].imag() + h22 * d[k].imag());
      }
    }

    // Back to QMF bands: the split bands sum their hybrid bands.
    for (int b = 0; b < l.splitQmf; ++b) left[n][b] = right[n][b] = 0;
    for (int k = 0; k < l.hybridBands; ++k) {
      left[n][l.hybrid[k].qmf] += outL[k];
      right[n][l.hybrid[k].qmf] += outR[k];
    }
    for (int k = l.hybridBands; k < bands; ++k) {
      left[n][k - qmfOffset] = outL[k];
      right[n][k - qmfOffset] = outR[k];
    }
  }
  for (int k = 0; k < bands; ++k) last_[k] = target[f.numEnv - 1][k];
}

}  // namespace aac::ps
