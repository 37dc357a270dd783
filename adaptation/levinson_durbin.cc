// The two Levinson-Durbin solvers compute the same recursion; they differ in
// the error update (which changes only rounding) and in whether an error of
// exactly zero ends the solve. This is the reference form of the block:
// the group solves (levinson_durbin_lanes.cc) give its values stream by
// stream.
#include "adaptation/levinson_durbin.h"

#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

// a[j] and a[i-j] both move with the reflection coefficient k, computed from
// the values before the update and stored in single precision. For even i
// the middle coefficient is its own partner.
void SymmetricUpdate(float* a, int i, double k) {
  for (int j = 1; j <= i / 2; ++j) {
    const double t1 = static_cast<double>(a[j]) + k * static_cast<double>(a[i - j]);
    const double t2 = static_cast<double>(a[i - j]) + k * static_cast<double>(a[j]);
    a[i - j] = static_cast<float>(t2);
    a[j] = static_cast<float>(t1);
  }
}

bool Positive(double value) { return value > 0.0; }  // false for NaN too

// One solve of each kind, a step at a time; solving() turns false at the
// first failure. The solvers run the steps in turn; SolvePredictors runs
// several solves side by side, step by step. The base holds what a solve
// carries from step to step.
class Recursion {
 public:
  Recursion(const float* R, float* a, int M) : R_(R), a_(a), M_(M) {}
  bool solving() const { return solving_; }
  int order() const { return M_; }

 protected:
  const float* R_;
  float* a_;
  int M_;
  double E_ = 0.0;
  bool solving_ = false;
};

class ShortRecursion : public Recursion {
 public:
  static constexpr int kFirstStep = 2;

  ShortRecursion(const float* R, float* a, int M) : Recursion(R, a, M) {
    if (!Positive(static_cast<double>(R[0])) || R[M] == 0.0f || std::isnan(R[M])) return;
    a[0] = 1.0f;
    const double k = -(static_cast<double>(R[1]) / static_cast<double>(R[0]));
    a[1] = static_cast<float>(k);
    E_ = k * static_cast<double>(R[1]) + static_cast<double>(R[0]);
    solving_ = Positive(E_);
  }

  // Step i = 2..M.
  void Step(int i) {
    double s = static_cast<double>(R_[i]);
    for (int j = 1; j < i; ++j) s += static_cast<double>(a_[j]) * static_cast<double>(R_[i - j]);
    const double k = -(s / E_);
    a_[i] = static_cast<float>(k);
    SymmetricUpdate(a_, i, k);
    E_ = E_ + k * s;
    solving_ = Positive(E_);
  }
};

class LongRecursion : public Recursion {
 public:
  static constexpr int kFirstStep = 1;

  LongRecursion(const float* R, float* a, int M) : Recursion(R, a, M) {
    if (R[M] == 0.0f || std::isnan(R[M]) || !Positive(static_cast<double>(R[0]))) return;
    a[0] = 1.0f;
    E_ = static_cast<double>(R[0]);
    solving_ = true;
  }

  // Step i = 1..M.
  void Step(int i) {
    double v = -static_cast<double>(R_[i]);
    for (int j = 1; j < i; ++j) v -= static_cast<double>(a_[j]) * static_cast<double>(R_[i - j]);
    if (E_ == 0.0) {  // reached in the previous step
      solving_ = false;
      return;
    }
    const double k = v / E_;
    a_[i] = static_cast<float>(k);
    SymmetricUpdate(a_, i, k);
    E_ = E_ * (1.0 - k * k);
    solving_ = !(E_ < 0.0 || std::isnan(E_));
  }
};

template <typename Kind>
bool Solve(Kind recursion) {
  for (int i = Kind::kFirstStep; recursion.solving() && i <= recursion.order(); ++i) {
    recursion.Step(i);
  }
  return recursion.solving();
}

}  // namespace

bool LevinsonDurbinShort(const float* R, float* a, int M) { return Solve(ShortRecursion(R, a, M)); }

bool LevinsonDurbinLong(const float* R, float* a, int M) { return Solve(LongRecursion(R, a, M)); }

namespace {

// Step i of a recursion that is still solving and has a step i.
template <typename Kind>
void StepIfDue(Kind& recursion, int i) {
  if (recursion.solving() && i >= Kind::kFirstStep && i <= recursion.order()) recursion.Step(i);
}

// Every recursion's step 1, then every recursion's step 2, and so on, until
// none is left solving.
template <typename... Kinds>
void SolveSideBySide(Kinds&... recursions) {
  const int steps = std::max({recursions.order()...});
  for (int i = 1; i <= steps && (recursions.solving() || ...); ++i) (StepIfDue(recursions, i), ...);
}

LongRecursion SynthesisRecursion(SynthesisPrediction& p) {
  return LongRecursion(p.R.data(), p.a.data(), kSynthesisOrder);
}

ShortRecursion Order10Recursion(Order10Prediction& p) {
  return ShortRecursion(p.R.data(), p.a.data(), kGainPredictorOrder);
}

}  // namespace

void SolvePredictors(SynthesisPrediction& synthesis, Order10Prediction& gain) {
  LongRecursion synthesisRecursion = SynthesisRecursion(synthesis);
  ShortRecursion gainRecursion = Order10Recursion(gain);
  SolveSideBySide(synthesisRecursion, gainRecursion);
  synthesis.solved = synthesisRecursion.solving();
  gain.solved = gainRecursion.solving();
}

void SolvePredictors(SynthesisPrediction& synthesis, Order10Prediction& gain,
                     Order10Prediction& weighting) {
  LongRecursion synthesisRecursion = SynthesisRecursion(synthesis);
  ShortRecursion gainRecursion = Order10Recursion(gain);
  ShortRecursion weightingRecursion = Order10Recursion(weighting);
  SolveSideBySide(synthesisRecursion, gainRecursion, weightingRecursion);
  synthesis.solved = synthesisRecursion.solving();
  gain.solved = gainRecursion.solving();
  weighting.solved = weightingRecursion.solving();
}

void BandwidthExpansion(const float* src, float* dst, int M, const float* factors) {
  for (int i = 1; i <= M; ++i) dst[i] = src[i] * factors[i];
}

void BandwidthExpansionPair(const float* src, float* dstZeros, float* dstPoles, int M,
                            const float* zeroFactors, const float* poleFactors) {
  BandwidthExpansion(src, dstZeros, M, zeroFactors);
  BandwidthExpansion(src, dstPoles, M, poleFactors);
}

constexpr GainFactorTable GainBandwidthFactors = {
    16384 / 16384.0f, 14848 / 16384.0f, 13456 / 16384.0f, 12195 / 16384.0f,
    11051 / 16384.0f, 10015 / 16384.0f, 9076 / 16384.0f,  8225 / 16384.0f,
    7454 / 16384.0f,  6755 / 16384.0f,  6122 / 16384.0f,
};

}  // namespace quorvel
