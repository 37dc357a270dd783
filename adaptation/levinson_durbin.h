// Levinson-Durbin recursion: autocorrelation R[0..M] to the prediction-error
// polynomial A(z) = 1 + a1 z^-1 + ... + aM z^-M, and bandwidth expansion,
// which scales a_i by gamma^i (A(z) becomes A(z / gamma)).
#ifndef QUORVEL_ADAPTATION_LEVINSON_DURBIN_H
#define QUORVEL_ADAPTATION_LEVINSON_DURBIN_H

#include <array>

#include "adaptation/adaptation.h"

namespace quorvel {

// Both solvers keep the error, the reflection coefficient and every inner
// sum in double and round each coefficient to single when it is stored.
// M is at most 36. They return false for degenerate input (R[0] <= 0, R[M] exactly 0, a
// prediction error that the solver rejects, a NaN); a[] is then unusable, so
// callers solve into scratch and keep their previous coefficients.

// Error update E + k s; rejects an error that is not positive.
bool LevinsonDurbinShort(const float* R, float* a, int M);

// Error update E (1 - k^2); accepts an error of exactly 0 after the last step.
bool LevinsonDurbinLong(const float* R, float* a, int M);

// One analysis's autocorrelation R[0..M] and the polynomial solved from it;
// `a` is usable when `solved`.
template <int M>
struct LinearPrediction {
  std::array<float, M + 1> R;
  CoefficientSet<M> a;
  bool solved = false;
};

// The adaptation's order-10 analyses, gain predictor and weighting filter,
// share one form.
static_assert(kWeightingOrder == kGainPredictorOrder, "one order for the order-10 analyses");
using SynthesisPrediction = LinearPrediction<kSynthesisOrder>;
using Order10Prediction = LinearPrediction<kGainPredictorOrder>;

// Solves the synthesis predictor with LevinsonDurbinLong and each order-10
// predictor with LevinsonDurbinShort, every one from its own R, with exactly
// the results that the solvers give one after another. The recursions
// advance a step at a time side by side: each is one serial chain of sums
// and divisions, so the order-10 ones run while the order-36 one waits.
void SolvePredictors(SynthesisPrediction& synthesis, Order10Prediction& gain);
void SolvePredictors(SynthesisPrediction& synthesis, Order10Prediction& gain,
                     Order10Prediction& weighting);

// dst[i] = src[i] * factors[i] for i = 1..M; dst[0] keeps its 1.
void BandwidthExpansion(const float* src, float* dst, int M, const float* factors);

// The weighting filter's pair: zeros first, then poles; entry 0 of either
// destination is not written.
void BandwidthExpansionPair(const float* src, float* dstZeros, float* dstPoles, int M,
                            const float* zeroFactors, const float* poleFactors);

// Factor tables, entry i = gamma^i.
using SynthesisFactorTable = std::array<float, kSynthesisOrder + 1>;
using GainFactorTable = std::array<float, kGainPredictorOrder + 1>;

// The gain predictor's factors, (29/32)^i in units of 1/16384, written out
// as the predictor uses them rather than computed.
extern const GainFactorTable GainBandwidthFactors;

// gamma^i by a running product kept in double, each entry rounded to
// single: 253/256 for the synthesis filter, the single-precision constants
// 0.9 and 0.6 for the weighting filter's zeros and poles.
template <std::size_t Size>
void ComputeBandwidthFactors(double gamma, std::array<float, Size>& factors) {
  double product = 1.0;
  for (std::size_t i = 0; i < Size; ++i) {
    factors[i] = static_cast<float>(product);
    product *= gamma;
  }
}

constexpr double kSynthesisBandwidthFactor = 253.0 / 256.0;
constexpr double kWeightingZeroFactor = static_cast<double>(0.9f);
constexpr double kWeightingPoleFactor = static_cast<double>(0.6f);

}  // namespace quorvel

#endif  // QUORVEL_ADAPTATION_LEVINSON_DURBIN_H
