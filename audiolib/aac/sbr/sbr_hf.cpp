#include "sbr_hf.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

#include "sbr_tables.h"

namespace aac::sbr {
namespace {

// Both lanes of two neighbouring low subbands p, p+1 in slot n, widened to
// double: real parts in one register, imaginary parts in the other.
struct Lanes {
  __m128d re, im;
};

inline Lanes LoadPair(const ChannelState& ch, int n, int p) {
  const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(&ch.low[n][p]));  // r0 i0 r1 i1
  const __m128 s = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 2, 0));                // r0 r1 i0 i1
  return {_mm_cvtps_pd(s), _mm_cvtps_pd(_mm_movehl_ps(s, s))};
}

// a conj(b) = (ar br + ai bi, ai br - ar bi), added to (re, im).
inline void AddCross(__m128d& re, __m128d& im, const Lanes& a, const Lanes& b) {
  re = _mm_add_pd(re, _mm_add_pd(_mm_mul_pd(a.re, b.re), _mm_mul_pd(a.im, b.im)));
  im = _mm_add_pd(im, _mm_sub_pd(_mm_mul_pd(a.im, b.re), _mm_mul_pd(a.re, b.im)));
}

inline __m128d Energy(const Lanes& a) { return _mm_add_pd(_mm_mul_pd(a.re, a.re), _mm_mul_pd(a.im, a.im)); }

// The predictor from the covariances phi[i][j] = sum_n X(n - i) conj(X(n - j)),
// complex arithmetic written out in real arithmetic (with the operations
// of the complex operators, in their order).
void Solve(double p01r, double p01i, double p02r, double p02i, double p12r, double p12i, double p11,
           double p22, cfloat& a0, cfloat& a1) {
  const double d = p22 * p11 - (p12r * p12r + p12i * p12i) / (1.0 + 1e-6);
  double a1r = 0, a1i = 0, a0r = 0, a0i = 0;
  if (d != 0) {
    // (p01 p12 - p02 p11) / d
    a1r = ((p01r * p12r - p01i * p12i) - p02r * p11) / d;
    a1i = ((p01r * p12i + p01i * p12r) - p02i * p11) / d;
  }
  if (p11 != 0) {
    // -(p01 + alpha1 conj(p12)) / p11
    const double cr = p12r, ci = -p12i;
    a0r = -(p01r + (a1r * cr - a1i * ci)) / p11;
    a0i = -(p01i + (a1r * ci + a1i * cr)) / p11;
  }
  // |alpha| >= 4 on either: no prediction.
  if (a0r * a0r + a0i * a0i >= 16 || a1r * a1r + a1i * a1i >= 16) a0r = a0i = a1r = a1i = 0;
  a0 = cfloat(float(a0r), float(a0i));
  a1 = cfloat(float(a1r), float(a1i));
}

// Second-order linear prediction of the low subbands p and p+1 over the
// whole buffer (the frame plus the look-back the generator uses), n from
// kHfAdjust to the end. phi[0][1] and phi[1][2] share the sum of
// X(m) conj(X(m-1)) over the slots both cover, phi[1][1] and phi[2][2]
// that of |X(m)|^2.
void PredictorsOf(const ChannelState& ch, int p, cfloat* alpha0, cfloat* alpha1) {
  constexpr int kFirst = kHfAdjust, kLast = kBufferSlots - 1;
  static_assert(kFirst == 2, "the shared sums start two slots in");
  const __m128d zero = _mm_setzero_pd();
  Lanes x2 = LoadPair(ch, kFirst - 2, p), x1 = LoadPair(ch, kFirst - 1, p);
  // Shared sums: the cross terms over m = kFirst .. kLast - 1, the energies
  // over m = kFirst - 1 .. kLast - 2.
  __m128d sr = zero, si = zero, e = _mm_add_pd(zero, Energy(x1)), q02r = zero, q02i = zero;
  __m128d t12r = zero, t12i = zero;
  AddCross(t12r, t12i, x1, x2);  // X(1) conj X(0), phi[1][2]'s first term
  for (int n = kFirst; n < kLast - 1; ++n) {
    const Lanes x0 = LoadPair(ch, n, p);
    AddCross(sr, si, x0, x1);
    AddCross(q02r, q02i, x0, x2);
    e = _mm_add_pd(e, Energy(x0));
    x2 = x1;
    x1 = x0;
  }
  // n = kLast - 1: the cross sum and phi[0][2] take it, the energy sum ends.
  Lanes x0 = LoadPair(ch, kLast - 1, p);
  AddCross(sr, si, x0, x1);
  AddCross(q02r, q02i, x0, x2);
  const __m128d eLast = Energy(x0);  // |X(kLast - 1)|^2
  x2 = x1;
  x1 = x0;
  // n = kLast: phi[0][1] and phi[0][2] only.
  x0 = LoadPair(ch, kLast, p);
  __m128d p01r = sr, p01i = si;
  AddCross(p01r, p01i, x0, x1);
  AddCross(q02r, q02i, x0, x2);
  const __m128d p12r = _mm_add_pd(t12r, sr), p12i = _mm_add_pd(t12i, si);
  const __m128d p11 = _mm_add_pd(e, eLast);
  const __m128d p22 = _mm_add_pd(Energy(LoadPair(ch, kFirst - 2, p)), e);
  alignas(16) double v[8][2];
  _mm_store_pd(v[0], p01r);
  _mm_store_pd(v[1], p01i);
  _mm_store_pd(v[2], q02r);
  _mm_store_pd(v[3], q02i);
  _mm_store_pd(v[4], p12r);
  _mm_store_pd(v[5], p12i);
  _mm_store_pd(v[6], p11);
  _mm_store_pd(v[7], p22);
  for (int lane = 0; lane < 2; ++lane)
    Solve(v[0][lane], v[1][lane], v[2][lane], v[3][lane], v[4][lane], v[5][lane], v[6][lane], v[7][lane],
          alpha0[p + lane], alpha1[p + lane]);
}

