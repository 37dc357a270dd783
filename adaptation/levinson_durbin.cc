// The two Levinson-Durbin solvers compute the same recursion; they differ in
// the error update (which changes only rounding) and in whether an error of
// exactly zero ends the solve.
#include "adaptation/levinson_durbin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "processor/instruction_set.h"

namespace quorvel {
namespace {

// a[j] and a[i-j] both move with the reflection coefficient k, computed from
// the values before the update and stored in single precision. For even i
// the middle coefficient is its own partner.
void SymmetricUpdate(float* a, int i, double k) {
  for (int j = 1; j <= i / 2; ++j) {
    const double t1 = a[j] + k * a[i - j];
    const double t2 = a[i - j] + k * a[j];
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
    if (!Positive(R[0]) || R[M] == 0.0f || std::isnan(R[M])) return;
    a[0] = 1.0f;
    const double k = -(static_cast<double>(R[1]) / R[0]);
    a[1] = static_cast<float>(k);
    E_ = k * R[1] + R[0];
    solving_ = Positive(E_);
  }

  // Step i = 2..M.
  void Step(int i) {
    double s = R_[i];
    for (int j = 1; j < i; ++j) s += static_cast<double>(a_[j]) * R_[i - j];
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
    if (R[M] == 0.0f || std::isnan(R[M]) || !Positive(R[0])) return;
    a[0] = 1.0f;
    E_ = R[0];
    solving_ = true;
  }

  // Step i = 1..M.
  void Step(int i) {
    double v = -static_cast<double>(R_[i]);
    for (int j = 1; j < i; ++j) v -= static_cast<double>(a_[j]) * R_[i - j];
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

void SolvePredictors(SynthesisPrediction& synthesis, Order10Prediction& order10) {
  LongRecursion first = SynthesisRecursion(synthesis);
  ShortRecursion second = Order10Recursion(order10);
  SolveSideBySide(first, second);
  synthesis.solved = first.solving();
  order10.solved = second.solving();
}

void SolvePredictors(SynthesisPrediction& synthesis, Order10Prediction& first,
                     Order10Prediction& second) {
  LongRecursion recursion0 = SynthesisRecursion(synthesis);
  ShortRecursion recursion1 = Order10Recursion(first);
  ShortRecursion recursion2 = Order10Recursion(second);
  SolveSideBySide(recursion0, recursion1, recursion2);
  synthesis.solved = recursion0.solving();
  first.solved = recursion1.solving();
  second.solved = recursion2.solving();
}

// Several streams' solves: one solve per lane of the compiler's vectors,
// lanes side by side in memory, so that the streams' independent chains of
// additions and divisions share each instruction. A lane's operations are
// exactly those of its solve alone, in the same order and with the same
// roundings; a lane that fails keeps computing on whatever it holds and its
// coefficients are not used.
namespace {

// Streams solved as one group: a row of 4 doubles is one AVX2 register, or
// two SSE2 or NEON ones.
constexpr int kSolveLanes = 4;
constexpr int kMaxOrder = kSynthesisOrder;

// One kind of solve in Lanes lanes, each row of lanes one vector. R is
// widened to double once (exactly); the coefficients are stored in single
// precision as each is formed.
template <int Lanes>
struct LaneTypes;

template <>
struct LaneTypes<kSolveLanes> {
  typedef double Wide __attribute__((vector_size(8 * kSolveLanes)));
  typedef float Narrow __attribute__((vector_size(4 * kSolveLanes)));
  typedef int64_t Mask __attribute__((vector_size(8 * kSolveLanes)));
};

template <int Lanes>
struct LaneSolves {
  using Wide = typename LaneTypes<Lanes>::Wide;
  using Narrow = typename LaneTypes<Lanes>::Narrow;
  using Mask = typename LaneTypes<Lanes>::Mask;  // all ones in a lane still solving

  int M;
  Wide R[kMaxOrder + 1];
  Narrow a[kMaxOrder + 1];
  Wide E;
  Mask solving;
  Wide zero;
  Wide one;

  // The lanes that may start: R[0] positive, R[M] neither exactly 0 nor NaN.
  void StartSolving() {
    const Wide last = R[M];
    solving = (R[0] > zero) & ~((last == zero) | (last != last));
  }

  bool AnySolving() const {
    bool any = false;
    for (int l = 0; l < Lanes; ++l) any |= solving[l] != 0;
    return any;
  }
};

template <int Lanes>
[[gnu::always_inline]] inline void LoadLanes(LaneSolves<Lanes>& s, const float* const* R, int M,
                                             int count) {
  s.M = M;
  for (int k = 0; k <= M; ++k) {
    for (int l = 0; l < Lanes; ++l) s.R[k][l] = R[l < count ? l : 0][k];
  }
  for (int l = 0; l < Lanes; ++l) {
    s.a[0][l] = 1.0f;
    s.zero[l] = 0.0;
    s.one[l] = 1.0;
  }
}

// a[j] and a[i-j] both move with the reflection coefficient k, computed from
// the values before the update and stored in single precision. For even i
// the middle coefficient is its own partner.
template <int Lanes, typename Wide = typename LaneSolves<Lanes>::Wide>
[[gnu::always_inline]] inline void SymmetricUpdate(LaneSolves<Lanes>& s, int i, const Wide& k) {
  using Narrow = typename LaneSolves<Lanes>::Narrow;
  for (int j = 1; j <= i / 2; ++j) {
    const Wide low = __builtin_convertvector(s.a[j], Wide);
    const Wide high = __builtin_convertvector(s.a[i - j], Wide);
    const Wide t1 = low + k * high;
    const Wide t2 = high + k * low;
    s.a[i - j] = __builtin_convertvector(t2, Narrow);
    s.a[j] = __builtin_convertvector(t1, Narrow);
  }
}

// Error update E + k s; rejects an error that is not positive. Steps 2..M.
struct ShortKind {
  static constexpr int kFirstStep = 2;

  template <int Lanes>
  [[gnu::always_inline]] static void Start(LaneSolves<Lanes>& s) {
    using Wide = typename LaneSolves<Lanes>::Wide;
    using Narrow = typename LaneSolves<Lanes>::Narrow;
    const Wide k = -(s.R[1] / s.R[0]);
    s.a[1] = __builtin_convertvector(k, Narrow);
    s.E = k * s.R[1] + s.R[0];
    s.StartSolving();
    s.solving &= s.E > s.zero;
  }

  template <int Lanes>
  [[gnu::always_inline]] static void Step(LaneSolves<Lanes>& s, int i) {
    using Wide = typename LaneSolves<Lanes>::Wide;
    using Narrow = typename LaneSolves<Lanes>::Narrow;
    Wide sum = s.R[i];
    for (int j = 1; j < i; ++j) sum += __builtin_convertvector(s.a[j], Wide) * s.R[i - j];
    const Wide k = -(sum / s.E);
    s.a[i] = __builtin_convertvector(k, Narrow);
    SymmetricUpdate(s, i, k);
    s.E = s.E + k * sum;
    s.solving &= s.E > s.zero;
  }
};

// Error update E (1 - k^2); accepts an error of exactly 0 after the last
// step. Steps 1..M.
struct LongKind {
  static constexpr int kFirstStep = 1;

  template <int Lanes>
  [[gnu::always_inline]] static void Start(LaneSolves<Lanes>& s) {
    s.E = s.R[0];
    s.StartSolving();
  }

  template <int Lanes>
  [[gnu::always_inline]] static void Step(LaneSolves<Lanes>& s, int i) {
    using Wide = typename LaneSolves<Lanes>::Wide;
    using Narrow = typename LaneSolves<Lanes>::Narrow;
    Wide v = -s.R[i];
    for (int j = 1; j < i; ++j) v -= __builtin_convertvector(s.a[j], Wide) * s.R[i - j];
    // An error of 0 reached in the previous step ends the solve here.
    s.solving &= s.E != s.zero;
    const Wide k = v / s.E;
    s.a[i] = __builtin_convertvector(k, Narrow);
    SymmetricUpdate(s, i, k);
    s.E = s.E * (s.one - k * k);
    s.solving &= ~((s.E < s.zero) | (s.E != s.E));
  }
};

// Step i of every lane group that has a step i and a lane still solving.
template <typename Kind, int Lanes>
[[gnu::always_inline]] inline void StepIfDue(LaneSolves<Lanes>& s, int i) {
  if (i >= Kind::kFirstStep && i <= s.M && s.AnySolving()) Kind::template Step<Lanes>(s, i);
}

// Writes the coefficients of the first `count` lanes and returns which
// solved.
template <int Lanes>
[[gnu::always_inline]] inline void StoreLanes(const LaneSolves<Lanes>& s, float* const* a,
                                              bool* solved, int count) {
  for (int l = 0; l < count; ++l) {
    solved[l] = s.solving[l] != 0;
    for (int k = 0; k <= s.M; ++k) a[l][k] = s.a[k][l];
  }
}

// One group of solves of order `order` (the synthesis predictor, Long) and
// zero to two groups of order-10 solves (Short), stepped side by side: every
// group's step 1, then every group's step 2, and so on. Lanes past `count`
// repeat lane 0; their results are dropped.
struct SolveGroup {
  const float* longR[kSolveLanes];
  float* longA[kSolveLanes];
  bool* longSolved;
  int longOrder;
  int shortGroups;
  const float* shortR[2][kSolveLanes];
  float* shortA[2][kSolveLanes];
  bool* shortSolved[2];
  int shortOrder;
  int count;
};

template <int Lanes>
[[gnu::always_inline]] inline void SolveLanes(const SolveGroup& group) {
  LaneSolves<Lanes> solves[3];
  const int groups = (group.longOrder > 0 ? 1 : 0) + group.shortGroups;
  LaneSolves<Lanes>* longSolves = group.longOrder > 0 ? &solves[0] : nullptr;
  LaneSolves<Lanes>* shortSolves = group.longOrder > 0 ? &solves[1] : &solves[0];
  if (longSolves != nullptr) {
    LoadLanes(*longSolves, group.longR, group.longOrder, group.count);
    LongKind::Start(*longSolves);
  }
  for (int g = 0; g < group.shortGroups; ++g) {
    LoadLanes(shortSolves[g], group.shortR[g], group.shortOrder, group.count);
    ShortKind::Start(shortSolves[g]);
  }
  const int steps = std::max(group.longOrder, group.shortOrder);
  for (int i = 1; i <= steps; ++i) {
    bool any = false;
    for (int g = 0; g < groups; ++g) any |= solves[g].AnySolving();
    if (!any) break;
    if (longSolves != nullptr) StepIfDue<LongKind>(*longSolves, i);
    for (int g = 0; g < group.shortGroups; ++g) StepIfDue<ShortKind>(shortSolves[g], i);
  }
  if (longSolves != nullptr) StoreLanes(*longSolves, group.longA, group.longSolved, group.count);
  for (int g = 0; g < group.shortGroups; ++g) {
    StoreLanes(shortSolves[g], group.shortA[g], group.shortSolved[g], group.count);
  }
}

void SolveManyPlain(const SolveGroup& group) { SolveLanes<kSolveLanes>(group); }

#if defined(QUORVEL_HAVE_AVX2_KERNELS)
// The same lanes, four doubles to a register.
__attribute__((target("avx2"))) void SolveManyAvx2(const SolveGroup& group) {
  SolveLanes<kSolveLanes>(group);
}
#endif

void SolveMany(const SolveGroup& group) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  if (ActiveInstructionSet() == InstructionSet::kAvx2) {
    SolveManyAvx2(group);
    return;
  }
#endif
  SolveManyPlain(group);
}

// The solves of `count` streams (1..kSolveLanes) as one group.
void SolveStreams(SynthesisPrediction* const* synthesis, Order10Prediction* const* first,
                  Order10Prediction* const* second, int count) {
  SolveGroup group{};
  group.count = count;
  group.longOrder = kSynthesisOrder;
  group.longSolved = nullptr;
  group.shortOrder = kGainPredictorOrder;
  group.shortGroups = second != nullptr ? 2 : 1;
  bool longSolved[kSolveLanes];
  bool shortSolved[2][kSolveLanes];
  group.longSolved = longSolved;
  group.shortSolved[0] = shortSolved[0];
  group.shortSolved[1] = shortSolved[1];
  for (int s = 0; s < count; ++s) {
    group.longR[s] = synthesis[s]->R.data();
    group.longA[s] = synthesis[s]->a.data();
    group.shortR[0][s] = first[s]->R.data();
    group.shortA[0][s] = first[s]->a.data();
    if (second != nullptr) {
      group.shortR[1][s] = second[s]->R.data();
      group.shortA[1][s] = second[s]->a.data();
    }
  }
  SolveMany(group);
  for (int s = 0; s < count; ++s) {
    synthesis[s]->solved = longSolved[s];
    first[s]->solved = shortSolved[0][s];
    if (second != nullptr) second[s]->solved = shortSolved[1][s];
  }
}

void SolveStreamsInGroups(SynthesisPrediction* const* synthesis, Order10Prediction* const* first,
                          Order10Prediction* const* second, int count) {
  for (int s = 0; s < count; s += kSolveLanes) {
    SolveStreams(synthesis + s, first + s, second == nullptr ? nullptr : second + s,
                 std::min(kSolveLanes, count - s));
  }
}

}  // namespace

void SolvePredictors(SynthesisPrediction* const* synthesis, Order10Prediction* const* order10,
                     int count) {
  if (count == 1) {
    SolvePredictors(*synthesis[0], *order10[0]);
    return;
  }
  SolveStreamsInGroups(synthesis, order10, nullptr, count);
}

void SolvePredictors(SynthesisPrediction* const* synthesis, Order10Prediction* const* first,
                     Order10Prediction* const* second, int count) {
  if (count == 1) {
    SolvePredictors(*synthesis[0], *first[0], *second[0]);
    return;
  }
  SolveStreamsInGroups(synthesis, first, second, count);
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
