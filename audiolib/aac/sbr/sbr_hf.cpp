#include "sbr_hf.h"

#include <algorithm>
#include <cmath>

#include "sbr_tables.h"

namespace aac::sbr {
namespace {

// Second-order linear prediction of one low subband over the whole buffer.
void PredictorOf(const ChannelState& ch, int p, cfloat& a0, cfloat& a1) {
  // phi[i][j] = sum_n X(n - i) conj(X(n - j)), n over the frame plus the
  // look-back the generator uses.
  // Written out in real arithmetic: a x conj(b) = (ar br + ai bi, ai br - ar bi).
  double p01r = 0, p01i = 0, p02r = 0, p02i = 0, p12r = 0, p12i = 0;
  double p11 = 0, p22 = 0;
  for (int n = kHfAdjust; n < kBufferSlots; ++n) {
    const double x0r = ch.low[n][p].real(), x0i = ch.low[n][p].imag();
    const double x1r = ch.low[n - 1][p].real(), x1i = ch.low[n - 1][p].imag();
    const double x2r = ch.low[n - 2][p].real(), x2i = ch.low[n - 2][p].imag();
    p01r += x0r * x1r + x0i * x1i;
    p01i += x0i * x1r - x0r * x1i;
    p02r += x0r * x2r + x0i * x2i;
    p02i += x0i * x2r - x0r * x2i;
    p12r += x1r * x2r + x1i * x2i;
    p12i += x1i * x2r - x1r * x2i;
    p11 += x1r * x1r + x1i * x1i;
    p22 += x2r * x2r + x2i * x2i;
  }
  const std::complex<double> p01(p01r, p01i), p02(p02r, p02i), p12(p12r, p12i);
  const double d = p22 * p11 - std::norm(p12) / (1.0 + 1e-6);
  std::complex<double> alpha1 = 0, alpha0 = 0;
  if (d != 0) alpha1 = (p01 * p12 - p02 * p11) / d;
  if (p11 != 0) alpha0 = -(p01 + alpha1 * std::conj(p12)) / p11;
  if (std::abs(alpha0) >= 4 || std::abs(alpha1) >= 4) alpha0 = alpha1 = 0;
  a0 = cfloat(alpha0);
  a1 = cfloat(alpha1);
}

int BandOf(const int* borders, int count, int k) {
  int b = 0;
  while (b + 1 < count && borders[b + 1] <= k) ++b;
  return b;
}

constexpr float kMaxBoost = 1.584893192f;
constexpr float kEps0 = 1e-12f;

struct Constants {
  cfloat noise[512];
  float limiterGains[4];
  float smoothing[kSmoothLength + 1];
  Constants() {
    for (int i = 0; i < 512; ++i) noise[i] = cfloat(float(kNoiseTable[i][0]), float(kNoiseTable[i][1]));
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
  // Patches often copy the same low subband: its predictor is worked out once.
  cfloat alpha0[32], alpha1[32];
  bool known[32] = {};
  int k = t.kx;
  for (int patch = 0; patch < t.numPatches; ++patch) {
    for (int x = 0; x < t.patchSubbands[patch]; ++x, ++k) {
      const int p = t.patchStart[patch] + x;
      if (!known[p]) {
        PredictorOf(ch, p, alpha0[p], alpha1[p]);
        known[p] = true;
      }
      const cfloat a0 = alpha0[p], a1 = alpha1[p];
      const float g = bw[BandOf(t.noise, t.nQ, k)];
      const cfloat c1 = a0 * g, c2 = a1 * (g * g);
      const float c1r = c1.real(), c1i = c1.imag(), c2r = c2.real(), c2i = c2.imag();
      for (int n = first; n < last; ++n) {
        // x + c1 x' + c2 x'' in real arithmetic.
        const cfloat x = ch.low[n][p], x1 = ch.low[n - 1][p], x2 = ch.low[n - 2][p];
        ch.high[n][k] = cfloat(x.real() + (c1r * x1.real() - c1i * x1.imag()) + (c2r * x2.real() - c2i * x2.imag()),
                               x.imag() + (c1r * x1.imag() + c1i * x1.real()) + (c2r * x2.imag() + c2i * x2.real()));
      }
    }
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
      for (int m = 0; m < M; ++m) {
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

    float gain[64], noiseAmp[64], sineAmp[64];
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

    const bool smooth = h.smoothingMode == 0;
    for (int i = i0; i < i1; ++i) {
      // Shift the gain history; on a transient start the smoothing restarts.
      for (int j = kSmoothLength; j > 0; --j)
        for (int m = 0; m < M; ++m) {
          ch.gainHistory[j][m] = ch.gainHistory[j - 1][m];
          ch.noiseHistory[j][m] = ch.noiseHistory[j - 1][m];
        }
      for (int m = 0; m < M; ++m) {
        ch.gainHistory[0][m] = gain[m];
        ch.noiseHistory[0][m] = noiseAmp[m];
      }
      if (!ch.historyValid) {
        for (int j = 1; j <= kSmoothLength; ++j)
          for (int m = 0; m < M; ++m) {
            ch.gainHistory[j][m] = gain[m];
            ch.noiseHistory[j][m] = noiseAmp[m];
          }
        ch.historyValid = true;
      }
      cfloat* out = ch.adjusted[i + kHfAdjust];
      const cfloat* in = ch.high[i + kHfAdjust];
      for (int m = 0; m < M; ++m) {
        float g = gain[m], qa = noiseAmp[m];
        if (smooth && !transient) {
          g = qa = 0;
          for (int j = 0; j <= kSmoothLength; ++j) {
            g += ch.gainHistory[j][m] * k.smoothing[j];
            qa += ch.noiseHistory[j][m] * k.smoothing[j];
          }
        }
        noiseIndex = (noiseIndex + 1) & 511;
        cfloat y = in[m + kx] * g;
        if (sineAmp[m] != 0) {
          const float sign = ((m + kx) & 1) ? -1.0f : 1.0f;
          y += cfloat(sineAmp[m] * float(kSinePhase[sineIndex][0]),
                      sineAmp[m] * sign * float(kSinePhase[sineIndex][1]));
        } else if (!transient) {
          y += k.noise[noiseIndex] * qa;
        }
        out[m + kx] = y;
      }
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