int BandOf(const int* borders, int count, int k) {
  int b = 0;
  while (b + 1 < count && borders[b + 1] <= k) ++b;
  return b;
}

constexpr float kMaxBoost = 1.584893192f;
constexpr float kEps0 = 1e-12f;

struct Constants {
  cfloat noise[512 + 64];  // the table, then its start again: 64 in a row from any index
  float limiterGains[4];
  float smoothing[kSmoothLength + 1];
  Constants() {
    for (int i = 0; i < 512 + 64; ++i) noise[i] = cfloat(float(kNoiseTable[i & 511][0]), float(kNoiseTable[i & 511][1]));
    for (int i = 0; i < 4; ++i) limiterGains[i] = float(kLimiterGains[i]);
    for (int i = 0; i <= kSmoothLength; ++i) smoothing[i] = float(kSmoothingFilter[i]);
  }
};

const Constants& Const() {
  static const Constants constants;
  return constants;
}

}  // namespace

float ChirpFactor(int mode, int prevMode, float prevBw) {
  float bw = float(kNewBandwidth[mode & 3][prevMode & 3]);
  bw = bw < prevBw ? 0.75f * bw + 0.25f * prevBw : 0.90625f * bw + 0.09375f * prevBw;
  if (bw < 0.015625f) bw = 0;
  return std::min(bw, 0.99609375f);
}

void GenerateHighBand(const FreqTables& t, const ChannelFrame& f, ChannelState& ch) {
  float bw[kMaxNoiseBands];
  for (int q = 0; q < t.nQ; ++q) {
    bw[q] = ChirpFactor(f.invf[q], ch.prevInvf[q], ch.prevBw[q]);
    ch.prevBw[q] = bw[q];
    ch.prevInvf[q] = f.invf[q];
  }
  const int first = kHfAdjust + kRate * f.borders[0];
  const int last = kHfAdjust + kRate * f.borders[f.numEnv];
  // Patches often copy the same low subband: its predictor is worked out
  // once, two neighbouring subbands at a time.
  cfloat alpha0[32], alpha1[32];
  bool known[32] = {};
  int k = t.kx;
  for (int patch = 0; patch < t.numPatches; ++patch) {
    const int start = t.patchStart[patch], count = t.patchSubbands[patch];
    // x + c1 x' + c2 x'' on interleaved (re, im) pairs: c*r on both lanes,
    // c*i with the sign of the swapped lane folded in.
    alignas(16) float c1r[64], c1i[64], c2r[64], c2i[64];
    for (int x = 0; x < count; ++x) {
      const int p = start + x;
      if (!known[p]) {
        const int pair = std::min(p, 30);
        PredictorsOf(ch, pair, alpha0, alpha1);
        known[pair] = known[pair + 1] = true;
      }
      const float g = bw[BandOf(t.noise, t.nQ, k + x)];
      const cfloat c1 = alpha0[p] * g, c2 = alpha1[p] * (g * g);
      c1r[2 * x] = c1r[2 * x + 1] = c1.real();
      c1i[2 * x] = -c1.imag();
      c1i[2 * x + 1] = c1.imag();
      c2r[2 * x] = c2r[2 * x + 1] = c2.real();
      c2i[2 * x] = -c2.imag();
      c2i[2 * x + 1] = c2.imag();
    }
    for (int n = first; n < last; ++n) {
      const float* x0 = reinterpret_cast<const float*>(ch.low[n] + start);
      const float* x1 = reinterpret_cast<const float*>(ch.low[n - 1] + start);
      const float* x2 = reinterpret_cast<const float*>(ch.low[n - 2] + start);
      float* y = reinterpret_cast<float*>(ch.high[n] + k);
      auto one = [&](__m128 v0, __m128 v1, __m128 v2, int i) {
        const __m128 s1 = _mm_shuffle_ps(v1, v1, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128 s2 = _mm_shuffle_ps(v2, v2, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128 t1 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(c1r + i), v1), _mm_mul_ps(_mm_load_ps(c1i + i), s1));
        const __m128 t2 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(c2r + i), v2), _mm_mul_ps(_mm_load_ps(c2i + i), s2));
        return _mm_add_ps(_mm_add_ps(v0, t1), t2);
      };
      int i = 0;
      for (; i + 4 <= 2 * count; i += 4)
        _mm_storeu_ps(y + i, one(_mm_loadu_ps(x0 + i), _mm_loadu_ps(x1 + i), _mm_loadu_ps(x2 + i), i));
      if (i < 2 * count) {
        const __m128 z = _mm_setzero_ps();
        auto half = [&](const float* a) { return _mm_loadl_pi(z, reinterpret_cast<const __m64*>(a + i)); };
        _mm_storel_pi(reinterpret_cast<__m64*>(y + i), one(half(x0), half(x1), half(x2), i));
      }
    }
    k += count;
  }
}

void AdjustHighBand(const SbrHeader& h, const FreqTables& t, const ChannelFrame& f,
                    ChannelState& ch) {
  const int kx = t.kx, M = t.m, L = f.numEnv;
  const int lA = f.transientEnv;
  const int lAPrev = ch.prevTransientAtEnd ? 0 : -1;

  // Subband of the sinusoid of every high resolution band.
  uint8_t sineAt[64] = {};
  for (int j = 0; j < t.nHigh; ++j)
    if (f.addHarmonic[j]) sineAt[(t.high[j] + t.high[j + 1]) / 2 - kx] = 1;

  const Constants& k = Const();
  int noiseIndex = ch.noiseIndex, sineIndex = ch.sineIndex;
  uint8_t sineIndexMapped[64] = {};

  if (!ch.historyValid) {
    for (int j = 0; j <= kSmoothLength; ++j)
      for (int m = 0; m < 64; ++m) ch.gainHistory[j][m] = ch.noiseHistory[j][m] = 0;
  }

  for (int l = 0; l < L; ++l) {
    const int res = f.freqRes[l];
    const int* bands = t.bands(res);
    const int nBands = t.bandCount(res);
    const int i0 = kRate * f.borders[l], i1 = kRate * f.borders[l + 1];
    const int q = (f.numNoise == 2 && f.borders[l] >= f.noiseBorders[1]) ? 1 : 0;
    const bool transient = l == lA || l == lAPrev;

    float eOrig[64], eCurr[64], qMapped[64];
    uint8_t sineBand[64] = {};
    for (int m = 0; m < M; ++m) {
      sineIndexMapped[m] = sineAt[m] && (l >= lA || ch.prevSine[m]) ? 1 : 0;
    }
    for (int b = 0; b < nBands; ++b) {
      bool any = false;
      for (int k = bands[b]; k < bands[b + 1]; ++k) any = any || sineIndexMapped[k - kx];
      for (int k = bands[b]; k < bands[b + 1]; ++k) {
        sineBand[k - kx] = any;
        eOrig[k - kx] = ch.envOrig[l][b];
      }
    }
    for (int m = 0; m < M; ++m) qMapped[m] = ch.noiseOrig[q][BandOf(t.noise, t.nQ, m + kx)];

    // Energy of the transposed signal, per subband or per band.
    const float slots = float(i1 - i0);
    if (h.interpolFreq) {
      // Four subbands at a time, each summed over the slots in order.
      alignas(16) float sum[64];
      const int whole = M & ~3;
      for (int m = 0; m < whole; m += 4) _mm_store_ps(sum + m, _mm_setzero_ps());
      for (int i = i0; i < i1; ++i) {
        const float* row = reinterpret_cast<const float*>(ch.high[i + kHfAdjust] + kx);
        for (int m = 0; m < whole; m += 4) {
          const __m128 a = _mm_loadu_ps(row + 2 * m), b = _mm_loadu_ps(row + 2 * m + 4);
          const __m128 a2 = _mm_mul_ps(a, a), b2 = _mm_mul_ps(b, b);
          const __m128 norm = _mm_add_ps(_mm_shuffle_ps(a2, b2, _MM_SHUFFLE(2, 0, 2, 0)),
                                         _mm_shuffle_ps(a2, b2, _MM_SHUFFLE(3, 1, 3, 1)));
          _mm_store_ps(sum + m, _mm_add_ps(_mm_load_ps(sum + m), norm));
        }
      }
      for (int m = 0; m < whole; ++m) eCurr[m] = sum[m] / slots;
      for (int m = whole; m < M; ++m) {
        float e = 0;
        for (int i = i0; i < i1; ++i) e += std::norm(ch.high[i + kHfAdjust][m + kx]);
        eCurr[m] = e / slots;
      }
    } else {
      for (int b = 0; b < nBands; ++b) {
        float e = 0;
        for (int k = bands[b]; k < bands[b + 1]; ++k)
          for (int i = i0; i < i1; ++i) e += std::norm(ch.high[i + kHfAdjust][k]);
        e /= slots * float(bands[b + 1] - bands[b]);
        for (int k = bands[b]; k < bands[b + 1]; ++k) eCurr[k - kx] = e;
      }
    }

    // Zero past M: the slot loop below works on whole groups of four.
    alignas(16) float gain[64] = {}, noiseAmp[64] = {}, sineAmp[64] = {};
    for (int m = 0; m < M; ++m) {
      const float qm = qMapped[m];
      noiseAmp[m] = std::sqrt(eOrig[m] * qm / (1 + qm));
      sineAmp[m] = sineIndexMapped[m] ? std::sqrt(eOrig[m] / (1 + qm)) : 0.0f;
      if (!sineBand[m]) {
        gain[m] = std::sqrt(eOrig[m] / ((1 + eCurr[m]) * (1 + (transient ? 0.0f : qm))));
      } else {
        gain[m] = std::sqrt(eOrig[m] * qm / ((1 + eCurr[m]) * (1 + qm)));
      }
    }

    // Limiter and boost, per limiter band.
    for (int lb = 0; lb < t.nLim; ++lb) {
      const int lo = std::max(t.limiter[lb] - kx, 0), hi = std::min(t.limiter[lb + 1] - kx, M);
      double sumOrig = 0, sumCurr = 0;
      for (int m = lo; m < hi; ++m) {
        sumOrig += eOrig[m];
        sumCurr += eCurr[m];
      }
      const float gMax = float(std::min(
          1e5, k.limiterGains[h.limiterGains] * std::sqrt((kEps0 + sumOrig) / (kEps0 + sumCurr))));
      double sumAdjusted = 0;
      for (int m = lo; m < hi; ++m) {
        if (gain[m] > gMax) {
          noiseAmp[m] = noiseAmp[m] * gMax / gain[m];
          gain[m] = gMax;
        }
        sumAdjusted += double(eCurr[m]) * gain[m] * gain[m] + double(sineAmp[m]) * sineAmp[m];
        if (!sineIndexMapped[m] && !transient) sumAdjusted += double(noiseAmp[m]) * noiseAmp[m];
      }
      const float boost = float(std::min<double>(
          kMaxBoost, std::sqrt((kEps0 + sumOrig) / (kEps0 + sumAdjusted))));
      for (int m = lo; m < hi; ++m) {
        gain[m] *= boost;
        noiseAmp[m] *= boost;
        sineAmp[m] *= boost;
      }
    }

    const bool smooth = h.smoothingMode == 0 && !transient;
    const int groups = (M + 3) & ~3;  // M rounded up to whole groups of four
    // Per subband: whether noise is added (not beside a sinusoid, not in the
    // transient envelope); the noise level when not smoothed.
    alignas(16) float noiseOn[64], noisePlain[64];
    for (int m = 0; m < groups; ++m) {
      noiseOn[m] = sineAmp[m] != 0 || transient ? 0.0f : 1.0f;
      noisePlain[m] = noiseAmp[m] * noiseOn[m];
    }
    auto copy = [groups](float* to, const float* from) {
      for (int m = 0; m < groups; m += 4) _mm_storeu_ps(to + m, _mm_load_ps(from + m));
    };
    for (int i = i0; i < i1; ++i) {
      // The newest gains go one row back in the ring; on a start the
      // whole history takes them.
      int& newest = ch.historyNewest;
      newest = newest == 0 ? kSmoothLength : newest - 1;
      copy(ch.gainHistory[newest], gain);
      copy(ch.noiseHistory[newest], noiseAmp);
      if (!ch.historyValid) {
        for (int j = 0; j <= kSmoothLength; ++j) {
          copy(ch.gainHistory[j], gain);
          copy(ch.noiseHistory[j], noiseAmp);
        }
        ch.historyValid = true;
      }
      alignas(16) float smoothGain[64], smoothNoise[64];
      const float* g = gain;
      const float* qa = noisePlain;
      if (smooth) {
        for (int m = 0; m < groups; m += 4) {
          __m128 sg = _mm_setzero_ps(), sq = _mm_setzero_ps();
          for (int j = 0; j <= kSmoothLength; ++j) {
            const int row = newest + j <= kSmoothLength ? newest + j : newest + j - kSmoothLength - 1;
            const __m128 w = _mm_set1_ps(k.smoothing[j]);
            sg = _mm_add_ps(sg, _mm_mul_ps(_mm_loadu_ps(ch.gainHistory[row] + m), w));
            sq = _mm_add_ps(sq, _mm_mul_ps(_mm_loadu_ps(ch.noiseHistory[row] + m), w));
          }
          _mm_store_ps(smoothGain + m, sg);
          _mm_store_ps(smoothNoise + m, _mm_mul_ps(sq, _mm_load_ps(noiseOn + m)));
        }
        g = smoothGain;
        qa = smoothNoise;
      }
      // y = x g + noise qa + sinusoid: at most one of the last two is not
      // zero. The sinusoid's imaginary part changes sign every subband.
      const float phaseRe = float(kSinePhase[sineIndex][0]), phaseIm = float(kSinePhase[sineIndex][1]);
      const float evenIm = (kx & 1) ? -phaseIm : phaseIm;
      const __m128 phase = _mm_set_ps(-evenIm, phaseRe, evenIm, phaseRe);
      const float* in = reinterpret_cast<const float*>(ch.high[i + kHfAdjust] + kx);
      const float* noise = reinterpret_cast<const float*>(k.noise + noiseIndex + 1);
      float* out = reinterpret_cast<float*>(ch.adjusted[i + kHfAdjust] + kx);
      const int whole = M & ~3;
      for (int m = 0; m < whole; m += 4) {
        const __m128 gv = _mm_load_ps(g + m), qv = _mm_load_ps(qa + m), sv = _mm_load_ps(sineAmp + m);
        for (int h2 = 0; h2 < 2; ++h2) {
          const __m128 gg = h2 ? _mm_unpackhi_ps(gv, gv) : _mm_unpacklo_ps(gv, gv);
          const __m128 qq = h2 ? _mm_unpackhi_ps(qv, qv) : _mm_unpacklo_ps(qv, qv);
          const __m128 ss = h2 ? _mm_unpackhi_ps(sv, sv) : _mm_unpacklo_ps(sv, sv);
          const int f = 2 * m + 4 * h2;
          const __m128 y = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(in + f), gg), _mm_mul_ps(_mm_loadu_ps(noise + f), qq));
          _mm_storeu_ps(out + f, _mm_add_ps(y, _mm_mul_ps(ss, phase)));
        }
      }
      for (int m = whole; m < M; ++m) {
        const float sign = ((m + kx) & 1) ? -1.0f : 1.0f;
        out[2 * m] = in[2 * m] * g[m] + noise[2 * m] * qa[m] + sineAmp[m] * phaseRe;
        out[2 * m + 1] = in[2 * m + 1] * g[m] + noise[2 * m + 1] * qa[m] + sineAmp[m] * (sign * phaseIm);
      }
      noiseIndex = (noiseIndex + M) & 511;
      sineIndex = (sineIndex + 1) & 3;
    }
    if (l == L - 1)
      for (int m = 0; m < 64; ++m) ch.prevSine[m] = m < M ? sineIndexMapped[m] : 0;
  }
  ch.noiseIndex = noiseIndex;
  ch.sineIndex = sineIndex;
  ch.prevTransientAtEnd = lA == L;
}

}  // namespace aac::sbr
